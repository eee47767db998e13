// The scene application's harbour water: the water object drawn by the water only, underwater
// objects seen through it, above-water objects only in its reflection, the lists' objects in both
// the scene and the water, frames drawn and the water gone with the scene.
#include "SceneAppTestSupport.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "platform/d3d9/RecordingDevice.h"
#include "scenery/environment/FarObject.h"
#include "scenery/environment/ShallowWater.h"
#include "tools/packwriter/PackWriter.h"

#include <algorithm>

namespace {

using namespace scenery_test;

// Builds small scene packs around a flat water box and checks which side of the water each object
// lands on after the application is created. Objects can end up in the main scene's render queue,
// in the water's underwater entries or in its reflection list, and the per-object expectations are
// held in a case table. The second test follows the reflection's material substitution across
// drawn frames through the recording device's draw observer. The third test joins a separately
// loaded reflection pack twice to check the far sky object and that nothing is added twice. Every
// test draws frames and ends with the clean-up releasing the water.
PackWriter::GeomObjectDesc Block(const std::string& name, float x, float y, float z, float half = 1,
                                 const std::string& material = "Stone", const std::string& parent = "")
{
    return {.object = {.name = name, .parent = parent, .keys = {{0, PackWriter::Translation(x, y, z)}}},
            .frames = {{.meshes = {PackWriter::MakeBox(material, ScenePack::kFvfPositionNormalTex1, {half, half, half})}}}};
}

// A mesh-less object with a single key at time 0, used for the boat centre, the dummies, the boat
// path's instances and the yacht position; z defaults to 0, the water's own level.
PackWriter::GeomObjectDesc WaterSideMarker(const std::string& name, float x, float y, float z = 0)
{
    return {.object = {.name = name, .keys = {{0, PackWriter::Translation(x, y, z)}}}};
}

// Looks only at the object's first part, so an object queued only through a later part counts as
// not queued.
bool Queued(const RenderQueue& queue, GeomObject* object)
{
    return std::find(queue.begin(), queue.end(), object->GetPart(0)) != queue.end();
}

// A linear scan comparing the entry's object pointer, so it finds only this exact object, not a
// clone of it.
bool Underwater(const ShallowWater& water, const GeomObject* object)
{
    return std::any_of(water.underwaterEntries.begin(), water.underwaterEntries.end(),
                       [&](const WaterObjectEntry& e) { return e.object == object; });
}

// The water is a 100 x 100 slab 0.02 thick at z 0; the blocks are centred at z -5, -1, 2 and 1, so
// with their half size of 1 the grate and the pier both reach across the surface.
TEST(SceneWater, ObjectsGoToTheirSideOfTheWaterAndFramesDrawIt)
{
    ShellTestDirs isolated;
    const std::string dir = isolated.dirs.Path();
    PackWriter::PackBuilder pack;
    pack.AddTextureImage("Water.dds", PackWriter::MakeDdsArgb(4, 4, std::vector<uint32_t>(16, 0xFF3070A0u)));
    pack.AddMaterial({.name = "Sea", .maps = {{.type = "Diffuse", .textures = {"Water.dds"}}}});
    pack.AddMaterial({.name = "Stone"});
    pack.AddGeomObject({.object = {.name = "Water_01"},
                        .frames = {{.meshes = {PackWriter::MakeBox("Sea", ScenePack::kFvfPositionNormalTex1, {50, 50, 0.01f})}}}});
    pack.AddGeomObject(Block("Underwater_01", 0, 0, -5));
    pack.AddGeomObject(Block("Grate_01", 5, 0, -1));
    pack.AddGeomObject(Block("Abovewater_rocks_01", -5, 0, 2));
    pack.AddGeomObject(Block("Pier_01", 0, 5, 1));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    ASSERT_TRUE(pack.WriteFile(dir + "/vellmoor.sss"));
    // The lists are CRLF-separated names; the grate is listed under water although it also reaches
    // above the surface.
    WriteTextFile(dir + "/UnderwaterObjects.txt", "Grate_01\r\n");
    // The second entry matches Abovewater_rocks_01, which is also caught by its name, so the case
    // table's single reflection shows that the two matches do not add it twice.
    WriteTextFile(dir + "/AbovewaterObjects.txt", "Pier_01\r\nAbovewater_.*\r\n");

    TestVellmoor app(dir);
    // The position is taken just before Create, so only the set-up's lines are searched and
    // earlier tests' output cannot match.
    const size_t logStart = g_Log.Position();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = g_Log.TextSince(logStart);
    EXPECT_EQ(log.find("FAILED to find water object"), std::string::npos) << log;

    ASSERT_NE(app.m_pWater, nullptr);
    ShallowWater& water = *app.m_pWater;
    EXPECT_EQ(water.quality, ShallowWater::Hi);
    Scene& scene = *app.m_pMainScene;
    // The water object left the scene: the water draws it.
    EXPECT_EQ(scene.GetGeomObject("Water_01"), nullptr);
    ASSERT_NE(app.m_pWaterObject, nullptr);
    // The water refers to the object that the application holds, rather than to a second copy.
    EXPECT_EQ(water.waterObject, app.m_pWaterObject.get());
    EXPECT_TRUE(water.pond.surface.IsBuilt());

    GeomObject* floor = scene.GetGeomObject("Underwater_01");
    GeomObject* grate = scene.GetGeomObject("Grate_01");
    GeomObject* rocks = scene.GetGeomObject("Abovewater_rocks_01");
    GeomObject* pier = scene.GetGeomObject("Pier_01");
    ASSERT_TRUE(floor && grate && rocks && pier);
    // Each object has three independent expectations: queued in the main scene, listed as
    // underwater, and reflected.
    struct Case {
        GeomObject* object;
        bool inScene, underwater, reflected;
    } cases[] = {
        {floor, false, true, false},  // seen only through the water
        {grate, true, true, false},   // listed: in the scene and through the water
        {rocks, false, false, true},  // seen only in the reflection (listed too, reflected once)
        {pier, true, false, true},
    };
    // SCOPED_TRACE names the object in any failure, because all four cases share the same three
    // checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object->GetName());
        EXPECT_EQ(Queued(scene.m_RenderQueue, c.object), c.inScene);
        EXPECT_EQ(Underwater(water, c.object), c.underwater);
        // The count must be exactly 1, not merely non-zero, so a duplicate reflection entry fails.
        EXPECT_EQ(std::count(water.reflectionList.begin(), water.reflectionList.end(), c.object->GetPart(0)),
                  c.reflected ? 1 : 0);
    }
    EXPECT_EQ(water.reflectionCallbacks.size(), 1u);
    EXPECT_TRUE(water.reflectionFogEnabled);

    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // After the frames have run, the scene's own pass has left the water object hidden, and the
    // surface draws it instead.
    EXPECT_FALSE(app.m_pWaterObject->IsVisible()) << "the scene's pass leaves the water to the surface";
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    // The clean-up resets both pointers; a non-null value here would mean the water outlived its
    // scene.
    EXPECT_EQ(app.m_pWater, nullptr);
    EXPECT_EQ(app.m_pWaterObject, nullptr);
}

