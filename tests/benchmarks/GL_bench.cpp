// The OpenGL back end against a minimal direct-GL program drawing the same scenes. Frames end with
// the GPU done (llvmpipe in CI), so the figures are whole frame times; each case also reports the
// median frame ("median_ms", at least five frames) and the page faults per frame ("faults/iter").
//   gl_bench --benchmark_filter=Frame         50k lit, textured triangles in 200 draws of 250, one
//                                             world matrix per draw, 512x384: stand-in vs. direct GL
//                                             with the same lighting and with a trivial shader
//   gl_bench --benchmark_filter=StateChanges  the same with per-draw state changes (argument: what
//                                             changes); cost per draw = (time - Frame/StandIn) / 200
//   gl_bench --benchmark_filter=Switching     2,000 draws of 24 triangles at 1280x720 with a texture
//                                             switch (1), a blend toggle (4) or a shader switch (16)
//                                             every draw: stand-in vs. direct GL doing the same
// The direct-GL cases run last: they leave the context in a state the device does not track.

#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/GLFunctions.h"
#include "tests/support/HeadlessGLDevice.h"

#include "BenchSupport.h"
#include "DirectGL.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform::d3d9;
using gl::f;

namespace {

// Times each frame of a benchmark loop; reports the median frame and the page faults per frame.
class FrameTimes {
public:
    // Start marks the beginning of a frame. Stop appends the milliseconds since the last Start, so
    // each Stop needs a Start before it.
    void Start() { m_start = std::chrono::steady_clock::now(); }
    void Stop()
    {
        m_frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count());
    }
    // Faults are reported even when no frame ran. nth_element partially reorders m_frames so the
    // element at size/2 is the one a full sort would put there: of 5 frames the 3rd smallest, of 6
    // the 4th, the upper of the two middles.
    void Report(benchmark::State& state)
    {
        m_faults.Report(state);
        if (m_frames.empty())
            return;
        std::nth_element(m_frames.begin(), m_frames.begin() + m_frames.size() / 2, m_frames.end());
        state.counters["median_ms"] = m_frames[m_frames.size() / 2];
        state.counters["frames"] = static_cast<double>(m_frames.size());
    }

private:
    // Constructed with the FrameTimes object, which TimeFrames creates only after its warm-up
    // frame.
    bench::PageFaults m_faults;
    std::vector<double> m_frames;
    std::chrono::steady_clock::time_point m_start;
};

// One warm-up frame, then the timed frames.
template <class Frame>
void TimeFrames(benchmark::State& state, const Frame& frame)
{
    // The untimed warm-up frame runs before FrameTimes, and the fault counter inside it, are
    // created.
    frame();
    FrameTimes times;
    for (auto _ : state) {
        times.Start();
        frame();
        times.Stop();
    }
    times.Report(state);
}

// The back-buffer size the OpenGL device is opened with in Create.
constexpr UINT kWidth = 512, kHeight = 384;
// 200 draws fill a 20 x 10 grid, one cell per draw.
constexpr int kDraws = 200, kColumns = 20, kRows = 10;
constexpr int kQuadsX = 25, kQuadsY = 5;  // 125 quads: 250 triangles per draw

// Field order matches kFvf (position, normal, colour, one texture coordinate). At 36 bytes, it is
// the stride for both the device and the direct-GL attribute layout.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Mesh {
    std::vector<Vertex> Vertices;
    std::vector<uint16_t> Indices;
};

// The switching scene: 2,000 draws of a 4 x 3 quad patch (24 triangles) at 1280x720.
constexpr UINT kSwitchWidth = 1280, kSwitchHeight = 720;
// 50 x 40 cells hold the 2,000 draws. A 4 x 3 patch has 20 vertices and 72 indices.
constexpr int kSwitchDraws = 2000, kSwitchColumns = 50, kSwitchRows = 40;
constexpr int kSwitchQuadsX = 4, kSwitchQuadsY = 3;

