#include "scenery/TrackingCameraCarTarget.h"

#include "Scene/GeomObject.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarPath.h"

CTrackingCameraCarTarget::CTrackingCameraCarTarget(std::shared_ptr<Car> car, CTimer* clock)
    : Target(clock), m_pCar(std::move(car))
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
    DrawDuration();
    if (!m_pCar || !m_pCar->m_pPath)
        return false;
    if (!CarPathAllows(m_pCar->m_fDistance, m_pCar->m_fMaxSpeed, m_Duration, m_pCar->m_pPath->GetLength(),
                       m_PathSkipStart, m_PathSkipEnd))
        return false;
    return !m_bActive || HasTimeLeft();
}

D3DXVECTOR3 CTrackingCameraCarTarget::GetDirection()
{
    if (!m_pCar || !m_pCar->m_pFrontAxle)
        return {1, 0, 0};
    const D3DXMATRIX& world = m_pCar->m_pFrontAxle->m_WorldMatrix;
    D3DXVECTOR3 direction(world._11, world._12, world._13);
    D3DXVec3Normalize(&direction, &direction);
    return direction;
}

void CTrackingCameraCarTarget::RegisterTuning(TuningControl& tuning, const std::string& prefix)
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
