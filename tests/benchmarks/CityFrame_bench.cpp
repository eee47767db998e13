// The scene application's per-frame steps of the doors and the city's sounds on the generated city:
// UpdateDoors (the barrier and the numbered doors asking who is near), UpdateChimes (the clock's
// quarters), UpdateMusicVolume (fades and the local music dips) and UpdateSounds (the listener at
// the camera), each alone and the four together; the sky's drawing steps; the waterfall's steps. The application runs headless on llvmpipe with
// its stepped testing clock (1/25 s a frame); sound goes to OpenAL Soft's null output.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Foundation/Log.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "Scene/Camera.h"
#include "Scene/Mesh.h"
#include "scenery/environment/LensFlares.h"
#include "tests/scenery/city/CityRunSupport.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace city_run;

struct CityFrame {
    CityFrame()
    {
        platform::d3d9::RegisterOpenGLBackend();
        platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
        app = std::make_unique<CityApp>("/TESTINGMODE=1,1,1");
        if (app->Create(nullptr) != S_OK) {
            std::fprintf(stderr, "the scene did not start:\n%s\n", g_Log.GetText().c_str());
            std::abort();
        }
        app->m_pGlobalTimer->SetSpeed(0.04f);
        // A few frames in, so the sounds play and a shot is current.
        for (int i = 0; i < 50; ++i)
            app->Render3DEnvironment();
    }
    ~CityFrame() { app->Cleanup3DEnvironment(); }

    static std::unique_ptr<CityFrame> instance;
    static CityFrame& Get()
    {
        if (!instance)
            instance = std::make_unique<CityFrame>();
        return *instance;
    }

    CityEnvironment env{160, 90};
    ScopedEnv nullSound{"ALSOFT_DRIVERS", "null"};
    std::unique_ptr<CityApp> app;
};

template <typename Step>
void RunFrames(benchmark::State& state, Step step)
{
    CityFrame& city = CityFrame::Get();
    bench::PageFaults faults;
    for (auto _ : state) {
        city.app->m_pGlobalTimer->Update();
        step(*city.app);
    }
    faults.Report(state);
}

void BM_UpdateDoors(benchmark::State& state)
{
    RunFrames(state, [](CityApp& app) { app.UpdateDoors(); });
}
BENCHMARK(BM_UpdateDoors);

void BM_UpdateChimes(benchmark::State& state)
{
    RunFrames(state, [](CityApp& app) { app.UpdateChimes(); });
}
BENCHMARK(BM_UpdateChimes);

void BM_UpdateMusicVolume(benchmark::State& state)
{
    RunFrames(state, [](CityApp& app) { app.UpdateMusicVolume(); });
}
BENCHMARK(BM_UpdateMusicVolume);

void BM_UpdateSounds(benchmark::State& state)
{
    RunFrames(state, [](CityApp& app) { app.UpdateSounds(); });
}
BENCHMARK(BM_UpdateSounds);

// The four as one frame runs them (goal: 0.3 ms together).
void BM_DoorsAndSoundsFrame(benchmark::State& state)
{
    RunFrames(state, [](CityApp& app) {
        app.UpdateDoors();
        app.UpdateChimes();
        app.UpdateMusicVolume();
        app.UpdateSounds();
    });
}
BENCHMARK(BM_DoorsAndSoundsFrame);

// The sky's steps of a frame: skybox, sun billboard, lens flares (their occlusion query read a
// frame late) and moon glow, drawn inside a scene that is presented between iterations (goal:
// 0.2 ms of the main thread's time together), and each step alone.
template <typename Step>
void RunDrawnFrames(benchmark::State& state, Step step)
{
    CityFrame& city = CityFrame::Get();
    IDirect3DDevice9* device = city.app->m_pd3dDevice;
    bench::PageFaults faults;
    for (auto _ : state) {
        state.PauseTiming();
        city.app->m_pGlobalTimer->Update();
        city.app->m_pMainScene->Update();
        state.ResumeTiming();
        device->BeginScene();
        step(*city.app);
        device->EndScene();
        state.PauseTiming();
        city.app->PresentFrame();
        state.ResumeTiming();
    }
    faults.Report(state);
}

