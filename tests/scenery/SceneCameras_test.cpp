// The scene's cameras on a small pack: shots from flight lengths and tuned speeds, field-of-view
// ramps, and the frame update with recording stand-ins for the hooks that a change of camera runs.

#include "Scene/SceneTestSupport.h"
#include "scenery/SceneCameras.h"
#include "support/LogCount.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace SceneTest;
using testing_support::LogCount;

// Uniform scale by s with 1 in the last diagonal slot; only the diagonal is set, so row or column
// order does not matter.
Matrix4 Scale(float s)
{
    return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
}

// Builds a camera at the origin that flies through the given keys, optionally under a parent
// object. keys must not be empty.
CameraDesc Flight(const std::string& name, std::vector<Key> keys, const std::string& metadata = {},
                  const std::string& parent = {})
{
    CameraDesc camera = CameraAt(name, 0, 0, 0);
    camera.object.parent = parent;
    camera.object.animTimeStart = 0;
    // The end time is read before keys is moved from; in the other order back() would read a
    // moved-from vector.
    camera.object.animTimeEnd = keys.back().time;
    camera.object.keys = std::move(keys);
    camera.object.metadata = metadata;
    return camera;
}

// Records the hook names in call order, so a test can compare the sequence that a camera change
// runs.
struct RecordingHooks : CameraSwitchHooks {
    std::vector<std::string> calls;
    void NotifyPeopleScripts() override { calls.push_back("people"); }
    void UpdateSceneMatrices() override { calls.push_back("matrices"); }
    void JumpStaticVisibility(Camera*) override { calls.push_back("visibility"); }
    void ResolvePendingCollisions() override { calls.push_back("collisions"); }
    void PlaceStaticCars() override { calls.push_back("parked"); }
    void ReshuffleStaticVehicleGroups() override { calls.push_back("reshuffle"); }
};

class SceneCamerasTest : public SceneFixture {
protected:
    SceneCamerasTest()
    {
        // The global switch camera is reset so that one left by an earlier test does not stop the
        // first frame counting as a switch.
        g_pSwitchCamera = nullptr;
        PackBuilder pack;
        // The rig doubles every distance: the first camera flies 5 + 12 units of its own, 34 in the world.
        pack.AddGeomObject({.object = {.name = "Rig", .keys = {Key{0, Scale(2.0f)}}}});
        // Own path: 5 units to (3, 4, 0), then 12 up, over 2000 time units, so a 2 s clip.
        pack.AddCamera(Flight("Camera_01_01",
                              {Key{0, Translation(0, 0, 0)}, Key{1000, Translation(3, 4, 0)},
                               Key{2000, Translation(3, 4, 12)}},
                              {}, "Rig"));
        // 20 units over a 4 s clip, with numeric field-of-view metadata ramping from 0.5 to 0.7.
        pack.AddCamera(Flight("Camera_02_01", {Key{0, Translation(0, 0, 0)}, Key{4000, Translation(0, 20, 0)}},
                              R"({"camera_fov_start": 0.5, "camera_fov_end": 0.7})"));
        pack.AddCamera(Flight("Camera_03_01", {Key{0, Translation(1, 1, 1)}}));
        // A string start value in the metadata, so the tuning keys give the field of view instead
        // of the metadata.
        pack.AddCamera(Flight("Camera_04_01", {Key{0, Translation(0, 0, 0)}, Key{1000, Translation(0, 0, 10)}},
                              R"({"camera_fov_start": "wide", "camera_fov_end": 0.6})"));
        // Its name does not match the camera naming, so registration logs a failure and leaves it
        // out of the shots.
        pack.AddCamera(CameraAt("Camera_tracking", 0, 0, 10));
        Load("cameras.sss", pack);
        // 34 world units at 17 per second give a 2 s shot.
        tuning.Get("CameraSelector.Speeds.Camera_01_01", 1.0f) = 17.0f;
    }

    Camera* CameraNamed(const std::string& name) { return static_cast<Camera*>(scene->GetObject(name, Object::kCamera)); }

    // Linear search of the registered shots by camera pointer; nullptr for a camera that was not
    // registered.
    std::shared_ptr<CameraInfo> Shot(const std::string& name)
    {
        for (const auto& info : control.m_AllCameras)
            if (info->camera == CameraNamed(name))
                return info;
        return nullptr;
    }

