// Translated shaders drawn on Mesa's software renderer: each case draws one pixel whose value is
// computed here the way Direct3D 9 would compute it, with registers uploaded as the effect code
// uploads them (matrices transposed, column by column).

#include "GlPixels.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace sc = platform::shadercompiler;
using shadertest::Draw;
using shadertest::Matrix;
using shadertest::Texture;
using shadertest::Vec4;

namespace {

// A failure is reported but the null shader is still returned; Expect asserts on it before
// drawing.
std::shared_ptr<const sc::CompiledShader> Hlsl(const char* source, const char* profile)
{
    const sc::CompileResult r = sc::CompileHlsl(source, "main", profile);
    EXPECT_TRUE(r.Succeeded()) << r.errors;
    return r.shader;
}

// The profile is taken from the first line of the assembly text.
std::shared_ptr<const sc::CompiledShader> Asm(const char* source)
{
    const sc::CompileResult r = sc::AssembleShader(source);
    EXPECT_TRUE(r.Succeeded()) << r.errors;
    return r.shader;
}

// Puts the one vertex at the centre of the target and hands attributes 1-4 on as COLOR0 and
// TEXCOORD0-2.
const char* kFeedAsm =
    "vs_1_1\n"
    "dcl_position v0\n"
    "dcl_color v1\n"
    "dcl_texcoord0 v2\n"
    "dcl_texcoord1 v3\n"
    "dcl_texcoord2 v4\n"
    "mov oPos, v0\n"
    "mov oD0, v1\n"
    "mov oT0, v2\n"
    "mov oT1, v3\n"
    "mov oT2, v4\n";

// Clip-space centre of the 1x1 target; Expect places it on attribute 0, which kFeedAsm reads as
// v0.
const Vec4 kCentre{0.0f, 0.0f, 0.5f, 1.0f};

// No symmetry, so an upload that mixes up rows and columns changes the result.
const Matrix kM{{{1.0f, 2.0f, 0.5f, 0.0f}, {-1.0f, 0.5f, 3.0f, 1.0f}, {0.25f, -2.0f, 1.0f, 0.5f}, {4.0f, 1.0f, -1.0f, 2.0f}}};

// Row vector times matrix, as HLSL mul(v, M) and asm m4x4 with transposed registers compute it.
Vec4 Mul(const Vec4& v, const Matrix& m, int columns = 4)
{
    // With columns = 3, only x, y and z are summed and w stays 0, as for a float4x3.
    Vec4 r{0, 0, 0, 0};
    for (int c = 0; c < columns; ++c)
        for (int k = 0; k < 4; ++k)
            r[c] += v[k] * m[k][c];
    return r;
}

// A 2x2 texture (top row red-ish, bottom row blue-ish) and a cube whose faces differ.
Texture Texture2x2()
{
    Texture t;
    t.width = t.height = 2;
    // Rows run from the top, so texel (column 1, row 0) is the second group, (0.9, 0.1, 0.2, 0.8).
    // Coordinates (0.75, 0.25) fall inside it.
    t.rgba = {0.1f, 0.2f, 0.3f, 1.0f, 0.9f, 0.1f, 0.2f, 0.8f, 0.2f, 0.3f, 0.9f, 0.5f, 0.4f, 0.6f, 0.7f, 0.25f};
    return t;
}

Texture Cube()
{
    Texture t;
    t.cube = true;
    for (int f = 0; f < 6; ++f) {
        // Each face is one texel with v = 0.1 × (f + 1); the +X face (f = 0) is (0.1, 0.9, 0.05,
        // 1).
        const float v = 0.1f * static_cast<float>(f + 1);
        t.rgba.insert(t.rgba.end(), {v, 1.0f - v, v * 0.5f, 1.0f});
    }
    return t;
}

struct PixelCase {
    const char* what;
    std::function<void(Draw&)> setup;  // fills registers, attributes and textures
    std::shared_ptr<const sc::CompiledShader> vs, ps;
    Vec4 expected;
};

// Attribute 0 gets the centre before setup runs, so setup may overwrite it. Each channel of the
// drawn pixel must lie within 2e-3 of the expected value.
void Expect(const PixelCase& c)
{
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.vs && c.ps);
    // The device hands GL the vertex text completed for its partner, as here.
    sc::CompiledShader vertex = *c.vs;
    vertex.glsl = sc::VertexGlslFor(*c.vs, *c.ps);
    Draw draw;
    draw.vertex = &vertex;
    draw.pixel = c.ps.get();
    draw.attributes[0] = kCentre;
    c.setup(draw);
    std::string error;
    const Vec4 got = shadertest::DrawPoint(draw, error);
    ASSERT_EQ(error, "");
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], c.expected[k], 2e-3) << "component " << k;
}

class Pixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a GL context every Pixels test is skipped with the reason, instead of failing.
        if (const std::string why = shadertest::GlUnavailable(); !why.empty())
            GTEST_SKIP() << "no OpenGL: " << why;
    }
};

}  // namespace

TEST_F(Pixels, HlslAndAssemblyTransformsMatchDirect3D)
{
    const auto hlslVs = Hlsl("float4x4 M : register(c0);\n"
                             "struct O { float4 Pos : POSITION; float4 T : TEXCOORD0; };\n"
                             "O main(float4 p : POSITION, float4 q : TEXCOORD0) { O o; o.Pos = p; o.T = mul(q, M); return o; }\n",
                             "vs_2_0");
    // m4x4 takes the four registers from c0 as columns, as SetMatrix uploads them, and so yields
    // the same row-vector product as mul(q, M).
    const auto asmVs = Asm("vs_1_1\ndcl_position v0\ndcl_texcoord0 v2\nmov oPos, v0\nm4x4 oT0, v2, c0\n");
    const auto hlslPs = Hlsl("float4 main(float4 t : TEXCOORD0) : COLOR { return t; }\n", "ps_2_0");
    const auto asmPs = Asm("ps_2_0\ndcl t0\nmov oC0, t0\n");
    // q times kM is (6, -2.5, -1.75, 2); for example, x = 0.5·1 + (-1)·(-1) + 2·0.25 + 1·4 = 6.
    const Vec4 q{0.5f, -1.0f, 2.0f, 1.0f};
    const auto setup = [&](Draw& d) {
        d.vertexRegisters.SetMatrix(0, kM);
        // d.vertex is the copy made in Expect. The texture-coordinate location is read from its
        // inputs because it differs between the HLSL and the assembly shader.
        d.attributes[d.vertex->FindInput({sc::Usage::TexCoord, 0})->location] = q;
    };
    // Every pairing of HLSL and assembly links by semantic.
    Expect({"hlsl vs, hlsl ps", setup, hlslVs, hlslPs, Mul(q, kM)});
    Expect({"hlsl vs, asm ps", setup, hlslVs, asmPs, Mul(q, kM)});
    Expect({"asm vs, hlsl ps", setup, asmVs, hlslPs, Mul(q, kM)});
    Expect({"asm vs, asm ps", setup, asmVs, asmPs, Mul(q, kM)});
}

TEST_F(Pixels, PixelShaderReadingUnwrittenVaryingsStillLinks)
{
    const auto vs = Asm("vs_1_1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n");
    const auto ps = Hlsl("float4 main(float4 c : COLOR0, float4 t : TEXCOORD5, float4 s : COLOR1) : COLOR"
                         " { return c + t + s; }\n",
                         "ps_2_0");
    // COLOR0 is (0.25, 0.5, 0.75, 1) and the expected w is 3, so the two unwritten varyings read
    // here as (0, 0, 0, 1) each.
    Expect({"colour written, texture coordinate 5 and colour 1 not",
            [](Draw& d) { d.attributes[1] = {0.25f, 0.5f, 0.75f, 1.0f}; }, vs, ps, {0.25f, 0.5f, 0.75f, 3.0f}});
}

