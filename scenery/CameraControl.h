#pragma once
// Shot after shot, chooses the camera group and the camera that film the scene: the groups and
// cameras shown least often first, never the previous choice while another is possible, never a
// group barred after the last one, the first group from the start list; reversive cameras play
// forwards or backwards within limits on how many shots in a row may run one way.
//
// Groups sit at index (number - 1) of their set. A group that holds no camera is never drawn, and
// with no camera at all the control keeps filming with what it has (logged once).

#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "scenery/vehicles/RandomSelector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Camera;

enum CameraKind : int32_t { kCameraOrdinary = 0, kCameraStatic = 1, kCameraCycled = 2, kCameraReversive = 3 };

struct CameraInfo {
    Camera* camera = nullptr;
    float rate = 0.0f;      // animation speed that makes one pass of the flight last the shot
    float duration = 0.0f;  // shot length, seconds
    int32_t group = 0;      // 1 upward
    int32_t timesChosen = 0;
    int32_t kind = kCameraOrdinary;
    bool prefersForward = false;
};

using CameraGroup = CRandomSelector<std::shared_ptr<CameraInfo>>;
using CameraGroupSet = CRandomSelector<std::shared_ptr<CameraGroup>>;

class CameraControl {
public:
    // The shot timer follows the given clock (the global scene timer by default).
    explicit CameraControl(CTimer* clock = GetGlobalTimer());
    CameraControl(const CameraControl&) = delete;
    CameraControl& operator=(const CameraControl&) = delete;

    virtual std::shared_ptr<CameraGroupSet> GetActiveGroupSet();
    virtual std::shared_ptr<CameraGroup> NextGroup();
    virtual std::shared_ptr<CameraInfo> NextCamera();
    virtual ~CameraControl();
    // Reads the initial group and links the run limits. Again on every "CameraSelector" change: the
    // links of the previous call are replaced.
    virtual void RegisterTuning(TuningControl& tuning);
    // The camera to film with this frame; begins a new shot when the running one is over.
    virtual Camera* Update();
    // Every camera in registration order, each once through; nothing in the scene calls it.
    virtual Camera* UpdateRunThrough();
    // 0 (black) to 1.
    virtual float GetFadeFactor();

    // Cameras with a group number below 1 or above kMaxCameraGroup are dropped (the latter logged).
    void AddCamera(const CameraInfo& info);
    // For every two different numbers a, b of the line: b may not follow a.
    void AddExclusionList(const std::vector<int32_t>& groups);
    std::shared_ptr<CameraInfo> GetCurrentCamera() const { return m_pCurrentCamera; }
    // Halts the current camera's flight (and its children's) without ending the animations.
    void StopCurrentCamera();

    std::vector<std::shared_ptr<CameraGroupSet>> m_GroupSets;  // [0] static, [1] moving
    std::vector<std::shared_ptr<CameraInfo>> m_AllCameras;
    std::map<int32_t, std::set<int32_t>> m_ExclusionTable;  // group index -> indices that may not follow
    std::shared_ptr<CameraInfo> m_pCurrentCamera;
    CLocalTimer m_ShotTimer;
    float m_ShotLength = 0.0f;
    int32_t m_SwitchCount = 0;
    float m_BlackTime = 1.0f;
    float m_SpeedFactor = 1.0f;
    int32_t m_AlternationCounter = 1;
    int32_t m_LastGroup = -1;
    CRandomSelector<int32_t> m_StartList;
    // A group number that every shot films, its cameras in turn (a benchmark measuring one part of
    // the city); 0: the rules above choose.
    int32_t m_HeldGroup = 0;
    int32_t m_RunCounter = 0;
    int32_t m_MinForwards = 0;
    int32_t m_MaxForwards = 3;
    int32_t m_MinBackwards = 0;
    int32_t m_MaxBackwards = 2;

protected:
    // Plays the current camera's flight for the shot that begins now.
    void StartFlight();
    // The fade's half sine over the shot's first and last black time.
    float FadeCurve();
    // One step of the run-through: the next camera in registration order when the shot is over.
    Camera* RunThroughStep(bool withSpeedFactor);

private:
    bool ChooseForwards(CameraInfo& info);
    void StepRun(bool forwards);
    // Excluded list of a set for a draw: the given indices plus every group without a camera.
    static void ExcludeEmptyGroups(CameraGroupSet& set);
    static bool HasCandidate(CameraGroupSet& set);

    TuningControl::CScopedLink m_RunLimitsLink;
    bool m_bNoCameraLogged = false;
};