    void Register(const std::vector<std::string>& groupsFile = {"Start groups: 1"})
    {
        // The 2.0 is the aspect given to every camera, grouped or not.
        RegisterSceneCameras(*scene, tuning, control, ParseCameraGroups(groupsFile), 2.0f, fovs);
    }

    SceneCameraUpdate::Frame Frame(double seconds = 10.0)
    {
        // App time defaults to 10 s, after the start-up fade's first 3 seconds; the fade callback
        // stores its level in fade.
        return {scene.get(), &tuning, &control, &fovs, seconds, [this](float f) { fade = f; }, &hooks};
    }

    CGlobalDebugTimer clock;
    TuningControl tuning;
    VellmoorCameraControl control{&clock};
    CameraFovTable fovs;
    RecordingHooks hooks;
    // -1 marks that the fade callback has not run.
    float fade = -1.0f;
};

TEST_F(SceneCamerasTest, ShotsFollowFlightLengthAndSpeed)
{
    const std::size_t unmatched = LogCount("FAILED to match camera name: Camera_tracking\n");
    Register();
    EXPECT_EQ(LogCount("FAILED to match camera name: Camera_tracking\n"), unmatched + 1);
    ASSERT_EQ(control.m_AllCameras.size(), 4u);

    const auto first = Shot("Camera_01_01");
    EXPECT_NEAR(first->duration, 2.0f, 1e-5f);  // 34 units at 17 per second
    EXPECT_NEAR(first->rate, 1.0f, 1e-5f);      // the 2 s clip in 2 s
    const auto second = Shot("Camera_02_01");
    EXPECT_NEAR(second->duration, 20.0f, 1e-5f);  // the code default speed 1
    // A 4 s clip stretched over a 20 s shot plays at 4 / 20 = 0.2.
    EXPECT_NEAR(second->rate, 0.2f, 1e-6f);
    const auto still = Shot("Camera_03_01");  // one key: no flight, no rate, replaced next frame
    EXPECT_EQ(still->duration, 0.0f);
    EXPECT_EQ(still->rate, 0.0f);

    EXPECT_FLOAT_EQ(CameraNamed("Camera_tracking")->m_Aspect, 2.0f) << "ungrouped cameras get the aspect too";
    // Start group 1 from the file becomes list index 0.
    EXPECT_EQ(control.m_StartList.m_Items, std::vector<int32_t>{0});
}

// A tuned initial group opens the film alone; without one (or one past the groups) the file's start
// groups do.
TEST_F(SceneCamerasTest, TheTunedInitialGroupAloneOpensTheFilm)
{
    const struct {
        float initial;
        std::vector<int32_t> starts;
    } cases[] = {{0.0f, {0, 1, 3}}, {3.0f, {2}}, {4.9f, {3}}, {5.0f, {0, 1, 3}}};
    for (const auto& c : cases) {
        // A fresh control for each case, so its start list begins empty.
        VellmoorCameraControl fresh{&clock};
        tuning.Get("CameraSelector.InitialCameraGroup", 0.0f) = c.initial;
        RegisterSceneCameras(*scene, tuning, fresh, ParseCameraGroups({"Start groups: 1, 2, 4"}), 2.0f, fovs);
        EXPECT_EQ(fresh.m_StartList.m_Items, c.starts) << "InitialCameraGroup " << c.initial;
    }
    tuning.Get("CameraSelector.InitialCameraGroup", 0.0f) = 3.0f;
    Register({"Start groups: 1, 2, 4"});
    EXPECT_EQ(control.Update(), CameraNamed("Camera_03_01"));
}

TEST_F(SceneCamerasTest, FieldOfViewComesFromNumericMetadataElseFromTuning)
{
    Camera* own = CameraNamed("Camera_04_01");
    // Read before Register so the comparison uses the camera's value from the pack.
    const float ownFov = own->m_Fov;
    Register();
    EXPECT_EQ(fovs.at(CameraNamed("Camera_02_01")), std::make_pair(0.5f, 0.7f));
    EXPECT_EQ(fovs.at(own), std::make_pair(ownFov, ownFov)) << "string metadata: the tuning keys decide";
    tuning.Get("CameraSelector.FOVs.Camera_04_01.End", 0.0f) = 1.2f;
    // Setting the value alone does not reach the table; the parameter link copies it into fovs.
    tuning.CallParameterLinks("CameraSelector.FOVs.Camera_04_01.End");
    EXPECT_EQ(fovs.at(own).second, 1.2f);

    // Halfway through its flight the camera's field of view is halfway along its ramp.
    Camera* ramped = CameraNamed("Camera_02_01");
    // Start list index 1 opens with Camera_02_01.
    control.m_StartList.m_Items = {1};
    SceneCameraUpdate update;
    ASSERT_EQ(update.Update(Frame()), ramped);
    // 2 s into its 4 s flight: 0.5 + (0.7 - 0.5) * 0.5 = 0.6.
    ramped->m_AnimTimer.SetTime(2.0f);
    update.Update(Frame());
    EXPECT_NEAR(ramped->m_Fov, 0.6f, 1e-4f);
}