TEST_F(Pixels, VertexShaderCases)
{
    const Vec4 q{0.5f, -1.0f, 2.0f, 1.0f};
    // The w column stays zero; only three columns are uploaded.
    Matrix bone{};
    bone[0] = {0.5f, 1.0f, 0.0f, 0.0f};
    bone[1] = {0.0f, 2.0f, 1.0f, 0.0f};
    bone[2] = {1.0f, 0.0f, -1.0f, 0.0f};
    bone[3] = {3.0f, 0.25f, 0.5f, 0.0f};
    const auto passPs = Hlsl("float4 main(float4 t : TEXCOORD0) : COLOR { return t; }\n", "ps_2_0");
    // q times bone over three columns is (5.25, -1.25, -2.5), and w is set to 1 as the shader's
    // float4(..., 1) does.
    Vec4 skinned = Mul(q, bone, 3);
    skinned[3] = 1.0f;

    // Expected values are traced by hand. In the last case, lit of c0 = (0.5, 0.25, 0, 2) gives
    // (1, 0.5, 0.25² = 0.0625, 1), dst gives r1.y = 0.25 · 0.25 = 0.0625, and expp of 2 has y = 0,
    // so w = 0.0625.
    const PixelCase cases[] = {
        {"skinning palette of float4x3 indexed by BLENDINDICES",
         [&](Draw& d) {
             // Bones[i] starts at c10 + 3i, so Bones[1] is c13-c15.
             d.vertexRegisters.SetMatrix(10, kM, 3);   // Bones[0]
             d.vertexRegisters.SetMatrix(13, bone, 3); // Bones[1]
             // Index 1 selects bone; kM in Bones[0] would give a different value if the index were
             // misread.
             d.attributes[d.vertex->FindInput({sc::Usage::BlendIndices, 0})->location] = {1, 0, 0, 0};
             d.attributes[d.vertex->FindInput({sc::Usage::TexCoord, 0})->location] = q;
         },
         Hlsl("float4x3 Bones[2] : register(c10);\n"
              "struct O { float4 Pos : POSITION; float4 T : TEXCOORD0; };\n"
              "O main(float4 p : POSITION, float4 i : BLENDINDICES, float4 q : TEXCOORD0)\n"
              "{ O o; o.Pos = p; o.T = float4(mul(q, Bones[i.x]), 1); return o; }\n",
              "vs_2_0"),
         passPs, skinned},
        {"unbound constants on the registers Direct3D gives them",
         [&](Draw& d) {
             // B is placed on c2; A and C fill c0 and c1; Unused takes no register.
             d.vertexRegisters.Set(0, {1, 2, 3, 4});
             d.vertexRegisters.Set(1, {10, 20, 30, 40});
             d.vertexRegisters.Set(2, {0.5f, 0.25f, 0.125f, 0.5f});
             // c3 holds 9s that would show up if anything were placed there. x = A.x·B.x + C.x·(1
             // - B.w) = 1·0.5 + 10·0.5 = 5.5.
             d.vertexRegisters.Set(3, {9, 9, 9, 9});
         },
         Hlsl("float4 A;\nfloat4 B : register(c2);\nfloat4 Unused;\nfloat4 C;\n"
              "struct O { float4 Pos : POSITION; float4 T : TEXCOORD0; };\n"
              "O main(float4 p : POSITION) { O o; o.Pos = p; o.T = A * B + C * (1 - B.w); return o; }\n",
              "vs_2_0"),
         passPs, {5.5f, 10.5f, 15.375f, 22.0f}},
        {"vs_2_0 mova, relative read, rep over an int register, if over a def'd bool",
         [&](Draw& d) {
             // a0.x from 2.4 is 2, so the relative read is c12 = (1, 2, 3, 4). rep with i0.x = 3
             // adds c1 three times, giving (1.75, 3.5, 6, 10). b1 is defined true, so the if !b1
             // body is skipped.
             d.vertexRegisters.Set(0, {2.4f, 0, 0, 0});
             d.vertexRegisters.Set(1, {0.25f, 0.5f, 1, 2});
             d.vertexRegisters.Set(12, {1, 2, 3, 4});
             d.vertexRegisters.SetInt(0, {3, 0, 1, 0});
         },
         Asm("vs_2_0\ndcl_position v0\ndefb b1, true\nmov oPos, v0\n"
             "mova a0.x, c0.x\nmov r0, c[a0.x + 10]\nrep i0\n  add r0, r0, c1\nendrep\n"
             "if !b1\n  mov r0, c0\nendif\nmov oT0, r0\n"),
         passPs, {1.75f, 3.5f, 6, 10}},
        {"vs_3_0 loop over aL, predicated write, declared outputs",
         [&](Draw& d) {
             // c20-c26 hold x = register number and y = 1. Loop i1 = (3, 1, 2) visits aL = 1, 3,
             // 5, so r0, starting from the untouched c30 of zeros, sums to (69, 3, 0, 0). setp_gt
             // then takes c5 wherever c5 > r0, giving (100, 3, 100, 0).
             for (unsigned r = 20; r < 27; ++r)
                 d.vertexRegisters.Set(r, {float(r), 1, 0, 0});
             d.vertexRegisters.SetInt(1, {3, 1, 2, 0});
             d.vertexRegisters.Set(5, {100, -100, 100, -100});
         },
         Asm("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o5\n"
             "mov o0, v0\nmov r0, v0.z\nmov r0, c30\nloop aL, i1\n  add r0, r0, c[aL + 20]\nendloop\n"
             "setp_gt p0, c5, r0\n(p0) mov r0, c5\nmov o5, r0\n"),
         passPs, {100, 3, 100, 0}},
        {"vs_1_1 def constants, lit, dst, expp",
         [&](Draw&) {},
         Asm("vs_1_1\ndcl_position v0\ndef c0, 0.5, 0.25, 0, 2\nmov oPos, v0\n"
             "lit r0, c0\ndst r1, c0, c0\nexpp r2.y, c0.w\nadd r0.w, r1.y, r2.y\nmov oT0, r0\n"),
         passPs, {1.0f, 0.5f, 0.0625f, 0.0625f}},
    };
    for (const PixelCase& c : cases)
        Expect(c);
}

