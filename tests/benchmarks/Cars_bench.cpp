// The road traffic on the generated city: 33 cars (30 general, bus, police, fire engine) on its 48
// road pieces, with the shipped tuning and a camera that sees the whole town. One traffic update
// per 33 ms frame at the scene's fixed step, and the set-up's 300-step warm-up.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Engine/CameraView.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Scene.h"
#include "Utils/Noise.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/system/CrtRand.h"
#include "scenery/vehicles/CarSystem.h"
#include "scenery/vehicles/CarSystemSetup.h"
#include "tests/support/SilentRecordingDevice.h"

#include <fstream>
#include <memory>
#include <sstream>

namespace {

// High above the town, looking down with a wide lens: every car is in view.
class OverviewCamera : public ICameraView {
public:
    OverviewCamera()
    {
        const D3DXVECTOR3 target(-50, 100, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &target, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 3.0f, 1.0f, 1.0f, 100000.0f);
    }
    D3DXVECTOR3 GetEyePosition() const override { return eye; }
    const D3DXMATRIX& GetViewMatrix() const override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return projection; }

private:
    D3DXVECTOR3 eye{-50, 100, 2000};
    D3DXMATRIX view, projection;
};

struct Town {
    Town()
    {
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(1.0f / 30.0f);
        platform::system::CrtSrand(7);
        g_CarSystemRandom.seed(13);
        IDirect3DDevice9* device = testing_support::CreateSilentRecordingDevice(16, true);
        Storage::CMainStorage::Get()->AddStorage(&effects, true);
        Storage::CMainStorage::Get()->AddStorage(&city, true);
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        scene = std::make_unique<Scene>(device);
        for (const char* pack : {"vellmoor.sss", "Vehicles.SSS"})
            scene->LoadScenePack(pack, nullptr);
        std::ifstream file(std::string(VELLMOOR_SOURCE_DIR) + "/assets/Tuning.txt");
        std::stringstream text;
        text << file.rdbuf();
        tuning.LoadFromText(text.str());
        SetUpCarSystem(cars, *scene, tuning);
        cars.SetCamera(&camera);
        WarmUpCarSystem(cars, *scene);
    }

    Storage::CDiskStorage effects{VELLMOOR_SOURCE_DIR "/tests/data/scene/effects"};
    Storage::CDiskStorage city{VELLMOOR_CITY_DIR};
    std::unique_ptr<Scene> scene;
    TuningControl tuning;
    CarSystem cars;
    OverviewCamera camera;
};

Town& TheTown()
{
    static Town* town = new Town();
    return *town;
}

void BM_CarSystemUpdate(benchmark::State& state)
{
    Town& town = TheTown();
    bench::PageFaults faults;
    for (auto _ : state) {
        GetGlobalTimer()->Update();
        town.cars.Update(1.0f / 30.0f, 0.01f);
    }
    state.counters["cars"] = double(town.cars.m_Cars.size());
    faults.Report(state);
}
BENCHMARK(BM_CarSystemUpdate)->Unit(benchmark::kMicrosecond);

void BM_CarSystemWarmUp(benchmark::State& state)
{
    Town& town = TheTown();
    bench::PageFaults faults;
    for (auto _ : state)
        WarmUpCarSystem(town.cars, *town.scene);
    faults.Report(state);
}
BENCHMARK(BM_CarSystemWarmUp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
