// Walk surfaces at the city's size: a 500 x 500 cell grid whose walkable nodes (about 48,600) form
// pavements 5 nodes wide along roads every 50 cells, plus a small island inside the first block that
// no path reaches. Loading, path searches between seeded random nodes and toward an island, nearest
// nodes and ground heights.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "Foundation/Storage.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/PathFindingSwitch.h"
#include "scenery/people/UnitSurface.h"

namespace {

// 500 cells of 0.8 units make a surface 400 units on each side: x from -200 to 200, y from -150 to
// 250 with the origins below.
constexpr int kCells = 500;
constexpr float kCellSize = 0.8f;

// Pavement wherever the row or the column is below 5 within its block of 50; the island spans rows
// and columns 20..30, only in the first block, with rows and columns 5..19 between it and the
// pavements, so it stays cut off. Example: (25, 25) is island only; (3, 120) is pavement.
bool Walkable(int row, int column)
{
    const int r = row % 50, c = column % 50;
    const bool pavement = r < 5 || c < 5;
    const bool island = row >= 20 && row <= 30 && column >= 20 && column <= 30;
    return pavement || island;
}

const std::vector<uint8_t>& CityFile()
{
    // Encoded once and kept for the whole run; BM_Load and City() decode the same bytes.
    static const std::vector<uint8_t> bytes = [] {
        UnitSurfaceFile::Header header;
        header.cellsX = header.cellsY = kCells;
        header.cellWidth = header.cellHeight = kCellSize;
        header.width = header.height = kCells * kCellSize;
        header.originX = -200.0f;
        header.originY = -150.0f;
        std::vector<UnitSurfaceFile::Record> records;
        // Nodes run from 0 to kCells inclusive, so the grid has 501 x 501 points: 51 pavement rows
        // of 501 plus 450 rows of 51 pavement columns give 48,501 nodes, and the island's 121
        // bring the total to about 48,600.
        for (int i = 0; i <= kCells; ++i)
            for (int j = 0; j <= kCells; ++j)
                if (Walkable(i, j))
                    records.push_back({i, j, header.originX + j * kCellSize, header.originY + i * kCellSize,
                                       0.01f * float((i * 7 + j * 3) % 50)});
        // Rows map to y and columns to x; height is 0.01 x ((7i + 3j) mod 50), from 0 to 0.49: i =
        // 1, j = 1 gives 10, so 0.1.
        return UnitSurfaceFile::Encode(header, records);
    }();
    return bytes;
}

UnitSurface& City()
{
    // Loaded once on first use and never freed; every benchmark but BM_Load searches this same
    // surface.
    static UnitSurface* surface = [] {
        auto* s = new UnitSurface;
        Storage::CMemoryFile file(CityFile().data(), static_cast<int>(CityFile().size()));
        s->LoadFrom(file, "Unit_walk_01.bin", UnitSurfaceFile::kEmptyFingerprint);
        s->FinishLoad(nullptr);
        return s;
    }();
    return *surface;
}

// Nodes of the main network only (the pavements), so every pair is connected.
std::vector<WalkNode*> PavementNodes()
{
    // The same pavement test as Walkable without the island, in row-major order, 48,501 nodes.
    std::vector<WalkNode*> nodes;
    UnitSurface& city = City();
    for (int i = 0; i <= kCells; ++i)
        for (int j = 0; j <= kCells; ++j)
            if ((i % 50 < 5 || j % 50 < 5))
                nodes.push_back(city.NodeAt(i, j));
    return nodes;
}

void BM_Load(benchmark::State& state)
{
    bench::PageFaults faults;
    for (auto _ : state) {
        UnitSurface surface;
        Storage::CMemoryFile file(CityFile().data(), static_cast<int>(CityFile().size()));
        surface.LoadFrom(file, "Unit_walk_01.bin", UnitSurfaceFile::kEmptyFingerprint);
        surface.FinishLoad(nullptr);
        benchmark::DoNotOptimize(surface.GetNodeList().size());
    }
    state.counters["nodes"] = double(City().GetNodeList().size());
    faults.Report(state);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// Paths between seeded random pairs of the nodes; state.range(0): 0 raw, 1 straightened (the
// shipped smoothing).
void SearchRandomPairs(benchmark::State& state, UnitSurface& surface, const std::vector<WalkNode*>& nodes)
{
    // A fixed seed gives the same sequence of pairs on every run, though how many are drawn
    // depends on the iteration count.
    std::mt19937 random(27);
    // A global flag: once set here it stays set for every later benchmark in the process.
    Units::g_UseAltPathFindingAlgorithm = 1.0f;
    std::vector<WalkNode*> chain;
    std::size_t found = 0;
    for (auto _ : state) {
        WalkNode* from = nodes[random() % nodes.size()];
        WalkNode* to = nodes[random() % nodes.size()];
        // The chain is reused so its capacity survives; it is emptied before each search.
        chain.clear();
        found += surface.FindPath(from, to, chain, state.range(0) != 0);
        benchmark::DoNotOptimize(chain.data());
    }
    state.counters["nodes"] = double(nodes.size());
    // kAvgIterations divides by the iteration count, so 1.0 means every search found a path.
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}

void BM_FindPathBetweenRandomNodes(benchmark::State& state)
{
    SearchRandomPairs(state, City(), PavementNodes());
}
BENCHMARK(BM_FindPathBetweenRandomNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The worst case: the wave floods the whole network before giving up.
void BM_FindPathToUnreachableGoal(benchmark::State& state)
{
    UnitSurface& city = City();
    const std::vector<WalkNode*> nodes = PavementNodes();
    // The island's centre: no pavement node reaches it, so each search explores all it can reach
    // before it fails.
    WalkNode* island = city.NodeAt(25, 25);
    std::mt19937 random(27);
    std::vector<WalkNode*> chain;
    for (auto _ : state) {
        chain.clear();
        benchmark::DoNotOptimize(city.FindPath(nodes[random() % nodes.size()], island, chain, true));
    }
}
BENCHMARK(BM_FindPathToUnreachableGoal)->Unit(benchmark::kMicrosecond);

std::vector<D3DXVECTOR3> RandomPositions(float margin)
{
    // With margin 0 the positions cover exactly the surface's extent; seed 5 keeps the 4,096
    // positions the same from run to run.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-200.0f - margin, 200.0f + margin), y(-150.0f - margin, 250.0f + margin);
    std::vector<D3DXVECTOR3> positions(4096);
    for (D3DXVECTOR3& p : positions)
        p = D3DXVECTOR3(x(random), y(random), 0.0f);
    return positions;
}

void BM_FindNearestNode(benchmark::State& state)
{
    UnitSurface& city = City();
    const std::vector<D3DXVECTOR3> positions = RandomPositions(0.0f);
    std::size_t i = 0;
    // The index wraps modulo 4,096, so long runs repeat the positions in the same order.
    for (auto _ : state)
        benchmark::DoNotOptimize(city.FindNearestNode(positions[i++ % positions.size()]));
}
BENCHMARK(BM_FindNearestNode);

void BM_GetHeight(benchmark::State& state)
{
    UnitSurface& city = City();
    const std::vector<D3DXVECTOR3> positions = RandomPositions(0.0f);
    std::size_t i = 0;
    for (auto _ : state) {
        D3DXVECTOR3 p = positions[i++ % positions.size()];
        benchmark::DoNotOptimize(city.GetHeight(p, p.x, p.y));
    }
}
BENCHMARK(BM_GetHeight);

#ifdef VELLMOOR_CITY_DIR
// The generated town's main surface, "Unit_walk_01", as the people load it.
UnitSurface& Town()
{
    static UnitSurface* surface = [] {
        std::ifstream in(VELLMOOR_CITY_DIR "/Unit_walk_01.bin", std::ios::binary);
        // The bytes are static, so the buffer the surface was loaded from lives for the rest of
        // the run.
        static const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto* s = new UnitSurface;
        // A file shorter than 52 bytes is not decoded: the surface stays empty and the town
        // benchmark skips.
        if (bytes.size() < 52)
            return s;
        Storage::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
        // The fingerprint comes from the file's own header; FinishLoad runs only when LoadFrom
        // succeeds, otherwise the node list stays empty.
        if (s->LoadFrom(file, "Unit_walk_01.bin", UnitSurfaceFile::DecodeHeader(bytes.data()).fingerprint))
            s->FinishLoad(nullptr);
        return s;
    }();
    return *surface;
}

void BM_TownFindPathBetweenRandomNodes(benchmark::State& state)
{
    UnitSurface& town = Town();
    if (town.GetNodeList().empty()) {
        state.SkipWithError("no generated Unit_walk_01.bin");
        return;
    }
    // All of the town's nodes are used, not one network alone, so "found" can fall below 1 when a
    // pair is not connected.
    SearchRandomPairs(state, town, town.GetNodeList());
}
BENCHMARK(BM_TownFindPathBetweenRandomNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
