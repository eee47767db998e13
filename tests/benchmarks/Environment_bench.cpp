// The city's instanced batches and turning things on the silent recording device (CPU only): a
// frame of the rotors and carousel horses, the view-angle fading of the lamp halos, the building of
// 5,000 impostor cards, and the CPU side of drawing 500, 2,000 and 5,000 halos and impostors.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/environment/InstancedHalos.h"
#include "scenery/environment/InstancedImpostors.h"
#include "scenery/environment/RotatingObjects.h"
#include "tests/support/SilentRecordingDevice.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

#include <filesystem>
#include <memory>

namespace {

// Shared fixture for the pack-based cases, built once through TheSetting. The constructor makes
// the recording device and creates the pack directory. It registers the effect folder and the pack
// folder with the main storage before EffectManager::GetInstance is given that storage. Both
// storages are members, so the static fixture keeps them alive for the whole process.
struct Setting {
    Setting()
    {
        device = testing_support::CreateSilentRecordingDevice(16, true);
        // create_directories does nothing if the folder exists, and the folder must exist before
        // CardPack writes into it.
        std::filesystem::create_directories(dir);
        Storage::CMainStorage::Get()->AddStorage(&effects, true);
        Storage::CMainStorage::Get()->AddStorage(&packs, true);
        EffectManager::GetInstance(Storage::CMainStorage::Get());
    }
    // A pack of count cards "Tree_N_Imposter" over four materials.
    std::string CardPack(int count)
    {
        // One file per card count, so each Arg writes its own pack; a repeated count rewrites the
        // same file.
        const std::string name = "cards" + std::to_string(count) + ".sss";
        PackWriter::PackBuilder pack;
        pack.AddTextureImage("leaves.dds", PackWriter::MakeDdsArgb(2, 2, std::vector<uint32_t>(4, 0xFF30A040u)));
        for (int m = 0; m < 4; ++m)
            pack.AddMaterial({.name = "Leaves_" + std::to_string(m), .maps = {{.type = "Diffuse", .textures = {"leaves.dds"}}}});
        for (int i = 0; i < count; ++i) {
            // Card i uses material i % 4, spreading the cards evenly over the four materials.
            PackWriter::MeshDesc card{.material = "Leaves_" + std::to_string(i % 4)};
            // A 2 x 2 upright card in the x-z plane at y = 0. The uv maps x -1..1 to 0..1 and z
            // 0..2 to 0..1, so corner {1, 2} gets uv (1, 1).
            const float corners[4][2] = {{-1, 0}, {1, 0}, {1, 2}, {-1, 2}};
            for (const auto& c : corners)
                card.vertices.push_back({.position = {c[0], 0, c[1]}, .uv = {c[0] * 0.5f + 0.5f, c[1] * 0.5f}});
            card.indices = {0, 1, 2, 0, 2, 3};
            // Cards stand on a grid 100 wide: card 250 sits at (50, 2, 0).
            pack.AddGeomObject({.object = {.name = "Tree_" + std::to_string(i) + "_Imposter",
                                           .keys = {{0, PackWriter::Translation(float(i % 100), float(i / 100), 0)}}},
                                .frames = {{.meshes = {card}}}});
        }
        pack.WriteFile(dir + "/" + name);
        return name;
    }
    std::unique_ptr<Scene> LoadedScene(const std::string& pack)
    {
        auto scene = std::make_unique<Scene>(device);
        scene->LoadScenePack(pack, nullptr);
        scene->Update();
        return scene;
    }

