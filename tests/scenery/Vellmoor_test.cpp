// The scene application on the recording device: the set-up order and its log, the loading total,
// the scene-wide lists, the notifications and the conductor's own frame steps.
#include "SceneAppTestSupport.h"

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "Foundation/SysUtils.h"
#include "Graphics/Effect.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Octree.h"
#include "Utils/Timer.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3d9/D3D9Types.h"
#include "support/ScopedTestDirs.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <cstring>

namespace {

using namespace scenery_test;
using PackWriter::PackBuilder;
using platform::system::RegistryRoot;
// This is the registry key under which the DisableSound value is written for the loading and sound
// tests.
constexpr const char* kProductKey = "Software\\Mosswick\\Vellmoor 3D Screensaver";

// Builds an object with one 1x1x1 box that names no material, optionally as a child of parent.
PackWriter::GeomObjectDesc Box(const std::string& name, const std::string& parent = {})
{
    return {.object = {.name = name, .parent = parent},
            .frames = {{.meshes = {PackWriter::MakeBox("", ScenePack::kFvfPositionNormalTex1, {1, 1, 1})}}}};
}

// A camera that flies from one key to the next.
PackWriter::CameraDesc FlyingCamera(const std::string& name)
{
    // The camera moves 5 units along x between times 0 and 1000, staying at y -20 and height 5.
    return {.object = {.name = name,
                       .keys = {{0, PackWriter::Translation(0, -20, 5)}, {1000, PackWriter::Translation(5, -20, 5)}},
                       .animTimeStart = 0,
                       .animTimeEnd = 1000}};
}

// Returns 0 when the device does not fill in the state.
DWORD RenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    device->GetRenderState(state, &value);
    return value;
}

