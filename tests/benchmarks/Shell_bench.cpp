// The renderer shell on the GL back end (headless, llvmpipe) at 1280x720: from creating the
// application to its first presented frame (the loading screen included), and one frame of the
// empty scene with the FPS line and 20 on-screen messages. Goals: 3 s and 3 ms (under a tenth of
// a 33 ms frame). The run gets private registry, state, runtime and cache directories, so the start
// is a cold one (no shader cache).
//
// Reading the frame figures (labels "bare" and "text"):
// - "CPU" of "text" is the main thread's time per frame: the application's own work and the GL
//   front end, with llvmpipe rasterising on its own threads. This is what the 3 ms budget is about
//   on real hardware, where a GPU does the rasterising.
// - "Time" of "bare" and "text" is the wall time per frame on llvmpipe (rasterising included).
// - TextShareOfTheFrame draws a bare and a text frame in turn and gives, per pair, the CPU time of
//   the whole process (llvmpipe's threads included) of each and their difference "text_share": the
//   text's cost on llvmpipe. Taking both in turn keeps the machine's changing load out of the
//   difference.

#include "D3DApplication/ScreenMessages.h"
#include "D3DApplication/StandInScene.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "tests/support/ScopedTestDirs.h"

#include "BenchSupport.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedEnv;
using testing_support::ScratchDir;

constexpr UINT kWidth = 1280, kHeight = 720;

// The stand-in scene in a 1280x720 mode, whatever the headless desktop offers.
class BenchApp : public CStandInScene {
public:
    explicit BenchApp(std::string packDir) : CStandInScene(""), m_PackDir(std::move(packDir)) {}
    std::string GetDiskStoragePath() override { return m_PackDir + "/"; }
    void SetDefaultSettings() override
    {
        CStandInScene::SetDefaultSettings();
        m_Settings.GetValue("UseDesktopRes") = Node::Value(0);
        m_Settings.GetValue("ModeWidth") = Node::Value(static_cast<int>(kWidth));
        m_Settings.GetValue("ModeHeight") = Node::Value(static_cast<int>(kHeight));
        m_Settings.GetValue("ModeFormat") = Node::Value(static_cast<int>(D3DFMT_X8R8G8B8));
    }
    void SetupVideoMode(int n) override
    {
        if (n >= 0 && static_cast<size_t>(n) < m_Adapters.size())
            for (D3DDeviceInfo& device : m_Adapters[n].Devices) {
                const auto desktop = std::find_if(device.Modes.begin(), device.Modes.end(), [](const D3DModeInfo& m) {
                    return m.Format == D3DFMT_X8R8G8B8;
                });
                const bool known = std::any_of(device.Modes.begin(), device.Modes.end(), [](const D3DModeInfo& m) {
                    return m.Width == kWidth && m.Height == kHeight && m.Format == D3DFMT_X8R8G8B8;
                });
                if (desktop != device.Modes.end() && !known) {
                    D3DModeInfo mode = *desktop;
                    mode.Width = kWidth;
                    mode.Height = kHeight;
                    device.Modes.push_back(mode);
                }
            }
        CStandInScene::SetupVideoMode(n);
    }

private:
    std::string m_PackDir;
};

