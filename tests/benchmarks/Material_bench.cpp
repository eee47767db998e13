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
    IDirect3DTexture9* probe = nullptr;         // 1x1 render target the centre pixel is copied to
    IDirect3DSurface9* probeCopy = nullptr;     // its system-memory copy
    bool Create()
    {
        if (device)
            return true;
        device = testing_support::OpenHeadlessGLDevice(
            testing_support::HeadlessGLParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, false), 0, &d3d);
        if (!device)
            return false;
        CGraphicsDevice::Instance()->SetDevice(device);
        device->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &probe, nullptr);
        device->CreateOffscreenPlainSurface(1, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &probeCopy, nullptr);
        return true;
    }
    void Release()
    {
        CGraphicsDevice::Instance()->SetDevice(nullptr);
        if (probeCopy)
            probeCopy->Release();
        if (probe)
            probe->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
    // Ends the frame and waits for it by reading back the target's centre pixel, which it returns
    // (0 when the read fails). One pixel, so the wait is not buried under a full-frame read-back.
    uint32_t Finish()
    {
        IDirect3DSurface9* rt = nullptr;
        IDirect3DSurface9* probeSurface = nullptr;
        device->GetRenderTarget(0, &rt);
        probe->GetSurfaceLevel(0, &probeSurface);
        const RECT centre{kWidth / 2, kHeight / 2, kWidth / 2 + 1, kHeight / 2 + 1};
        uint32_t pixel = 0;
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(device->StretchRect(rt, &centre, probeSurface, nullptr, D3DTEXF_POINT)) &&
            SUCCEEDED(device->GetRenderTargetData(probeSurface, probeCopy)) &&
            SUCCEEDED(probeCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            std::memcpy(&pixel, locked.pBits, sizeof pixel);
            probeCopy->UnlockRect();
        }
        probeSurface->Release();
        rt->Release();
        return pixel;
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

// One full-screen quad per pass over a cleared target, a 256x256 texture magnified; each run's label
// says what it draws.
//
// The fair reference for the effects is kTrivialTrilinear: every shipped effect samples with
// Min/Mag/Mip Linear, and llvmpipe's bilinear fetch costs clearly more than its nearest one, so only
// the trivial shader with the same filtering leaves the effect's own cost in the ratio.
// kTrivialPoint (the device's default sampling) shows what the filtering alone costs.
//
// A lit surface under PointLightDiffuse takes two passes: the ambient pass from the Basic effect of
// its maps, then one additive "OmniPass" pass per light. kPointLightPass draws only the latter (with
// its additive blend over the cleared target), the effect's own fill; kPointLightTwoPass the whole
// surface. kClearOnly is the frame's fixed cost (clear and the wait), to be taken off every case
// when reading per-pass fill.
enum FillCase : int64_t {
    kTrivialPoint = 0,
    kBasicDiffuseLight = 1,
    kPointLightTwoPass = 2,
    kTrivialTrilinear = 3,
    kPointLightPass = 4,
    kClearOnly = 5,
};

const char* FillLabel(int64_t fillCase)
{
    switch (fillCase) {
    case kTrivialPoint: return "trivial shader, point sampling";
    case kBasicDiffuseLight: return "BasicDiffuseLight";
    case kPointLightTwoPass: return "PointLightDiffuse lit surface: ambient + light pass";
    case kTrivialTrilinear: return "trivial shader, trilinear: the reference";
    case kPointLightPass: return "PointLightDiffuse light pass only";
    default: return "clear and wait, nothing drawn";
    }
}

void Fill(benchmark::State& state)
{
    if (!g_gl.Create()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const int64_t fillCase = state.range(0);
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
    // A dim ambient, as a scene has: the lit surface's ambient pass then draws something.
    helper->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    {
        const char* filters = fillCase == kTrivialTrilinear ? R"(<SamplerState State="MinFilter" Value="Linear"/>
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
        if (fillCase == kBasicDiffuseLight) {
            state_.GetLightMap().AddFrame(texture);
            state_.GetLightMap().SetTexCoordIndex(1);
            state_.GetSlot(MaterialEffect::kLight).present = true;
        } else if (fillCase == kPointLightTwoPass || fillCase == kPointLightPass) {
            material.SetEffectNameTemplate("PointLightDiffuse");
        }
        material.MarkForRefresh();
        const int passes = material.GetPassCount();
        // The light passes follow the ambient ones.
        const int firstPass = fillCase == kPointLightPass ? state_.GetAmbientTechnique().GetPassCount() : 0;
        const bool trivialShader = fillCase == kTrivialPoint || fillCase == kTrivialTrilinear;
        const int drawn = fillCase == kClearOnly ? 0 : trivialShader ? 1 : passes - firstPass;
        if (drawn <= 0 && fillCase != kClearOnly) {
            state.SkipWithError("the material has no pass to draw");
        } else {
            uint32_t centre = 0;
            for (auto _ : state) {
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
                device->BeginScene();
                if (trivialShader) {
                    helper->PushStates();
                    technique.BeginPass(0);
                    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof kQuad[0]);
                    helper->PopStates();
                } else if (fillCase != kClearOnly) {
                    for (int pass = firstPass; pass < passes; ++pass) {
                        helper->PushStates();
                        device->SetFVF(kFvf);
                        material.BeginPass(device, pass);
                        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof kQuad[0]);
                        helper->PopStates();
                    }
                }
                device->EndScene();
                centre = g_gl.Finish();
            }
            // A case whose draw left the cleared target black measured a clear, not a fill.
            if (fillCase != kClearOnly && (centre & 0xFFFFFFu) == 0)
                state.SkipWithError("the drawn quad left the target's centre black");
            state.counters["passes"] = drawn;
            state.SetLabel(FillLabel(fillCase));
        }
    }
    helper->SetCurrentLightSystem(nullptr);
    helper->SetRenderState(D3DRS_AMBIENT, 0);
    helper->LightEnable(0, FALSE);
    EffectManager::DestroyInstance();
    ReleaseNormalizationCubeMap();
    texture->Release();
}
BENCHMARK(Fill)
    ->Name("Fill1280x720")
    ->DenseRange(kTrivialPoint, kClearOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
