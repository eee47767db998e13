// Engine variants (Release build):
//   variants_bench --benchmark_filter=StateCacheVerification   the full 1,000-round verification on the
//                  recording device (argument 0) and the OpenGL device (argument 1); time per run and the
//                  differences it found
//   variants_bench --benchmark_filter=FrustumClip              a 20,000-triangle mesh clipped, half of it
//                  cut by the frustum's planes; triangles per second in the counters

#include "BenchDevice.h"
#include "BenchSupport.h"
#include "Foundation/Log.h"
#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "saver/variants/FrustumClipper.h"
#include "saver/variants/RenderStateVerification.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::Device;

void StateCacheVerification(benchmark::State& state)
{
    IDirect3DDevice9* device = Device(static_cast<int>(state.range(0)));
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    CGraphicsDevice::Instance()->SetDevice(device);
    const size_t start = g_Log.Position();
    for (auto _ : state)
        VerifyDeviceStateCache(1000);
    // Differences found: the run's "Error: " lines.
    const std::string log = g_Log.TextSince(start);
    size_t errors = 0;
    for (size_t at = log.find("Error: "); at != std::string::npos; at = log.find("Error: ", at + 1))
        ++errors;
    state.counters["differences"] = double(errors);
}
BENCHMARK(StateCacheVerification)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

class Camera : public ICameraView {
public:
    Camera()
    {
        D3DXMatrixIdentity(&view);
        D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 1.0f, 1.0f, 100.0f);
    }
    D3DXVECTOR3 GetEyePosition() const override { return {0, 0, 0}; }
    const D3DXMATRIX& GetViewMatrix() const override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return projection; }
    D3DXMATRIX view, projection;
};

void FrustumClip(benchmark::State& state)
{
    if (!Device(0)) {
        state.SkipWithError("no device");
        return;
    }
    CGraphicsDevice::Instance()->SetDevice(Device(0));
    // A grid of 100 x 100 quads from x = -150 to 150 at depth 50: the frustum's half-width there is
    // about 34, so most quads lie outside and those on the side planes are cut.
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    const int n = 100;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            vertices.push_back({-150.0f + 300.0f * i / n, -40.0f + 80.0f * j / n, 50.0f, 0, 0, -1, float(i) / n, float(j) / n});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const auto a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    auto vb = CVertexBufferManager::Instance()->CreateBuffer(uint32_t(vertices.size() * sizeof(Vertex)), fvf,
                                                             D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Mesh");
    std::memcpy(vb->Lock(true), vertices.data(), vertices.size() * sizeof(Vertex));
    auto ib = CIndexBufferManager::Instance()->CreateBuffer(uint32_t(indices.size() * 2), D3DFMT_INDEX16,
                                                            D3DUSAGE_WRITEONLY, false, "Mesh");
    std::memcpy(ib->Lock(true), indices.data(), indices.size() * 2);
    Camera camera;
    CFrustumClipper clipper(&camera);
    clipper.Setup(vb, ib);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    for (auto _ : state) {
        clipper.Clip(world);
        benchmark::DoNotOptimize(clipper.GetIndexCount());
    }
    state.counters["triangles/s"] =
        benchmark::Counter(double(indices.size() / 3), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["output triangles"] = double(clipper.GetIndexCount() / 3);
}
BENCHMARK(FrustumClip);

}  // namespace

BENCHMARK_MAIN();
