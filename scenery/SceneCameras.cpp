/*
 * At set-up each grouped scene camera becomes a shared CameraInfo shot in the control. Tuning
 * links rewrite that shot's duration and rate, and the running shot too when that camera is on
 * screen. Field-of-view ramps go into a table that the per-frame update reads. Each frame the
 * control picks a camera, then the fade and field of view are set; at a change of camera the
 * switch hooks run in a fixed order, and parked cars are placed only every m_ParkedCarInterval
 * shots.
 */
#include "scenery/SceneCameras.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"
#include "platform/system/CrtRand.h"
#include "scenery/TuningNumbers.h"
#include "platform/system/Regex.h"

#include <cmath>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

Camera* g_pSwitchCamera = nullptr;

namespace {

// Group sets are checked static, reversive, cycled in that order, so a group in two sets takes the
// first; a group in none is ordinary.
int32_t KindOf(const CameraGroupsFile& groups, int32_t group)
{
    if (groups.staticGroups.count(group))
        return kCameraStatic;
    if (groups.reversiveGroups.count(group))
        return kCameraReversive;
    if (groups.cycledGroups.count(group))
        return kCameraCycled;
    return kCameraOrdinary;
}

// Speed in scene units per second; one that is not above 0 would never end the shot.
float UsableSpeed(const std::string& key, float speed)
{
    if (speed > 0.0f)
        return speed;
    LogPrintf(g_Log, "%s: speed %g is not above 0, 1 is used\n", key.c_str(), static_cast<double>(speed));
    return 1.0f;
}

// After a speed or cycle-time edit of the camera on screen: the running shot takes the new length
// and the flight its new speed at once, a backward shot still running backwards.
void ApplyToRunningShot(Scene& scene, VellmoorCameraControl& control, Camera* camera)
{
    if (scene.m_pActiveCamera != camera || !control.m_pCurrentCamera)
        return;
    CameraInfo& current = *control.m_pCurrentCamera;
    // fabs keeps the length positive for a backward speed factor: a 10 s duration with factor -2
    // gives a 5 s shot.
    control.m_ShotLength = current.duration / std::fabs(control.m_SpeedFactor);
    if (!current.camera)
        return;
    float speed = current.rate * control.m_SpeedFactor;
    // The sign of the timer's speed tells whether the flight runs backwards; a speed of exactly 0
    // is treated as backward too.
    if (current.camera->m_AnimTimer.GetSpeed() <= 0.0f)
        speed = -speed;
    current.camera->SetAnimationSpeed(speed);
}

bool HasNumber(const nlohmann::json& metadata, const char* key)
{
    // Checks is_object and contains first, so the const operator[] is only ever used on a key that
    // exists.
    return metadata.is_object() && metadata.contains(key) && metadata[key].is_number();
}

}  // namespace

float CameraPathLength(const Object& camera)
{
    D3DXMATRIX parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (camera.GetParent())
        parentWorld = camera.GetParent()->m_WorldMatrix;
    float length = 0.0f;
    D3DXVECTOR3 previous{0.0f, 0.0f, 0.0f};
    // Keys are walked in index order, and 0 or 1 keys give length 0. Keys at (0,0,0), (3,4,0),
    // (3,4,12) give 5 + 12 = 17. The parent's current world matrix applies to every key.
    for (uint32_t i = 0; i < camera.GetKeyCount(); ++i) {
        const D3DXMATRIX world = camera.GetKeyframe(i)->matrix * parentWorld;
        const D3DXVECTOR3 position{world._41, world._42, world._43};
        if (i > 0) {
            const D3DXVECTOR3 step = position - previous;
            length += D3DXVec3Length(&step);
        }
        previous = position;
    }
    return length;
}

