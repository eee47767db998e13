// The application on the recording device: start-up, the input rules and hot keys, settings,
// language, the reload message and the depth format choice.
#include "D3DApplication/ScreenMessages.h"
#include "D3DApplication/StandInScene.h"
#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Foundation/SysUtils.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Graphics/TextureLoading.h"
#include "Scene/Camera.h"
#include "Scene/Mesh.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Timer.h"
#include "platform/d3d9/RecordingDevice.h"
#include "platform/system/InstanceLock.h"
#include "platform/system/Registry.h"
#include "platform/system/UserMessages.h"
#include "ShellTestDirs.h"
#include "support/EndingApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Here and in the renderers the tests start, sound goes to OpenAL Soft's silent output, the
// machine's power is left alone and no message box waits for a click, whatever the machine has.
class QuietMachineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        ::setenv("VELLMOOR_POWER_SERVICES", "none", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
};
// Registered during static initialization, so the variables are set before the first test and
// before any renderer the tests start.
const auto* g_QuietMachine = ::testing::AddGlobalTestEnvironment(new QuietMachineEnvironment);

using platform::system::RegistryRoot;

using testing_support::EndedProcess;

class TestApp : public testing_support::EndIsAFailure<CStandInScene> {
public:
    explicit TestApp(std::string packDir) : EndIsAFailure(""), m_PackDir(std::move(packDir))
    {
        SetUseRecordingDevice(true);
        // Checked at start-up as an m_nLoadingTotal of 10.
        m_nLoadingSteps = 10;
    }
    using CD3DApplication::CreateDeviceWithFallbacks;
    using CScreensaverApp::LinkShellTuning;
    // The trailing slash lets storage paths be joined by appending a file name.
    std::string GetDiskStoragePath() override { return m_PackDir + "/"; }

private:
    std::string m_PackDir;
};

// A start that ends: EndProcess throws the code the process would end with, and device creation
// on the recording Direct3D gives the result set here.
class FatalStartApp : public testing_support::EndsByThrowing<CStandInScene> {
public:
    FatalStartApp(const std::string& commandLine, std::string packDir)
        : EndsByThrowing(commandLine), m_PackDir(std::move(packDir))
    {
        SetUseRecordingDevice(true);
        m_nLoadingSteps = 1;
    }
    std::string GetDiskStoragePath() override { return m_PackDir + "/"; }
    // The result is placed on the recording Direct3D before the base hook runs, so the following
    // CreateDevice call returns it; the cast relies on the recording device chosen in the
    // constructor.
    HRESULT OnBeforeCreateDevice() override
    {
        static_cast<platform::d3d9::RecordingDirect3D*>(m_pD3D)->CreateDeviceResult = m_CreateDeviceResult;
        return CStandInScene::OnBeforeCreateDevice();
    }
    // A failing result is returned without running the base method; S_OK lets the scene apply its
    // quality as usual.
    HRESULT ApplyGraphicsQuality() override
    {
        return FAILED(m_GraphicsQualityResult) ? m_GraphicsQualityResult : CStandInScene::ApplyGraphicsQuality();
    }
    // The code the start ended with, -1 when it did not end.
    int EndCodeOfCreate()
    {
        try {
            // When the start ends, EndProcess throws EndedProcess instead of ending the test
            // process, and its code is returned here.
            Create(nullptr);
        } catch (const EndedProcess& ended) {
            return ended.code;
        }
        return -1;
    }
    // D3D_OK leaves device creation to succeed.
    HRESULT m_CreateDeviceResult = D3D_OK;
    HRESULT m_GraphicsQualityResult = S_OK;
    using CScreensaverApp::OnCrash;

private:
    std::string m_PackDir;
};

// The primitives one frame draws on the recording device.
UINT PrimitivesOfOneFrame(TestApp& app)
{
    auto* device = static_cast<platform::d3d9::RecordingDevice*>(app.m_pd3dDevice);
    device->ClearDraws();
    EXPECT_EQ(app.Render3DEnvironment(), S_OK);
    UINT count = 0;
    for (const platform::d3d9::DrawRecord& draw : device->Draws())
        count += draw.PrimitiveCount;
    return count;
}

// Private registry, state and runtime directories for each test.
class AppTest : public ::testing::Test {
protected:
    // isolated is declared first so it is built before dirs refers to its directories.
    ShellTestDirs isolated;
    const testing_support::ScratchDir& dirs = isolated.dirs;

    // Drops messages left over from an earlier test, so a stale WM_CLOSE cannot count.
    void SetUp() override { platform::desktop::ClearPostedMessages(); }

    // Drains the whole queue and reports whether any message in it was WM_CLOSE, so each call sees
    // only what was posted since the previous one.
    static bool ClosePosted()
    {
        platform::desktop::WindowMessage msg;
        bool closed = false;
        while (platform::desktop::PeekWindowMessage(&msg))
            closed = closed || msg.message == WM_CLOSE;
        return closed;
    }
};

TEST_F(AppTest, StartsOnTheRecordingDeviceAndCleansUpOnce)
{
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_TRUE(app.m_bReady);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_TRUE(app.m_bFontLoaded);
    // The ten loading steps set in TestApp.
    EXPECT_EQ(app.m_nLoadingTotal, 10u);
    const std::string log = g_Log.GetText();
    EXPECT_NE(log.find("Vellmoor 3D Screensaver 0."), std::string::npos);
    EXPECT_NE(log.find("Build Hash: vellmoor_"), std::string::npos);
    EXPECT_NE(log.find("Using device: HAL"), std::string::npos);
    // The machine's description comes once, in start-up order: timer, system, adapter with its
    // capabilities, the chosen mode's formats.
    const auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    // Each line must appear exactly once, except the texture memory line, which is expected twice.
    for (const char* once : {"Multimedia timer resolution: ", "Local date/time: ", "CPU: ", "Locale: ",
                             "Adapter description: Vellmoor recording device\n", "Free video memory: 512MB\n",
                             " - Caps = ", "MaxPixelShader30InstructionSlots = ", "Available texture memory: 512.00 MB\n"})
        EXPECT_EQ(count(once), once == std::string("Available texture memory: 512.00 MB\n") ? 2u : 1u) << once;
    // Each line is searched from where the previous one was found, so the loop checks order as
    // well as presence and stops at the first one missing.
    size_t at = 0;
    for (const char* next : {"Multimedia timer resolution: ", "Local date/time: ", "Adapter description: ",
                             "MaxPixelShader30InstructionSlots = ", "Supported texture formats for D3DFMT_X8R8G8B8:\n",
                             "D3DFMT_A8R8G8B8\n", "Supported depth/stencil buffer formats for D3DFMT_X8R8G8B8:\n",
                             "D3DFMT_D24S8\n", "Supported render target texture formats for D3DFMT_X8R8G8B8:\n",
                             "Using device: HAL"}) {
        at = log.find(next, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << next;
    }
    int giveBacks = 0;
    HeapKeeper::Heap heap;
    // giveBack counts its calls and returns true; the heap replaces the app's keeper so its calls
    // can be counted across frames.
    heap.giveBack = [&giveBacks](size_t) { return ++giveBacks > 0; };
    app.m_HeapKeeper = HeapKeeper(heap);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_TRUE(app.m_bFirstFrameDrawn);
    EXPECT_EQ(app.m_dwFrameCount, 1u);
    EXPECT_EQ(giveBacks, 1);  // the loading screen's end hands back what loading freed
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // The second frame is past the loading screen and gives nothing back.
    EXPECT_EQ(giveBacks, 1);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.m_pD3D, nullptr);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);  // a second close releases nothing twice
}

