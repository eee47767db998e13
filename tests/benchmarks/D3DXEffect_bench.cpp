// D3DX effects: creating the water surface's effect with an empty shader cache (cold) and with
// its shaders cached, and one pass of many float4 parameters against the same values set on the
// device directly (and both interleaved, for their ratio). The argument picks the device: 0
// recording, 1 OpenGL; nothing is drawn. The goal: the effect's pass <= 1.3 x the device's.

#include "platform/d3dx9/D3DX9Effect.h"
#include "platform/d3dx9/SharedShaderCache.h"

#include "BenchDevice.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kParameters = 46;

std::string WaterEffect()
{
    std::ifstream in(std::string(VELLMOOR_ASSETS_DIR) + "/effects/JapaneseWater.fx", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The defines the city's water compiles with.
const D3DXMACRO kWaterDefines[] = {{"USE_SPECULAR_PLANAR_TEXTURE", ""},
                                   {"USE_SPECULAR_LIGHTSOURCE", ""},
                                   {"USE_REFRACTION_TEXTURE", ""},
                                   {nullptr, nullptr}};

void CreateWaterEffect(benchmark::State& state, bool cold)
{
    IDirect3DDevice9* device = bench::Device(static_cast<int>(state.range(0)));
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    const std::string text = WaterEffect();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            platform::d3dx9::SharedShaderCache().Clear();
            state.ResumeTiming();
        }
        ID3DXEffect* effect = nullptr;
        if (FAILED(D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), kWaterDefines, nullptr,
                                    0, nullptr, &effect, nullptr))) {
            state.SkipWithError("JapaneseWater.fx did not compile");
            return;
        }
        effect->Release();
    }
}

void BM_CreateWaterEffectCold(benchmark::State& state) { CreateWaterEffect(state, true); }
void BM_CreateWaterEffectCached(benchmark::State& state) { CreateWaterEffect(state, false); }
BENCHMARK(BM_CreateWaterEffectCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateWaterEffectCached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A pixel shader that reads every parameter, so each reaches a register of its own.
std::string ManyParameterEffect()
{
    std::string text;
    std::string sum = "0";
    for (int i = 0; i < kParameters; ++i) {
        text += "float4 P" + std::to_string(i) + " : Value" + std::to_string(i) + ";\n";
        sum += " + P" + std::to_string(i);
    }
    text += "float4 VS(float4 p : POSITION) : POSITION { return p; }\n";
    text += "float4 PS() : COLOR0 { return " + sum + "; }\n";
    text += "technique { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n";
    return text;
}

// The effect of many parameters with their handles; null (the state skipped) when it does not compile.
struct ManyParameters {
    explicit ManyParameters(IDirect3DDevice9* on) : device(on)
    {
        const std::string text = ManyParameterEffect();
        if (FAILED(D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr,
                                    &effect, nullptr)))
            return;
        for (int i = 0; i < kParameters; ++i)
            handles[i] = effect->GetParameterBySemantic(nullptr, ("Value" + std::to_string(i)).c_str());
    }
    ~ManyParameters()
    {
        if (effect)
            effect->Release();
    }
    ManyParameters(const ManyParameters&) = delete;
    ManyParameters& operator=(const ManyParameters&) = delete;

    void Pass()
    {
        for (int i = 0; i < kParameters; ++i) {
            value.x = static_cast<float>(i);
            effect->SetVector(handles[i], &value);
        }
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        effect->EndPass();
        effect->End();
    }

    IDirect3DDevice9* device;
    ID3DXEffect* effect = nullptr;
    D3DXHANDLE handles[kParameters] = {};
    D3DXVECTOR4 value{1, 2, 3, 4};
};

// The effect of many parameters on the device the state's argument names; null, the state skipped
// with the reason, when there is no device or the effect does not compile.
std::unique_ptr<ManyParameters> MakeManyParameters(benchmark::State& state)
{
    IDirect3DDevice9* device = bench::Device(static_cast<int>(state.range(0)));
    if (!device) {
        state.SkipWithError("no device");
        return nullptr;
    }
    auto many = std::make_unique<ManyParameters>(device);
    if (!many->effect) {
        state.SkipWithError("the effect did not compile");
        return nullptr;
    }
    return many;
}

// The same values and shaders set on the device by hand (and put back, as End does): what the
// effect adds is the rest.
void PassOnTheDevice(IDirect3DDevice9* device, D3DXVECTOR4& value)
{
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    for (int i = 0; i < kParameters; ++i) {
        value.x = static_cast<float>(i);
        device->SetPixelShaderConstantF(static_cast<UINT>(i), &value.x, 1);
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

void BM_PassOfManyParametersThroughTheEffect(benchmark::State& state)
{
    std::unique_ptr<ManyParameters> made = MakeManyParameters(state);
    if (!made)
        return;
    ManyParameters& many = *made;
    for (auto _ : state)
        many.Pass();
}
BENCHMARK(BM_PassOfManyParametersThroughTheEffect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PassOfManyParametersOnTheDevice(benchmark::State& state)
{
    IDirect3DDevice9* device = bench::Device(static_cast<int>(state.range(0)));
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    D3DXVECTOR4 value(1, 2, 3, 4);
    for (auto _ : state)
        PassOnTheDevice(device, value);
}
BENCHMARK(BM_PassOfManyParametersOnTheDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The two above interleaved, a block of passes of each in turn, so that a busy machine slows both
// alike: the counter "ratio" is the median over the blocks of the effect's time over the device's.
void BM_PassOfManyParametersRatio(benchmark::State& state)
{
    std::unique_ptr<ManyParameters> made = MakeManyParameters(state);
    if (!made)
        return;
    ManyParameters& many = *made;
    constexpr int kBlock = 200;
    D3DXVECTOR4 value(1, 2, 3, 4);
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBlock; ++i)
            many.Pass();
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < kBlock; ++i)
            PassOnTheDevice(many.device, value);
        const auto end = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(middle - start).count() /
                         std::chrono::duration<double>(end - middle).count());
    }
    if (ratios.empty())
        return;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_PassOfManyParametersRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