// The boats and the moored yachts are mirrored in their own materials; other above-water objects
// in plain copies without the maps prepared for the main view (here the bump map).
TEST(SceneWater, VehiclesAndMooredYachtsAreReflectedInTheirOwnMaterials)
{
    ShellTestDirs isolated;
    const std::string dir = isolated.dirs.Path();
    PackWriter::PackBuilder pack;
    pack.AddTextureImage("Water.dds", PackWriter::MakeDdsArgb(4, 4, std::vector<uint32_t>(16, 0xFF3070A0u)));
    pack.AddTextureImage("Paint.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFF806040u)));
    pack.AddTextureImage("PaintBump.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFF8080FFu)));
    pack.AddMaterial({.name = "Sea", .maps = {{.type = "Diffuse", .textures = {"Water.dds"}}}});
    // All three materials carry a Bump map, so the assertion on the kBump slot below holds for the
    // boat, the yacht and the rocks alike.
    for (const char* bumped : {"Boat_paint", "Yacht_paint", "Rock_bumped"})
        pack.AddMaterial({.name = bumped,
                          .maps = {{.type = "Diffuse", .textures = {"Paint.dds"}}, {.type = "Bump", .textures = {"PaintBump.dds"}}}});
    pack.AddGeomObject({.object = {.name = "Water_01"},
                        .frames = {{.meshes = {PackWriter::MakeBox("Sea", ScenePack::kFvfPositionNormalTex1, {200, 200, 0.01f})}}}});
    pack.AddGeomObject(WaterSideMarker("Boats_center_01", 0, 0));
    pack.AddGeomObject(WaterSideMarker("Dummy_Boat_01", 0, 10, 1));
    pack.AddGeomObject(Block("Boat_hull_01", 0, 0, 0, 1, "Boat_paint", "Dummy_Boat_01"));
    // The boat's path runs from x -10 to 10 at y 10 and 1 unit up, so the boat stays above the
    // water and is reflected.
    pack.AddGeomObject(WaterSideMarker("Instance1#Boat_path_01", -10, 10, 1));
    pack.AddGeomObject(WaterSideMarker("Instance2#Boat_path_01", 10, 10, 1));
    pack.AddGeomObject(WaterSideMarker("Dummy_Yacht_static_1_position", 5, 5, 1));
    pack.AddGeomObject(WaterSideMarker("Dummy_Yacht_static_1", 0, 0));
    pack.AddGeomObject(Block("Yacht_static_hull_01", 0, 0, 0, 1, "Yacht_paint", "Dummy_Yacht_static_1"));
    pack.AddGeomObject(Block("Abovewater_rocks_01", -5, 0, 2, 1, "Rock_bumped"));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    ASSERT_TRUE(pack.WriteFile(dir + "/vellmoor.sss"));

    TestVellmoor app(dir);
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_NE(app.m_pWater, nullptr);
    ShallowWater& water = *app.m_pWater;
    ASSERT_NE(water.quality, ShallowWater::Off);
    Scene& scene = *app.m_pMainScene;
    GeomObject* boat = scene.GetGeomObject("Boat_hull_01");
    GeomObject* yacht = scene.GetGeomObject("Yacht_static_hull_01");
    GeomObject* rocks = scene.GetGeomObject("Abovewater_rocks_01");
    ASSERT_TRUE(boat && yacht && rocks);
    for (GeomObject* object : {boat, yacht, rocks}) {
        SCOPED_TRACE(object->GetName());
        EXPECT_EQ(std::count(water.reflectionList.begin(), water.reflectionList.end(), object->GetPart(0)), 1);
        ASSERT_TRUE(object->GetMesh(0)->GetMaterial()->GetEffectState().GetSlot(MaterialEffect::kBump).present);
        // With culling off, every frame draws all three meshes, so the draw observer sees them
        // whatever the camera looks at.
        object->GetMesh(0)->m_bCullTest = false;  // drawn wherever the camera looks
    }

    // An entry with clones means the reflection draws plain copies of the object's materials
    // instead of its own.
    auto copied = [&](const GeomObject* object) {
        return std::any_of(water.reflectedEntries.begin(), water.reflectedEntries.end(),
                           [&](const WaterObjectEntry& e) { return e.object == object && e.HasClones(); });
    };
    EXPECT_FALSE(copied(boat));
    EXPECT_FALSE(copied(yacht));
    EXPECT_TRUE(copied(rocks));

    // Whatever is drawn, the vehicles' meshes hold their own materials; the rocks' hold the copy
    // while the reflection draws them.
    Material* boatPaint = boat->GetMesh(0)->GetMaterial();
    Material* yachtPaint = yacht->GetMesh(0)->GetMaterial();
    Material* rockPaint = rocks->GetMesh(0)->GetMaterial();
    int substitutedVehicles = 0, substitutedRocks = 0;
    // The cast relies on the test application's device being the recording device; the observer
    // below runs on its draws.
    auto* device = static_cast<platform::d3d9::RecordingDevice*>(app.m_pd3dDevice);
    // On each draw, every mesh whose current material differs from the one taken before the frames
    // adds 1 to its counter.
    device->SetDrawObserver([&] {
        substitutedVehicles += boat->GetMesh(0)->GetMaterial() != boatPaint;
        substitutedVehicles += yacht->GetMesh(0)->GetMaterial() != yachtPaint;
        substitutedRocks += rocks->GetMesh(0)->GetMaterial() != rockPaint;
    });
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // Detached before the clean-up, so later device calls no longer run a lambda holding
    // references to this test's locals.
    device->SetDrawObserver({});
    EXPECT_GT(substitutedRocks, 0) << "the reflection drew the rocks with their plain copy";
    // A vehicle counted here would mean the reflection swapped a boat or yacht material, though
    // both are drawn in their own.
    EXPECT_EQ(substitutedVehicles, 0);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

// The reflection scene's sky is drawn behind everything by a far object of the reflection, without
// the reflection's fog, and is no ordinary reflected object; the scene's other objects are; joining
// the scene again adds nothing twice.
TEST(SceneWater, TheReflectedSkyIsAFarObjectWithoutFog)
{
    ShellTestDirs isolated;
    const std::string dir = isolated.dirs.Path();
    PackWriter::PackBuilder pack;
    // No maps are needed here, because this test checks only lists and flags, not drawing.
    pack.AddMaterial({.name = "Sea"});
    pack.AddMaterial({.name = "Stone"});
    pack.AddGeomObject({.object = {.name = "Water_01"},
                        .frames = {{.meshes = {PackWriter::MakeBox("Sea", ScenePack::kFvfPositionNormalTex1, {50, 50, 0.01f})}}}});
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    ASSERT_TRUE(pack.WriteFile(dir + "/vellmoor.sss"));
    // A second pack, loaded into the reflection scene by hand after Create, so its objects exist
    // only when the joins below run.
    PackWriter::PackBuilder reflection;
    reflection.AddMaterial({.name = "Stone"});
    // With a half size of 100 the skybox encloses the whole scene, while the hills are an ordinary
    // block at y 80.
    reflection.AddGeomObject(Block("Reflection_Skybox01", 0, 0, 0, 100));
    reflection.AddGeomObject(Block("Reflection_hills_01", 0, 80, 5));
    ASSERT_TRUE(reflection.WriteFile(dir + "/reflection.sss"));

    TestVellmoor app(dir);
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_NE(app.m_pWater, nullptr);
    ShallowWater& water = *app.m_pWater;
    app.m_pReflectionScene->LoadScenePack("reflection.sss", nullptr);
    GeomObject* sky = app.m_pReflectionScene->GetGeomObject("Reflection_Skybox01");
    GeomObject* hills = app.m_pReflectionScene->GetGeomObject("Reflection_hills_01");
    ASSERT_TRUE(sky && hills);
    // Joined twice so that the exact counts of 1 below also prove a repeated join adds no
    // duplicate.
    for (int join = 0; join < 2; ++join)
        app.JoinWaterReflectionScene();

    ASSERT_NE(app.m_pReflectionSky, nullptr);
    EXPECT_EQ(app.m_pReflectionSky->m_pObject, sky);
    EXPECT_TRUE(sky->m_bFar);
    // The override with fog disabled keeps the reflection's fog off the sky alone; the hills keep
    // the default fog handling.
    EXPECT_TRUE(sky->m_bFogEnableOverride);
    EXPECT_FALSE(sky->m_bFogEnable);
    EXPECT_FALSE(hills->m_bFar);
    EXPECT_FALSE(hills->m_bFogEnableOverride);
    const RenderQueue& list = water.reflectionList;
    // Counts list entries by part pointer, so the far object and the sky's own first part are told
    // apart.
    auto count = [&](RenderQueueObjectPart* part) { return std::count(list.begin(), list.end(), part); };
    EXPECT_EQ(count(app.m_pReflectionSky.get()), 1);
    EXPECT_EQ(count(sky->GetPart(0)), 0) << "drawn by its far object only";
    EXPECT_EQ(count(hills->GetPart(0)), 1);
    // A single frame is enough to draw the reflection with the far sky before the clean-up.
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

}  // namespace
