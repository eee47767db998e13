// The OpenGL back end against a minimal direct-GL program drawing the same scene: 50k lit,
// textured triangles in 200 draws of 250, one world matrix per draw, into a framebuffer object.
// Frames end with the GPU done (llvmpipe in CI), so the figures are whole frame times.
//   gl_bench --benchmark_filter=Frame         stand-in vs. direct GL frame time
//   gl_bench --benchmark_filter=StateChanges  per-draw state changes (argument: what changes);
//                                             cost per draw = (time - Frame/StandIn) / 200
// The direct-GL cases run last: they leave the context in a state the device does not track.

#include "platform/d3d9/GLBackend.h"
#include "platform/d3d9/GLFunctions.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform::d3d9;
using gl::f;

namespace {

constexpr UINT kWidth = 512, kHeight = 384;
constexpr int kDraws = 200, kColumns = 20, kRows = 10;
constexpr int kQuadsX = 25, kQuadsY = 5;  // 125 quads: 250 triangles per draw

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

// A wavy patch in the unit square, so the light varies over it.
Mesh MakeMesh()
{
    Mesh m;
    for (int y = 0; y <= kQuadsY; ++y)
        for (int x = 0; x <= kQuadsX; ++x) {
            const float fx = static_cast<float>(x) / kQuadsX, fy = static_cast<float>(y) / kQuadsY;
            const float nx = 0.3f * std::sin(fx * 6.f), ny = 0.3f * std::cos(fy * 6.f);
            const float len = std::sqrt(nx * nx + ny * ny + 1.f);
            m.Vertices.push_back({fx, fy, 0.f, nx / len, ny / len, -1.f / len, 0xFFFFFFFF, fx * 4.f, fy});
        }
    for (int y = 0; y < kQuadsY; ++y)
        for (int x = 0; x < kQuadsX; ++x) {
            const uint16_t a = static_cast<uint16_t>(y * (kQuadsX + 1) + x), b = static_cast<uint16_t>(a + 1),
                           c = static_cast<uint16_t>(a + kQuadsX + 1), d = static_cast<uint16_t>(c + 1);
            for (uint16_t i : {c, d, a, a, d, b})
                m.Indices.push_back(i);
        }
    return m;
}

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
D3DMATRIX WorldOf(int i, float scaleX, float scaleY)
{
    D3DMATRIX m = Translation(-1.f + scaleX * static_cast<float>(i % kColumns), -1.f + scaleY * static_cast<float>(i / kColumns), 0.5f);
    m._11 = scaleX;
    m._22 = scaleY;
    return m;
}

struct StandIn {
    IDirect3D9* D3D = nullptr;
    IDirect3DDevice9* Device = nullptr;
    IDirect3DVertexBuffer9* Vertices = nullptr;
    IDirect3DIndexBuffer9* Indices = nullptr;
    IDirect3DTexture9* Textures[2] = {};
    IDirect3DQuery9* Done = nullptr;
    UINT VertexCount = 0;

    bool Create()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        D3D = CreateOpenGLDirect3D();
        if (!D3D)
            return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &Device) != D3D_OK)
            return false;
        const Mesh mesh = MakeMesh();
        VertexCount = static_cast<UINT>(mesh.Vertices.size());
        void* data = nullptr;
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
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                        ((x / 8 + y / 8) & 1) ? 0xFFE0C080 : (t ? 0xFF4060A0 : 0xFF608040);
            Textures[t]->UnlockRect(0);
        }
        Device->CreateQuery(D3DQUERYTYPE_EVENT, &Done);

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

    // changes: bit 0 texture, bit 1 stage operation (another program), bit 2 blending, bit 3 factor.
    void Frame(unsigned changes)
    {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.f, 0);
        Device->BeginScene();
        Device->SetTexture(0, Textures[0]);
        const float sx = 2.f / kColumns, sy = 2.f / kRows;
        for (int i = 0; i < kDraws; ++i) {
            const D3DMATRIX world = WorldOf(i, sx, sy);
            Device->SetTransform(D3DTS_WORLD, &world);
            // What a material switch does: texture, stage operation, blending, factor.
            if (changes & 1)
                Device->SetTexture(0, Textures[i & 1]);
            if (changes & 2)
                Device->SetTextureStageState(0, D3DTSS_COLOROP, (i & 1) ? D3DTOP_MODULATE2X : D3DTOP_MODULATE);
            if (changes & 4) {
                Device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
                Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            }
            if (changes & 8)
                Device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | static_cast<DWORD>(i));
            Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, VertexCount, 0, kQuadsX * kQuadsY * 2);
        }
        Device->EndScene();
        Device->Present(nullptr, nullptr, nullptr, nullptr);
        Done->Issue(D3DISSUE_END);
        BOOL finished = FALSE;
        while (Done->GetData(&finished, sizeof finished, D3DGETDATA_FLUSH) == S_FALSE) {
        }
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

void StandInFrame(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    for (auto _ : state)
        g_standIn.Frame(0);
    state.counters["draws"] = kDraws;
}
BENCHMARK(StandInFrame)->Name("Frame/StandIn")->Unit(benchmark::kMillisecond)->UseRealTime();

