// The scene application's vehicles: a pack with the train, a liner, a boat path, balloons, a
// helicopter and the railway is set up, moved for some frames and released with the scene.
#include "SceneAppTestSupport.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "scenery/vehicles/TrainPack.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using namespace scenery_test;

PackWriter::GeomObjectDesc VehicleMarker(const std::string& name, float x = 0, float y = 0)
{
    return {.object = {.name = name, .keys = {{0, PackWriter::Translation(x, y, 0)}}}};
}

PackWriter::GeomObjectDesc VehiclePart(const std::string& name, const std::string& material, const std::string& parent)
{
    return {.object = {.name = name, .parent = parent},
            .frames = {{.meshes = {PackWriter::MakeBox(material, ScenePack::kFvfPositionNormalTex1, {1, 1, 1})}}}};
}

Material* PartMaterial(Scene& scene, const char* object)
{
    GeomObject* found = scene.GetGeomObject(object);
    return found && !found->m_Meshes.empty() ? found->m_Meshes[0]->GetMaterial() : nullptr;
}

// The train, a liner, a boat on its path (the tracking camera's target), balloons, a helicopter and
// the railway, written as the scene pack of the directory.
bool WriteVehiclesPack(const std::string& dir)
{
    PackWriter::PackBuilder pack = train_test::TrainPack();
    for (const char* name : {"Boats_center_01", "Dummy_Liner_01", "Dummy_Boat_01", "Dummy_helicopter_position_01",
                             "Dummy_helicopter_01"})
        pack.AddGeomObject(VehicleMarker(name));
    pack.AddGeomObject(VehicleMarker("Instance1#Boat_path_01", 0, 0))
        .AddGeomObject(VehicleMarker("Instance2#Boat_path_01", 100, 0));
    for (int i = 1; i <= 3; ++i)
        pack.AddGeomObject(VehicleMarker("Dummy_Balloon_position_" + std::to_string(i), 50.0f * i, 50));
    for (int i = 1; i <= 4; ++i)
        pack.AddGeomObject(VehicleMarker("Dummy_Balloon_" + std::to_string(i)));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    pack.AddCamera({.object = {.name = "Camera_tracking"}});
    // Orthographic, 400 x 200 from 1 to 100 looking down from 50 up: the depth shadows' camera.
    const float n = 1, f = 100;
    pack.AddCamera({.object = {.name = "Camera_shadow", .keys = {{0, PackWriter::Translation(0, 0, 50)}}},
                    .projection = {2.0f / 400, 0, 0, 0, 0, 2.0f / 200, 0, 0, 0, 0, 1 / (f - n), 0, 0, 0, n / (n - f), 1}});
    // Painted parts and the track, with the maps their effects choose by.
    pack.AddTextureImage("paint.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFF806040u)));
    // Materials are shared by name: liner and balloon need their own.
    for (const char* paint : {"Liner_paint", "Balloon_paint"})
        pack.AddMaterial({.name = paint, .maps = {{.type = "Diffuse", .textures = {"paint.dds"}}}});
    pack.AddMaterial({.name = "Track", .maps = {{.type = "Diffuse", .textures = {"paint.dds"}},
                                                {.type = "EnvAlpha", .textures = {"paint.dds"}}}});
    // The carriage's windows, an object of their own.
    pack.AddMaterial({.name = "Carriage_glass", .maps = {{.type = "Diffuse", .textures = {"paint.dds"}}}});
    pack.AddGeomObject(VehiclePart("Passcarriage_01_01_glass_01", "Carriage_glass", "Dummy_Passcarriage_01_01_front"));
    pack.AddGeomObject(VehiclePart("Liner_hull_01", "Liner_paint", "Dummy_Liner_01"));
    pack.AddGeomObject(VehiclePart("Balloon_01", "Balloon_paint", "Dummy_Balloon_1"));
    pack.AddGeomObject(VehiclePart("Railway_01", "Track", ""));
    return pack.WriteFile(dir + "/vellmoor.sss");
}

TEST(SceneVehicles, VehiclesTrainAndStaticGroupsAreSetUpMovedAndReleased)
{
    ShellTestDirs isolated;
    ASSERT_TRUE(WriteVehiclesPack(isolated.dirs.Path()));

    TestVellmoor app(isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_NE(app.m_pTrain, nullptr);
    EXPECT_EQ(app.m_pTrain->m_Carriages.size(), 3u);
    ASSERT_EQ(app.m_VehicleGroups.size(), 2u);
    EXPECT_EQ(app.m_VehicleGroups[0]->m_Name, "Liner");
    EXPECT_EQ(app.m_VehicleGroups[1]->m_Name, "Boat");
    ASSERT_NE(app.m_pHelicopter, nullptr);
    GeomObject* helicopter = app.m_pMainScene->GetGeomObject("Dummy_helicopter_01");
    EXPECT_EQ(helicopter->GetParent(), app.m_pMainScene->GetGeomObject("Dummy_helicopter_position_01"));
    ASSERT_NE(app.m_pBalloons, nullptr);
    EXPECT_EQ(app.m_pBalloons->m_MaxVisible, 3u) << "the tuning's 7 is more than the three positions";

    // The train, its windows too, receives the city's shadows and casts its own on the landscape,
    // once each; the windows through the glass effect's receiver form, with no train material
    // tuning. The liner keeps its point-light effect.
    ASSERT_NE(app.m_pUnitsDepthShadows, nullptr);
    const auto& casters = app.m_pLandscapeDepthShadows->m_DynamicCasters;
    size_t trainMeshes = 0, windows = 0;
    for (GeomObject* object : app.m_pTrain->CollectObjects()) {
        if (object->m_Meshes.empty())
            continue;
        ++trainMeshes;
        Material* material = object->m_Meshes[0]->GetMaterial();
        EXPECT_EQ(app.m_pUnitsDepthShadows->m_Bindings.count(material), 1u) << object->GetName();
        EXPECT_EQ(std::count(casters.begin(), casters.end(), object->GetPart(0)), 1) << object->GetName();
        if (object->GetName().find("glass") == std::string::npos)
            continue;
        ++windows;
        ASSERT_NE(material->GetTechnique(), nullptr) << object->GetName();
        EXPECT_EQ(material->GetEffectState().GetEffect().GetName(), "ProjectionDepthShadowsGlass");
    }
    EXPECT_GT(trainMeshes, 0u);
    EXPECT_GT(windows, 0u);
    app.m_TuningControl.CallParameterLinks("Vehicles.Train.Material.SpecularFactor", 0.125f);
    Material* window = PartMaterial(*app.m_pMainScene, "Passcarriage_01_01_glass_01");
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->GetTechnique()->GetVariable("GlassSpecular")->GetVector()[0], 0.125f);
    EXPECT_EQ(app.m_pUnitsDepthShadows->m_Bindings.count(PartMaterial(*app.m_pMainScene, "Liner_hull_01")), 0u);

    // Sounds: the liner's plays once a run, the boat's loops; the train has its three and two horns.
    const auto& liner = app.m_VehicleGroups[0]->m_Vehicles.at(0);
    const auto& boat = app.m_VehicleGroups[1]->m_Vehicles.at(0);
    EXPECT_NE(liner->m_pSound, nullptr);
    EXPECT_FALSE(liner->m_bSoundLooped);
    EXPECT_NE(boat->m_pSound, nullptr);
    EXPECT_TRUE(boat->m_bSoundLooped);
    EXPECT_FALSE(liner->m_pSound->IsPlaying()) << "no sound starts in the warm-up";
    EXPECT_TRUE(app.m_pTrain->m_pSteamSound && app.m_pTrain->m_pWheelsSound && app.m_pTrain->m_pIdleSound);
    EXPECT_EQ(app.m_pTrain->m_HornSelector.m_Items.size(), 2u);
    // A horn distance reaches the horns only, a train distance the three running sounds only.
    app.m_TuningControl.Get("Sounds.TrainHorn.MaxDist", 0) = 42;
    app.m_TuningControl.CallParameterLinks("Sounds.TrainHorn.MaxDist");
    app.m_TuningControl.Get("Sounds.Train.MinDist", 0) = 7;
    app.m_TuningControl.CallParameterLinks("Sounds.Train.MinDist");
    for (SoundObject* horn : app.m_TrainHornSounds) {
        EXPECT_EQ(horn->m_fMaxDistance, 42.0f);
        EXPECT_NE(horn->m_fMinDistance, 7.0f);
    }
    for (SoundObject* running : app.m_TrainSounds) {
        EXPECT_EQ(running->m_fMinDistance, 7.0f);
        EXPECT_NE(running->m_fMaxDistance, 42.0f);
    }

    // Materials: the liner's parts light per point light, the balloons' through their bump maps,
    // the track on "Rails" with the glass surroundings.
    Material* linerPaint = PartMaterial(*app.m_pMainScene, "Liner_hull_01");
    ASSERT_NE(linerPaint, nullptr);
    EXPECT_EQ(linerPaint->GetEffectState().GetTemplate(), "PointLight.*");
    Material* balloonPaint = PartMaterial(*app.m_pMainScene, "Balloon_01");
    ASSERT_NE(balloonPaint, nullptr);
    EXPECT_EQ(balloonPaint->GetEffectState().GetTemplate(), "DiffuseBump");
    Material* track = PartMaterial(*app.m_pMainScene, "Railway_01");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(app.m_pRailway, app.m_pMainScene->GetGeomObject("Railway_01"));
    EXPECT_TRUE(track->GetEffectState().GetSlot(MaterialEffect::kEnvironment).present);
    track->GetPassCount();
    EXPECT_EQ(track->GetEffectState().GetEffect().GetName(), "Rails");

    // The boat is the tracking camera's one boat target.
    ASSERT_NE(app.m_pTrackingCamera, nullptr);
    EXPECT_EQ(app.m_pTrackingCamera->m_BoatTargets.size(), 1u);

    for (int frame = 0; frame < 10; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // Waiting at the end of the arc, the locomotive stands at the start of the track.
    const D3DXVECTOR3 start = app.m_pTrain->m_Track.GetPoint(0, false).position;
    const D3DXVECTOR3 at = *app.m_pTrain->m_pLocomotiveRoot->GetPosition();
    EXPECT_NEAR(at.x, start.x, 1e-3f);
    EXPECT_NEAR(at.y, start.y, 1e-3f);
    // The balloons' bounds were out of range, so their first reshuffle is the first camera switch.
    app.OnVehicleCameraSwitch();
    for (GeomObject* balloon : app.m_pBalloons->m_Models) {
        if (balloon->GetParent()) {
            EXPECT_EQ(balloon->GetParent()->GetName().rfind("Dummy_Balloon_position_", 0), 0u);
        }
    }
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    EXPECT_EQ(app.m_pTrain, nullptr);
    EXPECT_TRUE(app.m_VehicleGroups.empty());
}

// A run that ends without the clean-up (a failed assertion, an early return) leaves the whole
// tear-down to the destructor: the boat the tracking camera follows must let go of its scene
// objects before the scene is freed (the sanitizer reports a read of freed memory otherwise).
TEST(SceneVehicles, TheApplicationDestroyedWithoutItsCleanupReleasesTheVehiclesBeforeTheScene)
{
    ShellTestDirs isolated;
    ASSERT_TRUE(WriteVehiclesPack(isolated.dirs.Path()));
    auto app = std::make_unique<TestVellmoor>(isolated.dirs.Path());
    ASSERT_EQ(app->Create(nullptr), S_OK);
    ASSERT_NE(app->m_pTrackingCamera, nullptr);
    ASSERT_FALSE(app->m_pTrackingCamera->m_BoatTargets.empty());
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app->Render3DEnvironment(), S_OK);
    app.reset();
}

}  // namespace
