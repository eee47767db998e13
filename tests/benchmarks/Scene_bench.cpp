// Scene-pack parse throughput. The packs are generated here, not stored: a mesh-heavy pack of about
// 50 MB (large vertex and index blobs) and an object-heavy pack (many small objects with keys), each
// parsed into a heap message and into a message on an arena.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <google/protobuf/arena.h>

#include "Scene/Pack/PackReader.h"
#include "Scene/Pack/PackValidator.h"
#include "Scene/Scene.pb.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using namespace PackWriter;

// A grid of width x height vertices in format 274 with its triangle list.
MeshDesc Grid(const std::string& material, int width, int height)
{
    // Vertices go row by row, so the vertex at column x and row y has index y * width + x; the
    // triangle loop below depends on that order.
    MeshDesc mesh{.material = material};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Vertex v;
            // The height cycles through five steps of 0.1 chosen by (x * 7 + y * 3) % 5, so the
            // grid is not flat, and uv runs from 0 toward 1 across each direction.
            v.position = {float(x), float(y), float((x * 7 + y * 3) % 5) * 0.1f};
            v.uv = {float(x) / float(width), float(y) / float(height)};
            mesh.vertices.push_back(v);
        }
    }
    for (int y = 0; y + 1 < height; ++y) {
        for (int x = 0; x + 1 < width; ++x) {
            const auto i = uint16_t(y * width + x);
            // Each cell with corner i gives two triangles, (i, i + width, i + 1) and (i + 1, i +
            // width, i + width + 1); for a 200x200 grid the largest index is 198 * 200 + 198 + 201
            // = 39,999, which fits in uint16_t.
            for (int d : {0, width, 1, 1, width, width + 1}) {
                mesh.indices.push_back(uint16_t(i + d));
            }
        }
    }
    return mesh;
}

const std::string& MeshHeavyPack()
{
    // Built once on the first call and then shared by every benchmark that uses it; callers fetch
    // it before their timed loop, so generating the pack is never timed.
    static const std::string bytes = [] {
        PackBuilder pack;
        pack.AddMaterial({.name = "Terrain"});
        const MeshDesc grid = Grid("Terrain", 200, 200);  // 40,000 vertices: about 1.5 MB per mesh
        ScenePack::Mesh encoded;
        FillMesh(&encoded, grid);
        // Tiles are added until the serialized size reaches 50,000,000 bytes, so the pack ends
        // just past that, by at most one tile; ByteSizeLong is recomputed over the whole pack on
        // each test. Geom object i is the one just added, because the pack held none before the
        // loop.
        for (int i = 0; pack.Pack().ByteSizeLong() < 50u * 1000 * 1000; ++i) {
            pack.AddGeomObject({.object = {.name = "Tile" + std::to_string(i), .keys = {{0, Translation(float(i), 0, 0)}}}});
            *pack.Pack().mutable_geomobject(i)->add_meshframe()->add_mesh() = encoded;
            pack.Pack().mutable_geomobject(i)->mutable_meshframe(0)->set_time(33);
        }
        return pack.Serialize();
    }();
    return bytes;
}

const std::string& ObjectHeavyPack()
{
    static const std::string bytes = [] {
        PackBuilder pack;
        pack.AddMaterial({.name = "Brick"});
        // A 2x2 grid is a single quad of four vertices and six indices, and every house reuses it.
        MeshDesc quad = Grid("Brick", 2, 2);
        for (int i = 0; i < 50000; ++i) {
            const float x = float(i % 200), y = float(i / 200);
            // Houses come in groups of ten: when i % 10 == 0 the house is a root with no parent,
            // and the next nine name it as parent (House_37 has parent House_30). The houses cover
            // 200 columns by 250 rows, and the two keys lift each one from z 0 at time 0 to z 1 at
            // time 33.
            pack.AddGeomObject({.object = {.name = "House_" + std::to_string(i),
                                           .parent = i % 10 ? "House_" + std::to_string(i - i % 10) : "",
                                           .keys = {{0, Translation(x, y, 0)}, {33, Translation(x, y, 1)}},
                                           .metadata = R"({"lot": 1})"},
                                .frames = {{.meshes = {quad}}}});
        }
        return pack.Serialize();
    }();
    return bytes;
}

void Parse(benchmark::State& state, const std::string& bytes, bool arena)
{
    const bench::PageFaults faults;
    for (auto _ : state) {
        bool parsed = false;
        // On the arena path the message and its submessages are freed together with the arena at
        // the end of each iteration. On the heap path the message's destructor frees them. Both
        // timings therefore include teardown.
        if (arena) {
            google::protobuf::Arena messages;
            auto* pack = google::protobuf::Arena::CreateMessage<ScenePack::Scene>(&messages);
            parsed = ScenePack::ParsePack(bytes.data(), int(bytes.size()), pack);
        } else {
            ScenePack::Scene pack;
            parsed = ScenePack::ParsePack(bytes.data(), int(bytes.size()), &pack);
        }
        // The run stops at the first failed parse, so a broken pack is never timed.
        if (!parsed) {
            state.SkipWithError("the generated pack does not parse");
            break;
        }
    }
    faults.Report(state);
    // Throughput counts the whole pack once per iteration; a 50 MB pack parsed 20 times reports 1
    // GB processed.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["pack_MB"] = double(bytes.size()) / 1e6;
}

// Parse plus the reader's checks of every blob and index, as the loader reads a pack.
void BM_ReadMeshHeavyChecked(benchmark::State& state)
{
    const std::string& bytes = MeshHeavyPack();
    const bench::PageFaults faults;
    for (auto _ : state) {
        ScenePack::Scene pack;
        ScenePack::ParsePack(bytes.data(), int(bytes.size()), &pack);
        // ParsePack's result is not checked here. The run fails only if DropUnsoundItems returns
        // nonzero or the pack ends up with no geom objects.
        if (ScenePack::DropUnsoundItems(&pack, "bench.sss") != 0 || pack.geomobject_size() == 0) {
            state.SkipWithError("the generated pack is not read whole");
            break;
        }
    }
    faults.Report(state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ParseMeshHeavy(benchmark::State& state) { Parse(state, MeshHeavyPack(), false); }
void BM_ParseMeshHeavyArena(benchmark::State& state) { Parse(state, MeshHeavyPack(), true); }
void BM_ParseObjectHeavy(benchmark::State& state) { Parse(state, ObjectHeavyPack(), false); }
void BM_ParseObjectHeavyArena(benchmark::State& state) { Parse(state, ObjectHeavyPack(), true); }

BENCHMARK(BM_ParseMeshHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMeshHeavyArena)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMeshHeavyChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseObjectHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseObjectHeavyArena)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