// Render states such as fog density hold a float's raw bits; memcpy reinterprets them without
// breaking aliasing rules.
float AsFloat(DWORD bits)
{
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Each test gets its own scratch directories, and dirs is a shorter name for them.
class SceneAppTest : public ::testing::Test {
protected:
    ShellTestDirs isolated;
    const testing_support::ScratchDir& dirs = isolated.dirs;

    // The street of the list tests: one object per list and one in none.
    void WriteStreet()
    {
        PackBuilder pack;
        // Each of these objects stands for one list or rule; Wall_01 is in none.
        for (const char* name : {"Shop_glass_01", "Lamp_add_01", "Harbour_haze_01", "Wall_01", "Ferris_wheel_01",
                                 "Heliport_rotor_01", "Unit_walk_shadow_01"})
            pack.AddGeomObject(Box(name));
        // A child of the walking shadow, to check that hiding a parent also hides its children.
        pack.AddGeomObject(Box("Unit_walk_shadow_child_01", "Unit_walk_shadow_01"));
        pack.AddCamera(FlyingCamera("Camera_02_01"));
        pack.AddCamera(FlyingCamera("Camera_01_01"));
        ASSERT_TRUE(pack.WriteFile(dirs / "vellmoor.sss"));
        // The pattern matches Shop_glass_01. No_such_object matches nothing and must be passed
        // over without failing set-up.
        WriteTextFile(dirs / "alphablend_enable.txt", "Shop_glass_.*\r\nNo_such_object\r\n");
        WriteTextFile(dirs / "blendadd_enable.txt", "Lamp_add_01\r\n");
        WriteTextFile(dirs / "custom_fog.txt", "Harbour_haze_.*\r\n");
        // Shop_glass_01 is also in the blend list, so one object takes two overrides.
        WriteTextFile(dirs / "fog_disable.txt", "Shop_glass_01\r\n");
    }
};

// The first run's defaults from the machine's video memory and the first adapter's vendor, on a
// device with shader model 3.0. The settings dialog's table (tests/saver) holds the same machines
// with the same answers.
TEST_F(SceneAppTest, FirstRunDefaultsFollowTheVideoMemoryTheMachineReports)
{
    struct Case {
        const char* machine;
        std::uint32_t vendor;
        std::uint64_t videoMemory;
        int quality, useDesktop, width, height, format;
    };
    // Video memory is given in bytes: 24103 MiB, 2 GiB, 192 MiB and none.
    const Case cases[] = {
        {"llvmpipe (Mesa reports the system memory)", 0, 24103ull << 20, 4, 1, 1024, 768, 22},
        {"a driver that reports 2 GiB", 0x1002, 2ull << 30, 4, 1, 1024, 768, 22},
        {"192 MiB", 0x10DE, 192ull << 20, 0, 1, 1024, 768, 22},
        {"no figure at all", 0, 0, 0, 0, 1024, 768, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        TestVellmoor app(dirs.Path());
        auto* d3d = new platform::d3d9::RecordingDirect3D();  // released by the application
        d3d->Adapters[0].Identifier.VendorId = c.vendor;
        d3d->Adapters[0].VideoMemoryBytes = c.videoMemory;
        app.m_pD3D = d3d;
        // Devices are listed and monitors found before the defaults are chosen, since the defaults
        // read both.
        ASSERT_EQ(app.BuildDeviceList(), S_OK);
        app.EnumerateMonitors();
        app.SetDefaultSettings();
        EXPECT_EQ(app.m_Settings.GetValue("GraphicsQuality").GetInt(), c.quality);
        EXPECT_EQ(app.m_Settings.GetValue("UseDesktopRes").GetInt(), c.useDesktop);
        EXPECT_EQ(app.m_Settings.GetValue("ModeWidth").GetInt(), c.width);
        EXPECT_EQ(app.m_Settings.GetValue("ModeHeight").GetInt(), c.height);
        EXPECT_EQ(app.m_Settings.GetValue("ModeFormat").GetInt(), c.format);
    }
}

TEST_F(SceneAppTest, SetUpRunsItsStepsInOrderAndAppliesTheObjectLists)
{
    WriteStreet();
    TestVellmoor app(dirs.Path());
    // The log is process-wide: only this run's lines count, whatever ran before in the process.
    const size_t logStart = g_Log.Position();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = g_Log.TextSince(logStart);
    std::string missing;
    // FindInOrder returns npos when a line is missing or out of place, and names that line in
    // missing.
    EXPECT_NE(FindInOrder(log,
                          {"Loading scene...\n", "Init cameras\n", "Init skybox\n", "Init multimaterials\n", "Init sun\n",
                           "Init sounds\n", "Init depth shadows\n", "Init vehicles\n", "Init cars\n", "Init train\n",
                           "Init units\n", "Init shadow volumes\n", "Init doors\n", "Tracking camera\n",
                           "Init impostors\n", "Init waterfall\n", "Init water\n", "Init water particles\n", "Glass\n",
                           "Init Halos\n", "Init clock objects\n", "Init rotation objects\n", "Init yachts\n",
                           "Init balloons\n", "Init helicopter\n", "Init band\n", "Init leaves\n",
                           "Init bump information\n", "Init done\n", "InitScene() finished.\n"},
                          &missing),
              std::string::npos)
        << "missing or out of order: " << missing << "\n" << log;

    Scene& scene = *app.m_pMainScene;
    struct Expected {
        const char* name;
        bool alphaBlend;
        DWORD srcBlend, destBlend;  // 0: no override
        bool fogOverride, fogEnable;
        bool densityOverride;
        float density;
    } cases[] = {
        // In both the blend list and the fog list: blended, no fog, density 0.
        {"Shop_glass_01", true, 0, 0, true, false, true, 0.0f},
        {"Lamp_add_01", true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, false, true, false, 0.0f},
        {"Harbour_haze_01", false, 0, 0, true, true, true, 0.0112f},
        {"Wall_01", false, 0, 0, false, true, false, 0.0f},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        GeomObject* object = scene.GetGeomObject(e.name);
        ASSERT_NE(object, nullptr);
        // Every named object carries the alpha-blend override, whether it is listed or not; only
        // the value differs.
        EXPECT_TRUE(object->m_bAlphaBlendOverride);
        EXPECT_EQ(object->m_bAlphaBlendEnable, e.alphaBlend);
        // Blend factors count only when their override is set; otherwise 0 stands for no override.
        EXPECT_EQ(object->m_bSrcBlendOverride ? object->m_SrcBlend : 0u, e.srcBlend);
        EXPECT_EQ(object->m_bDestBlendOverride ? object->m_DestBlend : 0u, e.destBlend);
        EXPECT_EQ(object->m_bFogEnableOverride, e.fogOverride);
        EXPECT_EQ(object->m_bFogEnable, e.fogEnable);
        EXPECT_EQ(object->m_bFogDensityOverride, e.densityOverride);
        EXPECT_NEAR(object->m_FogDensity, e.density, 1e-6f);
    }
    // The custom density follows the tuning parameter, each object through its own link.
    app.m_TuningControl.CallParameterLinks("Fog.Custom.Density", 0.5f);
    EXPECT_FLOAT_EQ(scene.GetGeomObject("Harbour_haze_01")->m_FogDensity, 0.5f);

    // The walking shadow is hidden at set-up, together with its child.
    EXPECT_FALSE(scene.GetGeomObject("Unit_walk_shadow_01")->IsVisible());
    EXPECT_FALSE(scene.GetGeomObject("Unit_walk_shadow_child_01")->IsVisible());
    EXPECT_FALSE(scene.GetGeomObject("Ferris_wheel_01")->m_bAmbientOverride);
    ASSERT_NE(scene.m_pActiveCamera, nullptr);
    // The first shot comes from a start group of "CameraGroups.txt" (1, 2 or 4; the pack has 1 and 2).
    const std::string firstCamera = scene.m_pActiveCamera->GetName();
    EXPECT_TRUE(firstCamera == "Camera_01_01" || firstCamera == "Camera_02_01") << firstCamera;
    EXPECT_EQ(app.m_dwClearColor, 0xFF8B7C84u) << "BackgroundColor of the tuning file";

    // Removing an object takes its density link with it: a later change writes into nothing.
    GeomObject* haze = scene.GetGeomObject("Harbour_haze_01");
    // The object is detached from its parent first, then its tree is deleted.
    haze->GetParent()->RemoveChild(haze);
    scene.DeleteObjectTree(haze);
    // This passes only if writing the new density touches no deleted object.
    app.m_TuningControl.CallParameterLinks("Fog.Custom.Density", 0.25f);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST_F(SceneAppTest, LoadingCountsTheStepsThatReportAndEndsAtAHundredPercent)
{
    PackBuilder pack;
    const std::string image = PackWriter::MakeDdsArgb(1, 1, {0xFF808080});
    // 100 textures, 200 materials, 500 objects, 3 lights and 60 cameras give 863 reported steps
    // from the main pack.
    for (int i = 0; i < 100; ++i)
        pack.AddTextureImage("t" + std::to_string(i) + ".dds", image);
    for (int i = 0; i < 200; ++i)
        pack.AddMaterial({.name = "m" + std::to_string(i)});
    for (int i = 0; i < 500; ++i)
        pack.AddGeomObject({.object = {.name = "Dummy_" + std::to_string(i)}});
    for (int i = 0; i < 3; ++i)
        pack.AddLight({.object = {.name = "Light_" + std::to_string(i)}});
    for (int i = 0; i < 60; ++i)
        pack.AddCamera({.object = {.name = "Camera_" + std::to_string(100 + i)}});
    ASSERT_TRUE(pack.WriteFile(dirs / "vellmoor.sss"));
    // A later pack, the sky's pack and the people's pack count too, as in the city.
    PackBuilder vehicles, sky, units;
    for (int i = 0; i < 7; ++i)
        vehicles.AddGeomObject({.object = {.name = "Dummy_vehicle_" + std::to_string(i)}});
    sky.AddTextureImage("sky.dds", image);
    sky.AddMaterial({.name = "Sky", .maps = {{.type = "Diffuse", .textures = {"sky.dds"}}}});
    for (int i = 0; i < 3; ++i)
        sky.AddGeomObject({.object = {.name = "Skybox_0" + std::to_string(i)}});
    for (int i = 0; i < 4; ++i)
        units.AddGeomObject({.object = {.name = "Dummy_unit_" + std::to_string(i)}});
    // The vehicles add 7 steps, the sky 1 texture + 1 material + 3 objects = 5, and the units 4.
    ASSERT_TRUE(vehicles.WriteFile(dirs / "Vehicles.SSS"));
    ASSERT_TRUE(sky.WriteFile(dirs / "Skybox.sss"));
    ASSERT_TRUE(units.WriteFile(dirs / "Units.SSS"));
    // Both DisableSound values must give the same counts.
    for (const char* disableSound : {"2: 1", "2: 0"}) {
        SCOPED_TRACE(disableSound);
        WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "DisableSound", disableSound);
        const size_t mark = g_Log.Position();
        TestVellmoor app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        // The total is at least 863 + 7 + 5 + 4 = 879; other set-up steps may add more.
        EXPECT_GE(app.m_nLoadingTotal, 863u + 7u + 5u + 4u);
        // Done equals the total plus 100000 when each counted step reported once and the final
        // call added its 100000.
        EXPECT_EQ(app.m_nLoadingDone, app.m_nLoadingTotal + 100000u) << "every step reported, then the closing call";
        // No step may log an index of its own.
        EXPECT_EQ(g_Log.TextSince(mark).find("Loading index:"), std::string::npos) << g_Log.TextSince(mark);
        EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    }
}

TEST_F(SceneAppTest, TuningChangesAndEffectReloadsReachOnlyTheirTargets)
{
    WriteStreet();
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    GeomObject* wall = app.m_pMainScene->GetGeomObject("Wall_01");
    constexpr uint32_t kLabels = GeomObject::kDebugAxes | GeomObject::kDebugName;
    // The wall starts with only the box flag, so the test can see that the labels switch leaves
    // other flags alone.
    wall->m_DebugFlags = GeomObject::kDebugBox;

    // The stored value is set as well as passed to the links, so both sources agree.
    app.m_TuningControl.Get("Debug.DrawLabels", 0.0f) = 1.0f;
    app.m_TuningControl.CallParameterLinks("Debug.DrawLabels", 1.0f);
    EXPECT_EQ(wall->m_DebugFlags, kLabels | GeomObject::kDebugBox);
    app.m_TuningControl.CallParameterLinks("Fog.Density", 0.1f);
    EXPECT_EQ(wall->m_DebugFlags, kLabels | GeomObject::kDebugBox) << "other names change nothing";
    app.m_TuningControl.Get("Debug.DrawLabels", 0.0f) = 0.0f;
    app.m_TuningControl.CallParameterLinks("Debug.DrawLabels", 0.0f);
    EXPECT_EQ(wall->m_DebugFlags, GeomObject::kDebugBox);

    // The main scene's octree switch is on until its tuning value is edited.
    const COctreeManager* octree = app.m_pMainScene->GetOctree();
    EXPECT_TRUE(octree->IsOcclusionEnabled());
    app.m_TuningControl.Get("Octree.Enable", 1.0f) = 0.0f;
    app.m_TuningControl.CallParameterLinks("Octree.Enable", 0.0f);
    EXPECT_FALSE(octree->IsOcclusionEnabled());

    // A link of the test's own, counting how often links are called.
    int linkCalls = 0;
    TuningControl::CScopedLink counter =
        app.m_TuningControl.AddParameterLink("Test.Counter", [&](float) { ++linkCalls; });
    // Counting starts from zero, whatever adding the link did.
    linkCalls = 0;
    struct Case {
        const char* effect;
        bool waterfall;
        int links;
    } cases[] = {{"WaterfallFoam", true, 0}, {"Waterfal", false, 0}, {"BasicDiffuseBumpLightEnvironment2.0", false, 1},
                 {"BasicDiffuseBump", false, 0}};
    for (const Case& c : cases) {
        // Each case starts with the reload flag down and the count at zero.
        app.m_bReloadWaterfall = false;
        linkCalls = 0;
        Effect effect;
        effect.SetName(c.effect);
        // WaterfallFoam sets the reload flag, but Waterfal, which is not the full waterfall name,
        // does not. Only BasicDiffuseBumpLightEnvironment2.0 calls the links, and it calls them
        // once.
        app.OnEffectUpdated(&effect);
        EXPECT_EQ(app.m_bReloadWaterfall, c.waterfall) << c.effect;
        EXPECT_EQ(linkCalls, c.links) << c.effect;
    }
    app.OnEffectUpdated(nullptr);  // an effect already gone
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST_F(SceneAppTest, FirstFrameFixesAmbientAndFogAndTheFadeEndsAtThreeSeconds)
{
    WriteStreet();
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    TuningControl& tuning = app.m_TuningControl;
    // Values above 1 and below 0 are clamped: 1.2, 0.5 and -0.1 give 0xFF, 0x80 and 0x00, hence an
    // ambient of 0xFFFF8000.
    tuning.Get("Ambient.r", 0) = 1.2f;
    tuning.Get("Ambient.g", 0) = 0.5f;
    tuning.Get("Ambient.b", 0) = -0.1f;
    tuning.Get("Fog.Mode", 0) = 1.0f;
    tuning.Get("Fog.Density", 0) = 0.002f;
    // One colour at every heading: whichever way the camera looks, the fog takes it.
    for (int heading = 0; heading < 360; heading += 45) {
        const std::string point = "Fog.Controller.Points." + std::to_string(heading) + ".";
        // The components 0.25, 0.5 and 1.0 give 0x40, 0x80 and 0xFF, which makes the fog colour
        // 0xFF4080FF checked below.
        tuning.Get(point + "R", 0) = 0.25f;
        tuning.Get(point + "G", 0) = 0.5f;
        tuning.Get(point + "B", 0) = 1.0f;
        // Calling the links for R makes the controller take up the new point.
        tuning.CallParameterLinks(point + "R");
    }
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    IDirect3DDevice9* device = app.m_pd3dDevice;
    EXPECT_EQ(RenderState(device, D3DRS_AMBIENT), 0xFFFF8000u);
    EXPECT_FLOAT_EQ(AsFloat(RenderState(device, D3DRS_FOGDENSITY)), 0.002f);
    EXPECT_EQ(RenderState(device, D3DRS_FOGVERTEXMODE), 1u);
    EXPECT_EQ(RenderState(device, D3DRS_FOGCOLOR), 0xFF4080FFu) << "the fog takes the fog controller's colour";

    tuning.Get("Fog.Density", 0) = 0.5f;
    tuning.CallParameterLinks("Fog.Density", 0.5f);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_FLOAT_EQ(AsFloat(RenderState(device, D3DRS_FOGDENSITY)), 0.002f) << "edits after the first frame are ignored";

    // Halfway through the three-second fade, the level is about 0.7071.
    app.m_AppTimer.SetTime(1.5f);
    app.UpdateFrame();
    EXPECT_NEAR(app.m_fFadeLevel, 0.7071f, 1e-4f);
    // A level set by hand survives the update at 3 s, because the fade is no longer computed from
    // then on.
    app.m_fFadeLevel = 0.25f;
    app.m_AppTimer.SetTime(3.0f);
    app.UpdateFrame();
    EXPECT_EQ(app.m_fFadeLevel, 0.25f) << "from 3 s on the camera owns the fade";
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

// A sorted-list entry that notes when it was drawn.
class NotedPart : public RenderQueueObjectPart {
public:
    NotedPart(int order, float distance, std::string name, std::vector<std::string>& drawn)
        : m_Distance(distance), m_Name(std::move(name)), m_Drawn(drawn)
    {
        // The order becomes the priority the list sorts by first.
        m_Priority = order;
    }
    void Render() override { m_Drawn.push_back(m_Name); }
    // The sort key is the distance, so within one order the nearer part draws first.
    void PrepareSortKey() override { m_SortKey = m_Distance; }

private:
    float m_Distance;
    std::string m_Name;
    std::vector<std::string>& m_Drawn;
};

TEST_F(SceneAppTest, GlassAndHaloListsDrawByOrderThenDistanceAndClockHandsTurn)
{
    WriteStreet();
    TestVellmoor app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    std::vector<std::string> drawn;
    NotedPart farGlass(0, 30.0f, "far glass", drawn), nearGlass(0, 10.0f, "near glass", drawn),
        lateGlass(-1, 50.0f, "first order", drawn), halo(0, 1.0f, "halo", drawn);
    // The glass is listed out of order, so the draw must sort it: order -1 first, then distance 10
    // before 30. The halo list draws after all the glass.
    app.m_GlassList = {&farGlass, &lateGlass, &nearGlass};
    app.m_HaloRenderers = {&halo};

    Object* hour = app.m_pMainScene->GetGeomObject("Wall_01");
    Object* minute = app.m_pMainScene->GetGeomObject("Lamp_add_01");
    D3DXMATRIX rest;
    D3DXMatrixTranslation(&rest, 1, 2, 3);
    // Each hand stores its rest matrix and the object it turns.
    app.m_HourHands.push_back({rest, hour});
    app.m_MinuteHands.push_back({rest, minute});

    SystemTime before, after;
    // The local time is read on both sides of the frame, since a second may tick over while the
    // frame renders.
    TimerGetLocalTime(&before);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    TimerGetLocalTime(&after);
    EXPECT_EQ(drawn, (std::vector<std::string>{"first order", "near glass", "far glass", "halo"}));

    // The hand turns about its own X axis and then stands at its rest pose.
    auto turnedBy = [&](const Object* hand, float angle) {
        D3DXMATRIX rotation, expected;
        D3DXMatrixRotationX(&rotation, angle);
        // The rotation comes before the rest matrix, so the hand turns about its own X axis before
        // the rest pose places it.
        D3DXMatrixMultiply(&expected, &rotation, &rest);
        // All 16 entries must agree within 1e-5.
        for (int i = 0; i < 16; ++i)
            if (std::abs(hand->m_LocalMatrix.m[i / 4][i % 4] - expected.m[i / 4][i % 4]) > 1e-5f)
                return false;
        return true;
    };
    bool matched = false;
    for (const SystemTime& t : {before, after}) {
        const ClockAngles angles = ClockHandAngles(t.wHour, t.wMinute, t.wSecond);
        matched = matched || (turnedBy(hour, angles.hour) && turnedBy(minute, angles.minute));
    }
    EXPECT_TRUE(matched) << "the hands stand at neither the time before nor after the frame";
    // The test's parts live on this stack frame, so the lists are emptied before cleanup and
    // nothing reaches the parts afterwards.
    app.m_GlassList.clear();
    app.m_HaloRenderers.clear();
    app.m_HourHands.clear();
    app.m_MinuteHands.clear();
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST_F(SceneAppTest, TheApplicationLeavesTheEffectObserversWhenDestroyed)
{
    const EffectUpdateObserver* observer = nullptr;
    {
        TestVellmoor app(dirs.Path());
        // The constructor registers the application with the effect manager.
        observer = &app;
        const auto& observers = EffectManager::GetInstance(nullptr)->GetObservers();
        EXPECT_NE(std::find(observers.begin(), observers.end(), observer), observers.end());
    }
    const auto& observers = EffectManager::GetInstance(nullptr)->GetObservers();
    // After the destructor has run, the address is only compared and never dereferenced.
    EXPECT_EQ(std::find(observers.begin(), observers.end(), observer), observers.end());
}

// A mono 16-bit wave file of silence with `bytes` bytes of samples.
std::string SilentWave(uint32_t bytes)
{
    // These write 32- and 16-bit fields little-endian.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The 36 counts the bytes after the RIFF size field up to the samples. The fields are PCM
    // format 1, one channel, 22050 Hz, 44100 bytes per second, 2 bytes per frame and 16 bits per
    // sample.
    return "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) +
           u16(16) + "data" + u32(bytes) + std::string(bytes, '\0');
}

TEST_F(SceneAppTest, SoundSetUpSeesTheSceneAndReadingSoundsMovesTheLoadingScreen)
{
    // OpenAL Soft without a sound card.
    testing_support::ScopedEnv output{"ALSOFT_DRIVERS", "null"};
    // Sound is switched on for this test.
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "DisableSound", "2: 0");
    PackBuilder pack;
    // Half a unit is a metre.
    pack.AddGeomObject({.object = {.name = "Dummy_meter01", .keys = {{0, PackWriter::Translation(0, 0, 0)}}}});
    // The two dummies are 0.5 units apart, which gives the distance factor of 2 checked below.
    pack.AddGeomObject({.object = {.name = "Dummy_meter02", .keys = {{0, PackWriter::Translation(0, 0, 0.5f)}}}});
    ASSERT_TRUE(pack.WriteFile(dirs / "vellmoor.sss"));
    WriteTextFile(dirs / "quiet.wav", SilentWave(250000));
    {
        TestVellmoor app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        ASSERT_TRUE(app.m_bUpdateSounds) << g_Log.GetText();
        EXPECT_NE(g_Log.GetText().find(" SetDistanceFactor: 2.000000\n"), std::string::npos) << g_Log.GetText();
        EXPECT_FLOAT_EQ(g_dsListenerParams.flDistanceFactor, 2.0f);

        // The application is the handler that sound loading reports its progress to.
        ASSERT_EQ(g_pSoundLoadingProgress, static_cast<SoundObject::CLoadingProgressHandler*>(&app));
        const uint32_t before = app.m_nLoadingDone, totalBefore = app.m_nLoadingTotal;
        SoundObject* sound = app.LoadSoundByName(dirs / "quiet.wav");
        ASSERT_NE(sound->m_pDSBuffer, nullptr) << g_Log.GetText();
        // The 250000 bytes are read as 100000, 100000 and 50000, giving three steps.
        EXPECT_EQ(app.m_nLoadingDone - before, 3u) << "one step per block of 100000 bytes read";
        EXPECT_EQ(app.m_nLoadingTotal - totalBefore, 3u) << "announced before they are read";

        // The shell deletes the main scene once, after the scene class's own teardown.
        const size_t mark = g_Log.Position();
        EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
        EXPECT_EQ(app.m_pMainScene, nullptr);
        EXPECT_NE(g_Log.TextSince(mark).find("Delete m_pMainScene\n"), std::string::npos);
    }
    // Leaving the block destroys the application, which clears the global handler pointer.
    EXPECT_EQ(g_pSoundLoadingProgress, nullptr) << "the application's handler goes with it";
}

}  // namespace