// One run's private machine: directories, headless video, silent sound, power left alone.
struct Machine {
    ScratchDir dir;
    ScopedEnv registry{"VELLMOOR_REGISTRY_DIR", dir.Path()};
    ScopedEnv state{"XDG_STATE_HOME", dir.Path()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
    ScopedEnv driver{"SDL_VIDEODRIVER", std::string("offscreen")};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv sound{"ALSOFT_DRIVERS", std::string("null")};
    ScopedEnv power{"VELLMOOR_POWER_SERVICES", std::string("none")};
    ScopedEnv cache{"XDG_CACHE_HOME", dir.Path()};
};

// The start is timed once, cold (a second start would find the shader cache warm), and the frame
// benchmark draws with the same application.
struct Run {
    Machine machine;
    std::unique_ptr<BenchApp> app;
};
std::unique_ptr<Run> g_Run;

bool Start(benchmark::State& state)
{
    g_Run = std::make_unique<Run>();
    g_Run->app = std::make_unique<BenchApp>(g_Run->machine.dir.Path());
    BenchApp& app = *g_Run->app;
    app.m_bVSync = false;  // frames as fast as they come: the cost, not the monitor's rate
    if (app.Create(nullptr) != S_OK) {
        state.SkipWithError("the application did not start");
        return false;
    }
    app.Render3DEnvironment();
    app.PresentFrame();
    if (app.m_d3dsdBackBuffer.Width != kWidth || app.m_d3dsdBackBuffer.Height != kHeight) {
        state.SkipWithError("the back buffer is not 1280x720");
        return false;
    }
    return true;
}

void StartToFirstFrame(benchmark::State& state)
{
    for (auto _ : state)
        if (!Start(state))
            return;
}
BENCHMARK(StartToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void EmptyFrameWithFpsAndMessages(benchmark::State& state)
{
    if (!g_Run && !Start(state))
        return;
    BenchApp& app = *g_Run->app;
    const bool overlay = state.range(0) != 0;  // 0: the bare empty frame, for comparison
    state.SetLabel(overlay ? "text" : "bare");
    app.m_bShowFPS = overlay;
    app.m_fFPS = 30.0f;
    CScreenMessages& messages = CScreenMessages::Get();
    for (int i = 0; overlay && i < 20; ++i)
        messages.Add("On-screen message number " + std::to_string(i + 1), 40.0f, 60.0f + 24.0f * i,
                     FontColor{1, 1, 1, 1}, 1.0f, 0.0f, 1e6f);
    for (int warm = 0; warm < 5; ++warm) {
        app.Render3DEnvironment();
        app.PresentFrame();
    }
    for (auto _ : state) {
        app.Render3DEnvironment();
        app.PresentFrame();
    }
    if (messages.m_Messages.size() != (overlay ? 20u : 0u))
        state.SkipWithError("the messages expired during the run");
    messages.m_Messages.clear();
}
BENCHMARK(EmptyFrameWithFpsAndMessages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void TextShareOfTheFrame(benchmark::State& state)
{
    if (!g_Run && !Start(state))
        return;
    BenchApp& app = *g_Run->app;
    app.m_fFPS = 30.0f;
    CScreenMessages& messages = CScreenMessages::Get();
    std::vector<CScreenMessages::Message> shown;
    for (int i = 0; i < 20; ++i)
        messages.Add("On-screen message number " + std::to_string(i + 1), 40.0f, 60.0f + 24.0f * i,
                     FontColor{1, 1, 1, 1}, 1.0f, 0.0f, 1e6f);
    shown.swap(messages.m_Messages);
    // Process CPU seconds of one frame (all threads); the frame is finished when Present returns.
    auto frame = [&](bool text) {
        app.m_bShowFPS = text;
        if (text)
            messages.m_Messages = shown;
        const std::clock_t start = std::clock();
        app.Render3DEnvironment();
        app.PresentFrame();
        const std::clock_t end = std::clock();
        messages.m_Messages.clear();
        return static_cast<double>(end - start) / CLOCKS_PER_SEC;
    };
    for (int warm = 0; warm < 5; ++warm) {
        frame(false);
        frame(true);
    }
    double bare = 0, text = 0;
    for (auto _ : state) {
        bare += frame(false);
        text += frame(true);
    }
    const double pairs = static_cast<double>(state.iterations());
    state.counters["bare_cpu_ms"] = bare / pairs * 1e3;
    state.counters["text_cpu_ms"] = text / pairs * 1e3;
    state.counters["text_share_ms"] = (text - bare) / pairs * 1e3;
}
BENCHMARK(TextShareOfTheFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_Run && g_Run->app)
        g_Run->app->Cleanup3DEnvironment();
    g_Run.reset();
    return 0;
}