// A patch of quads in the unit square; a wavy one has normals that vary, so the light varies over it.
Mesh MakePatch(int quadsX, int quadsY, bool wavy, D3DCOLOR color, float uRepeat)
{
    // Vertices go row by row, (quadsX + 1) per row, so the main mesh has 26 x 6 = 156. Normals are
    // (nx, ny, -1) normalised, facing -z, and a flat patch gets (0, 0, -1). u runs 0..uRepeat
    // across the patch and v runs 0..1.
    Mesh m;
    for (int y = 0; y <= quadsY; ++y)
        for (int x = 0; x <= quadsX; ++x) {
            const float fx = static_cast<float>(x) / quadsX, fy = static_cast<float>(y) / quadsY;
            const float nx = wavy ? 0.3f * std::sin(fx * 6.f) : 0.f, ny = wavy ? 0.3f * std::cos(fy * 6.f) : 0.f;
            const float len = std::sqrt(nx * nx + ny * ny + 1.f);
            m.Vertices.push_back({fx, fy, 0.f, nx / len, ny / len, -1.f / len, color, fx * uRepeat, fy});
        }
    for (int y = 0; y < quadsY; ++y)
        for (int x = 0; x < quadsX; ++x) {
            // a is the cell's lower-left vertex, b its right neighbour, and c and d the pair one
            // row up. For quadsX = 25 the first cell is a = 0, b = 1, c = 26, d = 27, drawn as
            // triangles (c, d, a) and (a, d, b).
            const uint16_t a = static_cast<uint16_t>(y * (quadsX + 1) + x), b = static_cast<uint16_t>(a + 1),
                           c = static_cast<uint16_t>(a + quadsX + 1), d = static_cast<uint16_t>(c + 1);
            for (uint16_t i : {c, d, a, a, d, b})
                m.Indices.push_back(i);
        }
    return m;
}
// The main mesh: wavy normals, white, with the texture repeated four times across.
Mesh MakeMesh() { return MakePatch(kQuadsX, kQuadsY, true, 0xFFFFFFFF, 4.f); }
// The switching mesh: flat, with alpha 0xC0 in its vertex colour.
Mesh MakeSmallMesh() { return MakePatch(kSwitchQuadsX, kSwitchQuadsY, false, 0xC0FFFFFF, 1.f); }

// The two checker textures of both scenes' draws.
std::vector<uint32_t> CheckerPixels(int which)
{
    // A 64 x 64 checker of 8 x 8 squares. Where (x / 8 + y / 8) is odd, both textures share one
    // colour; elsewhere the colour depends on which. For example, x = 8, y = 0 gives an odd sum.
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFFE0C080 : (which ? 0xFF4060A0 : 0xFF608040);
    return pixels;
}

// Identity with the offset in the fourth row, the D3D row-vector layout.
D3DMATRIX Translation(float x, float y, float z)
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// Places draw i in a kColumns x kRows grid over clip space -1..1 (orthographic, z in 0..1).
D3DMATRIX WorldOf(int i, float scaleX, float scaleY, int columns = kColumns)
{
    // Column i % columns and row i / columns, each cell scaleX by scaleY from the corner (-1, -1),
    // at depth 0.5. For i = 45 with 20 columns and scales 0.1, 0.2, this gives column 5, row 2 and
    // offset (-0.5, -0.6).
    D3DMATRIX m = Translation(-1.f + scaleX * static_cast<float>(i % columns), -1.f + scaleY * static_cast<float>(i / columns), 0.5f);
    // Scales the unit patch to exactly one cell.
    m._11 = scaleX;
    m._22 = scaleY;
    return m;
}

// Device-side objects of both scenes. Ready creates them once through Create, and main releases
// them after all benchmarks. Frame and SwitchFrame share the fixed states Create sets, and restore
// through BeginFrame the ones their draws change.
struct StandIn {
    IDirect3D9* D3D = nullptr;
    IDirect3DDevice9* Device = nullptr;
    IDirect3DVertexBuffer9* Vertices = nullptr;
    IDirect3DIndexBuffer9* Indices = nullptr;
    IDirect3DTexture9* Textures[2] = {};
    IDirect3DQuery9* Done = nullptr;
    UINT VertexCount = 0;
    // The switching scene's mesh and 1280x720 targets; the back buffer and its depth surface.
    IDirect3DVertexBuffer9* SmallVertices = nullptr;
    IDirect3DIndexBuffer9* SmallIndices = nullptr;
    UINT SmallVertexCount = 0, SmallIndexCount = 0;
    IDirect3DSurface9* SwitchTarget = nullptr;
    IDirect3DSurface9* SwitchDepth = nullptr;
    IDirect3DSurface9* BackBuffer = nullptr;
    IDirect3DSurface9* BackDepth = nullptr;

