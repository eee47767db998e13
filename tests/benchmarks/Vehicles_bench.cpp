// The vehicles and the train: one frame of every vehicle group, the train and the vehicles' object
// updates (noise modifiers) on a small city of markers and the train pack, with the shipped tuning;
// and the 2,000-update warm-up of the groups. Everything on the recording device, fixed-step timer.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "scenery/vehicles/Train.h"
#include "scenery/vehicles/VehicleGroupsSetup.h"
#include "tests/scenery/vehicles/TrainPack.h"
#include "tests/support/SilentRecordingDevice.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Builds the vehicles' world once: the timer, a silent recording device, the effect and pack
// storages, the train pack written and loaded as a scene, boat and plane markers, the tuning, the
// vehicle groups and the train, then 2,000 warm-up updates of the groups.
struct City {
    City()
    {
        SetTimerMode(1);
        // The step of 1/60 matches the 1.0f / 60.0f that BM_VehiclesAndTrainFrame gives each
        // group's Update.
        GetGlobalTimer()->SetSpeed(1.0f / 60.0f);
        IDirect3DDevice9* device = testing_support::CreateSilentRecordingDevice(16, true);
        // Both storages are registered before EffectManager and the scene load, which find their
        // files through CMainStorage.
        Storage::CMainStorage::Get()->AddStorage(&effects, true);
        Storage::CMainStorage::Get()->AddStorage(&packs, true);
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        // The pack must exist in dir before LoadScenePack asks for "train.sss": dir is the root of
        // the packs storage.
        train_test::TrainPack().WriteFile(dir + "/train.sss");
        scene = std::make_unique<Scene>(device);
        scene->LoadScenePack("train.sss", nullptr);
        for (const char* name : {"Boats_center_01", "Dummy_Liner_01", "Dummy_Yacht_01", "Dummy_Yacht_02", "Dummy_Boat_01",
                                 "Dummy_Plane_01"})
            Add(name, 0, 0);
        // Six boat-path instances in a row: x = 0, 40, ..., 200, with y alternating between 0 and
        // 10.
        for (int i = 0; i < 6; ++i)
            Add("Instance" + std::to_string(i + 1) + "#Boat_path_01", 40.0f * i, 10.0f * (i % 2));
        // Eight plane-path instances on a circle of radius 600; 0.785 is close to a quarter of pi,
        // so i = 2 lands near (0.5, 600).
        for (int i = 0; i < 8; ++i)
            Add("Instance" + std::to_string(i + 10) + "#Plane_path_01", 600 * std::cos(i * 0.785f), 600 * std::sin(i * 0.785f));
        scene->Update();

        std::ifstream file(std::string(VELLMOOR_SOURCE_DIR) + "/assets/Tuning.txt");
        std::stringstream text;
        text << file.rdbuf();
        tuning.LoadFromText(text.str());
        groups = BuildVehicleGroups(*scene, &tuning, {});
        train = BuildSceneTrain(*scene);
        train->Init(&tuning, "Vehicles.Train");
        // The constructor ends warmed up, so the frame benchmark starts from groups that have
        // already run 2,000 updates.
        RunVehicleGroupUpdates(groups, nullptr, 2000);
    }
    void Add(const std::string& name, float x, float y)
    {
        // The world matrix is set to the local one because the marker is added to the scene
        // without a parent.
        auto* object = new GeomObject(name);
        D3DXMatrixTranslation(&object->m_LocalMatrix, x, y, 0);
        object->m_WorldMatrix = object->m_LocalMatrix;
        scene->AddObject(object);
    }

    // The directory is named by the process id, so runs in parallel write their own train.sss; dir
    // is declared before packs, so it is built first and packs{dir} sees the path.
    std::string dir = [] {
        const std::string d = std::filesystem::temp_directory_path() / ("vehicles_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    Storage::CDiskStorage effects{VELLMOOR_SOURCE_DIR "/tests/data/scene/effects"};
    Storage::CDiskStorage packs{dir};
    std::unique_ptr<Scene> scene;
    TuningControl tuning;
    std::vector<std::shared_ptr<CVehicleGroup>> groups;
    std::shared_ptr<CTrain> train;
};

City& TheCity()
{
    // Built on the first call and never deleted, so both benchmarks share one city and the
    // warm-up's updates carry over into whatever runs after it.
    static City* city = new City();
    return *city;
}

void BM_VehiclesAndTrainFrame(benchmark::State& state)
{
    City& city = TheCity();
    bench::PageFaults faults;
    for (auto _ : state) {
        GetGlobalTimer()->Update();
        for (const auto& group : city.groups) {
            group->Update(nullptr, 1.0f / 60.0f);
            // Each vehicle's object is updated after its group has moved it, for every group in
            // turn.
            for (const auto& vehicle : group->m_Vehicles)
                vehicle->m_pObject->Update();
        }
        city.train->Update();
        // The train's own update comes first, then the locomotive's root object.
        city.train->m_pLocomotive->m_pRoot->Update();
    }
    faults.Report(state);
}
BENCHMARK(BM_VehiclesAndTrainFrame);

void BM_VehicleWarmUp(benchmark::State& state)
{
    City& city = TheCity();
    bench::PageFaults faults;
    for (auto _ : state)
        RunVehicleGroupUpdates(city.groups, nullptr, 2000);
    faults.Report(state);
}
BENCHMARK(BM_VehicleWarmUp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
