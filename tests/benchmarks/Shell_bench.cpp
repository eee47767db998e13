// The renderer shell on the GL back end (headless, llvmpipe) at 1280x720: from creating the
// application to its first presented frame (the loading screen included), and one frame of the
// empty scene with the FPS line and 20 on-screen messages. Goals: 3 s and 3 ms (under a tenth of
// a 33 ms frame). Every run gets private registry, state and runtime directories; the shader cache
// is shared by the runs of one process, so the first start is the cold one.

#include "D3DApplication/ScreenMessages.h"
#include "D3DApplication/StandInScene.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "tests/support/ScopedTestDirs.h"

#include "BenchSupport.h"

#include <memory>
#include <string>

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
    }
    void SetupVideoMode(int n) override
    {
        if (n >= 0 && static_cast<size_t>(n) < m_Adapters.size())
            for (D3DDeviceInfo& device : m_Adapters[n].Devices)
                if (!device.Modes.empty()) {
                    D3DModeInfo mode = device.Modes.front();
                    mode.Width = kWidth;
                    mode.Height = kHeight;
                    device.Modes.insert(device.Modes.begin(), mode);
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
};

ScratchDir& ShaderCacheDir()
{
    static ScratchDir dir;
    return dir;
}

bool Started(benchmark::State& state, BenchApp& app)
{
    if (app.Create(nullptr) != S_OK) {
        state.SkipWithError("the application did not start");
        return false;
    }
    if (app.m_d3dsdBackBuffer.Width != kWidth || app.m_d3dsdBackBuffer.Height != kHeight) {
        state.SkipWithError("the back buffer is not 1280x720");
        return false;
    }
    return true;
}

void StartToFirstFrame(benchmark::State& state)
{
    ScopedEnv cache{"XDG_CACHE_HOME", ShaderCacheDir().Path()};
    for (auto _ : state) {
        state.PauseTiming();
        auto machine = std::make_unique<Machine>();
        state.ResumeTiming();
        auto app = std::make_unique<BenchApp>(machine->dir.Path());
        if (!Started(state, *app))
            return;
        app->Render3DEnvironment();
        app->PresentFrame();
        state.PauseTiming();
        app->Cleanup3DEnvironment();
        app.reset();
        machine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToFirstFrame)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void EmptyFrameWithFpsAndMessages(benchmark::State& state)
{
    ScopedEnv cache{"XDG_CACHE_HOME", ShaderCacheDir().Path()};
    Machine machine;
    BenchApp app(machine.dir.Path());
    if (!Started(state, app))
        return;
    app.m_bShowFPS = 1;
    app.m_fFPS = 30.0f;
    CScreenMessages& messages = CScreenMessages::Get();
    for (int i = 0; i < 20; ++i)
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
    if (messages.m_Messages.size() != 20)
        state.SkipWithError("the messages expired during the run");
    messages.m_Messages.clear();
    app.Cleanup3DEnvironment();
}
BENCHMARK(EmptyFrameWithFpsAndMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