TEST_F(Pixels, PixelShaderCases)
{
    const auto feed = Asm(kFeedAsm);
    const Texture tex = Texture2x2();
    const Texture cube = Cube();
    // Texel (column 1, row 0) and the +X face.
    const Vec4 texel{0.9f, 0.1f, 0.2f, 0.8f};
    const Vec4 face{0.1f, 0.9f, 0.05f, 1.0f};
    const auto setTex = [&](Draw& d) {
        // Attributes 1-4 feed COLOR0 and TEXCOORD0-2 through kFeedAsm. t1 points along +X. t2
        // divided by its w of 2 is (0.75, 0.25), the same texel as t0, so the texel's weight is
        // 0.5 + 0.125 = 0.625.
        d.attributes[2] = {0.75f, 0.25f, 0, 1};
        d.attributes[3] = {1.0f, 0.1f, -0.2f, 1};
        d.attributes[4] = {1.5f, 0.5f, 0, 2};
        d.attributes[1] = {0.5f, 0.25f, 1.0f, 0.5f};
        d.textures[0] = tex;
        d.textures[2] = cube;
    };

    // lerp/saturate/normalize/dot/pow/reflect on t0 = (3, 0, 4), t1 = (1, 0.1, -0.2).
    const float n[3] = {0.6f, 0.0f, 0.8f};
    const float l[3] = {1.0f, 0.1f, -0.2f};
    // n is (3, 0, 4) normalized; d = 0.6 - 0.16 = 0.44, so s = 0.94². lit is lerp(r, K.xyz, K.w)
    // with K = (0.5, 0.5, 1, 0.25) from c7.
    const float d = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
    const float r[3] = {l[0] - 2 * d * n[0], l[1] - 2 * d * n[1], l[2] - 2 * d * n[2]};
    const float s = std::pow(std::min(1.0f, std::max(0.0f, d + 0.5f)), 2.0f);
    const Vec4 lit{r[0] + (0.5f - r[0]) * 0.25f, r[1] + (0.5f - r[1]) * 0.25f, r[2] * 0.75f + 0.25f, s};

    // ps_1_1: t0 = texel at (0.75, 0.25); r0 = 2 * ((2 t0 - 1) * v0 - c0), colour clamped.
    const Vec4 v0{0.5f, 0.25f, 1.0f, 0.5f};
    const Vec4 c0{-0.5f, 0.0f, -0.2f, 0.1f};
    Vec4 ps11;
    for (int k = 0; k < 4; ++k)
        ps11[k] = std::min(1.0f, std::max(0.0f, 2.0f * ((2 * texel[k] - 1) * v0[k] - c0[k])));

    // A dropped pixel leaves the clear value (-1, -1, -1, -1) in the target.
    const PixelCase cases[] = {
        {"2D, cube and projective lookups", setTex, feed,
         Hlsl("sampler D : register(s0);\nsamplerCUBE E : register(s2);\n"
              "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2) : COLOR\n"
              "{ return tex2D(D, t0.xy) * 0.5 + texCUBE(E, t1.xyz) * 0.25 + tex2Dproj(D, t2) * 0.125; }\n",
              "ps_2_0"),
         {texel[0] * 0.625f + face[0] * 0.25f, texel[1] * 0.625f + face[1] * 0.25f,
          texel[2] * 0.625f + face[2] * 0.25f, texel[3] * 0.625f + face[3] * 0.25f}},
        {"clip() keeps the pixel", [](Draw& d) { d.attributes[2] = {0.5f, 0, 0, 0}; }, feed,
         Hlsl("float4 main(float4 t : TEXCOORD0) : COLOR { clip(t.x); return 1; }\n", "ps_2_0"), {1, 1, 1, 1}},
        {"clip() drops the pixel", [](Draw& d) { d.attributes[2] = {-0.5f, 0, 0, 0}; }, feed,
         Hlsl("float4 main(float4 t : TEXCOORD0) : COLOR { clip(t.x); return 1; }\n", "ps_2_0"),
         {-1, -1, -1, -1}},
        {"lerp, saturate, normalize, dot, pow, reflect",
         [](Draw& dr) {
             dr.attributes[2] = {3, 0, 4, 0};
             dr.attributes[3] = {1.0f, 0.1f, -0.2f, 0};
             dr.pixelRegisters.Set(7, {0.5f, 0.5f, 1.0f, 0.25f});
         },
         feed,
         Hlsl("float4 K : register(c7);\n"
              "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR\n"
              "{ float3 n = normalize(t0.xyz); float3 r = reflect(t1.xyz, n);\n"
              "  return float4(lerp(r, K.xyz, K.w), pow(saturate(dot(n, t1.xyz) + 0.5), 2)); }\n",
              "ps_3_0"),
         lit},
        {"ps_1_1 tex, _bx2, negation, _x2, clamped result",
         [&](Draw& dr) {
             setTex(dr);
             dr.pixelRegisters.Set(0, c0);
         },
         feed, Asm("ps.1.1\ntex t0\nmad_x2 r0, t0_bx2, v0, -c0\n"), ps11},
        {"ps_1_4 texld, texcrd, cnd with 1-",
         [&](Draw& dr) {
             setTex(dr);
             // cnd takes r0 where c1 > 0.5 and 1-r0 otherwise, so only y (0.75) keeps the texel; z
             // and w at exactly 0.5 take 1-r0. The texcrd result never reaches the output.
             dr.pixelRegisters.Set(1, {0.25f, 0.75f, 0.5f, 0.5f});
         },
         feed,
         Asm("ps.1.4\ntexld r0, t0\ntexcrd r1.rgb, t1\nmov r1.a, c1.a\n"
             "cnd r2, c1, r0, 1-r0\nmul r0, r2, c1\n"),
         {(1 - texel[0]) * 0.25f, texel[1] * 0.75f, 0.5f * (1 - texel[2]), (1 - texel[3]) * 0.5f}},
        {"int and bool constants on their own registers, VPOS and VFACE",
         [&](Draw& dr) {
             setTex(dr);
             dr.pixelRegisters.Set(0, {0.25f, 0.5f, -0.25f, 0.125f});
             // Count = 2 adds Tint twice. The expected value is COLOR0 + 2·Tint, so it holds face
             // = 1 and vpos.x = 0 for the one pixel.
             dr.pixelRegisters.SetInt(0, {2, 0, 0, 0});
             dr.pixelRegisters.SetBool(0, true);
         },
         feed,
         Hlsl("bool UseTint;\nint Count;\nfloat4 Tint;\n"
              "float4 main(float2 vpos : VPOS, float face : VFACE, float4 c : COLOR0) : COLOR\n"
              "{ float4 r = c; for (int i = 0; i < Count; ++i) r += Tint;\n"
              "  if (UseTint) r *= face; return r + vpos.x; }\n",
              "ps_3_0"),
         {v0[0] + 0.5f, v0[1] + 1.0f, v0[2] - 0.5f, v0[3] + 0.25f}},
        {"ps_2_0 def overrides the register, cmp, dp2add, lrp",
         [&](Draw& dr) {
             setTex(dr);
             // The def'd c0 = (0.5, -0.25, 2, 0) replaces these 9s. cmp takes r0 where c0 ≥ 0, so
             // only y comes from v0. dp2add gives 0.5·r0.x - 0.25·r0.y + 2 in every channel, and
             // lrp with 0.5 averages the two.
             dr.pixelRegisters.Set(0, {9, 9, 9, 9});
         },
         feed,
         Asm("ps_2_0\ndef c0, 0.5, -0.25, 2, 0\ndcl t0\ndcl v0\ndcl_2d s0\n"
             "texld r0, t0, s0\ncmp r1, c0, r0, v0\ndp2add r2, c0, r0, c0.z\nlrp r3, c0.x, r1, r2\n"
             "mov oC0, r3\n"),
         {0.5f * texel[0] + 0.5f * (0.5f * texel[0] - 0.25f * texel[1] + 2),
          0.5f * v0[1] + 0.5f * (0.5f * texel[0] - 0.25f * texel[1] + 2),
          0.5f * texel[2] + 0.5f * (0.5f * texel[0] - 0.25f * texel[1] + 2),
          0.5f * texel[3] + 0.5f * (0.5f * texel[0] - 0.25f * texel[1] + 2)}},
    };
    for (const PixelCase& c : cases)
        Expect(c);
}