TEST_F(SceneCamerasTest, ASpeedEditOnScreenChangesTheShotWithoutAJump)
{
    Register();
    SceneCameraUpdate update;
    Camera* camera = update.Update(Frame());
    ASSERT_EQ(camera, CameraNamed("Camera_01_01"));
    clock.SetSpeed(0.5f);
    clock.Update();
    camera->m_AnimTimer.SetTime(0.5f);
    // At 34 per second the 34-unit shot lasts 1 s, so the 2 s clip plays at speed 2, and its time
    // stays at 0.5.
    tuning.CallParameterLinks("CameraSelector.Speeds.Camera_01_01", 34.0f);
    EXPECT_NEAR(control.m_ShotLength, 1.0f, 1e-5f);
    EXPECT_NEAR(camera->m_AnimTimer.GetSpeed(), 2.0f, 1e-5f);
    EXPECT_NEAR(camera->m_AnimTimer.GetTime(), 0.5, 1e-5) << "the flight jumped";
    EXPECT_NEAR(control.m_ShotTimer.GetTime(), 0.5, 1e-5) << "the shot timer keeps running";

    const std::size_t logged = LogCount("CameraSelector.Speeds.Camera_01_01: speed 0 is not above 0");
    // Speed 0 is rejected with a log line, and the shot length becomes 34 s, which is 34 units at
    // speed 1.
    tuning.CallParameterLinks("CameraSelector.Speeds.Camera_01_01", 0.0f);
    EXPECT_EQ(LogCount("CameraSelector.Speeds.Camera_01_01: speed 0 is not above 0"), logged + 1);
    EXPECT_NEAR(control.m_ShotLength, 34.0f, 1e-4f);
}

TEST_F(SceneCamerasTest, HooksRunInOrderOnlyWhenTheCameraChanges)
{
    // A negative interval becomes 1 in the update and is written back to the tuning value.
    tuning.Get("CarSystem.StaticsUpdateInterval", 0.0f) = -3.0f;
    tuning.Get("ControlledCamera.NearPlane", 0.0f) = 0.5f;
    tuning.Get("ControlledCamera.FarPlane", 0.0f) = 1500.0f;
    // 20 units at 4 per second.
    tuning.Get("CameraSelector.Speeds.Camera_02_01", 1.0f) = 4.0f;  // 5 s shots
    Register({"Start groups: 1", "3, 4"});
    EXPECT_FLOAT_EQ(CameraNamed("Camera_02_01")->m_Far, 1500.0f);
    SceneCameraUpdate update;
    clock.SetSpeed(0.5f);

    // App time 1 s lies inside the start-up fade, so the fade callback is not called on this
    // frame.
    update.Update(Frame(1.0));
    const std::vector<std::string> firstFrame{"people", "matrices", "visibility", "parked", "reshuffle"};
    EXPECT_EQ(hooks.calls, firstFrame) << "the first frame is a switch, with no earlier switch camera";
    EXPECT_EQ(fade, -1.0f) << "the start-up fade drives the first 3 seconds";
    EXPECT_EQ(update.m_ParkedCarInterval, 1);
    EXPECT_EQ(tuning.Get("CarSystem.StaticsUpdateInterval", 0.0f), 1.0f);
    EXPECT_EQ(g_pSwitchCamera, scene->m_pActiveCamera);

    hooks.calls.clear();
    clock.Update();
    update.Update(Frame());
    EXPECT_TRUE(hooks.calls.empty()) << "the same camera runs no hooks";
    EXPECT_EQ(fade, 1.0f);

    Camera* before = scene->m_pActiveCamera;
    for (int i = 0; i < 20 && scene->m_pActiveCamera == before; ++i) {
        clock.Update();
        update.Update(Frame());
    }
    ASSERT_NE(scene->m_pActiveCamera, before);
    // Unlike the first frame, a cut between cameras also runs the collisions hook.
    const std::vector<std::string> cut{"people", "matrices", "visibility", "collisions", "parked", "reshuffle"};
    EXPECT_EQ(hooks.calls, cut);
    EXPECT_TRUE(update.m_bCameraSwitched);
}