    // Locks the whole buffer (offset and size 0), copies size bytes and unlocks; size must not
    // exceed the buffer.
    template <class T>
    static void Fill(T* buffer, const void* bytes, size_t size)
    {
        void* data = nullptr;
        buffer->Lock(0, 0, &data, 0);
        std::memcpy(data, bytes, size);
        buffer->Unlock();
    }

    // Children are released before Device, and Device before D3D; null members are skipped.
    void Release()
    {
        for (IUnknown* o : std::initializer_list<IUnknown*>{Done, Textures[0], Textures[1], Indices, Vertices,
                                                            SmallIndices, SmallVertices, SwitchTarget, SwitchDepth,
                                                            BackBuffer, BackDepth, Device, D3D})
            if (o)
                o->Release();
    }

    // Returns false when the device cannot open or either switching surface is missing. The light,
    // material, ambient, culling, stage arguments, filters and FVF set at the end are set only
    // here and hold for every frame.
    bool Create()
    {
        Device = testing_support::OpenHeadlessGLDevice(
            testing_support::HeadlessGLParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, true), 0, &D3D);
        if (!Device)
            return false;
        const Mesh mesh = MakeMesh();
        VertexCount = static_cast<UINT>(mesh.Vertices.size());
        void* data = nullptr;
        // 156 vertices x 36 bytes. The index buffer below holds 750 16-bit indices, 1,500 bytes.
        Device->CreateVertexBuffer(static_cast<UINT>(mesh.Vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf,
                                   D3DPOOL_MANAGED, &Vertices, nullptr);
        Vertices->Lock(0, 0, &data, 0);
        std::memcpy(data, mesh.Vertices.data(), mesh.Vertices.size() * sizeof(Vertex));
        Vertices->Unlock();
        Device->CreateIndexBuffer(static_cast<UINT>(mesh.Indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                  D3DPOOL_MANAGED, &Indices, nullptr);
        Indices->Lock(0, 0, &data, 0);
        std::memcpy(data, mesh.Indices.data(), mesh.Indices.size() * 2);
        Indices->Unlock();
        for (int t = 0; t < 2; ++t) {
            Device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Textures[t], nullptr);
            D3DLOCKED_RECT lr{};
            Textures[t]->LockRect(0, &lr, nullptr, 0);
            const std::vector<uint32_t> pixels = CheckerPixels(t);
            for (int y = 0; y < 64; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &pixels[y * 64], 64 * 4);
            Textures[t]->UnlockRect(0);
        }
        // Event query that WaitForGpu polls.
        Device->CreateQuery(D3DQUERYTYPE_EVENT, &Done);
        const Mesh small = MakeSmallMesh();
        SmallVertexCount = static_cast<UINT>(small.Vertices.size());
        SmallIndexCount = static_cast<UINT>(small.Indices.size());
        Device->CreateVertexBuffer(static_cast<UINT>(small.Vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf,
                                   D3DPOOL_MANAGED, &SmallVertices, nullptr);
        Fill(SmallVertices, small.Vertices.data(), small.Vertices.size() * sizeof(Vertex));
        Device->CreateIndexBuffer(SmallIndexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                  &SmallIndices, nullptr);
        Fill(SmallIndices, small.Indices.data(), small.Indices.size() * 2);
        Device->CreateRenderTarget(kSwitchWidth, kSwitchHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                   &SwitchTarget, nullptr);
        Device->CreateDepthStencilSurface(kSwitchWidth, kSwitchHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                          &SwitchDepth, nullptr);
        // The back buffer and its depth surface, kept so Frame can return to them after
        // SwitchFrame rendered into the 1280x720 pair. Release drops these references.
        Device->GetRenderTarget(0, &BackBuffer);
        Device->GetDepthStencilSurface(&BackDepth);
        if (!SwitchTarget || !SwitchDepth)
            return false;

        // Light, material and ambient are the values the direct-GL lit shader hard-codes:
        // direction (0.3, -0.4, 1), diffuse (0.9, 0.9, 0.8), and ambient 0x20 / 255 ≈ 0.125 per
        // channel.
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {0.9f, 0.9f, 0.8f, 1.f};
        light.Direction = {0.3f, -0.4f, 1.f};
        Device->SetLight(0, &light);
        Device->LightEnable(0, TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = material.Ambient = {1.f, 1.f, 1.f, 1.f};
        Device->SetMaterial(&material);
        Device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
        // No culling: both windings draw.
        Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        Device->SetFVF(kFvf);
        Device->SetStreamSource(0, Vertices, 0, sizeof(Vertex));
        Device->SetIndices(Indices);
        return true;
    }

    // The states a scene's frame starts from, its targets cleared, the scene begun.
    void BeginFrame(IDirect3DSurface9* target, IDirect3DSurface9* depth, BOOL lighting,
                    IDirect3DVertexBuffer9* vertices, IDirect3DIndexBuffer9* indices)
    {
        // These states are reset every frame so one frame's last draw does not carry into the
        // next. That draw is i = 199, which is odd, so it leaves texture 1, MODULATE2X and
        // blending on. The texture is set after BeginScene.
        Device->SetRenderTarget(0, target);
        Device->SetDepthStencilSurface(depth);
        Device->SetRenderState(D3DRS_LIGHTING, lighting);
        Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        Device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        Device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        Device->SetIndices(indices);
        // The clear colour matches kClear.
        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.f, 0);
        Device->BeginScene();
        Device->SetTexture(0, Textures[0]);
    }

    // changes: bit 0 texture, bit 1 stage operation (another program), bit 2 blending, bit 3 factor.
    void Frame(unsigned changes)
    {
        BeginFrame(BackBuffer, BackDepth, TRUE, Vertices, Indices);
        // Cells 0.1 wide and 0.2 high span the 2-unit clip space in 20 columns and 10 rows.
        const float sx = 2.f / kColumns, sy = 2.f / kRows;
        for (int i = 0; i < kDraws; ++i) {
            const D3DMATRIX world = WorldOf(i, sx, sy);
            Device->SetTransform(D3DTS_WORLD, &world);
            // What a material switch does: texture, stage operation, blending, factor.
            if (changes & 1)
                Device->SetTexture(0, Textures[i & 1]);
            if (changes & 2)
                Device->SetTextureStageState(0, D3DTSS_COLOROP, (i & 1) ? D3DTOP_MODULATE2X : D3DTOP_MODULATE);
            if (changes & 4)
                Device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
            // 0xFF000000 | i gives each draw its own factor; i up to 199 stays in the low byte.
            if (changes & 8)
                Device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | static_cast<DWORD>(i));
            // 250 triangles over all 156 vertices.
            Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, VertexCount, 0, kQuadsX * kQuadsY * 2);
        }
        Device->EndScene();
        // Present, then wait for the GPU, so the frame time covers the finished frame.
        Device->Present(nullptr, nullptr, nullptr, nullptr);
        WaitForGpu();
    }

    void WaitForGpu()
    {
        // Issues the event at the end of the submitted work and spins while GetData returns
        // S_FALSE; the flush flag submits pending commands. Any other return, success or failure,
        // ends the wait.
        Done->Issue(D3DISSUE_END);
        BOOL finished = FALSE;
        while (Done->GetData(&finished, sizeof finished, D3DGETDATA_FLUSH) == S_FALSE) {
        }
    }

    // changes: 1 texture, 4 blending, 16 stage operation (another program) on every draw.
    void SwitchFrame(unsigned changes)
    {
        // Off-screen target, lighting off and no Present, so only the draws and the GPU wait are
        // timed.
        BeginFrame(SwitchTarget, SwitchDepth, FALSE, SmallVertices, SmallIndices);
        const float sx = 2.f / kSwitchColumns, sy = 2.f / kSwitchRows;
        for (int i = 0; i < kSwitchDraws; ++i) {
            const D3DMATRIX world = WorldOf(i, sx, sy, kSwitchColumns);
            Device->SetTransform(D3DTS_WORLD, &world);
            if (changes & 1)
                Device->SetTexture(0, Textures[i & 1]);
            if (changes & 4)
                Device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
            if (changes & 16)
                Device->SetTextureStageState(0, D3DTSS_COLOROP, (i & 1) ? D3DTOP_MODULATE2X : D3DTOP_MODULATE);
            // 72 indices / 3 = 24 triangles per draw.
            Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, SmallVertexCount, 0, SmallIndexCount / 3);
        }
        Device->EndScene();
        WaitForGpu();
    }
};

