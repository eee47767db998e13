// HLSL translation: GLSL that compiles and links in pairs, constant registers as Direct3D assigns
// them, semantics, and Direct3D-style errors.

#include "GlslCheck.h"
#include "platform/shadercompiler/ShaderCompiler.h"
#include "platform/system/Regex.h"

#include <gtest/gtest.h>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace sc = platform::shadercompiler;
using sc::RegisterSet;
using sc::Semantic;
using sc::Usage;

namespace {

// One constant the compiler must report: its register set, first register and the number of
// registers it spans.
struct ExpectedConstant {
    const char* name;
    RegisterSet set;
    unsigned index;
    unsigned count;
};

// A vertex and pixel source compiled as a pair, with the complete constant list of each stage. In
// the skinning pair, Bones[20] of float4x3 spans 20 × 3 = 60 registers from c10, and FogParams
// takes c4, the first free register after the matrix. The unbound sampler Shadow takes s1, the gap
// between s0 and s2.
struct PairCase {
    const char* what;
    const char* vertex;
    const char* pixel;
    std::vector<ExpectedConstant> vertexConstants;
    std::vector<ExpectedConstant> pixelConstants;
};

// Written as the effect reader hands them over: declarations of the pass's constants and
// textures in front of the code.
const PairCase kPairs[] = {
    {"transform by a matrix from registers, vertex colour",
     "float4x4 WorldViewProjectionMatrix : register(c0);\n"
     "struct VS_OUT { float4 Pos : POSITION; float4 Color : COLOR0; };\n"
     "VS_OUT main(float4 Pos : POSITION, float4 Color : COLOR0)\n"
     "{ VS_OUT o; o.Pos = mul(Pos, WorldViewProjectionMatrix); o.Color = Color; return o; }\n",
     "float4 main(float4 Color : COLOR0) : COLOR { return Color; }\n",
     {{"WorldViewProjectionMatrix", RegisterSet::Float4, 0, 4}},
     {}},
    {"2D, cube and projective lookups, clip",
     "float4x4 WorldViewProjectionMatrix : register(c0);\n"
     "float4 EyePosition : register(c4);\n"
     "struct VS_OUT { float4 Pos : POSITION; float2 Uv : TEXCOORD0; float3 Dir : TEXCOORD1; float4 Proj : TEXCOORD2; };\n"
     "VS_OUT main(float4 Pos : POSITION, float3 Normal : NORMAL, float2 Uv : TEXCOORD0)\n"
     "{ VS_OUT o; o.Pos = mul(Pos, WorldViewProjectionMatrix); o.Uv = Uv;\n"
     "  o.Dir = reflect(normalize(Pos.xyz - EyePosition.xyz), Normal); o.Proj = o.Pos; return o; }\n",
     "sampler Diffuse : register(s0);\nsamplerCUBE Environment : register(s2);\nsampler2D Shadow;\n\n"
     "float4 FogColor : register(c0);\n\n"
     "float4 main(float2 Uv : TEXCOORD0, float3 Dir : TEXCOORD1, float4 Proj : TEXCOORD2) : COLOR\n"
     "{ float4 d = tex2D(Diffuse, Uv); clip(d.a - 0.5);\n"
     "  return d * texCUBE(Environment, Dir) * tex2Dproj(Shadow, Proj) + FogColor; }\n",
     {{"WorldViewProjectionMatrix", RegisterSet::Float4, 0, 4}, {"EyePosition", RegisterSet::Float4, 4, 1}},
     {{"FogColor", RegisterSet::Float4, 0, 1},
      {"Diffuse", RegisterSet::Sampler, 0, 1},
      {"Shadow", RegisterSet::Sampler, 1, 1},
      {"Environment", RegisterSet::Sampler, 2, 1}}},
    {"lighting intrinsics",
     "float4x4 WorldViewProjectionMatrix : register(c0);\n"
     "struct VS_OUT { float4 Pos : POSITION; float3 N : TEXCOORD0; float3 L : TEXCOORD1; };\n"
     "VS_OUT main(float4 Pos : POSITION, float3 N : NORMAL)\n"
     "{ VS_OUT o; o.Pos = mul(Pos, WorldViewProjectionMatrix); o.N = N; o.L = -Pos.xyz; return o; }\n",
     "float4 LightColor : register(c0);\nfloat4 Specular : register(c1);\n\n"
     "float4 main(float3 N : TEXCOORD0, float3 L : TEXCOORD1) : COLOR\n"
     "{ float3 n = normalize(N); float d = saturate(dot(n, normalize(L)));\n"
     "  float s = pow(saturate(reflect(-normalize(L), n).z), Specular.w);\n"
     "  return lerp(LightColor * d, Specular, s); }\n",
     {{"WorldViewProjectionMatrix", RegisterSet::Float4, 0, 4}},
     {{"LightColor", RegisterSet::Float4, 0, 1}, {"Specular", RegisterSet::Float4, 1, 1}}},
    {"skinning palette indexed by BLENDINDICES, fog output",
     "float4x4 ViewProjectionMatrix : register(c0);\n"
     "float4x3 Bones[20] : register(c10);\n"
     "float4 FogParams;\n"
     "struct VS_OUT { float4 Pos : POSITION; float Fog : FOG; float4 Color : COLOR0; };\n"
     "VS_OUT main(float4 Pos : POSITION, float4 Weights : BLENDWEIGHT, float4 Indices : BLENDINDICES)\n"
     "{ VS_OUT o; float3 p = mul(Pos, Bones[Indices.x]) * Weights.x + mul(Pos, Bones[Indices.y]) * Weights.y;\n"
     "  o.Pos = mul(float4(p, 1), ViewProjectionMatrix); o.Fog = saturate(o.Pos.z * FogParams.x + FogParams.y);\n"
     "  o.Color = Weights; return o; }\n",
     "float4 main(float4 Color : COLOR0) : COLOR { return Color; }\n",
     {{"ViewProjectionMatrix", RegisterSet::Float4, 0, 4},
      {"FogParams", RegisterSet::Float4, 4, 1},
      {"Bones", RegisterSet::Float4, 10, 60}},
     {}},
};

// Checks the count first, so a constant the compiler reports but the case leaves out also fails.
// Each expected name is then looked up and compared by set, first register and count, with the
// name attached to any failure.
void ExpectConstants(const sc::CompiledShader& shader, const std::vector<ExpectedConstant>& expected)
{
    ASSERT_EQ(shader.constants.size(), expected.size());
    for (const ExpectedConstant& e : expected) {
        const sc::ConstantDesc* c = shader.FindConstant(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(c->set, e.set) << e.name;
        EXPECT_EQ(c->registerIndex, e.index) << e.name;
        EXPECT_EQ(c->registerCount, e.count) << e.name;
    }
}

// Always compiles the entry point main. An empty error text is required too, so even a successful
// compile with messages fails the test. The returned pointer may be null, and callers assert on
// it.
std::shared_ptr<const sc::CompiledShader> Compile(const std::string& source, const char* profile)
{
    sc::CompileResult r = sc::CompileHlsl(source, "main", profile);
    EXPECT_TRUE(r.Succeeded()) << r.errors;
    EXPECT_TRUE(r.errors.empty());
    return r.shader;
}

}  // namespace

TEST(HlslCompiler, PairsCompileLinkAndMapTheirConstants)
{
    // An ASSERT failure returns from the whole test, so later pairs go unchecked after one fails
    // to compile.
    for (const PairCase& c : kPairs) {
        SCOPED_TRACE(c.what);
        const auto vs = Compile(c.vertex, "vs_2_0");
        const auto ps = Compile(c.pixel, "ps_2_0");
        ASSERT_TRUE(vs && ps);
        // The constant layout and block names are checked on the shader model 2 build; the model 3
        // build only has to compile and link.
        EXPECT_EQ(shadertest::CheckGlslPair(vs->glsl, ps->glsl), "");
        ExpectConstants(*vs, c.vertexConstants);
        ExpectConstants(*ps, c.pixelConstants);
        EXPECT_EQ(vs->blockName, "VertexConstants");
        EXPECT_EQ(ps->blockName, "PixelConstants");
        const auto vs3 = Compile(c.vertex, "vs_3_0");
        const auto ps3 = Compile(c.pixel, "ps_3_0");
        ASSERT_TRUE(vs3 && ps3);
        EXPECT_EQ(shadertest::CheckGlslPair(vs3->glsl, ps3->glsl), "");
    }
}

TEST(HlslCompiler, UnboundConstantsTakeTheFirstFreeRegistersInDeclarationOrder)
{
    // Direct3D keeps register() places, fills the gaps with the used rest in declaration order
    // and drops what the code never reads.
    const char* source =
        "float4 A;\n"
        "float4x4 M : register(c1);\n"
        "float4 Unused;\n"
        "float  S;\n"
        "float4 Palette[3] : register(c6);\n"
        "float4 B;\n"
        "float4 main(float4 p : POSITION) : POSITION { return mul(p, M) * S + A + B + Palette[p.x]; }\n";
    // vs_1_1 here, so the register placement rule is checked on the oldest vertex profile as well.
    const auto vs = Compile(source, "vs_1_1");
    ASSERT_TRUE(vs);
    // M is fixed on c1-c4 and Palette on c6-c8. The read constants without a register fill the
    // gaps in declaration order: A takes c0, S takes c5 and B takes c9. Unused is never read and
    // gets no register, so it is absent from the list.
    ExpectConstants(*vs, {{"M", RegisterSet::Float4, 1, 4},
                          {"Palette", RegisterSet::Float4, 6, 3},
                          {"A", RegisterSet::Float4, 0, 1},
                          {"S", RegisterSet::Float4, 5, 1},
                          {"B", RegisterSet::Float4, 9, 1}});
    EXPECT_EQ(shadertest::CheckGlsl(vs->glsl, true), "");
    // The block mirrors the register file: register n at byte 16 n, in rising order for GLSL.
    EXPECT_NE(vs->glsl.find("layout(offset = 0) vec4 A;"), std::string::npos) << vs->glsl;
    // S sits on register 5, so its offset is 5 × 16 = 80 bytes; a scalar still occupies a whole
    // register.
    EXPECT_NE(vs->glsl.find("layout(offset = 80) float S;"), std::string::npos) << vs->glsl;
    // A (c0) must precede M (c1) in the GLSL block although M is declared first in the HLSL.
    EXPECT_LT(vs->glsl.find(" A;"), vs->glsl.find(" M;"));
    // The block spans at least the whole register file, even though only c0-c9 are used here.
    EXPECT_GE(vs->blockSize, sc::kRegisterFileSize);
}

TEST(HlslCompiler, SemanticsNameAttributesAndVaryings)
{
    const char* vertex =
        "struct O { float4 c : COLOR1; float4 p : POSITION; float2 t : TEXCOORD3; float s : PSIZE; };\n"
        "O main(float3 n : NORMAL, float4 p : POSITION, float2 t : TEXCOORD1)\n"
        "{ O o; o.p = p; o.c = float4(n, 1); o.t = t; o.s = 2; return o; }\n";
    const auto vs = Compile(vertex, "vs_2_0");
    ASSERT_TRUE(vs);
    // Inputs are found by semantic. Normal and position must get distinct attribute locations, and
    // the location found for TEXCOORD1 must be the one written in its GLSL input declaration.
    const sc::ShaderIo* normal = vs->FindInput({Usage::Normal, 0});
    const sc::ShaderIo* position = vs->FindInput({Usage::Position, 0});
    const sc::ShaderIo* uv = vs->FindInput({Usage::TexCoord, 1});
    ASSERT_TRUE(normal && position && uv);
    EXPECT_NE(normal->location, position->location);
    EXPECT_NE(vs->glsl.find("layout(location = " + std::to_string(uv->location) + ") in vec2 " + uv->glslName),
              std::string::npos)
        << vs->glsl;
    // Position and point size become GL built-ins, while other outputs become varyings named vary_
    // plus the upper-case usage and index.
    ASSERT_NE(vs->FindOutput({Usage::Position, 0}), nullptr);
    EXPECT_EQ(vs->FindOutput({Usage::Position, 0})->glslName, "gl_Position");
    EXPECT_EQ(vs->FindOutput({Usage::PSize, 0})->glslName, "gl_PointSize");
    EXPECT_EQ(vs->FindOutput({Usage::Color, 1})->glslName, "vary_COLOR1");
    EXPECT_EQ(vs->FindOutput({Usage::TexCoord, 3})->glslName, "vary_TEXCOORD3");

    // The pixel shader declares its inputs in another order and reads fewer components.
    const char* pixel =
        "float4 main(float t : TEXCOORD3, float4 c : COLOR1) : COLOR0 { return c * t; }\n";
    const auto ps = Compile(pixel, "ps_2_0");
    ASSERT_TRUE(ps);
    // Stages link by varying name, so this input must take the vertex output's name although it is
    // declared first and as float rather than float2.
    EXPECT_EQ(ps->FindInput({Usage::TexCoord, 3})->glslName, "vary_TEXCOORD3");
    // COLOR0 of a pixel shader is fragment output location 0.
    EXPECT_EQ(ps->FindOutput({Usage::Color, 0})->location, 0);
    EXPECT_EQ(shadertest::CheckGlslPair(vs->glsl, ps->glsl), "");

    const char* depth =
        "struct P { float4 c : COLOR0; float4 c1 : COLOR1; float d : DEPTH; };\n"
        "P main(float4 v : COLOR0) { P o; o.c = v; o.c1 = v; o.d = v.x; return o; }\n";
    const auto pd = Compile(depth, "ps_3_0");
    ASSERT_TRUE(pd);
    // COLOR1 goes to output location 1, and DEPTH to gl_FragDepth. This shader is checked alone
    // because no vertex shader feeds it.
    EXPECT_EQ(pd->FindOutput({Usage::Color, 1})->location, 1);
    EXPECT_EQ(pd->FindOutput({Usage::Depth, 0})->glslName, "gl_FragDepth");
    EXPECT_EQ(shadertest::CheckGlsl(pd->glsl, false), "");
}

TEST(HlslCompiler, IntAndBoolConstantsTakeTheirOwnRegisterSets)
{
    const auto ps = Compile("bool UseTint;\nint Count;\nfloat4 Tint;\nbool Flag2;\n"
                            "float4 main(float4 c : COLOR0) : COLOR\n"
                            "{ float4 r = c; for (int i = 0; i < Count; ++i) r += Tint;\n"
                            "  if (UseTint && Flag2) r *= 2; return r; }\n",
                            "ps_3_0");
    ASSERT_TRUE(ps);
    // Each set numbers from 0 on its own: Tint is c0 and Count is i0. The bools take b0 and b1 in
    // declaration order, so Flag2 gets b1 although Tint and Count were declared between them.
    ExpectConstants(*ps, {{"Tint", RegisterSet::Float4, 0, 1},
                          {"Count", RegisterSet::Int4, 0, 1},
                          {"UseTint", RegisterSet::Bool, 0, 1},
                          {"Flag2", RegisterSet::Bool, 1, 1}});
    EXPECT_EQ(shadertest::CheckGlsl(ps->glsl, false), "");
}

TEST(HlslCompiler, VertexColoursOfShaderModel2AreClampedLikeDirect3D)
{
    const char* vertex = "void main(float4 p : POSITION, out float4 op : POSITION, out float4 c : COLOR0)"
                         "{ op = p; c = p * 4; }\n";
    const auto vs2 = Compile(vertex, "vs_2_0");
    const auto vs3 = Compile(vertex, "vs_3_0");
    ASSERT_TRUE(vs2 && vs3);
    // Under vs_2_0 the COLOR0 write is wrapped in clamp; under vs_3_0 the product p * 4 is written
    // as computed.
    EXPECT_NE(vs2->glsl.find("vary_COLOR0 = clamp("), std::string::npos) << vs2->glsl;
    EXPECT_EQ(vs3->glsl.find("vary_COLOR0 = clamp("), std::string::npos) << vs3->glsl;
}

TEST(HlslCompiler, ErrorsCarryLineAndColumnAndLeaveNoShader)
{
    struct ErrorCase {
        const char* what;
        const char* source;
        const char* profile;
        const char* entry;
        int line, column;
        const char* code;
    };
    const ErrorCase cases[] = {
        {"undeclared function", "float4 c;\n\nfloat4 main() : COLOR\n{\n    return foo(c);\n}\n", "ps_2_0", "main", 5, 12,
         "X3013"},
        {"undeclared identifier", "float4 main() : COLOR\n{\n  return  Missing;\n}\n", "ps_2_0", "main", 3, 11, "X3004"},
        {"syntax error", "float4 main() : COLOR\n{\n    float4 x = 1\n    return x;\n}\n", "ps_2_0", "main", 4, 0,
         "X3000"},
        {"missing entry point", "float4 main() : COLOR { return 0; }\n", "ps_2_0", "Other", 1, 1, "X3501"},
        {"unknown profile", "float4 main() : COLOR { return 0; }\n", "gs_4_0", "main", 1, 1, "X3523"},
        {"retired profile", "float4 main() : COLOR { return 0; }\n", "ps_1_4", "main", 1, 1, "X3539"},
        // glslang 12 dereferenced the missing variable of such a parameter (a fuzz finding).
        {"entry point parameter without a name",
         "float4 main(float2 uv : TEXCOORD0,\n  in float : TEXCOORD1) : COLOR\n{\n  return uv.xyxy;\n}\n", "ps_2_0",
         "main", 2, 3, "X3000"},
        // So did a global declared again with another type (a fuzz finding).
        {"global declared twice", "float4 Tint : register(c1);\nstatic const float Scale = 2, Tint;\n"
         "float4 main() : COLOR { return Tint * Scale; }\n", "ps_2_0", "main", 2, 31, "X3003"},
        {"overlapping registers",
         "float4 A : register(c0);\nfloat4x4 M : register(c0);\n"
         "float4 main(float4 p : POSITION) : POSITION { return mul(p, M) + A; }\n",
         "vs_2_0", "main", 1, 1, "X4500"},
    };
    // Only the first line of the error text is matched; it must carry the file name passed to
    // CompileHlsl, then (line,column), then error and a four-digit X code.
    static const std::regex kForm = MakeRegex(R"(^effect\.fx\((\d+),(\d+)\): error (X\d{4}): .+$)");
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const sc::CompileResult r = sc::CompileHlsl(c.source, c.entry, c.profile, "effect.fx");
        EXPECT_FALSE(r.Succeeded());
        // A failed compile leaves no shader in the result.
        EXPECT_EQ(r.shader, nullptr);
        // Without a newline, find returns npos and substr keeps the whole text.
        const std::string first = r.errors.substr(0, r.errors.find('\n'));
        std::smatch m;
        ASSERT_TRUE(RegexMatch(first, m, kForm)) << r.errors;
        EXPECT_EQ(std::stoi(m[1]), c.line) << r.errors;
        if (c.column > 0)
            EXPECT_EQ(std::stoi(m[2]), c.column) << r.errors;
        else
            EXPECT_GT(std::stoi(m[2]), 0) << r.errors;
        EXPECT_EQ(m[3], c.code) << r.errors;
    }
}

TEST(HlslCompiler, SemanticHelpersRoundTrip)
{
    Semantic s;
    // Parsing ignores case and reads a trailing number as the index: TexCoord3 gives TexCoord
    // index 3, and color without digits gives index 0.
    ASSERT_TRUE(sc::ParseSemantic("TexCoord3", s));
    EXPECT_EQ(s, (Semantic{Usage::TexCoord, 3}));
    // POSITIONT is a usage of its own, not POSITION with an index.
    ASSERT_TRUE(sc::ParseSemantic("POSITIONT", s));
    EXPECT_EQ(s.usage, Usage::PositionT);
    ASSERT_TRUE(sc::ParseSemantic("color", s));
    EXPECT_EQ(s, (Semantic{Usage::Color, 0}));
    // An unknown usage name or an empty string fails.
    EXPECT_FALSE(sc::ParseSemantic("WIBBLE0", s));
    EXPECT_FALSE(sc::ParseSemantic("", s));
    // The varying name is vary_ plus the upper-case usage name plus the index.
    EXPECT_EQ(sc::VaryingName({Usage::BlendIndices, 1}), "vary_BLENDINDICES1");
}
