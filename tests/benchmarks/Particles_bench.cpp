// The particle systems with the shipped tuning: the smoke's and the spray's update and fill per
// particle at their steady counts, and the scene's pre-warm of every spray system (50 updates of
// one second). The fills write through the recording device, which keeps no call records.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Object.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/system/CrtRand.h"
#include "scenery/environment/ParticleSystem.h"
#include "scenery/environment/WaterParticleSystem.h"
#include "tests/support/SilentRecordingDevice.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Process-wide set-up that every benchmark here shares: a fixed 1/60 timer step, one silent
// recording device, the effect manager over the shipped effects directory, the shipped tuning
// text, and a fixed rand seed.
struct Shipped {
    Shipped()
    {
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(1.0f / 60.0f);
        device = testing_support::CreateSilentRecordingDevice(16, true);
        // The effects member is declared below but is already constructed here, because members
        // are initialised before the constructor body runs.
        EffectManager::GetInstance(&effects);
        // A missing file leaves the stream empty, so LoadFromText then gets an empty string.
        std::ifstream file(std::string(VELLMOOR_SOURCE_DIR) + "/assets/Tuning.txt");
        std::stringstream text;
        text << file.rdbuf();
        tuning.LoadFromText(text.str());
        // The seed is set once per process, so each benchmark's rand sequence continues from
        // whatever ran before it.
        platform::system::CrtSrand(1);
    }
    platform::d3d9::RecordingDevice* device;
    Storage::CDiskStorage effects{std::string(VELLMOOR_SOURCE_DIR) + "/assets/effects"};
    TuningControl tuning;
};

// A function-local static is built on the first call only, so the first benchmark to call this
// pays for the set-up and the others reuse it.
Shipped& Setup()
{
    static Shipped shipped;
    return shipped;
}

// The chimney's smoke under the shipped open-air options, run until its count is steady.
struct Smoke {
    Smoke()
    {
        // The returned scoped links are kept for the smoke's lifetime; the options and the system
        // register under the same key.
        links = system.m_Options.RegisterTuning(Setup().tuning, "Vehicles.Train.Smoke01");
        system.RegisterTuning("Vehicles.Train.Smoke01", Setup().tuning);
        // Moves the source 16.5 up the z axis, since _43 is the translation's z entry in the world
        // matrix.
        source.m_WorldMatrix._43 = 16.5f;
        system.m_Emitter.m_pSource = &source;
        // 1500 steps of 0.01 s give 15 s of simulated time before any timing starts.
        for (int i = 0; i < 1500; ++i)
            system.Update(0.01f);
    }
    Shipped& shipped = Setup();  // first: the renderer finds the effect manager over the shipped effects
    Object source{"Dummy_train_smoke_01_01"};
    CSmokeParticleSystem system;
    std::vector<TuningControl::CScopedLink> links;
};

void BM_SmokeUpdatePerParticle(benchmark::State& state)
{
    Smoke smoke;
    for (auto _ : state)
        smoke.system.Update(0.01f);
    // The particle count is read after the loop, so items per second are per particle only while
    // the count stays steady; for example, 1000 iterations at 400 particles give 400,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(smoke.system.GetParticleCount()));
    state.counters["particles"] = static_cast<double>(smoke.system.GetParticleCount());
}
BENCHMARK(BM_SmokeUpdatePerParticle);

void BM_SmokeFillPerParticle(benchmark::State& state)
{
    Smoke smoke;
    for (auto _ : state) {
        smoke.system.m_Renderer.Render();
        // Drops the device's draws of this pass, so every iteration renders into the same empty
        // state.
        Setup().device->ClearDraws();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(smoke.system.GetParticleCount()));
    state.counters["particles"] = static_cast<double>(smoke.system.GetParticleCount());
}
BENCHMARK(BM_SmokeFillPerParticle);

// Builds a spray with two sets of three path points, the second set raised by 3 in y; Setup runs
// first so the shared device and effects exist.
std::unique_ptr<CWaterParticleSystem> Curtain(const std::string& name)
{
    Setup();
    auto spray = std::make_unique<CWaterParticleSystem>(name);
    for (int m = 0; m < 2; ++m)
        spray->AddPathPoints(D3DXVECTOR3(0, 3.0f * m, 13), D3DXVECTOR3(1, 3.0f * m, 14.5f),
                             D3DXVECTOR3(2, 3.0f * m + 0.5f, 13.5f));
    return spray;
}

void BM_SprayUpdatePerParticle(benchmark::State& state)
{
    auto spray = Curtain("WaterParticles01");
    spray->Init("WaterParticles01", Setup().tuning);
    // A much shorter pre-warm than the scene's 50, enough to fill the slots before timing starts.
    spray->PreWarm(5);
    for (auto _ : state)
        spray->Update(0.01f);
    // The spray is counted per slot, not per live particle.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(spray->GetSlotCount()));
    state.counters["slots"] = static_cast<double>(spray->GetSlotCount());
}
BENCHMARK(BM_SprayUpdatePerParticle);

void BM_SprayFillPerParticle(benchmark::State& state)
{
    auto spray = Curtain("WaterParticles01");
    spray->Init("WaterParticles01", Setup().tuning);
    spray->PreWarm(5);
    for (auto _ : state) {
        spray->GetRenderer().Render();
        Setup().device->ClearDraws();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(spray->GetSlotCount()));
    state.counters["slots"] = static_cast<double>(spray->GetSlotCount());
}
BENCHMARK(BM_SprayFillPerParticle);

// Seven curtains and a boat's wake, each pre-warmed as the scene does before its first frame.
void BM_SprayPreWarmOfAllSystems(benchmark::State& state)
{
    size_t slots = 0;
    for (auto _ : state) {
        // The systems are rebuilt inside the loop, so construction and Init are timed together
        // with the pre-warm.
        std::vector<std::unique_ptr<CWaterParticleSystem>> systems;
        for (int d = 1; d <= 7; ++d)
            systems.push_back(Curtain(d <= 2 ? "WaterParticles0" + std::to_string(d) : "WaterParticles01"));
        Setup();
        auto boat = std::make_unique<CWaterParticleSystem>("Vehicles.Boat.WaterParticles");
        Object dummy("Boat_emitter_01");
        boat->SetSourceObject(&dummy);
        systems.push_back(std::move(boat));
        // Reset on every pass, so the counter reports the slots of one pass, not a running sum.
        slots = 0;
        for (auto& system : systems) {
            // Each system is initialised under the name it was constructed with.
            system->Init(system->GetName(), Setup().tuning);
            system->PreWarm(50);
            slots += system->GetSlotCount();
        }
    }
    state.counters["slots"] = static_cast<double>(slots);
}
BENCHMARK(BM_SprayPreWarmOfAllSystems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