TEST_F(AppTest, KeysAndMouseCloseOnlyByTheRules)
{
    // This switch lets the F key toggle the FPS line, checked after the key cases.
    WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Mosswick", "EnableShowFPS", "1");
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // Empties whatever start-up posted, so the first key is judged alone.
    ClosePosted();
    auto key = [&](int vk) {
        app.MsgProc(app.m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
        return ClosePosted();
    };
    EXPECT_FALSE(key('X')) << "input before the first frame is ignored";
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);

    struct Case {
        int vk;
        bool ctrl;
        bool closes;
    } cases[] = {
        {'F', false, false},  {'M', false, false}, {VK_F1, false, false}, {VK_SNAPSHOT, false, false},
        {'M', true, true},    // Ctrl skips the hot keys
        {VK_F9, false, true},  // not registered without EnableVideoRecording
        {'X', false, true},
    };
    for (const Case& c : cases) {
        platform::desktop::SetSimulatedControlKey(c.ctrl);
        EXPECT_EQ(key(c.vk), c.closes) << "key " << c.vk << (c.ctrl ? " with Ctrl" : "");
    }
    // Ctrl is released so the later keys and mouse moves are not seen with it held.
    platform::desktop::SetSimulatedControlKey(false);
    EXPECT_EQ(app.m_bShowFPS, 1);
    EXPECT_TRUE(app.m_bShowFPSChanged);
    // S closes like other keys but also marks the settings to open after the run.
    EXPECT_TRUE(key('S'));
    EXPECT_TRUE(app.m_bOpenSettingsOnExit);

    auto move = [&](int x, int y) {
        app.MsgProc(app.m_hWnd, WM_MOUSEMOVE, 0, MakeLParam(x, y));
        return ClosePosted();
    };
    // While DisableOnMouseActivate is 1 no movement closes, however far.
    EXPECT_FALSE(move(10, 10));
    EXPECT_FALSE(move(300, 200)) << "DisableOnMouseActivate defaults to 1";
    app.m_Settings.GetValue("DisableOnMouseActivate") = Node::Value(0);
    // Once the switch is 0 the first move only stores the position, the same position again does
    // nothing, and a move of one pixel closes.
    EXPECT_FALSE(move(-20, 15)) << "the first position is only kept";
    EXPECT_FALSE(move(-20, 15));
    EXPECT_TRUE(move(-19, 15));
    app.Cleanup3DEnvironment();
}

// The depth bias the light passes of a point-lit material are drawn with (pass 1: the first light).
float LightPassDepthBias(IDirect3DDevice9* device)
{
    Material material;
    material.GetEffectState().GetSlot(MaterialEffect::kDiffuse).present = true;
    material.SetEffectNameTemplate("PointLightDiffuse");
    material.MarkForRefresh();
    EXPECT_EQ(material.GetPassCount(), 2) << "the ambient pass and the light's";
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    EXPECT_EQ(material.BeginPass(device, 1), S_OK);
    const DWORD bits = helper->GetRenderState(D3DRS_DEPTHBIAS);
    helper->PopStates();
    float bias = 0.0f;
    std::memcpy(&bias, &bits, sizeof bias);
    return bias;
}

TEST_F(AppTest, TheShellFollowsItsTuningParametersFromTheStart)
{
    // The start value, used to scale the edit and to check that a bare tuning link leaves it
    // unchanged.
    const float vectors = GetDebugVectorsLength();
    {
        TestApp app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        // The effect manager is rebuilt on the shipped effects directory so the material gets the
        // shipped point-light effect.
        Storage::CDiskStorage shippedEffects{VELLMOOR_TEST_DATA_DIR "/../../assets/effects"};
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&shippedEffects);
        // A point light enabled in slot 0 gives the material its second pass, the light pass
        // LightPassDepthBias reads.
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Range = 10;
        CGraphicsDevice::Instance()->SetLight(0, &light);
        CGraphicsDevice::Instance()->LightEnable(0, TRUE);
        EXPECT_FLOAT_EQ(LightPassDepthBias(app.m_pd3dDevice), -0.00001f) << "the shipped tuning file's bias";
        EXPECT_FLOAT_EQ(g_CameraAspectLimit, 32.0f / 9.0f);
        CDebugInfo* console = CDebugInfo::Instance();
        // Clears the console, prints two lines and returns where the next line would go, which
        // shows the console's start y and line height.
        auto consoleEnd = [console] {
            console->Clear();
            console->PrintLine("a");
            console->PrintLine("b");
            return console->GetConsoleLine();
        };
        EXPECT_EQ(consoleEnd(), 0 + 2 * 10) << "two lines from the tuning file's y 0, 10 pixels apart";

        // What the editor does with a changed value: the value, then its links.
        auto edit = [&app](const char* name, float value) {
            app.m_TuningControl.Get(name, 0.0f) = value;
            app.m_TuningControl.CallParameterLinks(name, value);
        };
        edit("MultipassDepthBias", -0.0004f);
        EXPECT_FLOAT_EQ(LightPassDepthBias(app.m_pd3dDevice), -0.0004f);
        edit("Debug.Console.y", 30.0f);
        edit("Debug.Console.LineHeight", 12.9f);
        // Traced: y 30 and a line height of 12.9 used as 12 give 30 + 2 * 12 = 54.
        EXPECT_EQ(consoleEnd(), 30 + 2 * 12) << "whole pixels";
        edit("Debug.VectorsLength", vectors * 3);
        EXPECT_FLOAT_EQ(GetDebugVectorsLength(), vectors * 3);
        const float speed = GetGlobalTimer()->GetSpeed();
        edit("Debug.TimerSpeed", 0.25f);
        // Outside debug mode the timer-speed link leaves the clock alone; the same edit with
        // m_bDebugMode set changes it.
        EXPECT_EQ(GetGlobalTimer()->GetSpeed(), speed) << "outside debug mode the clock keeps its speed";
        app.m_bDebugMode = 1;
        edit("Debug.TimerSpeed", 0.25f);
        EXPECT_EQ(GetGlobalTimer()->GetSpeed(), 0.25f);
        // The global timer outlives this app, so its speed is put back before the next test.
        GetGlobalTimer()->SetSpeed(speed);
        app.m_bDebugMode = 0;

        // The light and the rebuilt effect manager are global, so they are switched off and
        // destroyed before the app is cleaned up.
        CGraphicsDevice::Instance()->LightEnable(0, FALSE);
        EffectManager::DestroyInstance();
        app.Cleanup3DEnvironment();
    }

    // A tuning file without these keys: the bias is the shipped one, the others keep their start.
    TestApp bare(dirs.Path());
    // The bias is set away from the shipped value first, so the check below shows that
    // LinkShellTuning reset it even without Create.
    SetMultipassDepthBias(0.001f);
    SetDebugVectorsLength(vectors);
    bare.LinkShellTuning();
    EXPECT_FLOAT_EQ(GetMultipassDepthBias(), -0.00001f);
    EXPECT_FLOAT_EQ(bare.m_TuningControl.Get("MultipassDepthBias", 0.0f), -0.00001f);
    EXPECT_FLOAT_EQ(GetDebugVectorsLength(), vectors);
    // Debug.TimerSpeed reads 1 after linking on a file without the key.
    EXPECT_EQ(bare.m_TuningControl.Get("Debug.TimerSpeed", 0.0f), 1.0f);
}

