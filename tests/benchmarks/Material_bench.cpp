// Materials and their helpers: CPU cost of a material pass, the fill cost of the shipped lit effects
// at 1280x720 on the OpenGL back end against a trivial textured shader, texture loading throughput,
// and the random blur (level 6) and texture mixer at 512x512.

#include "BenchSupport.h"
#include "Engine/SceneView.h"
#include "Foundation/Storage.h"
#include "Graphics/Effect.h"
#include "Graphics/EffectManager.h"
#include "Graphics/EffectXmlReader.h"
#include "Graphics/Material.h"
#include "Graphics/RandomBlur.h"
#include "Graphics/TextureLoading.h"
#include "Graphics/TextureMixer.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3d9/RecordingDevice.h"
#include "tests/support/HeadlessGLDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr UINT kWidth = 1280;
constexpr UINT kHeight = 720;

struct Vertex {
    float x, y, z, nx, ny, nz, u, v, u2, v2;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
const Vertex kQuad[4] = {{-1, 1, 1, 0, 0, -1, 0, 0, 0, 0},
                         {1, 1, 1, 0, 0, -1, 1, 0, 1, 0},
                         {-1, -1, 1, 0, 0, -1, 0, 1, 0, 1},
                         {1, -1, 1, 0, 0, -1, 1, 1, 1, 1}};

Storage::CDiskStorage& ShippedEffects()
{
    static Storage::CDiskStorage storage{VELLMOOR_SOURCE_DIR "/assets/effects"};
    return storage;
}

IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, UINT size, D3DFORMAT format, DWORD usage = 0)
{
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(size, size, 1, usage, format, usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture, nullptr);
    if (texture && !usage) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x)
                    static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFF000000u | ((x * 0x10203u) ^ y);
            texture->UnlockRect(0);
        }
    }
    return texture;
}

// A 64x64 recording device; the caller releases both.
IDirect3DDevice9* CreateRecordingDevice(IDirect3D9** d3d)
{
    *d3d = new platform::d3d9::RecordingDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    (*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
    return device;
}

// ---- CPU per pass ---------------------------------------------------------------------------------

void MaterialPassCpu(benchmark::State& state)
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = CreateRecordingDevice(&d3d);
    // Argument 1: the device keeps a text record of every call (as tests use it); 0: it does not,
    // which leaves the material's own cost.
    static_cast<platform::d3d9::RecordingDevice*>(device)->SetRecordCalls(state.range(0) != 0);
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetDevice(device);
    EffectManager::GetInstance(&ShippedEffects());
    IDirect3DTexture9* texture = MakeTexture(device, 4, D3DFMT_A8R8G8B8);
    {
        Material material;
        MaterialEffect& effect = material.GetEffectState();
        effect.GetDiffuseMap(MaterialEffect::kDiffuse).AddFrame(texture);
        effect.GetSlot(MaterialEffect::kDiffuse).present = true;
        effect.GetLightMap().AddFrame(texture);
        effect.GetSlot(MaterialEffect::kLight).present = true;
        material.MarkForRefresh();
        material.GetPassCount();
        device->BeginScene();
        for (auto _ : state) {
            helper->PushStates();
            material.BeginPass(device, 0);
            helper->PopStates();
            static_cast<platform::d3d9::RecordingDevice*>(device)->ClearCalls();
        }
        device->EndScene();
    }
    EffectManager::DestroyInstance();
    ReleaseNormalizationCubeMap();
    helper->SetDevice(nullptr);
    texture->Release();
    device->Release();
    d3d->Release();
}
BENCHMARK(MaterialPassCpu)->Name("MaterialPass/BasicDiffuseLight/RecordCalls")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// ---- GL device -------------------------------------------------------------------------------------

struct GLBench {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    bool Create()
    {
        if (device)
            return true;
        device = testing_support::OpenHeadlessGLDevice(
            testing_support::HeadlessGLParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, false), 0, &d3d);
        if (!device)
            return false;
        CGraphicsDevice::Instance()->SetDevice(device);
        return true;
    }
    void Release()
    {
        CGraphicsDevice::Instance()->SetDevice(nullptr);
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
    // Ends the frame and waits for it (a 1-pixel read of the target).
    void Finish()
    {
        IDirect3DSurface9* rt = nullptr;
        device->GetRenderTarget(0, &rt);
        IDirect3DSurface9* copy = nullptr;
        device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        device->GetRenderTargetData(rt, copy);
        copy->Release();
        rt->Release();
    }
};
GLBench g_gl;

