// The device helper, the buffer pools and cached text on the recording device (argument 0) and the
// OpenGL device (argument 1):
//   engine_core_bench --benchmark_filter=CachedSet   hit, miss and a direct device call
//   engine_core_bench --benchmark_filter=PushPop     push, 20 changes, pop; allocs/iter should be 0
//   engine_core_bench --benchmark_filter=Buffer      a 1,000-vertex dynamic buffer rewritten and uploaded
//   engine_core_bench --benchmark_filter=Text        a 1,000-character cached text built and flushed
//   engine_core_bench --benchmark_filter=DebugInfo   a frame of debug output collected and cleared as the
//                    renderer does it (lines, spheres, arrows, boxes, text)

#include "BenchDevice.h"
#include "BenchSupport.h"
#include "Utils/BufferManager.h"
#include "Utils/DebugInfo.h"
#include "Utils/Font.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/RecordingDevice.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using bench::Device;

// Binds the device picked by range(0) into the CGraphicsDevice returned by Instance(), so the
// helper calls of the benchmark reach that device. A null device marks the run skipped and returns
// null. Every caller returns at once on null, before its loop.
CGraphicsDevice* Helper(benchmark::State& state)
{
    IDirect3DDevice9* device = Device(static_cast<int>(state.range(0)));
    if (device == nullptr) {
        state.SkipWithError("no device");
        return nullptr;
    }
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetDevice(device);
    return helper;
}

void CachedSetHit(benchmark::State& state)
{
    bench::PageFaults faults;
    CGraphicsDevice* g = Helper(state);
    if (!g)
        return;
    // Primes the fog state to 1, the value every timed call repeats, so the loop measures the case
    // where the helper already holds the requested value.
    g->SetRenderState(D3DRS_FOGENABLE, 1);
    for (auto _ : state) {
        g->SetRenderState(D3DRS_FOGENABLE, 1);
        // Forces pending memory writes to count as done each iteration, so the repeated calls
        // cannot be merged or dropped.
        benchmark::ClobberMemory();
    }
    faults.Report(state);
}
BENCHMARK(CachedSetHit)->Arg(0)->Arg(1);

void CachedSetMiss(benchmark::State& state)
{
    bench::PageFaults faults;
    CGraphicsDevice* g = Helper(state);
    if (!g)
        return;
    DWORD value = 0;
    for (auto _ : state) {
        // value ^= 1 yields 1, 0, 1, …, so each call asks for the opposite of the previous value
        // and never repeats it.
        g->SetRenderState(D3DRS_FOGENABLE, value ^= 1);
        benchmark::ClobberMemory();
    }
    faults.Report(state);
}
BENCHMARK(CachedSetMiss)->Arg(0)->Arg(1);

void CachedSetDirectDeviceCall(benchmark::State& state)
{
    bench::PageFaults faults;
    CGraphicsDevice* g = Helper(state);
    if (!g)
        return;
    // The same device the helper holds, called without the helper: the baseline for the two cases
    // above.
    IDirect3DDevice9* device = g->GetDevice();
    DWORD value = 0;
    for (auto _ : state) {
        device->SetRenderState(D3DRS_FOGENABLE, value ^= 1);
        benchmark::ClobberMemory();
    }
    faults.Report(state);
}
BENCHMARK(CachedSetDirectDeviceCall)->Arg(0)->Arg(1);

void PushPopTwentyChanges(benchmark::State& state)
{
    bench::PageFaults faults;
    CGraphicsDevice* g = Helper(state);
    if (!g)
        return;
    // Ten render states, eight texture-stage states (stages 0 and 1, four types each) and two
    // sampler states make the twenty changes inside each push/pop pair.
    const D3DRENDERSTATETYPE states[10] = {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE,
                                           D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_FOGENABLE,
                                           D3DRS_LIGHTING, D3DRS_ALPHATESTENABLE, D3DRS_TEXTUREFACTOR};
    const bench::Allocations allocations;
    for (auto _ : state) {
        g->PushStates();
        for (int i = 0; i < 10; ++i)
            g->SetRenderState(states[i], 0x55);
        for (DWORD stage = 0; stage < 2; ++stage)
            for (int i = 0; i < 4; ++i)
                g->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(D3DTSS_COLOROP + i), 7);
        g->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        g->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        g->PopStates();
    }
    faults.Report(state);
    allocations.Report(state);
}
BENCHMARK(PushPopTwentyChanges)->Arg(0)->Arg(1);