TEST_F(AppTest, WithEnableControlTheTuningEditorTakesTheKeysAndEscSavesAndCloses)
{
    testing_support::ScratchDir work;
    // The working directory moves to a scratch directory so the saved values.txt lands there; it
    // is restored before the file is read.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    ClosePosted();
    // Ctrl is held only for this one message and released before the queue is checked.
    auto message = [&](UINT msg, int vk, bool ctrl = false) {
        platform::desktop::SetSimulatedControlKey(ctrl);
        app.MsgProc(app.m_hWnd, msg, static_cast<WPARAM>(vk), 0);
        platform::desktop::SetSimulatedControlKey(false);
        return ClosePosted();
    };
    // Keys go through the same helper as other messages, so each returns whether a close was
    // posted.
    auto key = [&](int vk, bool ctrl = false) { return message(WM_KEYDOWN, vk, ctrl); };
    TuningControl& tuning = app.m_TuningControl;
    ASSERT_EQ(tuning.Get("EnableControl", 1.0f), 0.0f) << "off in the shipped tuning file";
    // With the editor off an ordinary key still closes.
    EXPECT_TRUE(key('A')) << "without the editor a key closes the renderer";

    tuning.Get("EnableControl", 0.0f) = 1.0f;
    EXPECT_FALSE(key('X')) << "X switches the editor's list on";
    EXPECT_EQ(tuning.Get("Tuning.EnableDraw", 0.0f), 1.0f);
    // Each letter with Ctrl adds to the filter, leaving "MULTIPASS" as the filter text.
    for (char c : std::string("MULTIPASS"))
        EXPECT_FALSE(key(c, true)) << "Ctrl and a letter narrow the list";
    EXPECT_EQ(tuning.GetFilterText(), "MULTIPASS");
    EXPECT_FALSE(key('Q'));
    EXPECT_EQ(tuning.GetSelectedLine(), 0) << "the list's first line";
    EXPECT_FALSE(key('A'));
    EXPECT_EQ(tuning.GetSelectedLine(), 1);
    EXPECT_EQ(tuning.GetCurrentLine().path, "MultipassDepthBias");
    const float bias = GetMultipassDepthBias();
    EXPECT_FALSE(key('S')) << "S steps the value down instead of opening the settings";
    EXPECT_FALSE(app.m_bOpenSettingsOnExit);
    EXPECT_LT(GetMultipassDepthBias(), bias) << "the edit reaches the passes at once";
    EXPECT_EQ(GetMultipassDepthBias(), tuning.Get("MultipassDepthBias", 0.0f));
    EXPECT_FALSE(message(WM_LBUTTONDOWN, 0)) << "nor does a button close while the editor is on";
    EXPECT_FALSE(key('M')) << "hot keys still act";
    // No file is written before Esc.
    EXPECT_FALSE(std::filesystem::exists(work / "values.txt"));

    EXPECT_TRUE(key(VK_ESCAPE)) << "Esc leaves";
    std::filesystem::current_path(before);
    ASSERT_TRUE(std::filesystem::exists(work / "values.txt"));
    TuningControl saved;
    std::ifstream in(work / "values.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The saved text is parsed back and must hold the live bias within 1e-10.
    ASSERT_TRUE(saved.LoadFromText(text.str()));
    EXPECT_NEAR(saved.Get("MultipassDepthBias", 0.0f), GetMultipassDepthBias(), 1e-10f);
    app.Cleanup3DEnvironment();
}

TEST_F(AppTest, SettingsDefaultsPerMonitorValuesAndLanguage)
{
    TestApp app(dirs.Path());
    // Defaults as read with nothing stored.
    app.ReadSettings();
    EXPECT_EQ(app.SettingInt("GammaControl"), 50);
    EXPECT_EQ(app.SettingInt("DisableOnMouseActivate"), 1);
    EXPECT_EQ(app.SettingInt("MonitorAspectRatio"), 4);
    EXPECT_EQ(app.SettingInt("UseDesktopRes"), 1);

    // The stored strings carry a numeric prefix: with 2 the value is read as a number, while with
    // 3 the number stored in DisableAnisotropicFiltering reads as 0.
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "ModeWidth", "2: 1280");
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "ModeWidth1", "2: 1600");
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "DisableAnisotropicFiltering", "3: 1");
    app.ReadSettings();
    // GetValueOr falls back to the shared ModeWidth when a monitor has no value of its own, as
    // ModeWidth0 does here.
    EXPECT_EQ(app.m_Settings.GetValueOr("ModeWidth1", "ModeWidth").GetInt(), 1600);
    EXPECT_EQ(app.m_Settings.GetValueOr("ModeWidth0", "ModeWidth").GetInt(), 1280);
    EXPECT_EQ(app.SettingInt("DisableAnisotropicFiltering"), 0) << "a string reads as 0";

    // Only the exact form "3: " with a known lower-case code selects a language; upper case, a
    // missing space or a missing prefix all give "en".
    const std::pair<const char*, const char*> languages[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: DE", "en"}, {"3:de", "en"}, {"de", "en"}};
    for (const auto& [stored, code] : languages) {
        WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "Language", stored);
        EXPECT_EQ(app.GetLanguage(), code) << stored;
    }
    // A text missing from the table comes back unchanged.
    EXPECT_EQ(app.Translate("A text the table lacks"), "A text the table lacks");
}

