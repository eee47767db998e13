// Pass::Apply against the same state calls made on the device directly: N = 8, 32, 64 state
// records; (a) the same pass again (every state cached), (b) two passes that differ in every state
// applied in turn; on the recording device (calls not recorded) and on the OpenGL device
// (llvmpipe, headless). "allocs/iter" counts heap allocations per apply (goal 0); the recording device
// formats its call text even when it keeps none, so its raw calls allocate too.

#include "BenchDevice.h"
#include "BenchSupport.h"
#include "Graphics/Pass.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/RecordingDevice.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

enum class Group { Render, Stage, Sampler };

// One state with two valid values that differ.
struct StateUse {
    Group group;
    DWORD stage;
    DWORD state;
    DWORD values[2];
};

// Stage and sampler states over all eight stages first, then render states: up to 64 uses.
std::vector<StateUse> StateUses(size_t count)
{
    std::vector<StateUse> uses;
    for (DWORD stage = 0; stage < 8; ++stage) {
        uses.push_back({Group::Stage, stage, D3DTSS_COLORARG1, {D3DTA_TEXTURE, D3DTA_DIFFUSE}});
        uses.push_back({Group::Stage, stage, D3DTSS_COLORARG2, {D3DTA_CURRENT, D3DTA_TFACTOR}});
        uses.push_back({Group::Stage, stage, D3DTSS_ALPHAARG1, {D3DTA_TEXTURE, D3DTA_DIFFUSE}});
        uses.push_back({Group::Sampler, stage, D3DSAMP_ADDRESSU, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}});
        uses.push_back({Group::Sampler, stage, D3DSAMP_MAGFILTER, {D3DTEXF_POINT, D3DTEXF_LINEAR}});
        uses.push_back({Group::Stage, stage, D3DTSS_ALPHAARG2, {D3DTA_CURRENT, D3DTA_TFACTOR}});
    }
    const std::pair<DWORD, std::array<DWORD, 2>> renderStates[] = {
        {D3DRS_ZWRITEENABLE, {1, 0}},     {D3DRS_ALPHABLENDENABLE, {0, 1}}, {D3DRS_CULLMODE, {D3DCULL_CCW, D3DCULL_NONE}},
        {D3DRS_SRCBLEND, {D3DBLEND_ONE, D3DBLEND_SRCALPHA}}, {D3DRS_DESTBLEND, {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA}},
        {D3DRS_ALPHATESTENABLE, {0, 1}},  {D3DRS_ALPHAREF, {0, 128}},       {D3DRS_TEXTUREFACTOR, {0xFFFFFFFF, 0xFF808080}},
        {D3DRS_FOGENABLE, {0, 1}},        {D3DRS_LIGHTING, {1, 0}},         {D3DRS_ZFUNC, {D3DCMP_LESSEQUAL, D3DCMP_LESS}},
        {D3DRS_COLORWRITEENABLE, {15, 7}}, {D3DRS_AMBIENT, {0, 0xFF202020}}, {D3DRS_SPECULARENABLE, {0, 1}},
        {D3DRS_NORMALIZENORMALS, {0, 1}}, {D3DRS_BLENDOP, {D3DBLENDOP_ADD, D3DBLENDOP_MAX}},
    };
    std::vector<StateUse> render;
    for (const auto& [state, values] : renderStates)
        render.push_back({Group::Render, 0, state, {values[0], values[1]}});
    // Interleave so that small N mixes all three groups.
    std::vector<StateUse> mixed;
    for (size_t i = 0; mixed.size() < count && (i < uses.size() || i < render.size()); ++i) {
        if (i < render.size() && mixed.size() < count)
            mixed.push_back(render[i]);
        if (i < uses.size() && mixed.size() < count)
            mixed.push_back(uses[i]);
    }
    return mixed;
}

Pass BuildPass(const std::vector<StateUse>& uses, int which)
{
    Pass pass;
    for (const StateUse& use : uses) {
        const DWORD value = use.values[which];
        switch (use.group) {
        case Group::Render: pass.AddRenderState(use.state, value, nullptr); break;
        case Group::Stage: pass.AddTextureStageState(static_cast<int>(use.stage), use.state, value, nullptr); break;
        case Group::Sampler: pass.AddSamplerState(static_cast<int>(use.stage), use.state, value, nullptr); break;
        }
    }
    return pass;
}

void RawCalls(IDirect3DDevice9* device, const std::vector<StateUse>& uses, int which)
{
    for (const StateUse& use : uses) {
        const DWORD value = use.values[which];
        switch (use.group) {
        case Group::Render: device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(use.state), value); break;
        case Group::Stage:
            device->SetTextureStageState(use.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(use.state), value);
            break;
        case Group::Sampler:
            device->SetSamplerState(use.stage, static_cast<D3DSAMPLERSTATETYPE>(use.state), value);
            break;
        }
    }
}

IDirect3DDevice9* MakeDevice(bool gl)
{
    return bench::Device(gl ? 1 : 0, testing_support::HeadlessGLParameters(16, 16, D3DFMT_A8R8G8B8, false));
}

// range(0): N; range(1): 0 recording, 1 OpenGL; range(2): 0 unchanged, 1 alternating.
void ApplyPass(benchmark::State& state)
{
    IDirect3DDevice9* device = MakeDevice(state.range(1) == 1);
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    CGraphicsDevice::Instance()->SetDevice(device);
    const auto uses = StateUses(static_cast<size_t>(state.range(0)));
    const Pass passes[2] = {BuildPass(uses, 0), BuildPass(uses, 1)};
    const bool alternate = state.range(2) == 1;
    passes[0].Apply();
    const bench::PageFaults faults;
    const bench::Allocations allocations;
    int which = 0;
    for (auto _ : state) {
        if (alternate)
            which ^= 1;
        passes[which].Apply();
    }
    allocations.Report(state);
    state.counters["records"] = static_cast<double>(uses.size());
    faults.Report(state);
}

void RawDeviceCalls(benchmark::State& state)
{
    IDirect3DDevice9* device = MakeDevice(state.range(1) == 1);
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    const auto uses = StateUses(static_cast<size_t>(state.range(0)));
    const bool alternate = state.range(2) == 1;
    RawCalls(device, uses, 0);
    const bench::PageFaults faults;
    const bench::Allocations allocations;
    int which = 0;
    for (auto _ : state) {
        if (alternate)
            which ^= 1;
        RawCalls(device, uses, which);
    }
    allocations.Report(state);
    state.counters["records"] = static_cast<double>(uses.size());
    faults.Report(state);
}

void Arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"N", "gl", "alternating"});
    for (int gl : {0, 1})
        for (int alternating : {0, 1})
            for (int n : {8, 32, 64})
                b->Args({n, gl, alternating});
}

}  // namespace

BENCHMARK(ApplyPass)->Apply(Arguments);
BENCHMARK(RawDeviceCalls)->Apply(Arguments);
BENCHMARK_MAIN();
