// CPU skinning of a crowd (340 people of 500 vertices, four influences, normals; again with
// tangents), SSE against the scalar form, and the tangent generator on a 10k-vertex mesh.

#include "Scene/SkinBlend.h"
#include "Scene/TangentGenerator.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// 340 people of 500 vertices give 170,000 vertices per iteration, and every buffer below is sized
// from that count.
constexpr uint32_t kPeople = 340;
constexpr uint32_t kVerticesPerPerson = 500;
constexpr uint32_t kBones = 30;

struct Crowd {
    // Input records lie 64 bytes apart and output vertices 32 bytes apart, and each SkinJob passes
    // the same strides; the input alone is 170,000 × 64 = 10,880,000 bytes.
    AlignedBytes records = AllocateAligned(size_t(kPeople) * kVerticesPerPerson * 64);
    AlignedBytes palette = AllocateAligned(kSkinPaletteSize * sizeof(D3DXMATRIX));
    std::vector<SkinTangent> tangents = std::vector<SkinTangent>(size_t(kPeople) * kVerticesPerPerson);
    // Tangent input and output arrays hold one entry per vertex and are handed to the jobs only
    // when a run asks for tangents.
    std::vector<SkinTangent> tangentsOut = std::vector<SkinTangent>(size_t(kPeople) * kVerticesPerPerson);
    std::vector<uint8_t> vertices = std::vector<uint8_t>(size_t(kPeople) * kVerticesPerPerson * 32);

    Crowd()
    {
        // A fixed seed makes the palette and vertices the same on every run, so the SSE and scalar
        // timings skin identical data.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        auto* matrices = reinterpret_cast<D3DXMATRIX*>(palette.get());
        for (size_t b = 0; b < kSkinPaletteSize; ++b) {
            float* m = &matrices[b]._11;
            for (int i = 0; i < 16; ++i)
                m[i] = (i % 5 == 0) ? 1.0f : (i < 12 && i % 4 != 3 ? unit(random) * 0.1f : 0.0f);
            m[12] = unit(random), m[13] = unit(random), m[14] = unit(random), m[15] = 1.0f;
        }
        for (uint32_t i = 0; i < kPeople * kVerticesPerPerson; ++i) {
            auto& v = *reinterpret_cast<SkinVertex*>(records.get() + size_t(i) * 64);
            for (int c = 0; c < 3; ++c)
                v.position[c] = unit(random), v.normal[c] = unit(random), tangents[i].tangent[c] = unit(random),
                tangents[i].binormal[c] = unit(random);
            v.position[3] = 1.0f;
            const float weights[3] = {0.4f, 0.3f, 0.2f};
            // random() here calls the mt19937 object, so the bone indices come from the same
            // seeded stream as the positions. Each index falls in 0..29, and three weights are
            // given alongside four indices.
            const uint8_t indices[4] = {uint8_t(random() % kBones), uint8_t(random() % kBones),
                                        uint8_t(random() % kBones), uint8_t(random() % kBones)};
            SetSkinInfluences(v, weights, indices);
        }
    }
};

void SkinCrowd(benchmark::State& state, void (*skin)(const SkinJob&))
{
    // The crowd is static, so it is built once on first use, outside any timed loop, and the SSE
    // and scalar runs share it.
    static Crowd crowd;
    // Argument 0 skins positions and normals only. Argument 1 also passes the tangent buffers,
    // which the job otherwise gets as null.
    const bool withTangents = state.range(0) != 0;
    for (auto _ : state) {
        // One job per person, as the modifiers of 340 objects run one after another.
        for (uint32_t p = 0; p < kPeople; ++p) {
            const size_t first = size_t(p) * kVerticesPerPerson;
            // first is a vertex index that the 64- and 32-byte strides turn into byte offsets; for
            // person 2 that is vertex 1,000, input byte 64,000 and output byte 32,000.
            SkinJob job{crowd.records.get() + first * 64,
                        64,
                        kVerticesPerPerson,
                        reinterpret_cast<const D3DXMATRIX*>(crowd.palette.get()),
                        crowd.vertices.data() + first * 32,
                        32,
                        withTangents ? crowd.tangents.data() + first : nullptr,
                        withTangents ? crowd.tangentsOut.data() + first : nullptr};
            skin(job);
        }
        // ClobberMemory makes the written vertices count as observed, so the skinning cannot be
        // elided.
        benchmark::ClobberMemory();
    }
    // The counter takes 170,000 vertices per iteration as a rate over the elapsed time and then
    // inverts it, so it shows the time per vertex.
    state.counters["ns/vertex"] = benchmark::Counter(double(kPeople) * kVerticesPerPerson,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_SkinCrowdSSE(benchmark::State& state)
{
    SkinCrowd(state, SkinVerticesSSE);
}
void BM_SkinCrowdScalar(benchmark::State& state)
{
    SkinCrowd(state, SkinVerticesScalar);
}
BENCHMARK(BM_SkinCrowdSSE)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinCrowdScalar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TangentGenerator10k(benchmark::State& state)
{
    constexpr int kSide = 100;  // 10,000 vertices, 19,602 triangles
    std::vector<TangentKitVertex> grid(kSide * kSide);
    std::vector<uint32_t> triangles;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            TangentKitVertex& v = grid[size_t(y * kSide + x)];
            v.position = D3DXVECTOR3(float(x), float(y), 0.1f * float((x * y) % 7));
            // A mirrored seam down the middle splits a column of vertices.
            v.s = x < kSide / 2 ? float(x) : float(kSide - x);
            v.t = float(y);
        }
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x) {
            const uint32_t a = uint32_t(y * kSide + x), b = a + 1, c = a + kSide, d = c + 1;
            // Each cell becomes two triangles, (a, b, d) and (a, d, c), where a is its top-left
            // corner and d the diagonally opposite one.
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
        }
    for (auto _ : state) {
        // The generator writes its inputs and fills remap, so each iteration starts from fresh
        // copies; the copying is part of the measured time.
        std::vector<TangentKitVertex> kit = grid;
        std::vector<uint32_t> list = triangles, remap;
        GenerateTangentFrames(kit, list, remap);
        benchmark::DoNotOptimize(kit.data());
    }
}
BENCHMARK(BM_TangentGenerator10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