StandIn g_standIn;
bool g_ready = false;

bool Ready()
{
    if (!g_ready)
        g_ready = g_standIn.Create();
    return g_ready;
}

// The member pointer lets Frame and SwitchFrame share the skip check and timing. changes is
// captured by reference and fixed for the run.
void TimeStandIn(benchmark::State& state, void (StandIn::*frame)(unsigned), unsigned changes)
{
    if (!Ready()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    TimeFrames(state, [&] { (g_standIn.*frame)(changes); });
}

void StandInFrame(benchmark::State& state)
{
    TimeStandIn(state, &StandIn::Frame, 0);
    state.counters["draws"] = kDraws;
}
// Real time, because each frame waits for the GPU.
BENCHMARK(StandInFrame)->Name("Frame/StandIn")->Unit(benchmark::kMillisecond)->UseRealTime();

void StandInStateChanges(benchmark::State& state)
{
    // range(0) is the change mask Frame tests bit by bit.
    TimeStandIn(state, &StandIn::Frame, static_cast<unsigned>(state.range(0)));
}
// 1 texture, 2 program, 4 blending, 8 factor, 15 all of them.
BENCHMARK(StandInStateChanges)
    ->Name("StateChanges/StandIn")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void StandInSwitching(benchmark::State& state)
{
    TimeStandIn(state, &StandIn::SwitchFrame, static_cast<unsigned>(state.range(0)));
}
// 1 texture switch, 4 blend toggle, 16 shader switch on every draw.
BENCHMARK(StandInSwitching)->Name("Switching/StandIn")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scenes with the least GL a program needs: one buffer pair, a uniform per draw, drawn
// into a framebuffer object with a depth-stencil renderbuffer, as the device draws.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aTex;
uniform mat4 uWorld;
uniform vec3 uLightDir;
out vec4 vColor;
out vec2 vTex;
void main() {
  gl_Position = uWorld * vec4(aPos, 1.0);
  float nl = max(dot(normalize(mat3(uWorld) * aNormal), -normalize(uLightDir)), 0.0);
  vColor = vec4(clamp(vec3(0.125) + nl * vec3(0.9, 0.9, 0.8), 0.0, 1.0), 1.0) * aColor;
  vTex = aTex;
}
)";
// The CPU renderer's floor: no lighting at all.
const char* const kTrivialVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aTex;
uniform mat4 uWorld;
out vec4 vColor;
out vec2 vTex;
void main() {
  gl_Position = uWorld * vec4(aPos, 1.0);
  vColor = aColor;
  vTex = aTex;
}
)";
// Doubles texture times vertex colour and clamps, keeping the texture alpha: the GL side of
// D3DTOP_MODULATE2X on the odd draws.
const char* const kFragmentShader2x = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 color;
void main() { vec4 t = texture(uTexture, vTex); color = vec4(clamp(t.rgb * vColor.rgb * 2.0, 0.0, 1.0), t.a); }
)";