TEST_F(AppTest, TheTuningEditorIsDrawnOnlyWhenAllThreeSwitchesAreOn)
{
    // What a frame draws: the editor adds its lines to the (otherwise empty) overlay.
    auto primitives = [&](bool draw, bool control, bool visible) {
        TestApp app(dirs.Path());
        EXPECT_EQ(app.Create(nullptr), S_OK);
        app.m_TuningControl.Get("Tuning.EnableDraw", 0.0f) = draw ? 1.0f : 0.0f;
        app.m_TuningControl.Get("EnableControl", 0.0f) = control ? 1.0f : 0.0f;
        app.m_bTuningEditorVisible = visible;
        const UINT count = PrimitivesOfOneFrame(app);
        app.Cleanup3DEnvironment();
        return count;
    };
    // The baseline frame has the editor's draw and control switches off.
    const UINT none = primitives(false, false, true);
    struct Case {
        bool draw, control, visible, drawn;
    } cases[] = {
        {true, true, true, true}, {true, false, true, false}, {false, true, true, false}, {true, true, false, false}};
    for (const Case& c : cases)
        EXPECT_EQ(primitives(c.draw, c.control, c.visible) > none, c.drawn)
            << "EnableDraw " << c.draw << ", EnableControl " << c.control << ", visible " << c.visible;
}

TEST_F(AppTest, OtherMonitorsGetAnImageChainOrABlackScreen)
{
    struct Case {
        BOOL multiMonitor, blackScreens;
        size_t imageChains, blackChains;
    } cases[] = {{TRUE, TRUE, 1, 0}, {TRUE, FALSE, 1, 0}, {FALSE, TRUE, 0, 1}, {FALSE, FALSE, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "multi-monitor " << c.multiMonitor << ", black screens " << c.blackScreens);
        TestApp app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        ASSERT_TRUE(app.m_AdditionalSwapChains.empty() && app.m_BlackScreens.empty()) << "one monitor: nothing else";
        // A second monitor of 800x600 beside the first.
        auto* d3d = static_cast<platform::d3d9::RecordingDirect3D*>(app.m_pD3D);
        // A copy of adapter 0 with an 800x600 desktop is added as a second adapter before
        // CreateOtherHeads looks for other monitors.
        platform::d3d9::RecordingAdapter second = d3d->Adapters[0];
        second.DesktopMode = {800, 600, 60, D3DFMT_X8R8G8B8};
        d3d->Adapters.push_back(second);
        app.m_bMultiMonitorMode = c.multiMonitor;
        app.m_bShowBlackScreens = c.blackScreens;
        app.CreateOtherHeads();
        EXPECT_EQ(app.m_AdditionalSwapChains.size(), c.imageChains);
        EXPECT_EQ(app.m_BlackScreens.size(), c.blackChains);
        // The image chain must be sized to the second monitor's desktop.
        if (c.imageChains && !app.m_AdditionalSwapChains.empty()) {
            D3DPRESENT_PARAMETERS params{};
            ASSERT_EQ(app.m_AdditionalSwapChains[0]->GetPresentParameters(&params), D3D_OK);
            EXPECT_EQ(params.BackBufferWidth, 800u);
            EXPECT_EQ(params.BackBufferHeight, 600u);
        }
        auto* device = static_cast<platform::d3d9::RecordingDevice*>(app.m_pd3dDevice);
        // PresentFrame fills each black screen with ColorFill, so the call count rises by the
        // number of black chains.
        const size_t fills = device->CountCalls("ColorFill");
        app.PresentFrame();
        EXPECT_EQ(device->CountCalls("ColorFill") - fills, c.blackChains) << "black screens are shown again";
        app.Cleanup3DEnvironment();
        // Cleanup releases every extra chain and black screen.
        EXPECT_TRUE(app.m_AdditionalSwapChains.empty() && app.m_BlackScreens.empty());
    }
}

TEST_F(AppTest, TexturesAreHalvedWithoutHighQualityAndTheLoadersFollowTheApplication)
{
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // The app installs itself as the texture size modifier during Create.
    Map::CTextureSizeModifier* installed = GetTextureLoadSettings().sizeModifier;
    EXPECT_EQ(installed, static_cast<Map::CTextureSizeModifier*>(&app));
    // The diffuse mip level count comes from the tuning value MipMapNumber, 10 when that key is
    // absent.
    EXPECT_EQ(GetTextureLoadSettings().diffuseMipLevels, static_cast<int>(app.m_TuningControl.Get("MipMapNumber", 10.0f)));
    struct Case {
        int highQuality;
        uint32_t width, height;
    } cases[] = {{1, 512, 256}, {0, 256, 128}};
    for (const Case& c : cases) {
        app.m_bHighQualityTextures = c.highQuality;
        uint32_t width = 512, height = 256;
        installed->ModifyTextureSize("any.dds", width, height);
        EXPECT_EQ(width, c.width) << "high quality " << c.highQuality;
        EXPECT_EQ(height, c.height) << "high quality " << c.highQuality;
    }
    app.Cleanup3DEnvironment();
}

