// The sky, the sun and the moon glow of the scene application on the recording device: the
// skybox's own pack at full size and one level, drawn first with the far projection and no depth
// writes; the glow and the sun billboard with their tuned alpha and scale, drawn last and right
// after the sky; lens flares at the sun's dummy; and the objects without a mesh skipped.

#include "Foundation/SysUtils.h"
#include "Graphics/Material.h"
#include "Graphics/TextureLoading.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "SceneAppTestSupport.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/RecordingDevice.h"
#include "support/ScopedTestDirs.h"
#include "scenery/environment/FarProjection.h"
#include "scenery/environment/Leaves.h"
#include "scenery/environment/LensFlares.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using namespace scenery_test;
using PackWriter::PackBuilder;
using platform::d3d9::RecordingDevice;

// Builds scene packs in a scratch directory and checks how the scene application places its sky,
// moon glow, sun billboard, lens flares and flag leaves. The first tests use the recording device
// and the state caught at each draw; the later ones read back pixels from an OpenGL-backed device.
// SceneSkyTest::WriteScene writes a separate Skybox.sss beside vellmoor.sss and sets low graphics
// quality in the registry, so texture sizes show which textures escape the halving. RenderFrame
// hooks the device's draw observer for one Render3DEnvironment call and returns one Drawn record
// per draw, in draw order. Each tuning value is changed by writing it through Get and then calling
// its parameter links.
PackWriter::GeomObjectDesc TexturedBox(const std::string& name, const std::string& material,
                                       PackWriter::Matrix4 place = PackWriter::Identity())
{
    return {.object = {.name = name, .keys = {{0, place}}},
            .frames = {{.meshes = {PackWriter::MakeBox(material, ScenePack::kFvfPositionNormalTex1, {1, 1, 1})}}}};
}

PackWriter::GeomObjectDesc Dummy(const std::string& name, PackWriter::Matrix4 place = PackWriter::Identity())
{
    // No frames, so the object has no mesh; it serves as a position or as the mesh-less case.
    return {.object = {.name = name, .keys = {{0, place}}}};
}

void AddPicture(PackBuilder& pack, const std::string& name, uint32_t argb)
{
    // An 8 x 8 picture of one colour, so 64 pixels.
    pack.AddTextureImage(name, PackWriter::MakeDdsArgb(8, 8, std::vector<uint32_t>(64, argb)));
}

// At (0, -20, 5), looking along +Y (a pack camera looks along its own -Z).
PackWriter::CameraDesc StillCamera()
{
    // Rows are the camera's axes in world space: local X stays X, local Y becomes +Z and local Z
    // becomes -Y, so its -Z view runs along +Y; the last row places it at (0, -20, 5).
    const PackWriter::Matrix4 lookNorth = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -20, 5, 1};
    return {.object = {.name = "Camera_01_01", .keys = {{0, lookNorth}}}};
}

struct SkyScene {
    // Each flag adds one piece to the packs; by default every piece is present, with a mesh.
    bool skybox = true, glow = true, sun = true, dummy = true;
    bool meshlessGlow = false, meshlessSun = false;
};

class SceneSkyTest : public ::testing::Test {
protected:
    void WriteScene(const SkyScene& what) { WriteScene(what, dirs.Path()); }
    void WriteScene(const SkyScene& what, const std::string& dir)
    {
        // The sky gets its own pack; Clouds_01 shares the Sky material, but the first test expects
        // only Skybox_01 among the skybox parts.
        PackBuilder sky;
        if (what.skybox) {
            AddPicture(sky, "sky.dds", 0xFF806040u);
            sky.AddMaterial({.name = "Sky", .maps = {{.type = "Diffuse", .textures = {"sky.dds"}, .width = 8, .height = 8}}});
            sky.AddGeomObject(TexturedBox("Skybox_01", "Sky"));
            sky.AddGeomObject(TexturedBox("Clouds_01", "Sky"));
            ASSERT_TRUE(sky.WriteFile(dir + "/Skybox.sss"));
        }
        PackBuilder main;
        AddPicture(main, "wall.dds", 0xFF808080u);
        AddPicture(main, "glow.dds", 0x80FFFFFFu);
        main.AddMaterial({.name = "Wall", .maps = {{.type = "Diffuse", .textures = {"wall.dds"}, .width = 8, .height = 8}}});
        // A DiffuseAlpha map, the one the glow test reads back through GetDiffuseAlphaMap.
        main.AddMaterial({.name = "Glow", .maps = {{.type = "DiffuseAlpha", .textures = {"glow.dds"}}}});
        main.AddMaterial({.name = "Sun", .maps = {{.type = "Diffuse", .textures = {"glow.dds"}}}});
        main.AddGeomObject(TexturedBox("Wall_01", "Wall"));
        if (what.glow)
            main.AddGeomObject(what.meshlessGlow ? Dummy("Moon_glow_01")
                                                 : TexturedBox("Moon_glow_01", "Glow", PackWriter::Translation(5, 30, 7)));
        if (what.sun)
            main.AddGeomObject(what.meshlessSun ? Dummy("Sun_billboard_01")
                                                : TexturedBox("Sun_billboard_01", "Sun", PackWriter::Translation(0, 60, 5)));
        if (what.dummy)
            main.AddGeomObject(Dummy("Dummy_sun01", PackWriter::Translation(0, 60, 5)));
        main.AddCamera(StillCamera());
        // Low quality: every texture but the sky's is halved.
        WriteRegistryString(platform::system::RegistryRoot::LocalMachine,
                            "Software\\Mosswick\\Vellmoor 3D Screensaver", "GraphicsQuality", "2: 1");
        // The registry value is written before the pack, and both are in place before any app is
        // created.
        ASSERT_TRUE(main.WriteFile(dir + "/vellmoor.sss"));
    }

