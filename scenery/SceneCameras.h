#pragma once
// The scene's cameras and the camera control: at set-up every camera named "Camera_GG_II" becomes
// a shot of group GG whose length and playback rate follow from the length of its flight and a
// tuned speed; every frame the control picks the camera, the fade and the field of view follow,
// and a change of camera runs the hooks that let the scene use the cut.

#include "scenery/CameraGroupsFile.h"
#include "scenery/TrackingCamera.h"
#include "scenery/VellmoorCameraControl.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Camera;
class Object;
class Scene;
class TuningControl;

// Field of view at the flight's start and end (radians), per camera.
using CameraFovTable = std::map<Camera*, std::pair<float, float>>;

// The camera that was on screen at the last switch; the car system's visibility tests read it.
extern Camera* g_pSwitchCamera;

// Sum of the distances between the positions of successive animation keys, each key taken through
// the world matrix of the camera's parent.
float CameraPathLength(const Object& camera);

// Registers the scene's grouped cameras with the control, their tuning and field-of-view ramps,
// then the start groups, exclusion lines and fade groups of the file. Every camera gets the aspect
// ratio and a rebuilt projection.
void RegisterSceneCameras(Scene& scene, TuningControl& tuning, VellmoorCameraControl& control,
                          const CameraGroupsFile& groups, float aspect, CameraFovTable& fovs);

// Links the near and far planes of every grouped camera, then the control's own tuning.
void LinkSceneCameraTuning(TuningControl& tuning, VellmoorCameraControl& control);

// The tracking camera on the scene camera "Camera_tracking", installed as the control's custom
// camera, with its tuning and the tracking interval linked; none (and no tracking shot ever) when
// the scene has no such camera. Its targets are added by the caller.
std::shared_ptr<CTrackingCamera> SetUpTrackingCamera(Scene& scene, TuningControl& tuning,
                                                     VellmoorCameraControl& control);

// What the scene does at a change of camera, in this order. Parts the scene does not have do
// nothing.
class CameraSwitchHooks {
public:
    virtual ~CameraSwitchHooks() = default;
    // The people scripts hear of the new camera.
    virtual void NotifyPeopleScripts() = 0;
    // All world matrices follow the new camera at once.
    virtual void UpdateSceneMatrices() = 0;
    // The people's fade controllers jump to their visibility for the new view.
    virtual void JumpStaticVisibility(Camera* camera) = 0;
    // Pending car collisions: the cars leave their paths, except the one the tracking camera follows;
    // the list is emptied either way.
    virtual void ResolvePendingCollisions() = 0;
    // Parked cars change places.
    virtual void PlaceStaticCars() = 0;
    // Moored yachts, helicopter, balloons: each group's switch counter decides.
    virtual void ReshuffleStaticVehicleGroups() = 0;
};

// The frame-to-frame state of the scene's camera update.
class SceneCameraUpdate {
public:
    struct Frame {
        Scene* scene = nullptr;
        TuningControl* tuning = nullptr;
        VellmoorCameraControl* control = nullptr;
        const CameraFovTable* fovs = nullptr;
        double applicationSeconds = 0.0;  // since the application object was built
        std::function<void(float)> setFadeLevel;
        CameraSwitchHooks* hooks = nullptr;
    };

    // One frame: the control's camera becomes the scene's active camera, the fade level and the
    // field of view follow, the camera is applied; at a change of camera the hooks run. The camera
    // filmed with (the scene's active camera, possibly none).
    Camera* Update(const Frame& frame);

    Camera* m_pPreviousFrameCamera = nullptr;
    int32_t m_ParkedCarInterval = 0;  // read once per run; 0 until then
    bool m_bCameraSwitched = false;   // read and cleared by the band
};
