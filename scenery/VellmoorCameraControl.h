#pragma once
// The scene's camera control: draws every camera one shot ahead so it can fade through black
// before the groups that ask for it, and inserts a shot of its custom camera (the tracking camera)
// every few group shots.

#include "scenery/CameraControl.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class VellmoorCameraControl : public CameraControl {
public:
    // A shot the control inserts between group shots.
    class CustomCamera {
    public:
        virtual ~CustomCamera() = default;
        virtual Camera* GetCamera() = 0;
        // Prepares a shot; false when none can be made now.
        virtual bool PickTarget() = 0;
        virtual bool IsActive() = 0;
        // The prepared shot's length in seconds.
        virtual float GetDuration() = 0;
    };

    using CameraControl::CameraControl;

    std::shared_ptr<CameraInfo> NextCamera() override;
    ~VellmoorCameraControl() override;
    Camera* Update() override;
    Camera* UpdateRunThrough() override;
    float GetFadeFactor() override;

    // Interval of the tracking shots, in group shots, from tuned values: negative and non-finite
    // values count as 0, max is at least min. Schedules the next tracking shot.
    void SetTrackingInterval(float minShots, float maxShots);
    // next tracking shot := shots since start + interval min + a random part of the interval.
    void ScheduleTrackingShot();

    std::shared_ptr<CameraInfo> m_pNextCamera;
    std::shared_ptr<CameraInfo> m_pPreviousCamera;
    std::set<int32_t> m_FadeGroups;
    uint64_t m_ShotsSinceStart = 0;
    uint64_t m_NextTrackingShot = UINT64_MAX;
    uint64_t m_IntervalMin = 0;
    uint64_t m_IntervalMax = 0;
    bool m_bTrackingDue = false;
    bool m_bTrackingActive = false;
    bool m_bForceTracking = false;
    bool m_bFading = false;
    std::shared_ptr<CustomCamera> m_pCustomCamera;
    // Tuning links of the scene's cameras that write into this control: they go with it.
    std::vector<TuningControl::CScopedLink> m_TuningLinks;
    TuningControl::CScopedLink m_PlanesLink;  // replaced whenever the camera tuning is linked again
};
