#include "scenery/TrackingCameraVehicleTarget.h"

#include "Scene/Object.h"
#include "scenery/vehicles/VehicleGroup.h"
#include "scenery/vehicles/VehiclePaths.h"

CTrackingCameraVehicleTarget::CTrackingCameraVehicleTarget(std::shared_ptr<CVehicle> vehicle, CTimer* clock)
    : Target(clock), m_pVehicle(std::move(vehicle))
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
    DrawDuration();
    return VehiclePathAllows(m_pVehicle->m_Distance, m_pVehicle->m_Speed, m_Duration, m_pVehicle->m_pPath->GetLength(),
                             m_PathSkipStart, m_PathSkipEnd);
}

D3DXVECTOR3 CTrackingCameraVehicleTarget::GetDirection()
{
    if (!m_pVehicle || !m_pVehicle->m_pObject)
        return {1, 0, 0};
    const D3DXMATRIX& world = m_pVehicle->m_pObject->m_WorldMatrix;
    D3DXVECTOR3 axis(world._11, world._12, world._13);
    D3DXVec3Normalize(&axis, &axis);
    return axis;
}

void CTrackingCameraVehicleTarget::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    Target::RegisterTuning(tuning, prefix);
    tuning.Get(prefix + ".PathSkipStart", m_PathSkipStart);
    tuning.Get(prefix + ".PathSkipEnd", m_PathSkipEnd);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".PathSkipStart", prefix + ".PathSkipEnd",
                                                  [this](float start, float end) {
                                                      m_PathSkipStart = start;
                                                      m_PathSkipEnd = end;
                                                  }));
}
