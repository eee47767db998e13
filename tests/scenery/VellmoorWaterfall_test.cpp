// The scene application's waterfall on the recording device: which falls and foam take which
// effect and pictures, what a missing or mesh-less object leaves out, how often each is drawn, when
// the two pictures are drawn, and that a device reset or a target that cannot be made leaves
// nothing pointing at a lost picture.
#include "SceneAppTestSupport.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "platform/d3d9/RecordingDevice.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace scenery_test;
using PackWriter::PackBuilder;
using platform::d3d9::RecordingDevice;

// The objects of a small falls scene and where they stand; a name left out is not written, and
// a mesh-less one has no meshes.
struct FallsScene {
    // When false, Waterfall_01 is left out of the pack entirely.
    bool waterfall = true;
    // When false, Waterfall_01 is written with no frames, so it has no mesh and no material.
    bool waterfallMeshes = true;
    // When false, Waterfall_foam_01 is written with no frames, so it has no mesh and no material.
    bool foamMeshes = true;
    float z = 0;  // of the falls and their foam; the camera hangs at 30 looking down
};

// Builds an object at height z at key time 0 with one 1x1x1 box per material name, all in frame 0.
// An empty list writes no frame at all, which is how a mesh-less object is made.
PackWriter::GeomObjectDesc FallsPart(const std::string& name, std::vector<std::string> materials, float z)
{
    PackWriter::GeomObjectDesc desc{.object = {.name = name, .keys = {{0, PackWriter::Translation(0, 0, z)}}}};
    if (!materials.empty()) {
        desc.frames.emplace_back();
        for (const std::string& material : materials)
            desc.frames[0].meshes.push_back(PackWriter::MakeBox(material, ScenePack::kFvfPositionNormalTex1, {1, 1, 1}));
    }
    return desc;
}

// Writes the pack and the Underwater_high list into dir. The rock and cliff stand below the falls
// at z -5 and -6, and Cliff_01 is named in Underwater_high.txt, so both reach the list of objects
// behind the falls by different routes.
void WriteFalls(const std::string& dir, const FallsScene& scene)
{
    PackBuilder pack;
    // One 2x2 all-white texture serves as the diffuse map of all four materials.
    pack.AddTextureImage("paint.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
    for (const char* name : {"Falls", "Foam", "Foam_low", "Rock"})
        pack.AddMaterial({.name = name, .maps = {{.type = "Diffuse", .textures = {"paint.dds"}}}});
    // Both meshes of the fall have its material: the object is drawn once all the same.
    if (scene.waterfall)
        pack.AddGeomObject(FallsPart("Waterfall_01", scene.waterfallMeshes ? std::vector<std::string>{"Falls", "Falls"}
                                                                        : std::vector<std::string>{},
                                 scene.z));
    // The foam object is written in every row; only whether it has meshes depends on the scene.
    pack.AddGeomObject(FallsPart("Waterfall_foam_01", scene.foamMeshes ? std::vector<std::string>{"Foam"}
                                                                    : std::vector<std::string>{},
                             scene.z));
    // The calm foam always has its mesh, so every row can check its effect.
    pack.AddGeomObject(FallsPart("Water_low_foam_01", {"Foam_low"}, scene.z));
    pack.AddGeomObject(FallsPart("Underwater_high_01", {"Rock"}, -5));
    pack.AddGeomObject(FallsPart("Cliff_01", {"Rock"}, -6));
    // The camera stands 30 units above the origin, over the falls at the default z of 0.
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, 0, 30)}}}});
    ASSERT_TRUE(pack.WriteFile(dir + "/vellmoor.sss"));
    WriteTextFile(dir + "/Underwater_high.txt", "Cliff_01\r\n");
}

// Returns the material of the object's first mesh, or null when the object is missing or has no
// mesh 0. Both meshes of the fall name the same material, so the first stands for both.
Material* MaterialOf(Vellmoor& app, const char* object)
{
    GeomObject* geom = app.m_pMainScene->GetGeomObject(object);
    return geom && geom->GetMesh(0) ? geom->GetMesh(0)->GetMaterial() : nullptr;
}

// Keeps list order, so comparing against an expected vector checks the order as well as the
// members.
std::vector<std::string> Names(const std::vector<GeomObject*>& objects)
{
    std::vector<std::string> names;
    for (const GeomObject* object : objects)
        names.push_back(object->GetName());
    return names;
}

// Returns null for a map without frames, so a comparison with a real texture fails instead of
// indexing an empty list.
IDirect3DBaseTexture9* FirstFrame(Map& map) { return map.HasFrames() ? map.GetFrames()[0] : nullptr; }

