// Shader translation time per shader: cold (glslang + SPIRV-Cross, or our assembler) and through
// the memory cache, for a representative set of effect-file shaders.

#include "platform/shadercompiler/ShaderCompiler.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

namespace sc = platform::shadercompiler;

namespace {

// One shader to translate. A non-null profile sends the source through CompileHlsl with entry
// point main, and a null profile sends it through AssembleShader.
struct Sample {
    const char* name;
    const char* source;
    const char* profile;  // null: assembly
};

// The table holds three HLSL shaders (two vs_2_0, one ps_2_0) and three assembly ones. A
// benchmark's argument indexes this table, so the order decides which argument means which shader;
// for example, 3 is asm_vs_1_1.
const Sample kSamples[] = {
    {"hlsl_vs_transform",
     "float4x4 WorldViewProjectionMatrix : register(c0);\n"
     "struct VS_OUT { float4 Pos : POSITION; float4 Color : COLOR0; float2 Uv : TEXCOORD0; };\n"
     "VS_OUT main(float4 Pos : POSITION, float4 Color : COLOR0, float2 Uv : TEXCOORD0)\n"
     "{ VS_OUT o; o.Pos = mul(Pos, WorldViewProjectionMatrix); o.Color = Color; o.Uv = Uv; return o; }\n",
     "vs_2_0"},
    {"hlsl_vs_skinning",
     "float4x4 ViewProjectionMatrix : register(c0);\nfloat4x3 Bones[20] : register(c10);\nfloat4 FogParams;\n"
     "struct VS_OUT { float4 Pos : POSITION; float Fog : FOG; float3 N : TEXCOORD0; };\n"
     "VS_OUT main(float4 Pos : POSITION, float3 N : NORMAL, float4 W : BLENDWEIGHT, float4 I : BLENDINDICES)\n"
     "{ VS_OUT o; float3 p = mul(Pos, Bones[I.x]) * W.x + mul(Pos, Bones[I.y]) * W.y;\n"
     "  o.N = mul(N, (float3x3)Bones[I.x]); o.Pos = mul(float4(p, 1), ViewProjectionMatrix);\n"
     "  o.Fog = saturate(o.Pos.z * FogParams.x + FogParams.y); return o; }\n",
     "vs_2_0"},
    {"hlsl_ps_bump_specular",
     "sampler Diffuse : register(s0);\nsampler Normal : register(s1);\nsamplerCUBE Environment : register(s2);\n\n"
     "float4 LightColor : register(c0);\nfloat4 Specular : register(c1);\n\n"
     "float4 main(float2 Uv : TEXCOORD0, float3 L : TEXCOORD1, float3 E : TEXCOORD2) : COLOR\n"
     "{ float3 n = normalize(tex2D(Normal, Uv).xyz * 2 - 1); float d = saturate(dot(n, normalize(L)));\n"
     "  float s = pow(saturate(dot(reflect(-normalize(L), n), normalize(E))), Specular.w);\n"
     "  float4 c = tex2D(Diffuse, Uv); clip(c.a - 0.1);\n"
     "  return c * LightColor * d + Specular * s + texCUBE(Environment, reflect(E, n)) * 0.2; }\n",
     "ps_2_0"},
    {"asm_vs_1_1",
     "vs.1.1\ndcl_position v0\ndcl_normal v3\ndcl_texcoord0 v7\ndef c20, 0.5, 1, 0, 2\n"
     "m4x4 oPos, v0, c0\ndp3 r0.x, v3, c4\nmax r0.x, r0.x, c20.z\nmul oD0, r0.x, c5\n"
     "mov a0.x, v7.z\nadd r1, c[a0.x + 10], c20\nmov oT0.xy, v7\nmov oT1, r1\n",
     nullptr},
    {"asm_ps_1_1",
     "ps.1.1\ntex t0\ntex t1\nmul r0, t0, v0\n+mov r0.a, t1.a\nmad_x2 r1, t1, c0, -r0\nlrp r0.rgb, c1, r0, r1\n",
     nullptr},
    {"asm_ps_2_0",
     "ps_2_0\ndef c3, 0.5, 0.25, 1.0, 0.0\ndcl t0.xy\ndcl t1\ndcl v0\ndcl_2d s0\ndcl_cube s1\n"
     "texld r0, t0, s0\ntexld r1, t1, s1\nmul r0, r0, v0\ncmp r0, r0.x, r0, r1\nmad r0, r1, c3.x, r0\nmov oC0, r0\n",
     nullptr},
};

sc::CompileResult Translate(const Sample& s)
{
    return s.profile ? sc::CompileHlsl(s.source, "main", s.profile) : sc::AssembleShader(s.source);
}

void BM_Cold(benchmark::State& state)
{
    // DenseRange passes 0 through 5, one run per sample, and the label names the shader in the
    // output.
    const Sample& s = kSamples[state.range(0)];
    state.SetLabel(s.name);
    const bench::PageFaults faults;
    for (auto _ : state) {
        // Each iteration translates from source with no cache, so the time covers the full
        // translation; a failure marks the run with the compiler's error text.
        sc::CompileResult r = Translate(s);
        if (!r.Succeeded())
            state.SkipWithError(r.errors.c_str());
        // DoNotOptimize keeps the result observed, so the translation cannot be dropped as unused.
        benchmark::DoNotOptimize(r.shader);
    }
    faults.Report(state);
}

void BM_Cached(benchmark::State& state)
{
    const Sample& s = kSamples[state.range(0)];
    state.SetLabel(s.name);
    // The cache lives for this one run only, so no other benchmark's entries can affect it.
    sc::ShaderCache cache;
    auto lookup = [&] {
        return s.profile ? cache.CompileHlsl(s.source, "main", s.profile) : cache.AssembleShader(s.source);
    };
    // This untimed first lookup fills the cache. Without it, the first timed iteration would pay
    // for a cold translation and the average would include that cost.
    lookup();
    const bench::PageFaults faults;
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup().shader);
    faults.Report(state);
}

}  // namespace

// std::size(kSamples) - 1 keeps the range in step with the table when samples are added or
// removed.
BENCHMARK(BM_Cold)->DenseRange(0, std::size(kSamples) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cached)->DenseRange(0, std::size(kSamples) - 1)->Unit(benchmark::kMicrosecond);