    // The draws of one frame, each with the projection in force.
    struct Drawn {
        // The texture bound to stage 0 at the draw, kept only to compare identities, since its
        // reference is dropped at once.
        IDirect3DBaseTexture9* texture;
        DWORD zWrite, zEnable, fog, textureFactor, secondAlphaOp;
        // Lets IsFarProjection tell the sky's far projection from the scene's own.
        D3DXMATRIX projection;
    };
    // The observer captures drawn by reference, so it is cleared before returning; draws outside
    // this one call are not recorded.
    std::vector<Drawn> RenderFrame(TestVellmoor& app)
    {
        auto* device = static_cast<RecordingDevice*>(app.m_pd3dDevice);
        std::vector<Drawn> drawn;
        device->SetDrawObserver([&] {
            Drawn d{};
            // GetTexture adds a reference in Direct3D 9; releasing it at once keeps the count
            // level, and the pointer still serves as an identity.
            device->GetTexture(0, &d.texture);
            if (d.texture)
                d.texture->Release();
            device->GetRenderState(D3DRS_ZWRITEENABLE, &d.zWrite);
            device->GetRenderState(D3DRS_ZENABLE, &d.zEnable);
            device->GetRenderState(D3DRS_FOGENABLE, &d.fog);
            device->GetRenderState(D3DRS_TEXTUREFACTOR, &d.textureFactor);
            device->GetTextureStageState(1, D3DTSS_ALPHAOP, &d.secondAlphaOp);
            device->GetTransform(D3DTS_PROJECTION, &d.projection);
            drawn.push_back(d);
        });
        // EXPECT rather than ASSERT, so a failed frame still clears the observer below instead of
        // leaving it pointing at a dead vector.
        EXPECT_EQ(app.Render3DEnvironment(), S_OK);
        device->SetDrawObserver({});
        return drawn;
    }

    // Takes the first mesh unchecked, so the object must have at least one mesh.
    static IDirect3DBaseTexture9* DiffuseTexture(GeomObject* object)
    {
        MaterialEffect& effect = object->GetMesh(0)->GetMaterial()->GetEffectState();
        return effect.GetDiffuseMap(0).GetCurrentTexture();
    }
    static IDirect3DBaseTexture9* DiffuseAlphaTexture(GeomObject* object)
    {
        return object->GetMesh(0)->GetMaterial()->GetEffectState().GetDiffuseAlphaMap().GetCurrentTexture();
    }

    ShellTestDirs isolated;
    const testing_support::ScratchDir& dirs = isolated.dirs;
};

// Only two entries are compared, so any matrix whose _33 is zero and whose _43 equals kFarDepth
// counts as the far projection.
bool IsFarProjection(const D3DXMATRIX& m) { return m._33 == 0.0f && m._43 == kFarDepth; }