void SetUpView()
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixOrthoLH(&projection, 2, 2, 0, 10);
    helper->SetTransform(D3DTS_WORLD, &identity);
    helper->SetTransform(D3DTS_VIEW, &identity);
    helper->SetTransform(D3DTS_PROJECTION, &projection);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
}

// Arg 0: trivial textured shader; 1: BasicDiffuseLight; 2: PointLightDiffuse with one light; 3: the
// trivial shader with trilinear filtering.
void Fill(benchmark::State& state)
{
    if (!g_gl.Create()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    IDirect3DDevice9* device = g_gl.device;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    SetUpView();
    EffectManager::DestroyInstance();
    EffectManager::GetInstance(&ShippedEffects());
    IDirect3DTexture9* texture = MakeTexture(device, 256, D3DFMT_A8R8G8B8);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Position = {0, 0, 0};
    light.Range = 100;
    light.Attenuation0 = 1;
    struct OneLight : ILightList {
        D3DLIGHT9 light;
        int GetAppliedLightCount() const override { return 1; }
        const D3DLIGHT9& GetAppliedLight(int) const override { return light; }
        float GetAppliedShaderRange(int) const override { return 100; }
        float GetAppliedShaderSmoothness(int) const override { return 0; }
    } list;
    list.light = light;
    helper->SetLight(0, &light);
    helper->LightEnable(0, TRUE);
    helper->SetCurrentLightSystem(&list);
    {
        // Argument 3 samples like the effects do (trilinear), which leaves the emulation's own cost.
        const char* filters = state.range(0) == 3 ? R"(<SamplerState State="MinFilter" Value="Linear"/>
          <SamplerState State="MagFilter" Value="Linear"/><SamplerState State="MipFilter" Value="Linear"/>)"
                                                  : "";
        const std::string trivial = std::string(R"(<Effect><Name>Trivial</Name><Technique><Name>T</Name><Pass>
          <Stage><Texture Value="Variable:Diffuse"/>)") + filters + R"(</Stage>
          <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
          <VertexShader><Declaration><Stream><Register Number="0" Type="Float3" Semantics="Position"/>
            <Register Number="1" Type="Float3" Semantics="Normal"/><Register Number="2" Type="Float2" Semantics="TexCoord"/>
          </Stream></Declaration><Code Type="hlsl"><![CDATA[
struct O { float4 p : POSITION; float2 uv : TEXCOORD0; };
O main(float4 p : POSITION, float2 uv : TEXCOORD0) { O o; o.p = mul(p, WorldViewProjectionMatrix); o.uv = uv; return o; }
]]></Code></VertexShader>
          <PixelShader><Code Type="hlsl"><![CDATA[
float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Diffuse, uv); }
]]></Code></PixelShader></Pass></Technique></Effect>)";
        Effect effect;
        EffectXmlReader reader(device);
        reader.ReadEffect(trivial.data(), trivial.size(), effect);
        Technique& technique = effect.GetTechniques().front();
        technique.SetTexture("Diffuse", texture);
        D3DXMATRIX wvp;
        D3DXMatrixMultiply(&wvp, helper->GetTransform(D3DTS_VIEW), helper->GetTransform(D3DTS_PROJECTION));
        D3DXMatrixTranspose(&wvp, &wvp);
        technique.GetVariable("WorldViewProjectionMatrix")->SetMatrix(wvp);

        Material material;
        MaterialEffect& state_ = material.GetEffectState();
        state_.GetDiffuseMap(MaterialEffect::kDiffuse).AddFrame(texture);
        state_.GetSlot(MaterialEffect::kDiffuse).present = true;
        if (state.range(0) == 1) {
            state_.GetLightMap().AddFrame(texture);
            state_.GetLightMap().SetTexCoordIndex(1);
            state_.GetSlot(MaterialEffect::kLight).present = true;
        } else if (state.range(0) == 2) {
            material.SetEffectNameTemplate("PointLightDiffuse");
        }
        material.MarkForRefresh();
        const int passes = material.GetPassCount();
        const bool trivialShader = state.range(0) == 0 || state.range(0) == 3;
        for (auto _ : state) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            device->BeginScene();
            if (trivialShader) {
                helper->PushStates();
                technique.BeginPass(0);
                device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof kQuad[0]);
                helper->PopStates();
            } else {
                for (int pass = 0; pass < passes; ++pass) {
                    helper->PushStates();
                    device->SetFVF(kFvf);
                    material.BeginPass(device, pass);
                    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof kQuad[0]);
                    helper->PopStates();
                }
            }
            device->EndScene();
            g_gl.Finish();
        }
        state.counters["passes"] = trivialShader ? 1 : passes;
    }
    helper->SetCurrentLightSystem(nullptr);
    helper->LightEnable(0, FALSE);
    EffectManager::DestroyInstance();
    ReleaseNormalizationCubeMap();
    texture->Release();
}
BENCHMARK(Fill)->Name("Fill1280x720")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BlurLevel6(benchmark::State& state)
{
    if (!g_gl.Create()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    IDirect3DTexture9* source = MakeTexture(g_gl.device, 512, D3DFMT_A8R8G8B8);
    {
        CRandomBlur blur(g_gl.device, source, 512, 512, false);
        blur.SetTotalBlur(6);
        for (auto _ : state) {
            g_gl.device->BeginScene();
            benchmark::DoNotOptimize(blur.Render());
            g_gl.device->EndScene();
            g_gl.Finish();
        }
    }
    source->Release();
}
BENCHMARK(BlurLevel6)->Name("Blur/Level6/512")->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: mix mode (0 technique 1, 2 technique 5).
void Mixer(benchmark::State& state)
{
    if (!g_gl.Create()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    IDirect3DTexture9* first = MakeTexture(g_gl.device, 512, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* target = MakeTexture(g_gl.device, 512, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET);
    {
        TextureMixer mixer(first, first, target);
        mixer.SetMixMode(static_cast<uint32_t>(state.range(0)));
        mixer.SetMoveSpeed1({0.003f, -0.04f});
        for (auto _ : state) {
            g_gl.device->BeginScene();
            mixer.Render(g_gl.device);
            g_gl.device->EndScene();
            g_gl.Finish();
        }
    }
    first->Release();
    target->Release();
}
BENCHMARK(Mixer)->Name("Mixer/512")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Texture loading -------------------------------------------------------------------------------

std::string MakeDds(uint32_t size, uint32_t levels, bool dxt5)
{
    std::string s(128, '\0');
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
    std::memcpy(&s[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    put(12, size);
    put(16, size);
    put(28, levels);
    put(76, 32);
    if (dxt5) {
        put(80, 0x4);
        std::memcpy(&s[84], "DXT5", 4);
    } else {
        put(80, 0x41);
        put(88, 32);
        put(92, 0xFF0000);
        put(96, 0xFF00);
        put(100, 0xFF);
        put(104, 0xFF000000u);
    }
    put(108, 0x1000 | 0x400000 | 0x8);
    uint32_t w = size;
    for (uint32_t i = 0; i < levels; ++i) {
        const size_t bytes = dxt5 ? static_cast<size_t>(std::max(1u, w / 4)) * std::max(1u, w / 4) * 16 : size_t{w} * w * 4;
        for (size_t b = 0; b < bytes; ++b)
            s.push_back(static_cast<char>(b * 31));
        w = std::max(1u, w / 2);
    }
    return s;
}

// Arg 0: 1024x1024 DXT5 with 11 levels; 1: the same from 2048 with one level dropped; 2: 512x512 ARGB.
void TextureLoad(benchmark::State& state)
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = CreateRecordingDevice(&d3d);
    CGraphicsDevice::Instance()->SetDevice(device);
    const int kind = static_cast<int>(state.range(0));
    const std::string file = kind == 2 ? MakeDds(512, 1, false) : MakeDds(kind == 1 ? 2048 : 1024, kind == 1 ? 12 : 11, true);
    TextureRequest request;
    request.name = "bench.dds";
    request.levelsToDrop = kind == 1 ? 1 : 0;
    const TextureFileData data{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    for (auto _ : state) {
        IDirect3DTexture9* texture = LoadTextureFromMemory(device, data, request, 0, D3DFMT_UNKNOWN);
        if (texture)
            texture->Release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    CGraphicsDevice::Instance()->SetDevice(nullptr);
    device->Release();
    d3d->Release();
}
BENCHMARK(TextureLoad)->Name("TextureLoad")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_gl.Release();
    return 0;
}
