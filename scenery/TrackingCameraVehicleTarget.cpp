/*
 * Follows a vehicle object's world position and X axis. CanStart rejects a vehicle that is
 * missing, inactive or without a path before it draws a duration, then checks the path room at the
 * vehicle's current speed.
 */
#include "scenery/TrackingCameraVehicleTarget.h"

#include "Scene/Object.h"
#include "scenery/vehicles/VehicleGroup.h"
#include "scenery/vehicles/VehiclePaths.h"

CTrackingCameraVehicleTarget::CTrackingCameraVehicleTarget(std::shared_ptr<CVehicle> vehicle, CTimer* clock)
    : PathTarget(clock), m_pVehicle(std::move(vehicle))
{
}

D3DXVECTOR3 CTrackingCameraVehicleTarget::GetPosition()
{
    if (!m_pVehicle || !m_pVehicle->m_pObject)
        return {0, 0, 0};
    return *m_pVehicle->m_pObject->GetPosition();
}

bool CTrackingCameraVehicleTarget::CanStart()
{
    if (!m_pVehicle || !m_pVehicle->m_bActive || !m_pVehicle->m_pPath)
        return false;
    // The duration is drawn only after the checks, so a rejected vehicle keeps its previous
    // duration.
    DrawDuration();
    return VehiclePathAllows(m_pVehicle->m_Distance, m_pVehicle->m_Speed, m_Duration, m_pVehicle->m_pPath->GetLength(),
                             m_PathSkipStart, m_PathSkipEnd);
}

D3DXVECTOR3 CTrackingCameraVehicleTarget::GetDirection()
{
    if (!m_pVehicle || !m_pVehicle->m_pObject)
        return {1, 0, 0};
    return ForwardAxisOf(m_pVehicle->m_pObject->m_WorldMatrix);
}