// The device scenes' clear colour, 0xFF102030.
constexpr float kClear[3] = {0.06f, 0.12f, 0.19f};

// Geometry, the two textures and the target of a direct-GL scene, with its states set.
struct DirectScene {
    // IndexCount is the whole mesh, drawn in one call per draw.
    bench::DirectTarget Target;
    bench::DirectGeometry Geometry;
    bench::DirectTextures Textures;
    GLsizei IndexCount = 0;

    // Attribute locations 0 to 3 match the shaders' layout qualifiers, and GL_BGRA as the size
    // reads the D3DCOLOR bytes in D3D's order. The two checker vectors are temporaries that live
    // until the Textures initializer finishes, so their data pointers stay valid only during that
    // construction.
    DirectScene(const Mesh& mesh, GLsizei width, GLsizei height)
        : Target(width, height, true),
          Geometry(mesh.Vertices,
                   {{0, 3, GL_FLOAT, offsetof(Vertex, x)},
                    {1, 3, GL_FLOAT, offsetof(Vertex, nx)},
                    {2, GL_BGRA, GL_UNSIGNED_BYTE, offsetof(Vertex, color)},
                    {3, 2, GL_FLOAT, offsetof(Vertex, u)}},
                   mesh.Indices),
          Textures(CheckerPixels(0).data(), CheckerPixels(1).data()),
          IndexCount(static_cast<GLsizei>(mesh.Indices.size()))
    {
        bench::SetDirectStates(false, true);
    }
};

