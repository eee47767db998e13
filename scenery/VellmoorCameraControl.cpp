/*
 * Keeps one camera drawn ahead in m_pNextCamera so GetFadeFactor can tell whether the coming
 * shot's group fades through black. Update counts finished group shots in m_ShotsSinceStart. Once
 * the count reaches m_NextTrackingShot, or tracking is forced, it marks a tracking shot due. When
 * the shot timer next runs out, the custom camera picks a target and films for its own duration
 * while the group cameras wait. SetTrackingInterval calls ScheduleTrackingShot, and so does each
 * tracking shot that starts; it sets the next threshold from the interval.
 */
#include "scenery/VellmoorCameraControl.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "platform/system/CrtRand.h"
#include "scenery/TuningNumbers.h"

#include <algorithm>

VellmoorCameraControl::~VellmoorCameraControl() = default;

std::shared_ptr<CameraInfo> VellmoorCameraControl::NextCamera()
{
    // The first call has nothing drawn ahead and takes a fresh camera. Later calls return the
    // camera drawn on the previous call and draw a new one for the following call.
    std::shared_ptr<CameraInfo> camera = m_pNextCamera ? m_pNextCamera : CameraControl::NextCamera();
    m_pNextCamera = CameraControl::NextCamera();
    return camera;
}

void VellmoorCameraControl::SetTrackingInterval(float minShots, float maxShots)
{
    m_IntervalMin = TruncateTunedUnsigned(minShots);
    m_IntervalMax = std::max(TruncateTunedUnsigned(maxShots), m_IntervalMin);
    ScheduleTrackingShot();
}

void VellmoorCameraControl::ScheduleTrackingShot()
{
    // 64-bit throughout: the range only wraps to 0 for the full 64-bit interval, where any draw fits.
    const uint64_t range = m_IntervalMax - m_IntervalMin + 1;
    const auto r = static_cast<uint64_t>(platform::system::CrtRand());
    // Example: min 3 and max 5 give range 3 and a part of 0 to 2, so the next tracking shot falls
    // 3 to 5 shots after the current count.
    const uint64_t part = range == 0 ? r : r % range;
    uint64_t next = m_ShotsSinceStart;
    for (uint64_t add : {m_IntervalMin, part})
        next = next > UINT64_MAX - add ? UINT64_MAX : next + add;
    m_NextTrackingShot = next;
}

Camera* VellmoorCameraControl::Update()
{
    if (m_bTrackingActive) {
        if (m_ShotTimer.GetTime() < m_ShotLength && m_pCustomCamera)
            return m_pCustomCamera->GetCamera();
        m_bTrackingActive = false;
    } else if (m_bTrackingDue && m_pCustomCamera && m_ShotTimer.GetTime() >= m_ShotLength) {
        if (m_pCustomCamera->PickTarget()) {
            // With forced tracking the next tracking shot is due again as soon as this one ends.
            m_bTrackingDue = m_bForceTracking;
            m_bTrackingActive = true;
            ScheduleTrackingShot();
            m_ShotLength = m_pCustomCamera->GetDuration();
            m_ShotTimer.SetTime(0.0f);
            return m_pCustomCamera->GetCamera();
        }
        LogPrintf(g_Log, "Tracking camera: can't find suitable target.\n");
    }
    if (m_ShotTimer.GetTime() >= m_ShotLength) {
        ++m_ShotsSinceStart;
        // A held group is filmed without tracking shots between.
        if ((m_ShotsSinceStart >= m_NextTrackingShot || m_bForceTracking) && m_HeldGroup <= 0)
            m_bTrackingDue = true;
    }
    return CameraControl::Update();
}

Camera* VellmoorCameraControl::UpdateRunThrough()
{
    const std::shared_ptr<CameraInfo> before = m_pCurrentCamera;
    Camera* camera = RunThroughStep(false);
    if (m_pCurrentCamera != before && !m_AllCameras.empty()) {
        m_pPreviousCamera = before;
        m_pNextCamera = m_AllCameras[static_cast<uint32_t>(m_SwitchCount) % m_AllCameras.size()];
    }
    return camera;
}

float VellmoorCameraControl::GetFadeFactor()
{
    if (m_ShotTimer.GetTime() > m_BlackTime)
        m_bFading = m_bTrackingActive || m_bTrackingDue ||
                    (m_pNextCamera && m_FadeGroups.count(m_pNextCamera->group) != 0);
    return m_bFading ? FadeCurve() : 1.0f;
}