void BM_SkySunFlaresGlow(benchmark::State& state)
{
    RunDrawnFrames(state, [](CityApp& app) {
        app.RenderSkybox();
        if (app.m_pSunObject)
            RenderAllMeshes(app.m_pSunObject);
        if (app.m_pLensFlares)
            app.m_pLensFlares->Render(app.m_pMainScene->m_pActiveCamera);
        app.RenderMoonGlow();
    });
}
// A fixed count: each iteration presents a frame outside the timing, which a time goal would repeat
// thousands of times.
constexpr int kDrawnFrames = 200;
BENCHMARK(BM_SkySunFlaresGlow)->Iterations(kDrawnFrames);

// Each step alone.
void BM_SkyStep(benchmark::State& state, void (*step)(CityApp&))
{
    RunDrawnFrames(state, step);
}
BENCHMARK_CAPTURE(BM_SkyStep, Skybox, [](CityApp& app) { app.RenderSkybox(); })->Iterations(kDrawnFrames);
BENCHMARK_CAPTURE(BM_SkyStep, SunBillboard, [](CityApp& app) {
    if (app.m_pSunObject)
        RenderAllMeshes(app.m_pSunObject);
})->Iterations(kDrawnFrames);
BENCHMARK_CAPTURE(BM_SkyStep, LensFlares, [](CityApp& app) {
    if (app.m_pLensFlares)
        app.m_pLensFlares->Render(app.m_pMainScene->m_pActiveCamera);
})->Iterations(kDrawnFrames);
BENCHMARK_CAPTURE(BM_SkyStep, MoonGlow, [](CityApp& app) { app.RenderMoonGlow(); })->Iterations(kDrawnFrames);

// The waterfall's steps on the first camera of its own group (the falls, their foam and the river in
// view): the two pictures of what lies behind the falls, and the falls and foam drawn with them,
// inside a presented scene; together and each alone.
void BM_WaterfallStep(benchmark::State& state, void (*step)(CityApp&))
{
    CityFrame& city = CityFrame::Get();
    VellmoorCameraControl& control = city.app->m_CameraControl;
    const auto& cameras = control.m_AllCameras;
    const auto found = std::find_if(cameras.begin(), cameras.end(),
                                    [](const auto& info) { return info->camera->GetName() == "Camera_16_01"; });
    if (found == cameras.end()) {
        state.SkipWithError("no camera of the waterfall's group");
        return;
    }
    // Its shot from the start, as the camera control begins it.
    control.m_SwitchCount = int32_t(found - cameras.begin());
    control.m_ShotLength = 0.0f;
    control.m_bTrackingDue = false;
    control.m_bTrackingActive = false;
    Camera* camera = control.UpdateRunThrough();
    // A frame makes it the scene's camera.
    city.app->Render3DEnvironment();
    if (camera != city.app->m_pMainScene->m_pActiveCamera) {
        state.SkipWithError("the waterfall's camera is not filming");
        return;
    }
    g_MeshDrawStatistics = {};
    RunDrawnFrames(state, step);
    state.counters["draws"] = benchmark::Counter(double(g_MeshDrawStatistics.meshes), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_WaterfallStep, PicturesAndFalls, [](CityApp& app) {
    app.RenderWaterfallTextures();
    app.DrawWaterfalls();
})->Iterations(kDrawnFrames);
BENCHMARK_CAPTURE(BM_WaterfallStep, Pictures, [](CityApp& app) { app.RenderWaterfallTextures(); })->Iterations(kDrawnFrames);
BENCHMARK_CAPTURE(BM_WaterfallStep, Falls, [](CityApp& app) { app.DrawWaterfalls(); })->Iterations(kDrawnFrames);

std::unique_ptr<CityFrame> CityFrame::instance;

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The application goes before the process's statics (its sound and device threads with it).
    CityFrame::instance.reset();
    benchmark::Shutdown();
    return 0;
}