void RegisterSceneCameras(Scene& scene, TuningControl& tuning, VellmoorCameraControl& control,
                          const CameraGroupsFile& groups, float aspect, CameraFovTable& fovs)
{
    // The whole name must match: the first number is the group. A name without both numbers is
    // logged and skipped, after it has already received the aspect ratio.
    static const std::regex kGroupedName = MakeRegex("Camera_(\\d+)_(\\d+)");
    for (const auto& [name, object] : scene.m_Objects) {
        if (!object || object->GetType() != Object::kCamera)
            continue;
        auto* camera = static_cast<Camera*>(object);
        camera->m_Aspect = aspect;
        camera->UpdateProjection();
        std::smatch match;
        if (!RegexMatch(name, match, kGroupedName)) {
            LogPrintf(g_Log, "FAILED to match camera name: %s\n", name.c_str());
            continue;
        }
        // match[1] holds only digits, so the list parsed from it yields the group number.
        const int32_t group = ParseIntegerList(match[1].str()).front();
        const std::string speedKey = "CameraSelector.Speeds." + name;
        const float speed = UsableSpeed(speedKey, tuning.Get(speedKey, 1.0f));
        const float pathLength = CameraPathLength(*camera);
        const float clipLength =
            (static_cast<float>(camera->m_AnimTimeEnd) - static_cast<float>(camera->m_AnimTimeStart)) * 0.001f;
        CameraInfo info;
        info.camera = camera;
        // A 40-unit flight at speed 5 lasts 8 s; with an 8 s clip the rate is 1, with a 4 s clip
        // 0.5.
        info.duration = pathLength / speed;
        // A flight without length has no rate: the shot lasts 0 and the control replaces it next frame.
        info.rate = info.duration > 0.0f ? clipLength / info.duration : 0.0f;
        info.group = group;
        info.kind = KindOf(groups, group);
        // One CRT draw per registered camera, in map order, decides the preferred direction by its
        // lowest bit.
        info.prefersForward = (platform::system::CrtRand() & 1) != 0;
        // AddCamera may refuse the shot; comparing the list's size before and after tells whether
        // it was taken, and only a taken shot gets tuning links.
        const std::size_t registered = control.m_AllCameras.size();
        control.AddCamera(info);
        if (control.m_AllCameras.size() == registered)
            continue;  // a group the control does not take
        // Each link holds its own reference to this shot, so an edit reaches the very CameraInfo
        // the control plays.
        std::shared_ptr<CameraInfo> shot = control.m_AllCameras.back();

        control.m_TuningLinks.emplace_back(tuning.AddParameterLink(
            speedKey, [&scene, &control, camera, shot, pathLength, clipLength, speedKey](float value) {
                shot->duration = pathLength / UsableSpeed(speedKey, value);
                shot->rate = shot->duration > 0.0f ? clipLength / shot->duration : 0.0f;
                ApplyToRunningShot(scene, control, camera);
            }));
        // Only cycled shots get a cycle time, which sets the duration in seconds directly and
        // leaves the rate unchanged.
        if (info.kind == kCameraCycled)
            control.m_TuningLinks.emplace_back(tuning.AddParameterLink(
                "CameraSelector.CycleTimes." + name, [&scene, &control, camera, shot](float seconds) {
                    shot->duration = seconds;
                    ApplyToRunningShot(scene, control, camera);
                }));

        const nlohmann::json& metadata = camera->GetMetadata();
        // Metadata with both ramp ends wins and is not tunable. Otherwise the tuning supplies the
        // ends, defaulting to the camera's own field of view, and a link keeps the table current.
        if (HasNumber(metadata, "camera_fov_start") && HasNumber(metadata, "camera_fov_end")) {
            fovs[camera] = {metadata["camera_fov_start"].get<float>(), metadata["camera_fov_end"].get<float>()};
        } else {
            const std::string fovKey = "CameraSelector.FOVs." + name;
            fovs[camera] = {tuning.Get(fovKey + ".Start", camera->m_Fov), tuning.Get(fovKey + ".End", camera->m_Fov)};
            control.m_TuningLinks.emplace_back(tuning.AddParameterLink2(
                fovKey + ".Start", fovKey + ".End", [&fovs, camera](float start, float end) {
                    fovs[camera] = {start, end};
                }));
        }
    }
    // Called only after every camera is added, so the plane link walks the full list of shots.
    LinkSceneCameraTuning(tuning, control);

    // A tuned initial group has made the start list: the file's start groups joining it would let
    // the film open on that group only now and then.
    if (control.m_StartList.m_Items.empty()) {
        // File start groups count from 1 and are kept only within 1 to the number of moving
        // groups, stored from 0: group 3 becomes 2.
        const std::size_t movingGroups = control.m_GroupSets[1]->m_Items.size();
        for (int32_t start : groups.startGroups)
            if (start >= 1 && static_cast<std::size_t>(start) <= movingGroups)
                control.m_StartList.Add(start - 1);
    }
    // Reset whether or not the list was just filled.
    control.m_StartList.m_nLast = -1;
    for (const std::vector<int32_t>& line : groups.exclusionLines)
        control.AddExclusionList(line);
    control.m_FadeGroups = groups.fadeGroups;
}

void LinkSceneCameraTuning(TuningControl& tuning, VellmoorCameraControl& control)
{
    control.m_PlanesLink = tuning.AddParameterLink2(
        "ControlledCamera.NearPlane", "ControlledCamera.FarPlane", [&control](float nearPlane, float farPlane) {
            // Planes that cannot make a projection (a missing key reads 0) keep the cameras' own.
            if (!(nearPlane > 0.0f) || !(farPlane > nearPlane) || !std::isfinite(farPlane)) {
                // The negated comparisons also reject NaN, and an infinite far plane is refused as
                // well.
                LogPrintf(g_Log, "Camera planes %g to %g cannot make a projection: the cameras keep theirs\n",
                          static_cast<double>(nearPlane), static_cast<double>(farPlane));
                return;
            }
            // Only shots registered in the control change; cameras skipped at set-up keep their
            // planes.
            for (const std::shared_ptr<CameraInfo>& info : control.m_AllCameras) {
                if (!info->camera)
                    continue;
                info->camera->m_Near = nearPlane;
                info->camera->UpdateProjection();
                info->camera->m_Far = farPlane;
                info->camera->UpdateProjection();
            }
        });
    control.RegisterTuning(tuning);
}

