/*
 * Follows a car by its front axle: the position comes from the axle and the direction from the
 * axle's world X axis, with (1, 0, 0) used when there is no axle. CanStart draws a duration and
 * then requires a path with room for the car at 75% of its top speed.
 */
#include "scenery/TrackingCameraCarTarget.h"

#include "Scene/GeomObject.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarPath.h"

CTrackingCameraCarTarget::CTrackingCameraCarTarget(std::shared_ptr<Car> car, CTimer* clock)
    : PathTarget(clock), m_pCar(std::move(car))
{
}

D3DXVECTOR3 CTrackingCameraCarTarget::GetPosition()
{
    return m_pCar ? m_pCar->GetFrontAxlePosition() : D3DXVECTOR3(0, 0, 0);
}

void CTrackingCameraCarTarget::SetActive(bool active)
{
    Target::SetActive(active);
    if (m_pCar)
        m_pCar->m_bTracked = active;
}

bool CTrackingCameraCarTarget::CanStart()
{
    // The duration is drawn before the checks, so even a rejected call changes m_Duration.
    DrawDuration();
    if (!m_pCar || !m_pCar->m_pPath)
        return false;
    if (!CarPathAllows(m_pCar->m_fDistance, m_pCar->m_fMaxSpeed, m_Duration, m_pCar->m_pPath->GetLength(),
                       m_PathSkipStart, m_PathSkipEnd))
        return false;
    // A car that is already active qualifies only while its running shot still has time left.
    return !m_bActive || HasTimeLeft();
}

D3DXVECTOR3 CTrackingCameraCarTarget::GetDirection()
{
    if (!m_pCar || !m_pCar->m_pFrontAxle)
        return {1, 0, 0};
    return ForwardAxisOf(m_pCar->m_pFrontAxle->m_WorldMatrix);
}