void DirectGLFrame(benchmark::State& state, const char* vertexShader)
{
    if (!Ready()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const GLuint program = bench::LinkDirectProgram(vertexShader, bench::kDirectFragmentShader);
    if (!program) {
        state.SkipWithError("direct-GL program does not link");
        return;
    }
    // Any non-zero Arg alternates the two textures per draw.
    const bool switchTextures = state.range(0) != 0;  // alternate two textures, as StateChanges/1
    const DirectScene scene(MakeMesh(), kWidth, kHeight);
    f.UseProgram(program);
    // The trivial shader has no uLightDir, so lightDir can be -1, and the upload is then skipped.
    const GLint world = f.GetUniformLocation(program, "uWorld");
    const GLint lightDir = f.GetUniformLocation(program, "uLightDir");
    const float light[3] = {0.3f, -0.4f, 1.f};
    const float sx = 2.f / kColumns, sy = 2.f / kRows;
    auto frame = [&] {
        bench::DrawDirectFrame(scene.Target, kClear, [&] {
            if (lightDir >= 0)
                f.Uniform3fv(lightDir, 1, light);
            for (int i = 0; i < kDraws; ++i) {
                const D3DMATRIX m = WorldOf(i, sx, sy);
                // D3DMATRIX keeps translation in _41.._43. Read as column-major with no transpose,
                // those values land in GL's fourth column, so the shader's uWorld * v gives the
                // same result as D3D's row-vector product.
                f.UniformMatrix4fv(world, 1, GL_FALSE, &m._11);
                if (switchTextures)
                    scene.Textures.Bind(i & 1);
                f.DrawElementsBaseVertex(GL_TRIANGLES, scene.IndexCount, GL_UNSIGNED_SHORT, nullptr, 0);
            }
        });
    };
    TimeFrames(state, frame);
    f.DeleteProgram(program);
}
void DirectGLLit(benchmark::State& state) { DirectGLFrame(state, kVertexShader); }
void DirectGLTrivial(benchmark::State& state) { DirectGLFrame(state, kTrivialVertexShader); }
BENCHMARK(DirectGLLit)->Name("Frame/DirectGL")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectGLTrivial)->Name("Frame/DirectGLTrivial")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectGLLit)->Name("StateChanges/DirectGL")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void DirectGLSwitching(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const GLuint programs[2] = {bench::LinkDirectProgram(kTrivialVertexShader, bench::kDirectFragmentShader), bench::LinkDirectProgram(kTrivialVertexShader, kFragmentShader2x)};
    if (!programs[0] || !programs[1]) {
        state.SkipWithError("direct-GL programs do not link");
        return;
    }
    // Looked up per program, since each linked program has its own uniform locations.
    const GLint worlds[2] = {f.GetUniformLocation(programs[0], "uWorld"), f.GetUniformLocation(programs[1], "uWorld")};
    const unsigned changes = static_cast<unsigned>(state.range(0));
    const DirectScene scene(MakeSmallMesh(), kSwitchWidth, kSwitchHeight);
    const float sx = 2.f / kSwitchColumns, sy = 2.f / kSwitchRows;
    auto frame = [&] {
        // Each frame starts from program 0, texture 0 and blending off, like BeginFrame. Without
        // this reset, the odd last draw (i = 1999) would leave its states for the next frame.
        f.UseProgram(programs[0]);
        scene.Textures.Bind(0);
        f.Disable(GL_BLEND);
        bench::DrawDirectFrame(scene.Target, kClear, [&] {
            for (int i = 0; i < kSwitchDraws; ++i) {
                const int odd = i & 1;
                const D3DMATRIX m = WorldOf(i, sx, sy, kSwitchColumns);
                if (changes & 16)
                    f.UseProgram(programs[odd]);
                // With bit 16 the matrix goes to the program just bound; otherwise program 0 stays
                // current.
                f.UniformMatrix4fv(worlds[(changes & 16) ? odd : 0], 1, GL_FALSE, &m._11);
                if (changes & 1)
                    scene.Textures.Bind(odd);
                // With bit 4, odd draws blend and even draws do not; without it, blending stays
                // off from the frame start.
                if ((changes & 4) && odd)
                    f.Enable(GL_BLEND);
                else if (changes & 4)
                    f.Disable(GL_BLEND);
                f.DrawElementsBaseVertex(GL_TRIANGLES, scene.IndexCount, GL_UNSIGNED_SHORT, nullptr, 0);
            }
        });
    };
    TimeFrames(state, frame);
    f.DeleteProgram(programs[0]);
    f.DeleteProgram(programs[1]);
}
BENCHMARK(DirectGLSwitching)->Name("Switching/DirectGL")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ready)
        g_standIn.Release();
    return 0;
}