TEST_F(SceneSkyTest, TheSkyLoadsAtFullSizeOnOneLevelAndIsDrawnFirstFarAwayWithoutDepthWrites)
{
    WriteScene({});
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_FALSE(app.m_bHighQualityTextures) << "the other textures are halved";

    GeomObject* sky = app.m_pSkyboxScene->GetGeomObject("Skybox_01");
    ASSERT_NE(sky, nullptr);
    // Clouds_01 is in the same pack but is not taken as a part.
    ASSERT_EQ(app.m_SkyboxParts.size(), 1u) << "only \"Skybox.*\" objects";
    // The skybox part must be drawn by the app's sky step alone and never queued by its own scene.
    EXPECT_EQ(std::count(app.m_pSkyboxScene->m_RenderQueue.begin(), app.m_pSkyboxScene->m_RenderQueue.end(),
                         app.m_SkyboxParts[0]),
              0)
        << "the sky scene never draws its sky";
    EXPECT_EQ(sky->m_ZWriteEnable, 0u);
    DiffuseMap& map = sky->GetMesh(0)->GetMaterial()->GetEffectState().GetDiffuseMap(0);
    EXPECT_EQ(map.GetAddressU(), D3DTADDRESS_CLAMP);
    EXPECT_EQ(map.GetAddressV(), D3DTADDRESS_CLAMP);
    auto* skyTexture = static_cast<IDirect3DTexture9*>(map.GetCurrentTexture());
    ASSERT_NE(skyTexture, nullptr);
    D3DSURFACE_DESC desc{};
    skyTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 8u) << "not halved";
    // A single mip level, with width 8 at level 0, the size written in the pack.
    EXPECT_EQ(skyTexture->GetLevelCount(), 1u);
    auto* wallTexture = static_cast<IDirect3DTexture9*>(DiffuseTexture(app.m_pMainScene->GetGeomObject("Wall_01")));
    wallTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u) << "the hook is back for the other textures";
    // After the sky loads, the size hook points at the app again, which is what halves the wall
    // from 8 to 4.
    EXPECT_EQ(GetTextureLoadSettings().sizeModifier, static_cast<Map::CTextureSizeModifier*>(&app));

    const std::vector<Drawn> drawn = RenderFrame(app);
    ASSERT_FALSE(drawn.empty());
    // The sky comes first, drawn under the far projection with depth writes and fog off.
    EXPECT_EQ(drawn.front().texture, skyTexture) << "the sky comes first";
    EXPECT_EQ(drawn.front().zWrite, 0u);
    EXPECT_EQ(drawn.front().fog, 0u);
    EXPECT_TRUE(IsFarProjection(drawn.front().projection)) << drawn.front().projection._33 << " " << drawn.front().projection._43;
    const auto wall = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.texture == wallTexture; });
    ASSERT_NE(wall, drawn.end());
    // The wall is drawn under the scene's own projection, so the far projection is undone after
    // the sky.
    EXPECT_FALSE(IsFarProjection(wall->projection)) << "the projection is set back after the sky";
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST_F(SceneSkyTest, TheMoonGlowTakesItsTunedAlphaScaleAndColourAndIsDrawnLastOverEverything)
{
    WriteScene({});
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    GeomObject* glow = app.m_pMainScene->GetGeomObject("Moon_glow_01");
    ASSERT_NE(glow, nullptr);
    // Source alpha onto destination one: the glow adds its light onto what lies behind it.
    EXPECT_TRUE(glow->m_bSrcBlendOverride && glow->m_SrcBlend == D3DBLEND_SRCALPHA);
    EXPECT_TRUE(glow->m_bDestBlendOverride && glow->m_DestBlend == D3DBLEND_ONE);
    EXPECT_TRUE(glow->m_bAlphaBlendOverride && glow->m_bAlphaBlendEnable);
    DiffuseAlphaMap& map = glow->GetMesh(0)->GetMaterial()->GetEffectState().GetDiffuseAlphaMap();
    EXPECT_EQ(glow->GetMesh(0)->GetMaterial()->GetEffectState().GetEffect().GetName(), "FadedDiffuse")
        << "an effect that takes the alpha factor";
    EXPECT_EQ(app.m_pMainScene->GetGeomObject("Wall_01")->GetMesh(0)->GetMaterial()->GetEffectState().GetEffect().GetName(),
              "BasicDiffuse")
        << "the other materials keep theirs";
    TuningControl& tuning = app.m_TuningControl;
    // The byte keeps the truncation and is clamped: no wrap-round above 1, nothing below 0.
    const std::pair<float, int> alphas[] = {{0.2f, 51}, {1.0f, 255}, {0.999f, 254}, {0.5f, 127}, {1.5f, 255}, {-0.3f, 0}};
    for (const auto& [value, expected] : alphas) {
        // The value is written first and its links run next; every tuning change in these tests
        // takes both steps.
        tuning.Get("Moon.Glow.alpha", 0) = value;
        tuning.CallParameterLinks("Moon.Glow.alpha", value);
        EXPECT_EQ(map.GetValue(), expected) << value;
    }
    tuning.Get("Moon.Glow.scale", 0) = 3.0f;
    tuning.CallParameterLinks("Moon.Glow.scale", 3.0f);
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, 3, 3, 3);
    // A byte-exact comparison: the local matrix is pure scaling by 3, so the pack's translation
    // (5, 30, 7) does not survive in it.
    EXPECT_EQ(std::memcmp(&glow->m_LocalMatrix, &scaling, sizeof scaling), 0) << "at its parent's origin";
    tuning.Get("Moon.Glow.color.r", 0) = 1.0f;
    tuning.Get("Moon.Glow.color.g", 0) = 0.5f;
    tuning.Get("Moon.Glow.color.b", 0) = -1.0f;
    // Only the blue key's links run, yet all three channels are expected in the colour: r 1 gives
    // FF, g 0.5 gives 80, b -1 clamps to 00, over an opaque FF alpha.
    tuning.CallParameterLinks("Moon.Glow.color.b", -1.0f);
    EXPECT_TRUE(glow->m_bAmbientOverride);
    EXPECT_EQ(glow->m_AmbientColor, 0xFFFF8000u);

    // Alpha 0.5 gives 127, so the frames below expect a texture factor of 127 << 24 = 0x7F000000.
    tuning.Get("Moon.Glow.alpha", 0) = 0.5f;
    tuning.CallParameterLinks("Moon.Glow.alpha", 0.5f);
    const IDirect3DBaseTexture9* glowTexture = DiffuseAlphaTexture(glow);
    const IDirect3DBaseTexture9* wallTexture = DiffuseTexture(app.m_pMainScene->GetGeomObject("Wall_01"));
    // Two frames, because the first still finds the glow visible in the scene's own pass and the
    // second does not.
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<Drawn> drawn = RenderFrame(app);
        // The shell's overlays may follow; of the scene's draws the glow is the last.
        const auto last = std::find_if(drawn.rbegin(), drawn.rend(), [&](const Drawn& d) { return d.texture == glowTexture; });
        ASSERT_NE(last, drawn.rend());
        // No wall draw may lie between the last glow draw and the end of the frame.
        EXPECT_EQ(std::find_if(drawn.rbegin(), last, [&](const Drawn& d) { return d.texture == wallTexture; }), last)
            << "frame " << frame;
        EXPECT_EQ(last->zEnable, 0u);
        EXPECT_TRUE(IsFarProjection(last->projection));
        EXPECT_EQ(last->textureFactor, static_cast<DWORD>(map.GetValue()) << 24) << "the tuned alpha";
        EXPECT_EQ(last->secondAlphaOp, static_cast<DWORD>(D3DTOP_MODULATE)) << "scales the glow's alpha";
        EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.texture == glowTexture; }),
                  frame == 0 ? 2 : 1)
            << "the scene's own pass draws it only before the glow step first hid it";
        // The glow step leaves the object hidden after each frame.
        EXPECT_FALSE(glow->m_bVisible);
    }
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST_F(SceneSkyTest, TheSunBillboardTakesItsAlphaAndScaleAndIsDrawnRightAfterTheSky)
{
    WriteScene({});
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    GeomObject* sun = app.m_pMainScene->GetGeomObject("Sun_billboard_01");
    // The billboard object is the one the app keeps as its sun.
    ASSERT_EQ(app.m_pSunObject, sun);
    EXPECT_EQ(sun->m_ZWriteEnable, 0u);
    EXPECT_TRUE(sun->m_bFogEnableOverride && !sun->m_bFogEnable);
    DiffuseMap& map = sun->GetMesh(0)->GetMaterial()->GetEffectState().GetDiffuseMap(0);
    // Worked: 0.3 x 255 = 76.5, which becomes 76.
    EXPECT_EQ(map.GetValue(), 76) << "SunAlpha 0.3";
    EXPECT_EQ(sun->GetMesh(0)->GetMaterial()->GetEffectState().GetEffect().GetName(), "FadedDiffuse");
    // Kept so that the expected matrix can be built from the unscaled one.
    const D3DXMATRIX saved = sun->m_LocalMatrix;
    app.m_TuningControl.Get("SunScale", 0) = 2.0f;
    app.m_TuningControl.CallParameterLinks("SunScale", 2.0f);
    D3DXMATRIX expected, scaling;
    D3DXMatrixScaling(&scaling, 2, 2, 1);
    // D3DX multiplies row vectors, so scaling before saved scales the billboard along its own x
    // and y axes before it is placed.
    expected = scaling * saved;
    EXPECT_EQ(std::memcmp(&sun->m_LocalMatrix, &expected, sizeof expected), 0) << "local x and y only";
    // The sun's part is kept out of the main scene's queue; only the sun step draws it, exactly
    // once, as checked below.
    EXPECT_EQ(std::count_if(app.m_pMainScene->m_RenderQueue.begin(), app.m_pMainScene->m_RenderQueue.end(),
                            [&](RenderQueueObjectPart* part) { return part == sun->GetMadePart(0); }),
              0);

    const IDirect3DBaseTexture9* sunTexture = DiffuseTexture(sun);
    const std::vector<Drawn> drawn = RenderFrame(app);
    ASSERT_GE(drawn.size(), 2u);
    // drawn[0] is the sky, as the first test checks.
    EXPECT_EQ(drawn[1].texture, sunTexture) << "right after the sky";
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.texture == sunTexture; }), 1);

    ASSERT_NE(app.m_pLensFlares, nullptr);
    ASSERT_EQ(app.m_pLensFlares->GetFlares().size(), 1u);
    const LensFlare& flare = app.m_pLensFlares->GetFlares()[0];
    // The flare size follows the back-buffer height: at 768 rows, 768 x (0.5333333 / 768) x 200 =
    // 106.67, which becomes 106.
    const int size = static_cast<int>(app.m_d3dsdBackBuffer.Height * (0.5333333f / 768.0f) * 200.0f);
    EXPECT_EQ(flare.pixelSize, size);
    EXPECT_EQ(flare.billboard->m_Size, static_cast<uint32_t>(size));
    EXPECT_FLOAT_EQ(flare.position, 0.1f);
    // The flare source takes the dummy's place along Y, which is 60.
    EXPECT_EQ(app.m_pLensFlares->m_SourceMatrix._42, 60.0f);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST_F(SceneSkyTest, MissingPiecesAreSkippedAndTheSceneStillDraws)
{
    struct Case {
        const char* name;
        SkyScene scene;
        // Whether m_pSunObject and m_pLensFlares are expected to be set after Create.
        bool billboard, flares;
        // Text the log must contain, or null for no log check.
        const char* logged;
    };
    // The billboard needs a Sun_billboard_01 that has a mesh, and the flares need the Dummy_sun01
    // dummy; each can exist without the other.
    const Case cases[] = {
        {"no sky pack", {.skybox = false}, true, true, "Error: "},
        {"flares without billboard", {.sun = false}, false, true, nullptr},
        {"billboard without flares", {.dummy = false}, true, false, nullptr},
        {"mesh-less glow", {.meshlessGlow = true}, true, true, "Moon glow \"Moon_glow_01\" has no mesh"},
        {"mesh-less billboard", {.meshlessSun = true}, false, true, "Sun billboard \"Sun_billboard_01\" has no mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One directory per case, named from its index (case0 to case4), so no case picks up an
        // earlier case's packs.
        const std::string dir = dirs / (std::string("case") + std::to_string(&c - cases));
        std::filesystem::create_directories(dir);
        WriteScene(c.scene, dir);
        const size_t logStart = g_Log.Position();
        {
            // The app lives only inside this block, so it is destroyed before the log is read.
            TestVellmoor app(dir);
            ASSERT_EQ(app.Create(nullptr), S_OK);
            EXPECT_EQ(app.m_pSunObject != nullptr, c.billboard);
            EXPECT_EQ(app.m_pLensFlares != nullptr, c.flares);
            // Every case must still draw something.
            EXPECT_FALSE(RenderFrame(app).empty());
            EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
        }
        const std::string log = g_Log.TextSince(logStart);
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
}

TEST_F(SceneSkyTest, LeavesComeFromTheListWithTheirGroupsTuningAndTheFogOfTheScene)
{
    // Writes the sky pack and the low-quality setting; the main pack written below replaces that
    // vellmoor.sss.
    WriteScene({});
    {
        PackBuilder main;
        AddPicture(main, "wall.dds", 0xFF808080u);
        main.AddMaterial({.name = "Flag", .maps = {{.type = "Diffuse", .textures = {"wall.dds"}}}});
        main.AddGeomObject(TexturedBox("Flags_01", "Flag", PackWriter::Translation(0, 10, 0)));
        main.AddGeomObject(TexturedBox("Flags_02", "Flag", PackWriter::Translation(0, 30, 0)));
        // Mesh-less, so leaves built on it fail to initialise.
        main.AddGeomObject(Dummy("Flags_03"));
        main.AddGeomObject(TexturedBox("Flags_circus_01", "Flag", PackWriter::Translation(0, 20, 0)));
        main.AddCamera(StillCamera());
        ASSERT_TRUE(main.WriteFile(dirs / "vellmoor.sss"));
    }
    // The pattern matches Flags_01, Flags_02 and Flags_03; the plain Flags_01 line comes after the
    // object has already been taken for leaves.
    WriteTextFile(dirs / "Leaves.txt", "[Flags]\r\nFlags_0[0-9]\r\nFlags_01\r\n[Flags_circus]\r\nFlags_circus_01\r\n");
    TestVellmoor app(dirs.Path());
    const size_t logStart = g_Log.Position();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = g_Log.TextSince(logStart);
    // The mesh-less object and the name listed twice get no leaves, with the reasons.
    EXPECT_NE(log.find("Error while initializing leaves. Leaves object contain 0 meshes. \n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error while adding leaves. Failed to init leaves based on object \"Flags_03\"\n"),
              std::string::npos);
    EXPECT_NE(log.find("Error while adding leaves. No object with name \"Flags_01\"\n"), std::string::npos);
    ASSERT_NE(app.m_pLeavesManager, nullptr);
    const auto& leaves = app.m_pLeavesManager->GetLeaves();
    // Leaves for Flags_01, Flags_02 and Flags_circus_01, in the order of the list.
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0]->m_Name, "Flags_01");
    EXPECT_EQ(leaves[2]->m_Name, "Flags_circus_01");
    EXPECT_EQ(app.m_pMainScene->GetGeomObject("Flags_01"), nullptr) << "only the leaves draw it";
    EXPECT_TRUE(leaves[0]->m_bEffectMode);

    TuningControl& tuning = app.m_TuningControl;
    // Keys take the form Leaves.<group>.<name>, so this one reaches only the Flags group.
    tuning.Get("Leaves.Flags.WaveSpeed.W", 0) = 7.0f;
    tuning.CallParameterLinks("Leaves.Flags.WaveSpeed.W", 7.0f);
    EXPECT_EQ(leaves[0]->m_WaveSpeed.w, 7.0f);
    EXPECT_EQ(leaves[1]->m_WaveSpeed.w, 7.0f);
    EXPECT_EQ(leaves[2]->m_WaveSpeed.w, 3.0f) << "another group keeps its own";
    // The circus group's frequency stays at 3.
    EXPECT_EQ(leaves[2]->m_WaveFrequency, 3.0f);

    tuning.Get("Fog.ColorR", 0) = 1.5f;
    tuning.Get("Fog.ColorG", 0) = 0.5f;
    tuning.Get("Fog.ColorB", 0) = 0.0f;
    // 2.9 truncates to mode 2.
    tuning.Get("Fog.Mode", 0) = 2.9f;
    // Only the mode's links run, yet all three colour values are expected to be applied: 1.5
    // clamps to FF, 0.5 x 255 = 127.5 becomes 7F, and 0 gives 00.
    tuning.CallParameterLinks("Fog.Mode", 2.9f);
    EXPECT_EQ(app.m_pLeavesManager->GetFogSettings().mode, 2);
    EXPECT_EQ(app.m_pLeavesManager->GetFogSettings().color, 0xFFFF7F00u) << "1.5 is clamped, not wrapped";
    GeomObject* flag = leaves[0]->m_pObject;
    // The fog reaches the flag's object as an override.
    EXPECT_TRUE(flag->m_bFogEnableOverride && flag->m_bFogEnable);
    EXPECT_EQ(flag->m_FogColor, 0xFFFF7F00u);

    // Far to near: the flag 30 units away before the one 10 units away.
    std::vector<std::string> drawn;
    for (const auto& item : leaves)
        item->UpdateSortDistance();
    std::vector<Leaves*> order;
    for (const auto& item : leaves)
        order.push_back(item.get());
    // stable_sort keeps list order among leaves at equal distances.
    std::stable_sort(order.begin(), order.end(), Leaves::CompareSortDistance);
    EXPECT_EQ(order.front()->m_Name, "Flags_02");
    EXPECT_EQ(order.back()->m_Name, "Flags_01");
    EXPECT_FALSE(RenderFrame(app).empty());
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

// ---- On llvmpipe ----------------------------------------------------------------------------------

struct Picture {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Pixels are stored row by row, and the top byte is masked off so that results compare as six
    // hex digits.
    uint32_t At(UINT x, UINT y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu; }
};

// Within a few steps per channel (the texture is block-compressed on the way).
bool Near(uint32_t rgb, uint32_t expected)
{
    // Checks each of the three low bytes, allowing a difference of up to 4 in each.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 4)
            return false;
    return true;
}

class SceneSkyPixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Switches each pixel test to OpenGL; TearDown puts back the recording device that the
        // other tests cast to.
        platform::d3d9::RegisterOpenGLBackend();
        platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
        // A 160 x 120 mode instead of the desktop size, with sound disabled.
        for (const auto& [name, value] : {std::pair<const char*, const char*>{"UseDesktopRes", "2: 0"},
                                          {"ModeWidth", "2: 160"}, {"ModeHeight", "2: 120"}, {"ModeFormat", "2: 22"},
                                          {"DisableSound", "2: 1"}})
            WriteRegistryString(platform::system::RegistryRoot::LocalMachine,
                                "Software\\Mosswick\\Vellmoor 3D Screensaver", name, value);
    }
    // Restored so that later tests in the run get the recording device again.
    void TearDown() override { platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::Recording); }

    static Picture Render(TestVellmoor& app)
    {
        // Past the start-up fade.
        app.m_AppTimer.SetTime(5.0f);
        app.m_fFadeLevel = 1.0f;
        Picture picture;
        EXPECT_EQ(app.Render3DEnvironment(), S_OK);
        // The picture is read from the presented frame, so PresentFrame must follow the render.
        app.PresentFrame();
        EXPECT_TRUE(
            platform::d3d9::ReadPresentedFrame(app.m_pd3dDevice, &picture.width, &picture.height, &picture.pixels));
        return picture;
    }

    ShellTestDirs isolated;
    const testing_support::ScratchDir& dirs = isolated.dirs;
    // Offscreen SDL video, with DISPLAY and WAYLAND_DISPLAY given no value while the test runs.
    testing_support::ScopedEnv driver{"SDL_VIDEODRIVER", "offscreen"};
    testing_support::ScopedEnv display{"DISPLAY", std::nullopt};
    testing_support::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
};

