// Smoke and spray drawn on the OpenGL back end (llvmpipe in CI) at 1280x720: 2,000 smoke and 2,000
// spray sprites through the shipped effects, each set covering the view about twice (overdraw
// about 4 together), against the same quads in direct GL with a trivial textured, blended shader.
// Frames end with the GPU done, so the figures are whole frame times.
//   particles_gl_bench                    both; the goal is Sprites/Shipped <= 1.3 x Sprites/DirectGL
// The direct-GL case runs last: it leaves the context in a state the device does not track.

#include "BenchSupport.h"
#include "DirectGL.h"

#include <benchmark/benchmark.h>

#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/d3d9/GLFunctions.h"
#include "scenery/environment/ParticleSystem.h"
#include "scenery/environment/WaterParticleRenderer.h"
#include "tests/support/HeadlessGLDevice.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using platform::d3d9::gl::f;

namespace {

constexpr UINT kWidth = 1280, kHeight = 720;
constexpr int kSprites = 2000;  // of each kind
constexpr float kDepth = 10.0f;  // every sprite this far ahead of the eye
// The view at kDepth with 90 degrees of vertical view: 20 high, 20 x 16 / 9 wide.
constexpr float kHalfHeight = kDepth, kHalfWidth = kDepth * kWidth / kHeight;
// Each set covers the view twice: 2,000 sprites of area 2 s^2 (smoke) or 2 s^2 x 3 (spray below
// its colour heights, stretched by ParticleLengths.Bottom).
constexpr float kCoverage = 2.0f;
constexpr float kSprayStretch = 3.0f;
const float kSmokeSize = std::sqrt(kCoverage * 4 * kHalfWidth * kHalfHeight / kSprites / 2);
const float kSpraySize = std::sqrt(kCoverage * 4 * kHalfWidth * kHalfHeight / kSprites / 2 / kSprayStretch);

struct Sprite {
    D3DXVECTOR3 centre;
    float angle;
    float alpha;
    int cell;  // of the 2 x 2 atlas
};

// Sprites spread over the view, kept inside it by their reach.
std::vector<Sprite> Sprites(unsigned seed, float reachX, float reachY)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(-kHalfWidth + reachX, kHalfWidth - reachX);
    std::uniform_real_distribution<float> z(-kHalfHeight + reachY, kHalfHeight - reachY);
    std::uniform_real_distribution<float> angle(0, 6.2831855f), alpha(0.3f, 0.8f);
    std::vector<Sprite> sprites;
    for (int i = 0; i < kSprites; ++i)
        sprites.push_back({D3DXVECTOR3(x(random), kDepth, z(random)), angle(random), alpha(random), i % 4});
    return sprites;
}

const std::vector<Sprite>& SmokeSprites()
{
    static const std::vector<Sprite> sprites = Sprites(1, kSmokeSize, kSmokeSize);
    return sprites;
}
const std::vector<Sprite>& SpraySprites()
{
    static const std::vector<Sprite> sprites = Sprites(2, kSpraySize, kSpraySize * kSprayStretch);
    return sprites;
}

// A 64 x 64 atlas of four soft puffs (2 x 2 cells).
std::vector<uint32_t> AtlasPixels()
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float dx = static_cast<float>(x % 32) - 15.5f, dy = static_cast<float>(y % 32) - 15.5f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f);
            pixels[y * 64 + x] = static_cast<uint32_t>(a * 255) << 24 | 0x00E0E8F0u;
        }
    return pixels;
}

void LookAhead(D3DXMATRIX* view, D3DXMATRIX* projection)
{
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 1, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(projection, 1.5707964f, static_cast<float>(kWidth) / kHeight, 0.5f, 100.0f);
}

