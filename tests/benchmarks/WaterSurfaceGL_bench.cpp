// The harbour water's surface effect ("JapaneseWater.fx") on the OpenGL back end (llvmpipe in CI)
// at 1280x720: a water plane seen from a low camera covers about 60 % of the view (the "coverage"
// counter says how much), with 640 x 360 reflection, refraction, specular and depth textures and
// the city's tuned values. Each frame ends with the GPU done, so the figures are wall times.
//   water_surface_gl_bench
// Cases: Water/<defines>/<passes>; the defines are the city's with the light's highlight (Light)
// and without it (Shadowed: the light pass is off while depth shadows are on), and the latter at
// low water quality (ShadowedLow: two bump layers, not three); the passes are
// Frame (every pass, as the pond draws them), Opaque (pass 0) and Highlight (pass 1, when the
// effect has one; pass 0 drawn untimed first); Water/Clear is the frame's clear alone. Arguments: PlanarVsCubemapFactor x 100.
// The counter "cpu_ms" is the process's CPU time per frame over all threads (the renderer's
// too): steadier than the wall time on a busy machine.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "platform/d3dx9/D3DX9Effect.h"
#include "scenery/environment/WaterfallPond.h"
#include "tests/support/HeadlessGLDevice.h"

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The coverage counter divides the occlusion query's sample count by 1280 x 720 = 921,600.
constexpr UINT kWidth = 1280, kHeight = 720;
// The pass textures are half the view's size in each direction.
constexpr UINT kTargetWidth = 640, kTargetHeight = 360;
constexpr float kFieldOfView = 1.0471976f;  // 60 degrees vertically
// The camera looks down by this much, which puts the horizon at 20 % above the view's centre:
// the water below it covers 60 % of the view.
const float kPitch = std::atan(0.2f * std::tan(kFieldOfView / 2));
// The camera stands 15 units above the water plane z = 0; z is up, as the view's up vector says.
const D3DXVECTOR3 kEye(0, 0, 15);