    platform::d3d9::RecordingDevice* device = nullptr;
    std::string dir = std::filesystem::temp_directory_path().string() + "/vellmoor_environment_bench";
    Storage::CDiskStorage effects{VELLMOOR_SOURCE_DIR "/assets/effects"};
    Storage::CDiskStorage packs{dir};
};

Setting& TheSetting()
{
    // Function-local static, built on the first call only, so the two benchmarks that never call
    // it create no device or pack directory.
    static Setting setting;
    return setting;
}

// One frame of the city's seven rotation objects and eight horses.
void BM_RotationsAndHorsesFrame(benchmark::State& state)
{
    // objects owns each Object, while records and horses get raw pointers. Declared first, it is
    // destroyed after them.
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<environment::RotationRecord> records;
    environment::CarouselHorses horses;
    for (int i = 0; i < 7; ++i) {
        objects.push_back(std::make_unique<Object>("Rotor_" + std::to_string(i)));
        records.emplace_back(objects.back().get());
        records.back().SetTuning(100, 10, 5);
    }
    for (unsigned n = 1; n <= 8; ++n) {
        objects.push_back(std::make_unique<Object>("Carousel_horse_0" + std::to_string(n)));
        horses.Add(objects.back().get(), n);
    }
    float t = 0;
    for (auto _ : state) {
        // Each frame advances the clock by 0.04 and passes the same 0.04 as its step.
        t += 0.04f;
        for (environment::RotationRecord& record : records)
            record.Update(t, 0.04f);
        horses.Update(0.04f);
    }
    benchmark::DoNotOptimize(objects.front()->m_LocalMatrix);
}
BENCHMARK(BM_RotationsAndHorsesFrame);

// The fading of 100 lamp billboards (a frame's traffic and car lights).
void BM_HaloFading100(benchmark::State& state)
{
    // Fixed matrices: the billboard is turned 0.7 rad about Z and the lamp 0.2 rad about X, so
    // every call gets the same inputs.
    D3DXMATRIX billboard, lamp;
    D3DXMatrixRotationZ(&billboard, 0.7f);
    D3DXMatrixRotationX(&lamp, 0.2f);
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(environment::HaloFadeColor(billboard, lamp, 0.35f, 1.05f));
}
BENCHMARK(BM_HaloFading100);

void BM_ImpostorsAddObjects(benchmark::State& state)
{
    Setting& setting = TheSetting();
    // The pack is written once, outside the timed region.
    const std::string pack = setting.CardPack(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Scene loading and the fresh impostor set are built with timing paused. Only AddObjects
        // is timed, and the teardown below is paused too.
        state.PauseTiming();
        std::unique_ptr<Scene> scene = setting.LoadedScene(pack);
        environment::InstancedImpostors impostors;
        state.ResumeTiming();
        // ".*_Imposter" matches every card name CardPack writes.
        impostors.AddObjects(*scene, ".*_Imposter");
        state.PauseTiming();
        impostors.m_Sets.clear();
        scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImpostorsAddObjects)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ImpostorsRender(benchmark::State& state)
{
    Setting& setting = TheSetting();
    // Setup for each Arg happens once; only Render and ClearDraws are in the loop.
    std::unique_ptr<Scene> scene = setting.LoadedScene(setting.CardPack(static_cast<int>(state.range(0))));
    environment::InstancedImpostors impostors;
    impostors.AddObjects(*scene, ".*_Imposter");
    setting.device->BeginScene();
    // The silent device still keeps a record of every draw: dropped each time, so that the figure is
    // the drawing code's and not the growth of that list.
    for (auto _ : state) {
        impostors.Render();
        setting.device->ClearDraws();
    }
    setting.device->EndScene();
    // Reports how many sets AddObjects formed for this card count.
    state.counters["sets"] = static_cast<double>(impostors.m_Sets.size());
}
BENCHMARK(BM_ImpostorsRender)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_HalosRender(benchmark::State& state)
{
    Setting& setting = TheSetting();
    // A four-card pack, loaded only for a material whose diffuse texture the halos can use.
    std::unique_ptr<Scene> scene = setting.LoadedScene(setting.CardPack(4));
    environment::InstancedHalos halos;
    environment::HaloKind& kind = halos.m_Kinds["road"];
    // Halos lie on a 100-wide grid at height 5, so halo 250 sits at (50, 2, 5). The operator[]
    // above creates the "road" kind.
    for (int i = 0; i < state.range(0); ++i)
        kind.positions.push_back({float(i % 100), float(i / 100), 5});
    // Comma expression: sets size, shift and unityDistance in one statement.
    kind.size = 2, kind.shift = 0.7f, kind.unityDistance = 15;
    kind.color[0] = kind.color[1] = kind.color[2] = kind.color[3] = 1;
    // The first frame of the Leaves_0 material's diffuse map, the 2 x 2 texture CardPack writes.
    halos.SetTexture(static_cast<IDirect3DTexture9*>(
        scene->GetMaterial("Leaves_0")->GetEffectState().GetDiffuseMap(0).GetFrames().front()));
    halos.Build();
    setting.device->BeginScene();
    for (auto _ : state) {
        halos.Render();
        setting.device->ClearDraws();
    }
    setting.device->EndScene();
}
BENCHMARK(BM_HalosRender)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