// The spray's slots, fixed: the fill writes them as the scene's list does.
class FixedSpray final : public CWaterParticleCollection {
public:
    void Update(float) override {}
    HRESULT FillVertexBuffer(IDirect3DVertexBuffer9* buffer, uint32_t* written) override
    {
        static const std::vector<float> atlas = CWaterParticleSimpleList::BuildAtlas(2, 2);
        void* locked = nullptr;
        const HRESULT hr = buffer->Lock(0, kSprites * 4 * sizeof(TParticleVertex), &locked, D3DLOCK_DISCARD);
        if (FAILED(hr))
            return hr;
        auto* quad = static_cast<TParticleVertex*>(locked);
        for (const Sprite& s : SpraySprites()) {
            WriteParticleQuad(quad, &s.centre.x, ParticleVertexColor(s.alpha, 0x00FFFFFFu), s.angle, kSpraySize,
                              &atlas[static_cast<size_t>(8 * s.cell)]);
            quad += 4;
        }
        *written = kSprites;
        return buffer->Unlock();
    }
    size_t size() const override { return kSprites; }
    void SetAtlasCounts(const TWaterAtlasCounts&) override {}
};

struct Shipped {
    Shipped()
    {
        SetTimerMode(1);
        IDirect3D9* d3d = nullptr;
        device = testing_support::OpenHeadlessGLDevice(
            testing_support::HeadlessGLParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, true), 0, &d3d);
        if (!device)
            return;
        CGraphicsDevice::Instance()->SetDevice(device);
        EffectManager::GetInstance(&effects);
        std::ifstream file(std::string(VELLMOOR_SOURCE_DIR) + "/assets/Tuning.txt");
        std::stringstream text;
        text << file.rdbuf();
        tuning.LoadFromText(text.str());
        device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT rect{};
        texture->LockRect(0, &rect, nullptr, 0);
        const std::vector<uint32_t> pixels = AtlasPixels();
        for (int y = 0; y < 64; ++y)
            std::memcpy(static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch, &pixels[y * 64], 64 * 4);
        texture->UnlockRect(0);
        device->CreateQuery(D3DQUERYTYPE_EVENT, &done);
    }
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DQuery9* done = nullptr;
    Storage::CDiskStorage effects{std::string(VELLMOOR_SOURCE_DIR) + "/assets/effects"};
    TuningControl tuning;
};

Shipped& Setup()
{
    static Shipped shipped;
    return shipped;
}

void WaitForGpu(IDirect3DQuery9* done)
{
    done->Issue(D3DISSUE_END);
    BOOL finished = FALSE;
    while (done->GetData(&finished, sizeof finished, D3DGETDATA_FLUSH) == S_FALSE) {
    }
}

void ShippedEffects(benchmark::State& state)
{
    Shipped& shipped = Setup();
    if (!shipped.device) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    CSmokeParticleSystem smoke;
    smoke.m_Renderer.SetTexture(shipped.texture);
    smoke.RegisterTuning("Vehicles.Train.Smoke01", shipped.tuning);
    for (const Sprite& s : SmokeSprites()) {
        CSmokeParticle& p = smoke.m_Particles.emplace_back(TSmokeParticleState{}, smoke.m_Options, 0.0f);
        p.m_Position = s.centre;
        p.m_Alpha = s.alpha;
        p.m_Angle = s.angle;
        p.m_Frame = s.cell;
        p.m_Size = kSmokeSize;
        p.m_Color = 0xFFFFFFFF;
        smoke.m_Renderer.AddParticle(&p);
    }
    FixedSpray slots;
    CWaterParticleRenderer spray;
    spray.SetParticles(&slots);
    spray.SetTexture(shipped.texture);
    spray.RegisterTuning("WaterParticles01", shipped.tuning);

    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    D3DXMATRIX view, projection;
    LookAhead(&view, &projection);
    helper->SetTransform(D3DTS_VIEW, &view);
    helper->SetTransform(D3DTS_PROJECTION, &projection);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    helper->SetRenderState(D3DRS_LIGHTING, FALSE);
    IDirect3DDevice9* device = shipped.device;
    auto frame = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        device->BeginScene();
        smoke.m_Renderer.Render();
        spray.Render();
        device->EndScene();
        WaitForGpu(shipped.done);
    };
    frame();  // warm-up: effects compiled, buffers made
    for (auto _ : state)
        frame();
    state.counters["sprites"] = 2 * kSprites;
}
BENCHMARK(ShippedEffects)->Name("Sprites/Shipped")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Direct GL: the same quads, their corners computed once, a pass-through shader ----