void BufferDynamicUpdate1000Vertices(benchmark::State& state)
{
    bench::PageFaults faults;
    if (!Helper(state))
        return;
    // The size is 28 bytes per vertex (XYZRHW 16, DIFFUSE 4, TEX1 8), so 1,000 vertices give
    // 28,000 bytes.
    auto buffer = CVertexBufferManager::Instance()->CreateBuffer(
        1000 * 28, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, false, "bench");
    uint8_t value = 0;
    for (auto _ : state) {
        // ++value wraps from 255 to 0, so consecutive iterations write different bytes over the
        // whole locked range.
        std::memset(buffer->Lock(), ++value, 1000 * 28);
        benchmark::DoNotOptimize(buffer->GetBuffer());
    }
    faults.Report(state);
    // The buffer is released before the manager instance is deleted, so nothing the manager
    // created remains when it goes.
    buffer.reset();
    CVertexBufferManager::DeleteInstance();
}
BENCHMARK(BufferDynamicUpdate1000Vertices)->Arg(0)->Arg(1);

void TextBuildAndFlush1000Characters(benchmark::State& state)
{
    bench::PageFaults faults;
    CGraphicsDevice* g = Helper(state);
    if (!g)
        return;
    Font font;
    if (!font.Load("NewFont.fnt")) {
        state.SkipWithError("no font");
        return;
    }
    CachedText text(&font);
    std::string line;
    // Repeats the phrase until there are at least 1,000 characters, then resize cuts the line to
    // exactly 1,000.
    while (line.size() < 1000)
        line += "Harbour lights over Vellmoor 0123456789 ";
    line.resize(1000);
    IDirect3DDevice9* device = g->GetDevice();
    // One scene spans every iteration. Each timed pass clears, rebuilds and flushes the batch
    // inside it, and EndScene follows the loop.
    device->BeginScene();
    for (auto _ : state) {
        text.ClearBatch();
        text.DrawText(line.c_str(), {4.0f, 4.0f}, {1, 1, 1, 1}, 0.5f);
        text.FlushBatch();
    }
    faults.Report(state);
    device->EndScene();
    // Only the OpenGL device (argument 1) presents.
    if (state.range(0) == 1)
        device->Present(nullptr, nullptr, nullptr, nullptr);
    text.CreateBuffers(0);
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
}
BENCHMARK(TextBuildAndFlush1000Characters)->Arg(0)->Arg(1);

// What a busy frame of the renderer's debug display hands the overlay: 400 lines, 10 wire spheres
// (240 lines each), 20 arrows, 20 wire boxes and 20 texts, then the clear of the next frame.
void DebugInfoFrame(benchmark::State& state)
{
    bench::PageFaults faults;
    if (!Helper(state))
        return;
    CDebugInfo* info = CDebugInfo::Instance();
    const DebugColor colour{1.0f, 0.5f, 0.25f, 1.0f};
    const bench::Allocations allocations;
    for (auto _ : state) {
        // Clearing first makes each iteration build a whole frame from an empty overlay. The Clear
        // after the loop leaves nothing behind for later benchmarks.
        info->Clear();
        for (int i = 0; i < 400; ++i)
            info->AddLine({float(i), 0, 0}, {float(i), 1, 2}, colour);
        for (int i = 0; i < 10; ++i)
            info->AddPrimitive({float(i), 2, 3}, 1.5f, colour);
        for (int i = 0; i < 20; ++i) {
            info->AddArrow({0, float(i), 0}, {5, float(i), 1}, colour);
            info->AddWireBox({float(i), 0, 4}, 2.0f, colour);
            // Text rows step 12 down from y = 10: 10, 22, …, 238 for i = 19.
            info->AddText(10, unsigned(10 + 12 * i), "Tram 4 at the harbour stop", colour, false);
        }
        benchmark::DoNotOptimize(info->GetLines().vertices.data());
    }
    info->Clear();
    faults.Report(state);
    allocations.Report(state);
}
// Only argument 0, the recording device.
BENCHMARK(DebugInfoFrame)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