TEST_F(AppTest, TheReloadMessageRereadsTheSettings)
{
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.SettingInt("DisableOnMouseActivate"), 1);
    // The new value 0 is written with the numeric prefix, and the reload message makes the running
    // app read it.
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "DisableOnMouseActivate", "2: 0");
    ASSERT_TRUE(platform::system::PostUserMessage("MosswickReloadRegInfoMessage"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls the instance events every 10 ms until the setting changes or 30 s pass.
    while (app.SettingInt("DisableOnMouseActivate") != 0 && std::chrono::steady_clock::now() < limit) {
        app.PollInstanceEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(app.SettingInt("DisableOnMouseActivate"), 0) << "timed out waiting for the reload";
    app.Cleanup3DEnvironment();
}

TEST_F(AppTest, DepthFormatFollowsTheRequestedBits)
{
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    struct Case {
        UINT depth, stencil;
        D3DFORMAT want;
    } cases[] = {
        {24, 8, D3DFMT_D24S8},  // the only one with 8 stencil bits
        {16, 0, D3DFMT_D24X8},  // the deepest stencil-free format the recording device offers (no D32)
        {32, 1, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        app.m_dwMinDepthBits = c.depth;
        app.m_dwMinStencilBits = c.stencil;
        // found starts as D3DFMT_UNKNOWN, which is also what a failed search must leave.
        D3DFORMAT found = D3DFMT_UNKNOWN;
        // Returns whether a format was found for adapter 0 and the X8R8G8B8 display mode.
        const bool ok = app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &found);
        EXPECT_EQ(ok, c.want != D3DFMT_UNKNOWN) << c.depth << "/" << c.stencil;
        EXPECT_EQ(found, c.want) << c.depth << "/" << c.stencil;
    }
    app.Cleanup3DEnvironment();
}

TEST_F(AppTest, ThePackSearchCoversInstalledPlacesOnly)
{
    // The search covers installed places only; the empty test registry names none.
    class NoPackApp : public CStandInScene {
    public:
        // Built directly on CStandInScene and never created, so the search runs on the empty test
        // registry alone.
        NoPackApp() : CStandInScene("") { SetUseRecordingDevice(true); }
        std::string Search() { return FindExternalScenePath("vellmoor-test-missing.sss"); }
    } app;
    EXPECT_EQ(app.Search(), "");
    // Naming the test directory as the install path and creating the file there makes the same
    // search find it.
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "AppPath", dirs.Path());
    std::ofstream(dirs / "vellmoor-test-missing.sss") << "";
    EXPECT_EQ(app.Search(), dirs / "vellmoor-test-missing.sss");
}

TEST_F(AppTest, DeviceCreationFallsBackToAWindowThenTo640x480x16AndStopsOnALostDevice)
{
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    auto* d3d = static_cast<platform::d3d9::RecordingDirect3D*>(app.m_pD3D);
    // The running device is put aside and restored after the cases, so cleanup releases it and not
    // a device made here.
    IDirect3DDevice9* running = app.m_pd3dDevice;
    // Short names for the per-call results in the table.
    const HRESULT F = E_FAIL, LOST = D3DERR_DEVICELOST, OK = D3D_OK;
    struct Case {
        BOOL windowed;
        std::vector<HRESULT> results;  // of the CreateDevice calls in turn
        HRESULT want;
        size_t unused;  // results left: a lost device ends the chain
        BOOL windowedAfter;
        UINT width, height;
        D3DFORMAT format;
    } cases[] = {
        {FALSE, {OK}, OK, 0, FALSE, 1280, 720, D3DFMT_X8R8G8B8},
        {FALSE, {F, OK}, OK, 0, TRUE, 1280, 720, D3DFMT_X8R8G8B8},
        {FALSE, {F, F, OK}, OK, 0, TRUE, 640, 480, D3DFMT_R5G6B5},
        {TRUE, {F, OK}, OK, 0, TRUE, 640, 480, D3DFMT_R5G6B5},  // already windowed: straight to 640x480x16
        {FALSE, {LOST, OK}, LOST, 1, FALSE, 1280, 720, D3DFMT_X8R8G8B8},
        {FALSE, {F, LOST, OK}, LOST, 1, TRUE, 1280, 720, D3DFMT_X8R8G8B8},
        {FALSE, {F, F, F}, F, 0, TRUE, 640, 480, D3DFMT_R5G6B5},
    };
    // Traced: full-screen with F, F, OK fails full-screen, fails again windowed at 1280x720, then
    // succeeds windowed at 640x480 in R5G6B5, using all three results; LOST, OK stops at the lost
    // device, leaves one result unused and keeps every setting.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "windowed " << c.windowed << ", " << c.results.size() << " calls");
        // The recording Direct3D answers each CreateDevice call with the next result in this list.
        d3d->CreateDeviceResults.assign(c.results.begin(), c.results.end());
        app.m_d3dpp = D3DPRESENT_PARAMETERS{};
        app.m_d3dpp.Windowed = c.windowed;
        app.m_bWindowed = c.windowed;
        app.m_d3dpp.BackBufferWidth = 1280;
        app.m_d3dpp.BackBufferHeight = 720;
        app.m_d3dpp.BackBufferFormat = D3DFMT_X8R8G8B8;
        app.m_d3dpp.BackBufferCount = 1;
        // Cleared so the non-null check below reflects this call only.
        app.m_pd3dDevice = nullptr;
        EXPECT_EQ(app.CreateDeviceWithFallbacks(0, D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING), c.want);
        EXPECT_EQ(d3d->CreateDeviceResults.size(), c.unused) << "the calls made";
        EXPECT_EQ(app.m_pd3dDevice != nullptr, c.want == OK);
        EXPECT_EQ(app.m_d3dpp.Windowed, c.windowedAfter);
        EXPECT_EQ(app.m_bWindowed, c.windowedAfter);
        EXPECT_EQ(app.m_d3dpp.BackBufferWidth, c.width);
        EXPECT_EQ(app.m_d3dpp.BackBufferHeight, c.height);
        EXPECT_EQ(app.m_d3dpp.BackBufferFormat, c.format);
        // Each device a case creates is released at once, so the cases do not carry into one
        // another.
        if (app.m_pd3dDevice)
            app.m_pd3dDevice->Release();
    }
    d3d->CreateDeviceResults.clear();
    app.m_pd3dDevice = running;
    app.Cleanup3DEnvironment();
}

TEST_F(AppTest, ALostDeviceDrawsNothingUntilItIsResetThenDrawsAgain)
{
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    auto* device = static_cast<platform::d3d9::RecordingDevice*>(app.m_pd3dDevice);
    // The recording device starts reporting itself lost; the steps below show the frames on which
    // it can be reset.
    device->LoseDevice(2);
    device->SetResetResult(D3DERR_DEVICELOST);  // the first reset comes too early
    struct Step {
        unsigned frames;  // drawn so far
        unsigned resets;  // that worked
        bool resetFailed;
    } steps[] = {
        {1, 0, false},  // lost
        {1, 0, false},  // still lost
        {1, 0, true},   // may be reset: the reset fails, nothing drawn
        {1, 1, false},  // the reset works
        {2, 1, false},  // drawn
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        // From step 3 the reset succeeds, and drawing resumes on the frame after it.
        if (i == 3)
            device->SetResetResult(D3D_OK);
        const size_t logged = g_Log.Position();
        EXPECT_EQ(app.Render3DEnvironment(), S_OK) << "step " << i;
        // "FAILED to reset device" is logged only on the step whose reset fails.
        EXPECT_EQ(g_Log.TextSince(logged).find("FAILED to reset device") != std::string::npos, steps[i].resetFailed)
            << "step " << i;
        // m_nTotalFrames counts drawn frames, so it stays 1 from the first frame until step 4.
        EXPECT_EQ(app.m_nTotalFrames, steps[i].frames) << "step " << i;
        EXPECT_EQ(device->ResetCount(), steps[i].resets) << "step " << i;
    }
    app.Cleanup3DEnvironment();
}