PackWriter::MaterialDesc Glowing(const std::string& name, const std::string& picture)
{
    // The pixel tests expect these materials to show their picture's colour nearly unchanged, for
    // example green 0x00FF00 for the wall.
    return {.name = name, .emissive = {1, 1, 1, 1}, .twoSided = true,
            .maps = {{.type = "Diffuse", .textures = {picture}}}};
}

TEST_F(SceneSkyPixels, TheSkyStandsBeyondTheFarPlaneBehindNearerGeometry)
{
    PackBuilder sky;
    AddPicture(sky, "red.dds", 0xFFFF0000u);
    sky.AddMaterial(Glowing("Sky", "red.dds"));
    // Twice as far as the camera's far plane (1000).
    sky.AddGeomObject({.object = {.name = "Skybox_01"},
                       .frames = {{.meshes = {PackWriter::MakeBox("Sky", ScenePack::kFvfPositionNormalTex1, {2000, 2000, 2000})}}}});
    ASSERT_TRUE(sky.WriteFile(dirs / "Skybox.sss"));
    PackBuilder main;
    AddPicture(main, "green.dds", 0xFF00FF00u);
    main.AddMaterial(Glowing("Wall", "green.dds"));
    // A 2 x 1 x 2 box 20 units in front of the camera, which the test expects to cover the centre
    // pixel.
    main.AddGeomObject({.object = {.name = "Wall_01", .keys = {{0, PackWriter::Translation(0, 0, 5)}}},
                        .frames = {{.meshes = {PackWriter::MakeBox("Wall", ScenePack::kFvfPositionNormalTex1, {2, 1, 2})}}}});
    main.AddCamera(StillCamera());
    ASSERT_TRUE(main.WriteFile(dirs / "vellmoor.sss"));

    TestVellmoor app(dirs.Path(), false);
    ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
    const Picture picture = Render(app);
    ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * picture.height);
    ASSERT_GT(picture.width, 0u);
    EXPECT_TRUE(Near(picture.At(picture.width / 2, picture.height / 2), 0x00FF00u))
        << std::hex << picture.At(picture.width / 2, picture.height / 2) << ": the wall covers the sky";
    EXPECT_TRUE(Near(picture.At(2, 2), 0xFF0000u)) << std::hex << picture.At(2, 2) << ": the sky beyond the far plane";
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