struct DirectVertex {
    float x, y, z, w;
    float u, v;
    uint32_t color;  // ARGB, read as BGRA
};

// The corners the effects make: size (cos, sin) of angle + k pi/2 about the centre in view space,
// the spray's stretched along the view's vertical.
void AddQuads(std::vector<DirectVertex>& vertices, const std::vector<Sprite>& sprites, float size, float stretch)
{
    D3DXMATRIX view, projection;
    LookAhead(&view, &projection);
    const std::vector<float> atlas = CWaterParticleSimpleList::BuildAtlas(2, 2);
    for (const Sprite& s : sprites) {
        D3DXVECTOR3 centre;
        D3DXVec3TransformCoord(&centre, &s.centre, &view);
        const uint32_t color = ParticleVertexColor(s.alpha, 0x00FFFFFFu);
        DirectVertex corners[4];
        for (int k = 0; k < 4; ++k) {
            const float a = s.angle + static_cast<float>(k) * 1.5707964f;
            const D3DXVECTOR4 at(centre.x + size * std::cos(a), centre.y + size * std::sin(a) * stretch, centre.z, 1);
            D3DXVECTOR4 clip;
            D3DXVec4Transform(&clip, &at, &projection);
            const float* uv = &atlas[static_cast<size_t>(8 * s.cell + 2 * k)];
            corners[k] = {clip.x, clip.y, 0.0f, clip.w, uv[0], uv[1], color};
        }
        for (int k : {0, 3, 1, 1, 3, 2})
            vertices.push_back(corners[k]);
    }
}

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec2 aTex;
layout(location = 2) in vec4 aColor;
out vec4 vColor;
out vec2 vTex;
void main() { gl_Position = aPos; vColor = aColor; vTex = aTex; }
)";

void DirectGL(benchmark::State& state)
{
    if (!Setup().device) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const GLuint program = bench::LinkDirectProgram(kVertexShader, bench::kDirectFragmentShader);
    if (!program) {
        state.SkipWithError("direct-GL program does not link");
        return;
    }
    std::vector<DirectVertex> vertices;
    AddQuads(vertices, SmokeSprites(), kSmokeSize, 1.0f);
    const GLsizei smokeVertices = static_cast<GLsizei>(vertices.size());
    AddQuads(vertices, SpraySprites(), kSpraySize, kSprayStretch);
    const GLsizei sprayVertices = static_cast<GLsizei>(vertices.size()) - smokeVertices;

    const bench::DirectTarget target(kWidth, kHeight, false);
    const bench::DirectGeometry geometry(vertices, {{0, 4, GL_FLOAT, offsetof(DirectVertex, x)},
                                                    {1, 2, GL_FLOAT, offsetof(DirectVertex, u)},
                                                    {2, GL_BGRA, GL_UNSIGNED_BYTE, offsetof(DirectVertex, color)}});
    // Two textures, as the shipped case binds the smoke's and the spray's.
    const std::vector<uint32_t> pixels = AtlasPixels();
    const bench::DirectTextures textures(pixels.data(), pixels.data());
    bench::SetDirectStates(true, false);
    f.UseProgram(program);
    auto frame = [&] {
        bench::DrawDirectFrame(target, {0.125f, 0.19f, 0.25f}, [&] {
            textures.Bind(0);
            f.DrawArrays(GL_TRIANGLES, 0, smokeVertices);
            textures.Bind(1);
            f.DrawArrays(GL_TRIANGLES, smokeVertices, sprayVertices);
        });
    };
    frame();  // warm-up: effects compiled, buffers made
    for (auto _ : state)
        frame();
    state.counters["sprites"] = 2 * kSprites;
    f.DeleteProgram(program);
}
BENCHMARK(DirectGL)->Name("Sprites/DirectGL")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