void StandInStateChanges(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    for (auto _ : state)
        g_standIn.Frame(static_cast<unsigned>(state.range(0)));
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

// The same scene with the least GL a program needs: one program, one buffer pair, a uniform per
// draw, drawn into the window's framebuffer.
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
const char* const kFragmentShader = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 color;
void main() { color = texture(uTexture, vTex) * vColor; }
)";

GLuint Compile(GLenum type, const char* source)
{
    const GLuint shader = f.CreateShader(type);
    f.ShaderSource(shader, 1, &source, nullptr);
    f.CompileShader(shader);
    return shader;
}

void DirectGLFrame(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const Mesh mesh = MakeMesh();
    const GLuint program = f.CreateProgram();
    f.AttachShader(program, Compile(GL_VERTEX_SHADER, kVertexShader));
    f.AttachShader(program, Compile(GL_FRAGMENT_SHADER, kFragmentShader));
    f.LinkProgram(program);
    GLint linked = 0;
    f.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("direct-GL program does not link");
        return;
    }
    const bool switchTextures = state.range(0) != 0;  // alternate two textures, as StateChanges/1
    GLuint vao = 0, buffers[2] = {}, textures[2] = {};
    f.GenVertexArrays(1, &vao);
    f.BindVertexArray(vao);
    f.GenBuffers(2, buffers);
    f.BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    f.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Vertices.size() * sizeof(Vertex)), mesh.Vertices.data(),
                 GL_STATIC_DRAW);
    f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    f.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Indices.size() * 2), mesh.Indices.data(),
                 GL_STATIC_DRAW);
    f.EnableVertexAttribArray(0);
    f.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    f.EnableVertexAttribArray(1);
    f.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, nx)));
    f.EnableVertexAttribArray(2);
    f.VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    f.EnableVertexAttribArray(3);
    f.VertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    for (int i = 4; i < 16; ++i)
        f.DisableVertexAttribArray(static_cast<GLuint>(i));
    std::vector<uint32_t> pixels(64 * 64);
    f.GenTextures(2, textures);
    f.ActiveTexture(GL_TEXTURE0);
    for (int t = 0; t < 2; ++t) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                pixels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFFE0C080 : (t ? 0xFF4060A0 : 0xFF608040);
        f.BindTexture(GL_TEXTURE_2D, textures[t]);
        f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    f.BindTexture(GL_TEXTURE_2D, textures[0]);
    f.UseProgram(program);
    f.Uniform1i(f.GetUniformLocation(program, "uTexture"), 0);
    const GLint world = f.GetUniformLocation(program, "uWorld");
    const GLint lightDir = f.GetUniformLocation(program, "uLightDir");
    const float light[3] = {0.3f, -0.4f, 1.f};
    // Into a framebuffer object with a depth-stencil renderbuffer, as the device draws.
    GLuint fbo = 0, color = 0, depth = 0;
    f.GenFramebuffers(1, &fbo);
    f.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    f.GenTextures(1, &color);
    f.BindTexture(GL_TEXTURE_2D, color);
    f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    f.GenRenderbuffers(1, &depth);
    f.BindRenderbuffer(GL_RENDERBUFFER, depth);
    f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    f.DrawBuffers(1, &drawBuffer);
    f.BindTexture(GL_TEXTURE_2D, textures[0]);
    f.Viewport(0, 0, kWidth, kHeight);
    f.Disable(GL_SCISSOR_TEST);
    f.Disable(GL_BLEND);
    f.Disable(GL_CULL_FACE);
    f.Enable(GL_DEPTH_TEST);
    f.DepthMask(GL_TRUE);
    f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const float sx = 2.f / kColumns, sy = 2.f / kRows;
    const GLsizei indexCount = static_cast<GLsizei>(mesh.Indices.size());
    for (auto _ : state) {
        f.ClearColor(0.06f, 0.12f, 0.19f, 1.f);
        f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f.Uniform3fv(lightDir, 1, light);
        for (int i = 0; i < kDraws; ++i) {
            const D3DMATRIX m = WorldOf(i, sx, sy);
            f.UniformMatrix4fv(world, 1, GL_FALSE, &m._11);
            if (switchTextures)
                f.BindTexture(GL_TEXTURE_2D, textures[i & 1]);
            f.DrawElementsBaseVertex(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr, 0);
        }
        f.Finish();
    }
    f.DeleteTextures(2, textures);
    f.DeleteTextures(1, &color);
    f.DeleteRenderbuffers(1, &depth);
    f.DeleteFramebuffers(1, &fbo);
    f.DeleteBuffers(2, buffers);
    f.DeleteVertexArrays(1, &vao);
    f.DeleteProgram(program);
}
BENCHMARK(DirectGLFrame)->Name("Frame/DirectGL")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectGLFrame)->Name("StateChanges/DirectGL")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ready) {
        g_standIn.Done->Release();
        for (IDirect3DTexture9* t : g_standIn.Textures)
            t->Release();
        g_standIn.Indices->Release();
        g_standIn.Vertices->Release();
        g_standIn.Device->Release();
        g_standIn.D3D->Release();
    }
    return 0;
}