TEST_F(AppTest, TheTestingModeDraws25FramesASecondOfItsStepsAndSavesEachPicture)
{
    struct Case {
        int screenshots, firstSeconds, stepSeconds;
        unsigned frames;
    } cases[] = {{3, 1, 0, 25}, {0, 1, 1, 0}};  // the first pause is the first number's
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenshots << "," << c.firstSeconds << "," << c.stepSeconds);
        testing_support::ScratchDir work;
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(work.Path());
        TestApp app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        // The switch is set after Create, and RunTestingMode runs the whole session, ending with
        // cleanup.
        app.m_Testing = TestingModeSwitch{true, c.screenshots, c.firstSeconds, c.stepSeconds};
        const unsigned framesBefore = app.m_nTotalFrames;
        EXPECT_EQ(app.RunTestingMode(), 0);
        std::filesystem::current_path(before);
        EXPECT_EQ(app.m_nTotalFrames - framesBefore, c.frames);
        EXPECT_EQ(app.m_pd3dDevice, nullptr) << "the run cleans up";
        // Pictures numbered 1 up to the screenshot count must exist, and the next number must not.
        for (int shot = 1; shot <= c.screenshots + 1; ++shot) {
            const std::string name = std::string("Vellmoor0") + std::to_string(shot) + ".jpg";
            EXPECT_EQ(std::filesystem::exists(work / name), shot <= c.screenshots) << name;
        }
    }
}

TEST_F(AppTest, HotKeyHelpShowsIgnoresRepeatsWhileFadingAndIsDismissedBottomUp)
{
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);  // the global timer stands still until it is moved here
    CScreenMessages& messages = CScreenMessages::Get();
    messages.m_Messages.clear();
    CTimer* clock = app.m_pGlobalTimer;
    const double t0 = clock->GetTime();
    // Moves the global clock to t seconds after the start, at float precision, and asks for the
    // help.
    auto at = [&](double t) {
        clock->SetTime(static_cast<float>(t0 + t));
        app.ShowHotKeyHelp();
    };
    // The end time (start plus duration) of each shown message, in list order.
    auto ends = [&] {
        std::vector<double> e;
        for (const auto& m : messages.m_Messages)
            e.push_back(m.start + m.duration);
        return e;
    };

    at(0.0);
    const size_t shown = messages.m_Messages.size();
    ASSERT_GE(shown, 4u) << "two lines of key and help text at least";
    const std::vector<double> full = ends();
    // A second request while the help is fading in changes no end time.
    at(0.2);
    EXPECT_EQ(ends(), full) << "ignored while the help fades in";

    // At 2 s the request dismisses the help: end times move earlier but stay in the future.
    at(2.0);
    const std::vector<double> dismissed = ends();
    ASSERT_EQ(dismissed.size(), shown);
    const double now = messages.Now();
    // Messages come in pairs, key then text, so i steps by two over the lines; each line ends
    // within a second, and a lower line ends before the one above.
    for (size_t i = 0; i < shown; i += 2) {
        EXPECT_EQ(dismissed[i], dismissed[i + 1]) << "a key and its text go together";
        EXPECT_GT(dismissed[i], now) << "line " << i / 2 << " fades out, it does not vanish";
        EXPECT_LE(dismissed[i], now + 1.0) << "line " << i / 2;
        if (i >= 2) {
            EXPECT_LT(dismissed[i], dismissed[i - 2]) << "the lower line " << i / 2 << " goes first";
        }
    }
    at(2.1);
    EXPECT_EQ(ends(), dismissed) << "ignored while the help fades out";

    // Once the first help has run out, a request adds a full new set, so the list holds twice as
    // many entries.
    at(9.5);
    EXPECT_EQ(messages.m_Messages.size(), 2 * shown) << "shown again once the last help is over";
    // The screen messages are global and are cleared so later tests start with none.
    messages.m_Messages.clear();
    app.Cleanup3DEnvironment();
}
TEST_F(AppTest, FatalStartsEndNonZeroAndSayWhy)
{
    struct Case {
        HRESULT createDevice;
        int code;
        const char* logged;
    } cases[] = {
        {E_FAIL, 3, "Device creation failed: E_FAIL"},
        {D3DERR_NOTAVAILABLE, 3, "Device creation failed: D3DERR_NOTAVAILABLE"},
        {E_OUTOFMEMORY, 3, "Can't CreateDevice: E_OUTOFMEMORY"},
    };
    // Every case ends the start with code 3; the logged text tells a failed creation from a
    // CreateDevice error such as out of memory.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        const size_t logged = g_Log.Position();
        FatalStartApp app("", dirs.Path());
        app.m_CreateDeviceResult = c.createDevice;
        EXPECT_EQ(app.EndCodeOfCreate(), c.code);
        EXPECT_NE(g_Log.TextSince(logged).find(c.logged), std::string::npos) << g_Log.TextSince(logged);
        // The failed start leaves no device behind.
        EXPECT_EQ(app.m_pd3dDevice, nullptr);
    }
}