std::shared_ptr<CTrackingCamera> SetUpTrackingCamera(Scene& scene, TuningControl& tuning,
                                                     VellmoorCameraControl& control)
{
    // Only a camera-type object with exactly this name qualifies.
    auto* camera = static_cast<Camera*>(scene.GetObject("Camera_tracking", Object::kCamera));
    if (!camera)
        return nullptr;
    auto tracking = std::make_shared<CTrackingCamera>(camera);
    tracking->RegisterTuning(tuning, "TrackingCamera");
    // The control holds its own shared pointer, so the tracker lives on after the caller drops the
    // returned one.
    control.m_pCustomCamera = tracking;
    control.m_TuningLinks.emplace_back(tuning.AddParameterLink2(
        "TrackingCamera.IntervalMin", "TrackingCamera.IntervalMax",
        [&control](float minShots, float maxShots) { control.SetTrackingInterval(minShots, maxShots); }));
    control.m_TuningLinks.emplace_back(tuning.AddParameterLink(
        "TrackingCamera.Force", [&control](float force) { control.m_bForceTracking = force > 0.5f; }));
    return tracking;
}

Camera* SceneCameraUpdate::Update(const Frame& frame)
{
    Scene& scene = *frame.scene;
    TuningControl& tuning = *frame.tuning;
    VellmoorCameraControl& control = *frame.control;
    // Black time is read again every frame, so a tuning edit applies at once.
    control.m_BlackTime = tuning.FindOrCreateLeaf("CameraSelector.BlackTime")->GetValue(0).currentValue;
    Camera* camera = control.Update();
    // The scene's start-up fade drives the first three seconds.
    if (frame.applicationSeconds > 3.0 && frame.setFadeLevel)
        frame.setFadeLevel(control.GetFadeFactor());
    // A null camera from the control leaves the previous active camera on screen.
    if (camera)
        scene.m_pActiveCamera = camera;
    Camera* active = scene.m_pActiveCamera;
    if (!active)
        return nullptr;
    // The field of view is interpolated linearly over the animation phase: start 0.8 and end 1.2
    // at phase 0.25 give 0.9.
    if (frame.fovs && active->IsAnimationStarted(true)) {
        const auto found = frame.fovs->find(active);
        if (found != frame.fovs->end()) {
            const float p = active->GetAnimationPhase();
            active->m_Fov = (1.0f - p) * found->second.first + p * found->second.second;
            active->UpdateProjection();
        }
    }
    active->UpdateFrustum();

    // The interval is read on the first frame only. A tuned value below 1 becomes 1 and is written
    // back through the reference, so the modulo below never divides by 0.
    if (m_ParkedCarInterval == 0) {
        float& interval = tuning.Get("CarSystem.StaticsUpdateInterval", 0.0f);
        m_ParkedCarInterval = TruncateTuned(interval);
        if (m_ParkedCarInterval < 1) {
            m_ParkedCarInterval = 1;
            interval = 1.0f;
        }
    }
    // With an unchanged camera nothing of the switch runs, and m_bCameraSwitched stays as the band
    // left it.
    if (active == m_pPreviousFrameCamera)
        return active;

    // With interval 3, parked cars move at shot counts 0, 3, 6 and so on, and only when the camera
    // also differs from g_pSwitchCamera.
    const uint64_t h = control.m_ShotsSinceStart % static_cast<uint64_t>(m_ParkedCarInterval);
    CameraSwitchHooks& hooks = *frame.hooks;
    hooks.NotifyPeopleScripts();
    hooks.UpdateSceneMatrices();
    hooks.JumpStaticVisibility(active);
    g_pCurrentCamera = active;
    if (active != g_pSwitchCamera) {
        // Collisions are resolved only when some camera was on screen at a previous switch; the
        // first switch of a run skips them.
        if (g_pSwitchCamera)
            hooks.ResolvePendingCollisions();
        if (h == 0)
            hooks.PlaceStaticCars();
        g_pSwitchCamera = active;
    }
    // The group reshuffle and the switched flag follow every change of camera, whether or not cars
    // were placed.
    hooks.ReshuffleStaticVehicleGroups();
    m_bCameraSwitched = true;
    m_pPreviousFrameCamera = active;
    return active;
}