// One headless GL device with the water's textures, queries and mesh, shared by every case; if the
// device does not open, all other members stay null and the cases skip.
struct Device {
    Device()
    {
        IDirect3D9* d3d = nullptr;
        device = testing_support::OpenHeadlessGLDevice(
            testing_support::HeadlessGLParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, true), 0, &d3d);
        if (!device)
            return;
        // The event query lets WaitForGpu end each frame with the GPU done; the occlusion query
        // measures how many samples the water covers.
        device->CreateQuery(D3DQUERYTYPE_EVENT, &done);
        device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &samples);
        bump = BumpTexture();
        environment = EnvironmentCube();
        reflection = Target(D3DFMT_A8R8G8B8, 0xFF806040);
        refraction = Target(D3DFMT_A8R8G8B8, 0xFF204030);
        specular = Target(D3DFMT_A8R8G8B8, 0xFF101010);
        depth = Target(D3DFMT_R16F, 0xFF808080);
        BuildSurface();
    }

    // A noisy normal map with its whole mip chain.
    IDirect3DTexture9* BumpTexture()
    {
        // 256 x 256 with 0 levels asks for the whole mip chain; seed 7 makes the texture the same
        // on every run.
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
            return nullptr;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> slope(96, 160);
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT rect{};
            if (FAILED(texture->LockRect(level, &rect, nullptr, 0)))
                continue;
            for (UINT y = 0; y < desc.Height; ++y) {
                // Rows are addressed through Pitch, not the width, because a locked row can be
                // longer than its texels.
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
                // Blue is full and red and green are random in 96..160 around the middle, so the
                // normals lean only a little from straight up; every level gets its own noise, not
                // a reduction of the level above.
                for (UINT x = 0; x < desc.Width; ++x)
                    row[x] = 0xFF0000FFu | static_cast<uint32_t>(slope(random)) << 16 |
                             static_cast<uint32_t>(slope(random)) << 8;
            }
            texture->UnlockRect(level);
        }
        return texture;
    }

    IDirect3DCubeTexture9* EnvironmentCube()
    {
        IDirect3DCubeTexture9* cube = nullptr;
        if (FAILED(device->CreateCubeTexture(128, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr)))
            return nullptr;
        // Red steps by face (0x40 for face 0 to 0xE0 for face 5), green rises from top to bottom
        // of each face, blue is fixed at 0xC0.
        for (DWORD level = 0; level < cube->GetLevelCount(); ++level) {
            for (int face = 0; face < 6; ++face) {
                D3DSURFACE_DESC desc{};
                cube->GetLevelDesc(level, &desc);
                D3DLOCKED_RECT rect{};
                if (FAILED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &rect, nullptr, 0)))
                    continue;
                for (UINT y = 0; y < desc.Height; ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch);
                    for (UINT x = 0; x < desc.Width; ++x)
                        row[x] = 0xFF000000u | (0x40u + 0x20u * static_cast<uint32_t>(face)) << 16 |
                                 (y * 255 / desc.Height) << 8 | 0xC0u;
                }
                cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
            }
        }
        return cube;
    }

    // A render-target texture of the water's passes, filled with one colour.
    IDirect3DTexture9* Target(D3DFORMAT format, D3DCOLOR color)
    {
        IDirect3DTexture9* texture = nullptr;
        // One level in the default pool; on failure the texture stays null and the effect is given
        // a null texture for it.
        if (FAILED(device->CreateTexture(kTargetWidth, kTargetHeight, 1, D3DUSAGE_RENDERTARGET, format,
                                         D3DPOOL_DEFAULT, &texture, nullptr)))
            return nullptr;
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* surface = nullptr;
        // The back buffer is taken first so it can be set back after the clear; both references
        // are released below.
        device->GetRenderTarget(0, &back);
        texture->GetSurfaceLevel(0, &surface);
        device->SetRenderTarget(0, surface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
        device->SetRenderTarget(0, back);
        surface->Release();
        back->Release();
        return texture;
    }

    // A grid of 64 x 64 quads in the plane z = 0, reaching from below the camera to far beyond
    // the horizon's visible distance.
    void BuildSurface()
    {
        // 65 x 65 = 4,225 vertices fit 16-bit indices; x spans -4000..4000 in steps of 125, y
        // spans -50..4000 in steps of about 63.3.
        constexpr int kCells = 64;
        std::vector<float> vertices;
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i) {
                vertices.push_back(-4000.0f + 8000.0f * i / kCells);
                vertices.push_back(-50.0f + 4050.0f * j / kCells);
                vertices.push_back(0.0f);
            }
        std::vector<uint16_t> indices;
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const auto corner = static_cast<uint16_t>(j * (kCells + 1) + i);
                const auto above = static_cast<uint16_t>(corner + kCells + 1);
                // Two triangles per quad, (corner, above, corner+1) and (corner+1, above,
                // above+1): 8,192 triangles, 24,576 indices.
                for (uint16_t index : {corner, above, static_cast<uint16_t>(corner + 1), static_cast<uint16_t>(corner + 1),
                                       above, static_cast<uint16_t>(above + 1)})
                    indices.push_back(index);
            }
        vertexCount = static_cast<UINT>(vertices.size() / 3);
        faceCount = static_cast<UINT>(indices.size() / 3);
        // If either buffer fails, its pointer stays null: WaterSurface skips when the vertex
        // buffer is missing.
        device->CreateVertexBuffer(static_cast<UINT>(vertices.size() * sizeof(float)), D3DUSAGE_WRITEONLY, D3DFVF_XYZ,
                                   D3DPOOL_MANAGED, &vertexBuffer, nullptr);
        device->CreateIndexBuffer(static_cast<UINT>(indices.size() * sizeof(uint16_t)), D3DUSAGE_WRITEONLY,
                                  D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer, nullptr);
        void* data = nullptr;
        if (vertexBuffer && SUCCEEDED(vertexBuffer->Lock(0, 0, &data, 0))) {
            std::memcpy(data, vertices.data(), vertices.size() * sizeof(float));
            vertexBuffer->Unlock();
        }
        if (indexBuffer && SUCCEEDED(indexBuffer->Lock(0, 0, &data, 0))) {
            std::memcpy(data, indices.data(), indices.size() * sizeof(uint16_t));
            indexBuffer->Unlock();
        }
    }

    void DrawSurface()
    {
        device->SetFVF(D3DFVF_XYZ);
        device->SetStreamSource(0, vertexBuffer, 0, 3 * sizeof(float));
        device->SetIndices(indexBuffer);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, faceCount);
    }

    void WaitForGpu()
    {
        // Spins while GetData reports S_FALSE; the FLUSH flag pushes queued commands to the GPU so
        // the event can complete, and any other result ends the wait.
        done->Issue(D3DISSUE_END);
        BOOL finished = FALSE;
        while (done->GetData(&finished, sizeof finished, D3DGETDATA_FLUSH) == S_FALSE) {
        }
    }

    IDirect3DDevice9* device = nullptr;
    IDirect3DQuery9* done = nullptr;
    IDirect3DQuery9* samples = nullptr;
    IDirect3DTexture9* bump = nullptr;
    IDirect3DCubeTexture9* environment = nullptr;
    IDirect3DTexture9 *reflection = nullptr, *refraction = nullptr, *specular = nullptr, *depth = nullptr;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    UINT vertexCount = 0, faceCount = 0;
};

