// The scene graph: loading a 50,000-object pack into a scene with its first frame, against the raw
// parse of the same bytes, and the pack checks alone; Scene::Render CPU time for 5,000 visible
// objects and for 50,000 with the octree on. Everything draws on the recording device with call
// recording off; its own cost per draw (a state snapshot) is measured apart so it can be told from
// the scene's.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Scene/Camera.h"
#include "Scene/Pack/PackReader.h"
#include "Scene/Pack/PackValidator.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/RecordingDevice.h"
#include "tests/support/BytesStorage.h"
#include "tests/support/SilentRecordingDevice.h"
#include "tools/packwriter/PackWriter.h"

#include <map>
#include <memory>

namespace {

using namespace PackWriter;

platform::d3d9::RecordingDevice* Device()
{
    static platform::d3d9::RecordingDevice* device = testing_support::CreateSilentRecordingDevice(64, true);
    return device;
}

// Packs served from memory under their names, and the test effects from disk.
testing_support::BytesStorage& Packs()
{
    static testing_support::BytesStorage* storage = [] {
        auto* packs = new testing_support::BytesStorage();
        static Storage::CDiskStorage effects(VELLMOOR_SCENE_EFFECTS_DIR);
        Storage::CMainStorage::Get()->AddStorage(packs, true);
        Storage::CMainStorage::Get()->AddStorage(&effects, true);
        EffectManager::GetInstance(Storage::CMainStorage::Get());
        return packs;
    }();
    return *storage;
}

// n boxes in a square grid 3 apart around the origin (nine in ten children of the box before
// them in tens), one material, one key each, and a camera above looking down: at height factor
// 1.3 it sees all of them, lower it sees a square in the middle.
std::string GridPack(int n, float heightFactor)
{
    PackBuilder pack;
    pack.AddMaterial({.name = "Brick"});
    const MeshDesc box = MakeBox("Brick", ScenePack::kFvfPositionNormalTex1, {1, 1, 1});
    ScenePack::Mesh encoded;
    FillMesh(&encoded, box);
    int side = 1;
    while (side * side < n)
        ++side;
    for (int i = 0; i < n; ++i) {
        const float x = 3.0f * float(i % side - side / 2), y = 3.0f * float(i / side - side / 2);
        const bool child = i % 10 != 0;
        const int parent = i - i % 10;
        const float px = 3.0f * float(parent % side - side / 2), py = 3.0f * float(parent / side - side / 2);
        pack.AddGeomObject({.object = {.name = "House_" + std::to_string(i),
                                       .parent = child ? "House_" + std::to_string(parent) : "",
                                       .keys = {Key{0, child ? Translation(x - px, y - py, 0) : Translation(x, y, 0)}}}});
        auto* frame = pack.Pack().mutable_geomobject(i)->add_meshframe();
        frame->set_time(33);
        *frame->add_mesh() = encoded;
    }
    const float height = 3.0f * float(side) * heightFactor;
    pack.AddCamera({.object = {.name = "Camera01", .keys = {Key{0, Translation(0, 0, height)}}},
                    .projection = PerspectiveFovLH(1.0f, 1.0f, 1.0f, height * 2)});
    return pack.Serialize();
}

const std::string& Pack50000()
{
    static const std::string bytes = GridPack(50000, 1.3f);
    return bytes;
}

void BM_ParseObjectPack(benchmark::State& state)
{
    const std::string& bytes = Pack50000();
    for (auto _ : state) {
        ScenePack::Scene pack;
        benchmark::DoNotOptimize(ScenePack::ParsePack(bytes.data(), int(bytes.size()), &pack));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The checks of a parsed pack: what the loader runs (DropUnsoundItems: nothing to drop here), and
// every finding with names and references as the pack tools ask for them.
void CheckObjectPack(benchmark::State& state, bool allFindings)
{
    const std::string& bytes = Pack50000();
    google::protobuf::Arena arena;  // as the loader parses
    auto* pack = google::protobuf::Arena::CreateMessage<ScenePack::Scene>(&arena);
    if (!ScenePack::ParsePack(bytes.data(), int(bytes.size()), pack)) {
        state.SkipWithError("the generated pack does not parse");
        return;
    }
    for (auto _ : state) {
        if (allFindings) {
            benchmark::DoNotOptimize(ScenePack::ValidatePack(*pack));
        } else if (ScenePack::DropUnsoundItems(pack, "bench.sss") != 0) {
            state.SkipWithError("the generated pack lost items");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_CheckObjectPack(benchmark::State& state) { CheckObjectPack(state, false); }
void BM_ValidateObjectPack(benchmark::State& state) { CheckObjectPack(state, true); }

// Parse, checks, objects, meshes with their pooled buffers, materials, hierarchy, then one frame.
void BM_LoadObjectPackAndFirstFrame(benchmark::State& state)
{
    const std::string& bytes = Pack50000();
    Packs().Add("city.sss", bytes);
    auto* device = Device();
    const auto loadAndDraw = [device] {
        auto scene = std::make_unique<Scene>(device);
        scene->LoadScenePack("city.sss", nullptr);
        device->BeginScene();
        scene->Render();
        device->EndScene();
        return scene;
    };
    const auto tearDown = [device](std::unique_ptr<Scene> scene) {
        device->ClearDraws();
        scene.reset();
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
    };
    // An untimed load first, as a screen saver that has run a while: the heap then holds the
    // pages a load needs, and the timed loads pay for code, not for first touches.
    tearDown(loadAndDraw());
    const bench::PageFaults faults;
    for (auto _ : state) {
        auto scene = loadAndDraw();
        state.PauseTiming();
        tearDown(std::move(scene));
        state.ResumeTiming();
    }
    faults.Report(state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Render of a loaded scene: update, camera, culling, sort keys, sort, draws.
void RenderScene(benchmark::State& state, int objects, float heightFactor, bool octree)
{
    Packs().Add("grid.sss", GridPack(objects, heightFactor));
    auto* device = Device();
    auto scene = std::make_unique<Scene>(device);
    scene->LoadScenePack("grid.sss", nullptr);
    if (octree)
        scene->UpdateStaticObjects(2, 5);
    device->BeginScene();
    scene->Render();  // first frame: buffers uploaded, priorities computed
    device->ClearDraws();
    const bench::PageFaults faults;
    size_t draws = 0;
    for (auto _ : state) {
        scene->Render();
        draws = device->Draws().size();
        device->ClearDraws();
    }
    device->EndScene();
    faults.Report(state);
    state.counters["draws"] = double(draws);
    state.counters["culled_by_octree"] = double(scene->GetOccludedCount());
    scene.reset();
    CIndexBufferManager::DeleteInstance();
    CVertexBufferManager::DeleteInstance();
}

void BM_Render5000Visible(benchmark::State& state) { RenderScene(state, 5000, 1.3f, false); }
void BM_Render50000Octree(benchmark::State& state) { RenderScene(state, 50000, 0.4f, true); }

// The recording device's own cost of one indexed draw (its state snapshot), for reference.
void BM_RecordingDeviceDraw(benchmark::State& state)
{
    auto* device = Device();
    IDirect3DIndexBuffer9* indices = nullptr;
    device->CreateIndexBuffer(72, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr);
    device->SetIndices(indices);
    device->BeginScene();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 24, 0, 12);
        device->ClearDraws();
    }
    device->EndScene();
    device->SetIndices(nullptr);
    indices->Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

BENCHMARK(BM_ParseObjectPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckObjectPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateObjectPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectPackAndFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Render5000Visible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render50000Octree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordingDeviceDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