// The moon glow, far behind a wall, brightens the wall's pixels: it is drawn last without a depth test.
TEST_F(SceneSkyPixels, TheMoonGlowShowsOverEverything)
{
    PackBuilder main;
    AddPicture(main, "green.dds", 0xFF008000u);
    AddPicture(main, "glow.dds", 0xFFFFFFFFu);
    main.AddMaterial(Glowing("Wall", "green.dds"));
    main.AddMaterial({.name = "Glow", .twoSided = true, .maps = {{.type = "DiffuseAlpha", .textures = {"glow.dds"}}}});
    main.AddGeomObject({.object = {.name = "Wall_01", .keys = {{0, PackWriter::Translation(0, 0, 5)}}},
                        .frames = {{.meshes = {PackWriter::MakeBox("Wall", ScenePack::kFvfPositionNormalTex1, {4, 1, 4})}}}});
    // The glow sits at its parent's origin, 30 behind the wall; the tuned scale sizes it.
    main.AddGeomObject(Dummy("Moon_01", PackWriter::Translation(0, 30, 5)));
    // No keys, so the glow sits at Moon_01's origin, 50 units ahead of the camera and 30 behind
    // the wall.
    main.AddGeomObject({.object = {.name = "Moon_glow_01", .parent = "Moon_01"},
                        .frames = {{.meshes = {PackWriter::MakeBox("Glow", ScenePack::kFvfPositionNormalTex1, {0.5f, 0.5f, 0.5f})}}}});
    main.AddCamera(StillCamera());
    ASSERT_TRUE(main.WriteFile(dirs / "vellmoor.sss"));

    TestVellmoor app(dirs.Path(), false);
    ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
    TuningControl& tuning = app.m_TuningControl;
    auto set = [&](const char* key, float value) {
        tuning.Get(key, 0) = value;
        tuning.CallParameterLinks(key, value);
    };
    set("Moon.Glow.scale", 2);
    set("Moon.Glow.color.r", 0);
    set("Moon.Glow.color.g", 0);
    set("Moon.Glow.color.b", 1);
    set("Moon.Glow.alpha", 1);
    const Picture picture = Render(app);
    // The glow's square lies in the middle of the wall; a wall pixel beside it shows the wall alone.
    const UINT cx = picture.width / 2, cy = picture.height / 2;
    // One eighth of the width right of centre, which is 20 pixels at 160 wide and lies beside the
    // glow's square.
    const uint32_t wall = picture.At(cx + picture.width / 8, cy), glowing = picture.At(cx, cy);
    EXPECT_TRUE(Near(wall, 0x008000u)) << std::hex << wall << ": the wall alone";
    // Blue only, because the glow's colour is set to (0, 0, 1).
    EXPECT_GT(glowing & 0xFF, (wall & 0xFF) + 100) << std::hex << glowing << ": the glow adds its blue over the wall";
    EXPECT_GE((glowing >> 8) & 0xFF, (wall >> 8) & 0xFF) << std::hex << glowing << ": added to the wall";

    // Fainter, so that neither level saturates (the box's two faces both add): alpha 0.5 (127)
    // halves what the glow adds.
    set("Moon.Glow.color.b", 0.4f);
    // What the glow adds to blue at full alpha.
    const int full = int(Render(app).At(cx, cy) & 0xFF) - int(wall & 0xFF);
    set("Moon.Glow.alpha", 0.5f);
    const int halved = int(Render(app).At(cx, cy) & 0xFF) - int(wall & 0xFF);
    EXPECT_GT(full, 150);
    EXPECT_LT(full, 250);
    // Integer 127/255 of full: a full of 200 gives 25400 / 255 = 99.
    EXPECT_NEAR(halved, full * 127 / 255, 3) << full;
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

// A flag's cloth standing in the x-z plane, v running from 1 at the pole (left) to 0 at the free end.
PackWriter::MeshDesc FlagCloth(float left, float right, float bottom, float top)
{
    // 48 columns give 49 vertex pairs, which makes 98 vertices and 96 triangles.
    constexpr int kColumns = 48;
    PackWriter::MeshDesc cloth{.material = "Flag", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    for (int i = 0; i <= kColumns; ++i) {
        const float along = float(i) / kColumns;
        for (int row = 0; row < 2; ++row)
            cloth.vertices.push_back({.position = {left + (right - left) * along, 0, row ? bottom : top},
                                      .normal = {0, -1, 0}, .uv = {float(row), 1 - along}});
    }
    for (int i = 0; i < kColumns; ++i) {
        // k is column i's top vertex and k + 1 its bottom, while k + 2 and k + 3 belong to the
        // next column; the two triangles fill the strip between them.
        const auto k = uint16_t(2 * i);
        cloth.indices.insert(cloth.indices.end(), {uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 3), uint16_t(k + 1),
                                                   k, uint16_t(k + 2)});
    }
    return cloth;
}

// A flag whose material mixes its colour with its picture draws through "Leaves_MatDiffMix" in the
// material's blend mode, the waving variables all found.
TEST_F(SceneSkyPixels, AFlagWithADiffuseMixDrawsInItsBlendMode)
{
    PackBuilder main;
    AddPicture(main, "grey.dds", 0xFF808080u);
    PackWriter::MaterialDesc mixed = Glowing("Flag", "grey.dds");
    // Colour (1, 0.5, 0.25) multiplied into grey 0x80 gives 0x80, 0x40 and 0x20, which is the
    // 0x804020 checked at the pole.
    mixed.diffuse = {1, 0.5f, 0.25f, 1};
    // The mix mode reaches the material through the pack's metadata.
    mixed.metadata = R"({"diffuseMixMode": "MULTIPLY"})";
    main.AddMaterial(mixed);
    main.AddGeomObject({.object = {.name = "Flags_01"}, .frames = {{.meshes = {FlagCloth(-6, 6, 2, 6)}}}});
    main.AddCamera(StillCamera());
    ASSERT_TRUE(main.WriteFile(dirs / "vellmoor.sss"));
    WriteTextFile(dirs / "Leaves.txt", "[Flags]\r\nFlags_01\r\n");

    TestVellmoor app(dirs.Path(), false);
    ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
    app.m_TuningControl.Get("Fog.Mode", 0) = 0;
    app.m_TuningControl.CallParameterLinks("Fog.Mode", 0);
    // Taken after Create, so only this frame's messages are searched for a missing shader
    // variable.
    const size_t logStart = g_Log.Position();
    const Picture picture = Render(app);
    ASSERT_EQ(app.m_pLeavesManager->GetLeaves().size(), 1u);
    Material* material = app.m_pLeavesManager->GetLeaves()[0]->m_pObject->GetMesh(0)->GetMaterial();
    EXPECT_EQ(material->GetEffectState().GetEffect().GetName(), "Leaves_MatDiffMix");
    EXPECT_EQ(g_Log.TextSince(logStart).find("Can't find variable"), std::string::npos) << g_Log.TextSince(logStart);
    // The pole side does not move: the picture there is the colour times the grey.
    const uint32_t pole = picture.At(picture.width / 2 - 20, picture.height / 2 + 12);
    EXPECT_TRUE(Near(pole, 0x804020u)) << std::hex << pole;
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

// A flag on llvmpipe: its top edge where the waving formula, worked on the CPU for the same time,
// puts it: dz = A sin(2 pi (frac(x kx + t s) - 0.5)) (1 - v)^2, the pole side (v = 1) still.
TEST_F(SceneSkyPixels, AFlagsSilhouetteFollowsTheWavingFormula)
{
    constexpr float kLeft = -6, kRight = 6, kBottom = 2, kTop = 6, kAmplitude = 0.8f, kAlongX = 0.1f, kSpeed = 0.25f;
    constexpr float kTime = 1.0f;
    PackBuilder main;
    AddPicture(main, "white.dds", 0xFFFFFFFFu);
    main.AddMaterial(Glowing("Flag", "white.dds"));
    main.AddGeomObject({.object = {.name = "Flags_01"}, .frames = {{.meshes = {FlagCloth(kLeft, kRight, kBottom, kTop)}}}});
    main.AddCamera(StillCamera());
    ASSERT_TRUE(main.WriteFile(dirs / "vellmoor.sss"));
    WriteTextFile(dirs / "Leaves.txt", "[Flags]\r\nFlags_01\r\n");

    TestVellmoor app(dirs.Path(), false);
    ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
    TuningControl& tuning = app.m_TuningControl;
    auto set = [&](const std::string& key, float value) {
        tuning.Get(key, 0) = value;
        tuning.CallParameterLinks(key, value);
    };
    // Every waving vector is zeroed first, so only the three values set next shape the motion.
    for (const char* vector : {"WaveDistortX", "WaveDistortY", "WaveDistortZ", "WaveDirX", "WaveDirY", "WaveSpeed"})
        for (const char* part : {".X", ".Y", ".Z", ".W"})
            set(std::string("Leaves.Flags.") + vector + part, 0);
    set("Leaves.Flags.WaveDistortZ.W", kAmplitude);
    set("Leaves.Flags.WaveDirX.W", kAlongX);
    set("Leaves.Flags.WaveSpeed.W", kSpeed);
    set("Leaves.Flags.WaveFrequency", 1);
    set("Leaves.Flags.Wind.MinScale", 1);
    set("Leaves.Flags.Wind.MaxScale", 1);
    set("Fog.Mode", 0);
    ASSERT_NE(app.m_pLeavesManager, nullptr);
    ASSERT_EQ(app.m_pLeavesManager->GetLeaves().size(), 1u);
    GeomObject* flag = app.m_pLeavesManager->GetLeaves()[0]->m_pObject;
    // The scene clock stands still so that the material's clock keeps the time set here.
    app.m_pGlobalTimer->SetSpeed(0.0f);
    Material* material = flag->GetMesh(0)->GetMaterial();
    // The material's clock is fixed at kTime, the same t that the CPU formula below uses.
    material->GetEffectState().GetTimer().SetTime(kTime);
    const Picture picture = Render(app);
    ASSERT_EQ(material->GetEffectState().GetEffect().GetName(), "Leaves");

    const Camera* camera = app.m_pMainScene->m_pActiveCamera;
    ASSERT_NE(camera, nullptr);
    // Row vectors, so the view is applied first and then the projection.
    const D3DXMATRIX viewProjection = camera->m_View * camera->m_Projection;
    auto screen = [&](float x, float z) {
        D3DXVECTOR4 clip;
        const D3DXVECTOR4 at(x, 0, z, 1);
        D3DXVec4Transform(&clip, &at, &viewProjection);
        // From clip to screen: divide by w, map -1..1 onto the picture's size, and flip y so that
        // row 0 is the top.
        return std::pair{(clip.x / clip.w + 1) * 0.5f * float(picture.width), (1 - clip.y / clip.w) * 0.5f * float(picture.height)};
    };
    int checked = 0;
    float largestLift = 0;
    // x runs from -5.5 to 5.5 in steps of 0.5, which binary floats hold exactly, giving 23
    // samples.
    for (float x = kLeft + 0.5f; x <= kRight - 0.5f; x += 0.5f) {
        // v is 1 at the pole (x = -6) and 0 at the free end (x = 6).
        const float v = 1 - (x - kLeft) / (kRight - kLeft);
        float phase = x * kAlongX + kTime * kSpeed;
        phase -= std::floor(phase);
        // Worked at x = 5.5: v = 1/24 and (1 - v)^2 = 0.918; phase = 0.55 + 0.25 = 0.8 and sin(0.3
        // x 2 pi) = 0.951; so dz = 0.8 x 0.951 x 0.918 = 0.70.
        const float dz = kAmplitude * std::sin((phase - 0.5f) * 6.2831853f) * (1 - v) * (1 - v);
        largestLift = std::max(largestLift, std::fabs(dz));
        const auto [sx, sy] = screen(x, kTop + dz);
        // Truncated to the pixel column that the edge point projects into.
        const UINT column = static_cast<UINT>(sx);
        UINT row = 0;
        // The white cloth against the fog-grey background.
        while (row < picture.height && ((picture.At(column, row) >> 8) & 0xFF) < 0xF0)
            ++row;
        // The first row from the top whose middle byte reaches 0xF0 must lie within 1.5 rows of
        // where the formula puts the edge.
        EXPECT_NEAR(float(row), sy, 1.5f) << "x " << x << ": the top edge at row " << row << ", expected " << sy;
        ++checked;
    }
    EXPECT_EQ(checked, 23);
    EXPECT_GT(largestLift, 0.5f) << "the free end waves well clear of the flat edge";
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

}  // namespace