// User and system time of every thread of the process, in milliseconds.
double ProcessCpuMs()
{
    rusage usage{};
    // RUSAGE_SELF covers every thread, so the renderer's worker threads count too.
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

Device& Shared()
{
    // Built on first use by Clear or WaterSurface and kept until exit; Register only registers the
    // cases.
    static Device device;
    return device;
}

std::string WaterEffectText()
{
    // Read again by each case; a missing file gives empty text, the effect fails to compile and
    // the case skips.
    std::ifstream in(std::string(VELLMOOR_SOURCE_DIR) + "/assets/effects/JapaneseWater.fx", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The defines the pond compiles with for the city's options (specular planar texture and
// refraction on; the light's highlight unless depth shadows are on).
std::vector<std::string> CityDefines(bool light, bool lowQuality, float planarVsCubemap)
{
    // The pond is made only to compute its defines, so the cases compile what the pond would
    // compile for these options.
    CWaterfallPond pond;
    pond.lowQuality = lowQuality;
    pond.specularPlanar = true;
    pond.specularLightSource = light;
    pond.refractionEnabled = true;
    pond.SetValue(CWaterfallPond::PlanarVsCubemapFactor, planarVsCubemap);
    return pond.EffectDefines();
}

// The city's tuned values, given as the pond gives them (after its own conversions).
void GiveCityValues(ID3DXEffect* effect, float planarVsCubemap)
{
    auto handle = [effect](const char* semantic) { return effect->GetParameterBySemantic(nullptr, semantic); };
    const std::pair<const char*, D3DXVECTOR4> vectors[] = {
        {"BumpTexCoordTile", {50, 0, 0, 0}},
        {"BumpCorrection", {0.485f, 0.487f, 0.5f, 0}},
        {"BumpAttenuationMin", {0, 0, 0, 0}},
        {"BumpAttenuationMax", {58000, 0, 0, 0}},
        {"BumpTexCoordDispl1", {0.3f, -0.2f, 0, 0}},
        {"BumpTexCoordDispl2", {-0.1f, 0.1f, 0, 0}},
        {"BumpTexCoordDispl3", {0.02f, -0.3f, 0, 0}},
        {"RefractIntensityPixel", {0.18f, 0, 0, 0}},
        {"RefractFogColor", {0, 0, 0, 1}},
        {"RefractShadeColor", {1, 1, 1, 1}},
        {"RefractAttenuation", {1, 0, 0, 0}},
        {"ReflectIntensityPixel", {0.03f, 0, 0, 0}},
        {"ReflectShadeColor", {1, 1, 1, 1}},
        {"FresnelPow", {10, 0, 0, 0}},
        {"ReflectionContrast", {1, 0, 0, 0}},
        {"ReflectionBrightness", {1, 0, 0, 0}},
        {"PlanarVsCubemapFactor", {planarVsCubemap, 0, 0, 0}},
        {"ProjectionScale", {0.45f, 0.45f, 1, 1}},
        {"ProjectionShift", {0, 0, 0, 0}},
        {"FogDensity2", {0, 0, 0, 0}},
        {"FogColor", {0, 0, 0, 0}},
        {"SpecularPower", {1000, 0, 0, 0}},
        {"SpecularLevel", {0.8f, 0, 0, 0}},
        {"SpecularIntensityPixel", {1, 0, 0, 0}},
        {"LightPosition", {2000, 6000, 3000, 0}},
        {"LightColor", {1, 0.9f, 0.8f, 1}},
        {"EyePosition", {kEye.x, kEye.y, kEye.z, 0}},
    };
    // Semantics the compiled effect does not have give no handle and are passed over; with other
    // defines an effect can lack some of them.
    for (const auto& [semantic, value] : vectors)
        if (D3DXHANDLE h = handle(semantic))
            effect->SetVector(h, &value);
    D3DXMATRIX identity, view, projection, viewProjection;
    D3DXMatrixIdentity(&identity);
    // The target lies 100 ahead along y and 100 x tan(kPitch) down: tan 30 degrees = 0.577, times
    // 0.2 is 0.115, about 6.6 degrees down, which puts the horizon a fifth of the half-height
    // above the centre, so the water fills the bottom 60 %.
    const D3DXVECTOR3 at(kEye.x, kEye.y + 100, kEye.z - 100 * std::tan(kPitch)), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &kEye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, static_cast<float>(kWidth) / kHeight, 1.0f, 5000.0f);
    // The world matrix is the identity, so view times projection is the whole transform.
    viewProjection = view * projection;
    effect->SetMatrix(handle("MatrixWorld"), &identity);
    effect->SetMatrix(handle("MatrixWorldViewProjection"), &viewProjection);
    Device& d = Shared();
    const std::pair<const char*, IDirect3DBaseTexture9*> textures[] = {
        {"TextureBump", d.bump},           {"TextureEnvironment", d.environment}, {"TextureReflection", d.reflection},
        {"TextureRefraction", d.refraction}, {"TextureSpecular", d.specular},     {"TextureDepth", d.depth}};
    for (const auto& [semantic, texture] : textures)
        if (D3DXHANDLE h = handle(semantic))
            effect->SetTexture(h, texture);
}

enum class Passes { Frame, Opaque, Highlight };

// The frame's clear of colour and depth alone: what every case above pays besides the water.
void Clear(benchmark::State& state)
{
    Device& d = Shared();
    if (!d.device) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    double cpuMs = 0;
    // Only the clear and the wait are timed; WaterSurface's Frame and Opaque cases include the
    // same clear.
    for (auto _ : state) {
        const double start = ProcessCpuMs();
        d.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF607080, 1.0f, 0);
        d.WaitForGpu();
        cpuMs += ProcessCpuMs() - start;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}

void WaterSurface(benchmark::State& state, bool light, bool lowQuality, Passes passes)
{
    Device& d = Shared();
    if (!d.device || !d.vertexBuffer) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // The arguments 0, 50 and 100 give factors of 0, 0.5 and 1.
    const float planarVsCubemap = static_cast<float>(state.range(0)) / 100;
    const std::vector<std::string> names = CityDefines(light, lowQuality, planarVsCubemap);
    std::vector<D3DXMACRO> defines;
    // The macros point into names, which outlives the compile; D3DX needs the list ended by a pair
    // of nulls.
    for (const std::string& name : names)
        defines.push_back({name.c_str(), ""});
    defines.push_back({nullptr, nullptr});
    const std::string text = WaterEffectText();
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (FAILED(D3DXCreateEffect(d.device, text.data(), static_cast<UINT>(text.size()), defines.data(), nullptr, 0,
                                nullptr, &effect, &errors))) {
        state.SkipWithError(errors ? static_cast<const char*>(errors->GetBufferPointer()) : "no effect");
        return;
    }
    GiveCityValues(effect, planarVsCubemap);
    UINT passCount = 0;
    // Begin and End once only to learn the pass count for the chosen defines.
    effect->Begin(&passCount, 0);
    effect->End();
    // Register already leaves out Highlight for sets without the light; this catches an effect
    // with a single pass anyway.
    if (passes == Passes::Highlight && passCount < 2) {
        effect->Release();
        state.SkipWithError("the effect has no highlight pass");
        return;
    }

    IDirect3DDevice9* device = d.device;
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The pond's loop: per pass the surface's vertex format, no vertex shader, the pass, the draw.
    auto draw = [&](UINT first, UINT last) {
        effect->Begin(&passCount, 0);
        // The range is clamped to the pass count, so draw(1, 2) draws pass 1 alone.
        for (UINT pass = first; pass < last && pass < passCount; ++pass) {
            device->SetFVF(D3DFVF_XYZ);
            device->SetVertexShader(nullptr);
            effect->BeginPass(pass);
            d.DrawSurface();
            effect->EndPass();
        }
        effect->End();
    };
    auto clear = [&] { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF607080, 1.0f, 0); };

    device->BeginScene();
    clear();
    // Samples of pass 0 in one frame, taken before the warm-up; the spin works like WaitForGpu.
    d.samples->Issue(D3DISSUE_BEGIN);
    draw(0, 1);
    d.samples->Issue(D3DISSUE_END);
    DWORD covered = 0;
    while (d.samples->GetData(&covered, sizeof covered, D3DGETDATA_FLUSH) == S_FALSE) {
    }
    for (int warmUp = 0; warmUp < 2; ++warmUp) {  // every pass's shaders built, textures uploaded
        clear();
        draw(0, passCount);
        d.WaitForGpu();
    }

    double cpuMs = 0;
    for (auto _ : state) {
        // Pass 0 is drawn untimed so pass 1 starts from the same colour and depth as in a full
        // frame; the CPU time is counted only over the timed part.
        if (passes == Passes::Highlight) {
            state.PauseTiming();
            clear();
            draw(0, 1);
            d.WaitForGpu();
            state.ResumeTiming();
            const double start = ProcessCpuMs();
            draw(1, 2);
            d.WaitForGpu();
            cpuMs += ProcessCpuMs() - start;
        } else {
            const double start = ProcessCpuMs();
            clear();
            draw(0, passes == Passes::Opaque ? 1 : passCount);
            d.WaitForGpu();
            cpuMs += ProcessCpuMs() - start;
        }
    }
    // The whole case runs in one scene, ended after the last iteration.
    device->EndScene();
    state.counters["coverage"] = static_cast<double>(covered) / (kWidth * kHeight);
    state.counters["passes"] = passCount;
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    effect->Release();
}

// Registers Water/Clear and seven water cases (Light with three pass sets, Shadowed and
// ShadowedLow without Highlight), each at three factors: 22 runs.
void Register()
{
    benchmark::RegisterBenchmark("Water/Clear", Clear)->Unit(benchmark::kMillisecond)->UseRealTime();
    const struct {
        const char* name;
        bool light, lowQuality;
    } sets[] = {{"Light", true, false}, {"Shadowed", false, false}, {"ShadowedLow", false, true}};
    const std::pair<const char*, Passes> passes[] = {
        {"Frame", Passes::Frame}, {"Opaque", Passes::Opaque}, {"Highlight", Passes::Highlight}};
    for (const auto& [setName, light, lowQuality] : sets)
        for (const auto& [passName, which] : passes) {
            if (!light && which == Passes::Highlight)
                continue;
            // Plain copies for the lambda to capture; C++17 cannot capture structured bindings.
            const bool lightOn = light, low = lowQuality;
            const Passes chosen = which;
            benchmark::RegisterBenchmark((std::string("Water/") + setName + "/" + passName).c_str(),
                                         [lightOn, low, chosen](benchmark::State& s) {
                                             WaterSurface(s, lightOn, low, chosen);
                                         })
                ->Arg(0)
                ->Arg(50)
                ->Arg(100)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
}

}  // namespace

int main(int argc, char** argv)
{
    // Cases are registered before Initialize so the command line's filter sees them; an unknown
    // argument ends the run with 1.
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
