// The scene application's road traffic: a pack with one car model, one route and a parking place is
// set up, warmed up, driven for some frames and released with the scene.
#include "SceneAppTestSupport.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "scenery/TrackingCameraCarTarget.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarSystem.h"
#include "support/ScopedTestDirs.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace {

using namespace scenery_test;

PackWriter::GeomObjectDesc Marker(const std::string& name, float x, float y, const std::string& parent = {})
{
    return {.object = {.name = name, .parent = parent, .keys = {{0, PackWriter::Translation(x, y, 0)}}}};
}

// One car model, one route from the edge (13, 19, 45, 14) and a parking place.
PackWriter::PackBuilder TrafficPack()
{
    PackWriter::PackBuilder pack;
    pack.AddGeomObject(Marker("Sedan_01_01_FA", 500, 500));
    pack.AddGeomObject(Marker("Sedan_01_01", -1, 0, "Sedan_01_01_FA"));
    pack.AddGeomObject(Marker("Sedan_01_01_RA", -2.5f, 0, "Sedan_01_01_FA"));
    for (int i = 0; i < 12; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Instance%03d#Car_path_%s", i, i < 4 ? "13" : i < 8 ? "19" : "45");
        pack.AddGeomObject(Marker(name, 5.0f * static_cast<float>(i + i / 4), 0));
    }
    for (int i = 0; i < 4; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Instance%03d#Car_path_14", 20 + i);
        pack.AddGeomObject(Marker(name, 75.0f + 5.0f * static_cast<float>(i), 0));
    }
    pack.AddGeomObject(Marker("Car_static_position_01_1", 0, 40));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    pack.AddCamera({.object = {.name = "Camera_tracking", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    return pack;
}

TEST(SceneCars, TrafficIsSetUpWarmedUpDrivenAndReleased)
{
    ShellTestDirs isolated;
    PackWriter::PackBuilder pack = TrafficPack();
    ASSERT_TRUE(pack.WriteFile(isolated.dirs / "vellmoor.sss"));

    TestVellmoor app(isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_NE(app.m_pCarSystem, nullptr);
    const CarSystem& cars = *app.m_pCarSystem;
    EXPECT_EQ(cars.m_Paths.size(), 1u);
    EXPECT_EQ(cars.m_Cars.size(), 30u) << "the tuning file's numCars";
    auto driving = [&] {
        return std::count_if(cars.m_Cars.begin(), cars.m_Cars.end(), [](const auto& car) { return car->m_pPath; });
    };
    EXPECT_GT(driving(), 0) << "the warm-up has sent cars out";
    EXPECT_FALSE(app.m_pMainScene->GetGeomObject("Sedan_01_01_FA")->IsVisible());
    ASSERT_NE(app.m_pTrackingCamera, nullptr);
    EXPECT_EQ(app.m_pTrackingCamera->m_CarTargets.size(), 30u);

    for (int frame = 0; frame < 10; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // A camera switch that is due to re-place the parked cars.
    app.m_pCameraSwitchHooks->PlaceStaticCars();
    const auto& parked = cars.m_Kinds[0].m_ParkedCars;
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_TRUE(parked[0]->m_pFrontAxle->IsVisible());
    EXPECT_NEAR(parked[0]->GetFrontAxlePosition().y, 40.0f, 1e-3f);

    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    EXPECT_EQ(app.m_pCarSystem, nullptr);
}

PackWriter::GeomObjectDesc Part(const std::string& name, const std::string& material)
{
    return {.object = {.name = name, .parent = "Sedan_01_01"},
            .frames = {{.meshes = {PackWriter::MakeBox(material, ScenePack::kFvfPositionNormalTex1, {1, 1, 0.1f})}}}};
}

// The first clone of a model part.
GeomObject* Clone(Scene& scene, const std::string& part)
{
    for (const auto& [name, object] : scene.m_Objects)
        if (name.rfind(part + "_CarClone_", 0) == 0 && object->GetType() == Object::kGeomObject)
            return static_cast<GeomObject*>(object);
    return nullptr;
}

bool Holds(const RenderQueue& list, GeomObject& object)
{
    return std::find(list.begin(), list.end(), object.GetPart(0)) != list.end();
}

TEST(SceneCars, CloneParts)
{
    // The cars' engines open the sound device: OpenAL Soft without a sound card, as the process's
    // later sound tests want it.
    testing_support::ScopedEnv output{"ALSOFT_DRIVERS", "null"};
    ShellTestDirs isolated;
    PackWriter::PackBuilder pack = TrafficPack();
    pack.AddTextureImage("paint.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0x80404040u)));
    for (const char* material : {"Blob", "Window", "Lamp", "Beam"})
        pack.AddMaterial({.name = material, .maps = {{.type = "Diffuse", .textures = {"paint.dds"}}}});
    pack.AddGeomObject(Part("Sedan_01_01_shadow_01", "Blob"));
    pack.AddGeomObject(Part("Sedan_01_01_glass_01", "Window"));
    pack.AddGeomObject(Part("Sedan_01_01_light_01", "Lamp"));
    pack.AddGeomObject(Part("Sedan_01_01_beam_01", "Beam"));
    pack.AddMaterial({.name = "Paint", .maps = {{.type = "Diffuse", .textures = {"paint.dds"}}}});
    pack.AddGeomObject(Part("Sedan_01_01_body_01", "Paint"));
    // Orthographic, 400 x 200 over the roads, from 1 to 100 looking down from 50 up: depth shadows.
    const float n = 1, f = 100;
    pack.AddCamera({.object = {.name = "Camera_shadow", .keys = {{0, PackWriter::Translation(0, 0, 50)}}},
                    .projection = {2.0f / 400, 0, 0, 0, 0, 2.0f / 200, 0, 0, 0, 0, 1 / (f - n), 0, 0, 0, n / (n - f), 1}});
    // A shadow part without a mesh has no material to dress: skipped with a log line.
    pack.AddGeomObject(Marker("Sedan_01_01_shadow_02", 0, 0, "Sedan_01_01"));
    ASSERT_TRUE(pack.WriteFile(isolated.dirs / "vellmoor.sss"));

    TestVellmoor app(isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    Scene& scene = *app.m_pMainScene;
    GeomObject* shadow = Clone(scene, "Sedan_01_01_shadow_01");
    GeomObject* glass = Clone(scene, "Sedan_01_01_glass_01");
    GeomObject* light = Clone(scene, "Sedan_01_01_light_01");
    GeomObject* beam = Clone(scene, "Sedan_01_01_beam_01");
    GeomObject* body = Clone(scene, "Sedan_01_01_body_01");
    ASSERT_TRUE(shadow && glass && light && beam && body);

    // Shadows and beams are drawn on the road before the scene, not in it.
    for (GeomObject* overlay : {shadow, beam}) {
        EXPECT_TRUE(Holds(app.m_RenderersBeforeScene, *overlay)) << overlay->GetName();
        EXPECT_FALSE(Holds(scene.m_RenderQueue, *overlay)) << overlay->GetName();
    }
    EXPECT_EQ(shadow->m_Meshes[0]->GetMaterial()->GetEffectState().GetEffect().GetName(), "BlobShadow");
    EXPECT_EQ(beam->m_Meshes[0]->GetMaterial()->GetEffectState().GetEffect().GetName(), "CarBeam");
    // The tuning file's depth bias, and an edit reaches every blob shadow.
    EXPECT_TRUE(shadow->m_bDepthBiasOverride);
    EXPECT_EQ(shadow->m_DepthBias, std::bit_cast<uint32_t>(-0.0007f));
    app.m_TuningControl.Get("Car.Shadows.DepthBias", 0) = -0.002f;
    app.m_TuningControl.CallParameterLinks("Car.Shadows.DepthBias");
    EXPECT_EQ(shadow->m_DepthBias, std::bit_cast<uint32_t>(-0.002f));

    Material* window = glass->m_Meshes[0]->GetMaterial();
    EXPECT_TRUE(window->GetEffectState().GetSlot(MaterialEffect::kEnvironment).present);
    EXPECT_EQ(window->GetEffectState().GetEffect().GetName(), "SpecularGlass");
    EXPECT_EQ(app.m_CarGlassMaterials.count(window), 1u);
    // The body reflects the glass cube and receives the city's shadows in one effect, and casts on
    // the landscape; the see-through glass neither receives nor leaves its glass effect.
    ASSERT_NE(app.m_pUnitsDepthShadows, nullptr);
    Material* paint = body->m_Meshes[0]->GetMaterial();
    EXPECT_EQ(paint->GetEffectState().GetEffect().GetName(), "ProjectionDepthShadows_Basic_DiffuseEnvironment");
    EXPECT_EQ(app.m_pUnitsDepthShadows->m_Bindings.count(paint), 1u);
    EXPECT_TRUE(Holds(app.m_pLandscapeDepthShadows->m_DynamicCasters, *body));
    EXPECT_EQ(app.m_pUnitsDepthShadows->m_Bindings.count(window), 0u);
    EXPECT_FALSE(Holds(app.m_pLandscapeDepthShadows->m_DynamicCasters, *light));
    EXPECT_TRUE(light->m_bAmbientOverride);
    EXPECT_EQ(light->m_AmbientColor, 0xFFFFFFFFu);
    EXPECT_NE(g_Log.GetText().find("car part Sedan_01_01_shadow_02_CarClone_"), std::string::npos);

    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    EXPECT_TRUE(app.m_RenderersBeforeScene.empty());
}

}  // namespace