// The crash callback sees the error report of a failed start after its log line; a lost device
// and the failures that have their own message are no fault of ours and write no report.
TEST_F(AppTest, AFailedDeviceCreationGoesThroughTheErrorReportToTheCrashCallback)
{
    struct Case {
        const char* name;
        HRESULT createDevice;
        HRESULT graphicsQuality;
        int code;  // -1: Create returns
        bool reported;
    } cases[] = {
        {"device creation fails", E_FAIL, S_OK, 3, true},
        {"device not available", D3DERR_NOTAVAILABLE, S_OK, 3, true},
        {"graphics quality fails", D3D_OK, E_FAIL, -1, true},
        {"device lost", D3DERR_DEVICELOST, S_OK, 3, false},
        {"out of memory", E_OUTOFMEMORY, S_OK, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FatalStartApp app("", dirs.Path());
        app.m_CreateDeviceResult = c.createDevice;
        app.m_GraphicsQualityResult = c.graphicsQuality;
        std::vector<std::string> calls;
        // The callback records the file's name and whether the log already held its "Error in"
        // line when it was called.
        app.m_CrashCallback = [&calls](const char* file, unsigned line) {
            const std::string said = "Error in " + std::string(file) + ", line " + std::to_string(line) + "\n";
            const bool loggedFirst = g_Log.GetText().find(said) != std::string::npos;
            calls.push_back(std::filesystem::path(file).filename().string() + (loggedFirst ? " logged" : " unlogged"));
        };
        EXPECT_EQ(app.EndCodeOfCreate(), c.code);
        // A reported failure calls back exactly once, from D3DApp.cpp, after its log line.
        if (c.reported)
            EXPECT_EQ(calls, std::vector<std::string>{"D3DApp.cpp logged"});
        else
            EXPECT_TRUE(calls.empty()) << calls.front();
        EXPECT_EQ(app.m_pd3dDevice, nullptr);
        // Only the graphics-quality failure lets Create return; by then the Direct3D object has
        // been released.
        if (c.code == -1) {
            EXPECT_EQ(app.m_pD3D, nullptr) << "released before the report";
        }
    }
}

// Where the renderer handles crashes and no test observes it, the crash callback is the fatal check:
// the crash handler writes the report and starts the program again.
TEST(AppCrashCallbackDeathTest, WithCrashHandlingTheErrorReportEndsInTheFatalCheck)
{
    // The app is built in the parent with the temp directory as its storage path; EXPECT_EXIT runs
    // the block in a child.
    FatalStartApp app("", ::testing::TempDir());
    // Crash handling is enabled only inside the child process, leaving the test process unchanged;
    // the child must end on SIGABRT.
    EXPECT_EXIT(
        {
            CScreensaverApp::EnableCrashHandling();
            app.OnCrash("D3DApp.cpp", 7);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(AppTest, WithoutAFontFramesRunAndDrawNoText)
{
    // What a frame with the FPS line and a message draws, with and without the font.
    auto primitives = [&](bool font) {
        // A fresh app per call with the FPS line on and one message added; the message list is
        // global and is cleared after the frame.
        TestApp app(dirs.Path());
        EXPECT_EQ(app.Create(nullptr), S_OK);
        app.m_bFontLoaded = font;
        app.m_bShowFPS = 1;
        CScreenMessages::Get().Add("a message", 10, 10, FontColor{1, 1, 1, 1}, 1.0f, 0.0f, 100.0f);
        const UINT count = PrimitivesOfOneFrame(app);
        CScreenMessages::Get().m_Messages.clear();
        app.Cleanup3DEnvironment();
        return count;
    };
    const UINT withFont = primitives(true), without = primitives(false);
    // 18 is twice the nine characters of "a message".
    EXPECT_GE(withFont, without + 2 * 9) << "the text's quads: the message and its shadow at least";
}

TEST_F(AppTest, TheScreenshotKeySavesOrLogsTheFailureAndTheClockRunsOn)
{
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable folder" : "missing folder");
        testing_support::ScratchDir pictures;
        // The missing case points two levels below a directory that does not exist.
        const std::string folder = writable ? pictures.Path() : pictures / "missing/deeper";
        // The variable holds for this iteration only, and the screenshot is expected in the folder
        // it names.
        testing_support::ScopedEnv picturesDir{"XDG_PICTURES_DIR", folder};
        TestApp app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        // A first frame is drawn and presented before the key.
        app.PresentFrame();
        const size_t logged = g_Log.Position();
        // P only marks a screenshot as pending; the next render and present take it and clear the
        // flag.
        app.MsgProc(app.m_hWnd, WM_KEYDOWN, 'P', 0);
        ASSERT_TRUE(app.m_bScreenshotPending);
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        app.PresentFrame();
        EXPECT_FALSE(app.m_bScreenshotPending);
        // The first picture gets the number 01.
        EXPECT_EQ(std::filesystem::exists(folder + "/Vellmoor Screenshot 01.jpg"), writable);
        EXPECT_EQ(g_Log.TextSince(logged).find("Screenshot failed") != std::string::npos, !writable);
        // After a 20 ms sleep the next frame must read a later time, so taking or failing the
        // screenshot leaves the clock running.
        const double shot = app.m_pGlobalTimer->GetTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        EXPECT_GT(app.m_pGlobalTimer->GetTime(), shot) << "the clock stood still after the screenshot";
        app.Cleanup3DEnvironment();
    }
}

// Power services whose monitor time-out is a minute and which never act on the machine.
class MinuteTimeoutPower : public CNoPowerServices {
public:
    int MonitorPowerOffTimeout() override { return 60; }
};

// Drains every name the listener has received so far, in order.
std::vector<std::string> ReceivedNames(platform::system::UserMessageListener& listener)
{
    std::vector<std::string> names;
    while (auto name = listener.Poll())
        names.push_back(*name);
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(AppTest, TheOutsideManagerDecidesWhenTheMonitorGoesOffAndHearsAboutInput)
{
    // Holding the manager's lock makes the app find a manager running.
    platform::system::InstanceLock managerLock;
    ASSERT_TRUE(managerLock.TryAcquire(managernames::kLock));
    platform::system::UserMessageListener manager;
    // The listener is opened before Create so the start-up message is caught.
    ASSERT_TRUE(manager.Open());
    TestApp app(dirs.Path());
    app.SetPowerServices(std::make_unique<MinuteTimeoutPower>());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_NE(g_Log.GetText().find("PM: Found m_hMonitorPowerOffEvent"), std::string::npos);
    EXPECT_TRUE(Contains(ReceivedNames(manager), "Mosswick Animated Wallpaper pause event"))
        << "a screen-saver start asks a running wallpaper to pause";

    // With the manager present the countdown stays at 1, and nothing switches off.
    app.IdlePass();
    EXPECT_EQ(app.m_Power.PowerOffCountdown, 1.0f) << "the manager holds the countdown";
    EXPECT_FALSE(app.m_Power.SwitchedOff);

    ASSERT_TRUE(platform::system::PostUserMessage(managernames::kMonitorPowerOff));
    ReceivedNames(manager);  // the manager's own message comes back to it too
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Idle passes continue until the app acts on the posted power-off, for up to 30 s.
    while (!app.m_Power.SwitchedOff && std::chrono::steady_clock::now() < limit)
        app.IdlePass();
    ASSERT_TRUE(app.m_Power.SwitchedOff) << "timed out waiting for the manager's power-off";
    EXPECT_FALSE(app.m_bActive);
    EXPECT_NE(g_Log.GetText().find("PM: m_hMonitorPowerOffEvent is signaling"), std::string::npos);
    // Switching off sends the manager only the stop-timer message.
    EXPECT_EQ(ReceivedNames(manager), std::vector<std::string>{managernames::kStopTimer});

    // The qualified call runs CD3DApplication's MsgProc rather than an override in the derived
    // classes, so input is handled as the base class does.
    app.CD3DApplication::MsgProc(app.m_hWnd, WM_KEYDOWN, 'X', 0);
    EXPECT_TRUE(app.m_bActive);
    app.CD3DApplication::MsgProc(app.m_hWnd, WM_LBUTTONDOWN, 0, 0);
    // After the key and the button the manager has heard the start-timer and then the
    // restart-timer message.
    EXPECT_EQ(ReceivedNames(manager), (std::vector<std::string>{managernames::kStartTimer, managernames::kRestartTimer}));
    app.Cleanup3DEnvironment();
}

TEST_F(AppTest, AWallpaperPausesWhileAScreenSaverRuns)
{
    // Makes the protected OpenInstanceChannel callable.
    class WallpaperApp : public TestApp {
    public:
        using TestApp::TestApp;
        void OpenChannel() { OpenInstanceChannel(); }
    } app(dirs.Path());
    app.m_bWallpaperMode = true;  // no wallpaper is set up: only its instance events run
    app.m_bActive = TRUE;
    double now = 0.0;
    // The pause clock reads now, so the test decides when the once-a-second check may run.
    app.m_PauseClock = [&] { return now; };
    app.OpenChannel();
    // Each check moves the pause clock 1.5 s forward, past the one-second spacing, before polling.
    auto check = [&] {
        now += 1.5;
        app.PollInstanceEvents();
    };

    platform::system::InstanceLock screensaverLock;
    // Holding the screen saver's lock and posting the pause event is what a starting screen saver
    // does.
    ASSERT_TRUE(screensaverLock.TryAcquire("Mosswick Screensaver mutex"));
    ASSERT_TRUE(platform::system::PostUserMessage("Mosswick Animated Wallpaper pause event"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls until the wallpaper pauses, for up to 30 s.
    while (app.m_bActive && std::chrono::steady_clock::now() < limit)
        check();
    ASSERT_FALSE(app.m_bActive) << "timed out waiting for the pause";
    EXPECT_TRUE(app.m_bPausedByScreensaver);
    check();
    EXPECT_FALSE(app.m_bActive) << "paused while the screen saver holds its lock";

    screensaverLock.Release();
    // A poll without moving the clock: less than a second has passed since the last check.
    app.PollInstanceEvents();
    EXPECT_FALSE(app.m_bActive) << "checked at most once a second";
    // 1.5 s later the lock is free and the wallpaper runs again.
    check();
    EXPECT_TRUE(app.m_bActive);
    EXPECT_FALSE(app.m_bPausedByScreensaver);
}

}  // namespace

namespace {

// The application with the settings module and the help page's opener replaced.
class SettingsExitApp : public TestApp {
public:
    using TestApp::TestApp;
    std::string SettingsModulePath() override { return m_Module; }
    std::string HelpPagePath() override { return "/help/Vellmoor 3D Screensaver.html"; }
    void OpenHelpPage(const std::string& path) override { m_OpenedHelp.push_back(path); }
    std::string m_Module;
    std::vector<std::string> m_OpenedHelp;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls every 20 ms until the path exists; false once the deadline has passed without it.
bool WaitForFile(const std::string& path, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TEST_F(AppTest, TheSettingsKeyRunsTheModuleAndWaitsForItOrOpensTheHelpPage)
{
    // A stand-in module: notes its start and its arguments, ends once the test lets it.
    const std::string module = dirs / "module.sh";
    // The script writes "started" and its argument count to module.started, waits up to 600 times
    // 0.1 s, 60 s, for module.release, then writes module.ended.
    std::ofstream(module) << "#!/bin/sh\necho \"started $#\" > \"$0.started\"\n"
                             "i=0; while [ ! -e \"$0.release\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                             "echo ended > \"$0.ended\"\n";
    // owner_all gives the script execute permission so it can be run.
    std::filesystem::permissions(module, std::filesystem::perms::owner_all);
    SettingsExitApp app(dirs.Path());
    app.m_Module = module;

    // The module ends within the wait: the renderer returns after it.
    std::ofstream(module + ".release") << "";
    size_t logged = g_Log.Position();
    app.OpenSettingsAfterRun();
    EXPECT_TRUE(std::filesystem::exists(module + ".ended")) << "returned before the module ended";
    // "started 0" shows the module was run with no arguments.
    EXPECT_EQ(ReadText(module + ".started"), "started 0\n") << "no arguments: the settings dialog";
    EXPECT_NE(g_Log.TextSince(logged).find("Opening settings window: " + module + " ... succeeded\n"), std::string::npos);

    // A dialog left open past the wait no longer holds the renderer back.
    std::filesystem::remove(module + ".release");
    std::filesystem::remove(module + ".ended");
    std::filesystem::remove(module + ".started");
    // With a 200 ms wait and no release file the module is still running when the call returns.
    app.m_nSettingsWaitMs = 200;
    app.OpenSettingsAfterRun();
    // The deadlines allow a slow start; the release file then lets the module end.
    ASSERT_TRUE(WaitForFile(module + ".started", 60000)) << "timed out waiting for the module's start";
    EXPECT_FALSE(std::filesystem::exists(module + ".ended"));
    std::ofstream(module + ".release") << "";
    EXPECT_TRUE(WaitForFile(module + ".ended", 60000)) << "timed out waiting for the module's end";
    EXPECT_TRUE(app.m_OpenedHelp.empty());

    // No module: the help page instead.
    app.m_Module = dirs / "missing.scr";
    logged = g_Log.Position();
    app.OpenSettingsAfterRun();
    EXPECT_NE(g_Log.TextSince(logged).find("Opening settings window: " + app.m_Module + " ... failed (2)\n"),
              std::string::npos);
    EXPECT_EQ(app.m_OpenedHelp, std::vector<std::string>{"/help/Vellmoor 3D Screensaver.html"});
}

TEST_F(AppTest, DeleteResourcesLogsItsStepsInOrderAndStoresOnlyAToggledFpsSwitch)
{
    // The switch enables the F key, so each press toggles the FPS line.
    WriteRegistryString(RegistryRoot::LocalMachine, "Software\\Mosswick", "EnableShowFPS", "1");
    for (int presses : {0, 1, 2}) {
        SCOPED_TRACE(presses);
        // Rewritten each iteration so every case starts from the dialog's value.
        WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "ShowFPS", "stored by the dialog");
        TestApp app(dirs.Path());
        ASSERT_EQ(app.Create(nullptr), S_OK);
        for (int i = 0; i < presses; ++i)
            app.MsgProc(app.m_hWnd, WM_KEYDOWN, 'F', 0);
        // Two frames give the average a span of time to be taken over.
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the summary needs time to have passed
        const size_t logged = g_Log.Position();
        EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
        const std::string log = g_Log.TextSince(logged);
        size_t at = 0;
        // Ordered search: each step is looked for after the previous find, so order and presence
        // are both checked.
        for (const char* step : {"Average FPS: ", "Deleting resources...\n", "Delete m_pMainScene\n", "Delete sounds\n",
                                 "Releasing DirectSound\n", "Releasing managers\n", "Deleting resources completed\n"}) {
            const size_t found = log.find(step, at);
            EXPECT_NE(found, std::string::npos) << step << " missing or out of order in\n" << log;
            if (found != std::string::npos)
                at = found;
        }
        std::string stored;
        ReadRegistryString(RegistryRoot::LocalMachine, kProductKey, "ShowFPS", stored);
        // Traced: no press leaves the dialog's value, one press stores "2: 1", and two presses
        // store "2: 0", so the value is written whenever the key was pressed, even back to off.
        EXPECT_EQ(stored, presses == 0 ? "stored by the dialog" : presses == 1 ? "2: 1" : "2: 0");
    }
}

TEST_F(AppTest, ARunWithoutFramesWritesNoFpsSummary)
{
    TestApp app(dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // No frame was drawn after Create, so cleanup logs no average.
    const size_t logged = g_Log.Position();
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    EXPECT_EQ(g_Log.TextSince(logged).find("Average FPS"), std::string::npos);
}