// Draws of the last frame into the target's texture.
size_t DrawsInto(RecordingDevice& device, CRenderToTexture& target)
{
    // The texture's level-0 surface is what the device records as a draw's render target. A
    // texture that cannot give one counts as zero draws.
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(target.GetTexture()->GetSurfaceLevel(0, &surface)))
        return 0;
    // Only the surface's address is compared below, so the reference added by GetSurfaceLevel is
    // dropped at once.
    surface->Release();
    return static_cast<size_t>(std::count_if(device.Draws().begin(), device.Draws().end(),
                                             [&](const auto& draw) { return draw.RenderTarget == surface; }));
}

// Each row builds a fresh directory and application, runs set-up, then checks the log, the three
// materials, the three object lists and the render queue.
TEST(SceneWaterfall, EachRowTakesItsFallAndFoamAndSkipsWhatIsMissing)
{
    const struct Case {
        const char* what;
        FallsScene scene;
        const char* logged;  // null: no line about the waterfall's objects
        bool fallSetUp;
        bool foamSetUp;  // "Waterfall_foam_01" under the fall
        std::vector<std::string> falls, foam;  // each object once, in the list it is drawn with
    } kCases[] = {
        {"all there", {}, nullptr, true, true, {"Waterfall_01"}, {"Waterfall_foam_01", "Water_low_foam_01"}},
        // The first row goes whole; the calm foam of the second still takes its effect.
        {"no fall", {.waterfall = false}, "FAILED to find Waterfall_01 object.\n", false, false, {},
         {"Water_low_foam_01"}},
        {"a fall without meshes", {.waterfallMeshes = false},
         "  waterfall: waterfall object Waterfall_01 has no mesh with a material: left out\n", false, false, {},
         {"Water_low_foam_01"}},
        {"a foam without meshes", {.foamMeshes = false},
         "  waterfall: foam object Waterfall_foam_01 has no mesh with a material: left out\n", true, false,
         {"Waterfall_01"}, {"Water_low_foam_01"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ShellTestDirs isolated;
        WriteFalls(isolated.dirs.Path(), c.scene);
        TestVellmoor app(isolated.dirs.Path());
        // The log is shared by the whole process, so only lines written from this point on are
        // searched.
        const size_t logStart = g_Log.Position();
        ASSERT_EQ(app.Create(nullptr), S_OK);
        const std::string log = g_Log.TextSince(logStart);
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Waterfall_01"), std::string::npos) << log;
        // The two pictures are made in every row, even when the fall itself is left out.
        ASSERT_NE(app.m_pWaterfallRefraction, nullptr);
        IDirect3DTexture9* refraction = app.m_pWaterfallRefraction->GetTexture();
        IDirect3DTexture9* depth = app.m_pWaterfallDepth->GetTexture();

        Material* falls = MaterialOf(app, "Waterfall_01");
        if (c.fallSetUp) {
            // Two meshes sharing one material give a single entry, not two.
            ASSERT_EQ(app.m_WaterfallMaterials, std::vector<Material*>{falls});
            MaterialEffect& state = falls->GetEffectState();
            ASSERT_NE(falls->GetTechnique(), nullptr);
            EXPECT_EQ(state.GetEffect().GetName(), "Waterfall");
            // The fall's own diffuse map is taken off. It draws from the refraction picture, from
            // the depth picture as environment alpha, from the shared bump texture and from the
            // waterfall cube map.
            EXPECT_FALSE(state.GetSlot(MaterialEffect::kDiffuse).present);
            EXPECT_EQ(FirstFrame(state.GetProjectionMap()), refraction);
            EXPECT_EQ(FirstFrame(*state.GetSlot(MaterialEffect::kEnvironmentAlpha).map), depth);
            EXPECT_EQ(FirstFrame(*state.GetSlot(MaterialEffect::kBump).map), app.m_pBumpTexture);
            EXPECT_EQ(state.GetEnvironmentMap().GetCubeTexture(), app.m_pEnvironmentWaterfall);
        } else {
            EXPECT_TRUE(app.m_WaterfallMaterials.empty());
        }
        Material* foam = MaterialOf(app, "Waterfall_foam_01");
        if (c.foamSetUp) {
            ASSERT_NE(foam->GetTechnique(), nullptr);
            EXPECT_EQ(foam->GetEffectState().GetEffect().GetName(), "WaterfallFoam");
            EXPECT_EQ(FirstFrame(foam->GetEffectState().GetProjectionMap()), depth);
        } else if (foam) {
            EXPECT_EQ(foam->GetEffectState().GetTemplate(), "Basic.*") << "left as the pack made it";
        }
        Material* calm = MaterialOf(app, "Water_low_foam_01");
        ASSERT_NE(calm->GetTechnique(), nullptr);
        EXPECT_EQ(calm->GetEffectState().GetEffect().GetName(), "WaterfallFoamSimple");
        // The calm foam reads no projected picture, unlike the foam under the fall, which reads
        // the depth picture.
        EXPECT_FALSE(calm->GetEffectState().GetSlot(MaterialEffect::kProjection).present);

        EXPECT_EQ(Names(app.m_WaterfallObjects), c.falls);
        EXPECT_EQ(Names(app.m_FoamObjects), c.foam);
        // The objects behind the falls: the list's, then the "Underwater_high" ones, which only
        // the pictures show.
        EXPECT_EQ(Names(app.m_ObjectsBehindWaterfall), (std::vector<std::string>{"Cliff_01", "Underwater_high_01"}));
        // Underwater_high_01 is drawn only into the pictures, so its part must be absent from the
        // main scene's queue.
        const RenderQueue& queue = app.m_pMainScene->m_RenderQueue;
        RenderQueueObjectPart* hidden = app.m_pMainScene->GetGeomObject("Underwater_high_01")->GetPart(0);
        EXPECT_EQ(std::find(queue.begin(), queue.end(), hidden), queue.end());
        EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    }
}

// Renders two frames, counts only the second frame's draws, then draws the falls by hand and
// counts meshes. At z 60 the falls are above a camera that looks down, so none of them is in view.
TEST(SceneWaterfall, EachFallAndFoamIsDrawnOnceAfterTheWaterAndThePicturesOnlyInView)
{
    const struct Case {
        const char* what;
        float z;
        bool inView;
    } kCases[] = {{"under the camera", 0, true}, {"above it, out of view", 60, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ShellTestDirs isolated;
        WriteFalls(isolated.dirs.Path(), {.z = c.z});
        TestVellmoor app(isolated.dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        auto& device = *static_cast<RecordingDevice*>(app.m_pd3dDevice);
        GeomObject* falls = app.m_pMainScene->GetGeomObject("Waterfall_01");
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        // The first frame may do one-time work; clearing the record keeps only the second frame's
        // draws.
        device.ClearDraws();
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        // Refraction: the two objects behind; depth: the same with the depth effect.
        EXPECT_EQ(DrawsInto(device, *app.m_pWaterfallRefraction), c.inView ? 2u : 0u);
        EXPECT_EQ(DrawsInto(device, *app.m_pWaterfallDepth), c.inView ? 2u : 0u);
        // The fall is hidden from the scene's own pass, so the scene does not draw it a second
        // time.
        EXPECT_FALSE(falls->IsVisible()) << "hidden between frames";

        // The fall's two meshes and each foam's one, each once.
        g_MeshDrawStatistics = {};
        // DrawWaterfalls is called between BeginScene and EndScene, as it would be inside a frame.
        app.m_pd3dDevice->BeginScene();
        app.DrawWaterfalls();
        app.m_pd3dDevice->EndScene();
        // In view, the fall's 2 meshes plus 1 mesh for each of the two foams give 4.
        EXPECT_EQ(g_MeshDrawStatistics.meshes, c.inView ? 2u + 1u + 1u : 0u);
        EXPECT_FALSE(falls->IsVisible());
        EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    }
}

// Three losses in a row check that each reset leaves the materials on the newly made pictures
// rather than on the released ones.
TEST(SceneWaterfall, AfterADeviceResetTheMaterialsShowTheNewPicturesInTheFirstFrame)
{
    ShellTestDirs isolated;
    WriteFalls(isolated.dirs.Path(), {});
    TestVellmoor app(isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    auto& device = *static_cast<RecordingDevice*>(app.m_pd3dDevice);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // The material pointers are taken once and reused after every reset: the materials survive,
    // and only the pictures they point at change.
    Material* falls = MaterialOf(app, "Waterfall_01");
    Material* foam = MaterialOf(app, "Waterfall_foam_01");
    for (int loss = 0; loss < 3; ++loss) {
        SCOPED_TRACE(loss);
        device.LoseDevice(1);
        const unsigned resets = device.ResetCount();
        // Renders up to 10 frames until the device reports one more reset. The bound keeps the
        // test from hanging if the reset never comes.
        for (int frame = 0; frame < 10 && device.ResetCount() == resets; ++frame) {
            device.ClearDraws();
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        }
        ASSERT_EQ(device.ResetCount(), resets + 1) << "timed out waiting for the reset";
        // The reset's own call draws nothing: the first frame drawn after it.
        for (int frame = 0; frame < 10 && device.Draws().empty(); ++frame)
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        ASSERT_FALSE(device.Draws().empty()) << "timed out waiting for a frame after the reset";
        // The pictures are read again after each reset, since the reset makes new textures.
        IDirect3DTexture9* refraction = app.m_pWaterfallRefraction->GetTexture();
        IDirect3DTexture9* depth = app.m_pWaterfallDepth->GetTexture();
        EXPECT_EQ(FirstFrame(falls->GetEffectState().GetProjectionMap()), refraction);
        EXPECT_EQ(FirstFrame(*falls->GetEffectState().GetSlot(MaterialEffect::kEnvironmentAlpha).map), depth);
        EXPECT_EQ(FirstFrame(foam->GetEffectState().GetProjectionMap()), depth);
        // That frame drew the falls reading the new picture.
        EXPECT_TRUE(std::any_of(device.Draws().begin(), device.Draws().end(), [&](const auto& draw) {
            return std::find(draw.Textures.begin(), draw.Textures.end(), refraction) != draw.Textures.end();
        }));
    }
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

// The tuned size of the pictures and the device's limit are set between the device and the scene.
class SizedFallsApp : public TestVellmoor {
public:
    // The width and the edge limit are only stored here; they take effect in InitScene.
    SizedFallsApp(std::string dir, float width, UINT edgeLimit)
        : TestVellmoor(std::move(dir)), m_Width(width), m_EdgeLimit(edgeLimit)
    {
    }
    HRESULT InitScene() override
    {
        // The width is written before the base set-up, which reads it when it makes the pictures.
        // Get returns the stored value by reference, and 0 is only its default.
        m_TuningControl.Get("Waterfall.Texture.Width", 0.0f) = m_Width;
        // The device refuses textures with an edge beyond this limit. The 640-wide row sets 600
        // here, so its pictures cannot be made.
        static_cast<RecordingDevice*>(m_pd3dDevice)->SetTextureEdgeLimit(m_EdgeLimit);
        return TestVellmoor::InitScene();
    }

private:
    float m_Width;
    UINT m_EdgeLimit;
};

TEST(SceneWaterfall, ABadSizeFallsBackAndPicturesThatCannotBeMadeLeaveTheFallsAsTheyWere)
{
    const struct Case {
        float width;
        UINT edgeLimit;
        const char* logged;
        uint32_t madeWidth;  // 0: nothing made
    } kCases[] = {
        {320, 0, nullptr, 320},
        {12.5f, 0, "  waterfall: \"Waterfall.Texture.Width\" 12.5 is not a size from 16 to 4096: 1024 taken\n", 1024},
        {std::numeric_limits<float>::infinity(), 0, "\"Waterfall.Texture.Width\" inf is not a size", 1024},
        {100000, 0, "\"Waterfall.Texture.Width\" 100000 is not a size", 1024},
        {640, 600, "  waterfall: its 640x360 pictures cannot be made: no waterfall\n", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.width);
        ShellTestDirs isolated;
        WriteFalls(isolated.dirs.Path(), {});
        SizedFallsApp app(isolated.dirs.Path(), c.width, c.edgeLimit);
        const size_t logStart = g_Log.Position();
        ASSERT_EQ(app.Create(nullptr), S_OK);
        const std::string log = g_Log.TextSince(logStart);
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("waterfall:"), std::string::npos) << log;
        if (c.madeWidth) {
            ASSERT_NE(app.m_pWaterfallRefraction, nullptr);
            EXPECT_EQ(app.m_pWaterfallRefraction->GetWidth(), c.madeWidth);
            // The height comes from the tuning file whatever the width, so it is 360 in every row
            // that makes pictures.
            EXPECT_EQ(app.m_pWaterfallDepth->GetHeight(), 360u) << "the tuning file's";
            EXPECT_EQ(app.m_WaterfallMaterials.size(), 1u);
        } else {
            // When the pictures cannot be made, every waterfall list stays empty. The fall keeps
            // the material the pack gave it and is drawn by the scene like any other object.
            EXPECT_EQ(app.m_pWaterfallRefraction, nullptr);
            EXPECT_TRUE(app.m_WaterfallMaterials.empty());
            EXPECT_TRUE(app.m_FoamMaterials.empty());
            EXPECT_TRUE(app.m_WaterfallObjects.empty());
            EXPECT_TRUE(app.m_ObjectsBehindWaterfall.empty());
            EXPECT_EQ(MaterialOf(app, "Waterfall_01")->GetEffectState().GetTemplate(), "Basic.*");
            EXPECT_TRUE(app.m_pMainScene->GetGeomObject("Waterfall_01")->IsVisible()) << "the scene draws it";
        }
        // Two frames then run without pictures, and both must still succeed.
        for (int frame = 0; frame < 2; ++frame)
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    }
}

}  // namespace