// A tracking camera that is always active, always finds a target and lasts 1 s, so tracking shots
// begin and end often.
struct StillTracking : VellmoorCameraControl::CustomCamera {
    explicit StillTracking(Camera* c) : camera(c) {}
    Camera* camera;
    Camera* GetCamera() override { return camera; }
    bool PickTarget() override { return true; }
    bool IsActive() override { return true; }
    float GetDuration() override { return 1.0f; }
};

TEST_F(SceneCamerasTest, TheStartAndEndOfATrackingShotAreSwitches)
{
    // Each flight divided by its speed gives 1 s: 34 / 34, 20 / 20 and 10 / 10.
    tuning.Get("CameraSelector.Speeds.Camera_01_01", 1.0f) = 34.0f;  // 1 s shots
    tuning.Get("CameraSelector.Speeds.Camera_02_01", 1.0f) = 20.0f;
    tuning.Get("CameraSelector.Speeds.Camera_04_01", 1.0f) = 10.0f;
    Register();
    Camera* tracking = CameraNamed("Camera_tracking");
    control.m_pCustomCamera = std::make_shared<StillTracking>(tracking);
    control.m_bForceTracking = true;
    SceneCameraUpdate update;
    clock.SetSpeed(0.25f);
    Camera* previous = nullptr;
    int trackingStarts = 0;
    int trackingEnds = 0;
    for (int i = 0; i < 40; ++i) {
        hooks.calls.clear();
        Camera* camera = update.Update(Frame());
        // Hooks must run on exactly the frames where the returned camera differs from the one
        // before, including the start and end of each tracking shot.
        EXPECT_EQ(!hooks.calls.empty(), camera != previous) << "frame " << i;
        trackingStarts += camera == tracking && previous != tracking;
        trackingEnds += camera != tracking && previous == tracking;
        previous = camera;
        clock.Update();
    }
    EXPECT_GE(trackingStarts, 3);
    EXPECT_GE(trackingEnds, 3);
}

TEST_F(SceneCamerasTest, TheTrackingCameraTakesTheTunedInterval)
{
    tuning.Get("TrackingCamera.IntervalMin", 0.0f) = 7.0f;
    tuning.Get("TrackingCamera.IntervalMax", 0.0f) = 12.0f;
    Register();
    const auto tracking = SetUpTrackingCamera(*scene, tuning, control);
    ASSERT_NE(tracking, nullptr);
    EXPECT_EQ(control.m_pCustomCamera, tracking);
    EXPECT_EQ(tracking->GetCamera(), CameraNamed("Camera_tracking"));
    EXPECT_EQ(control.m_IntervalMin, 7u);
    EXPECT_EQ(control.m_IntervalMax, 12u);
    // The first tracking shot is drawn within the tuned interval of 7 to 12.
    EXPECT_GE(control.m_NextTrackingShot, 7u);
    EXPECT_LE(control.m_NextTrackingShot, 12u);
    tuning.CallParameterLinks("TrackingCamera.Force", 1.0f);
    EXPECT_TRUE(control.m_bForceTracking);

    // A scene with no tracking camera gives no custom camera, and the next tracking shot stays at
    // UINT64_MAX.
    Scene empty(holder.device);
    VellmoorCameraControl without;
    EXPECT_EQ(SetUpTrackingCamera(empty, tuning, without), nullptr);
    EXPECT_EQ(without.m_pCustomCamera, nullptr);
    EXPECT_EQ(without.m_NextTrackingShot, UINT64_MAX);
}

TEST_F(SceneCamerasTest, WithoutGroupedCamerasTheActiveCameraFilmsOn)
{
    // A new scene whose only camera's name does not match the camera naming, so there are no
    // groups to film from.
    scene = std::make_unique<Scene>(holder.device);
    PackBuilder pack;
    pack.AddCamera(CameraAt("Overview", 0, 0, 50));
    Load("lone.sss", pack);
    Register({});
    Camera* overview = CameraNamed("Overview");
    scene->m_pActiveCamera = overview;
    SceneCameraUpdate update;
    const std::size_t logged = LogCount("no grouped camera");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(update.Update(Frame()), overview);
        clock.Update();
    }
    // The missing grouped camera is logged once across the three frames, not once per frame.
    EXPECT_EQ(LogCount("no grouped camera"), logged + 1);
}

}  // namespace
