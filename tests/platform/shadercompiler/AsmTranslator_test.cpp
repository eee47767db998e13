// Assembly translation: every version's shaders give GLSL that compiles and links with a partner,
// with Direct3D's registers, semantics and modifiers; bad text gives positioned errors.

#include "GlslCheck.h"
#include "platform/shadercompiler/ShaderCompiler.h"
#include "platform/system/Regex.h"

#include <gtest/gtest.h>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace sc = platform::shadercompiler;
using sc::RegisterSet;
using sc::Usage;

namespace {

// Assembles under the name "memory". A failure is recorded with its errors, but r.shader is still
// returned, so callers also check it for null.
std::shared_ptr<const sc::CompiledShader> Assemble(const std::string& source, const sc::AssembleOptions& options = {})
{
    const sc::CompileResult r = sc::AssembleShader(source, "memory", options);
    EXPECT_TRUE(r.Succeeded()) << r.errors;
    return r.shader;
}

// Plain substring test, used to look for exact GLSL lines in translator output.
bool Has(const std::string& glsl, const std::string& text)
{
    return glsl.find(text) != std::string::npos;
}

// A vertex shader that feeds every varying a pixel shader of these tests reads.
const char* kFeedVs =
    "vs_1_1\n"
    "dcl_position v0\n"
    "mov oPos, v0\n"
    "mov oD0, v0\n"
    "mov oD1, v0\n"
    "mov oT0, v0\n"
    "mov oT1, v0\n"
    "mov oT2, v0\n"
    "mov oT3, v0\n";

// A pixel shader that reads colour 0 and two texture coordinates.
const char* kEatPs =
    "ps_2_0\n"
    "dcl v0\n"
    "dcl t0\n"
    "dcl t1\n"
    "add r0, v0, t0\n"
    "add r0, r0, t1\n"
    "mov oC0, r0\n";

// A label for SCOPED_TRACE and the assembly text it describes.
struct VersionCase {
    const char* what;
    const char* source;
};

// Indices 0 and 2 are reused by RegistersSemanticsAndSamplers, so reordering these entries changes
// what that test checks.
const VersionCase kVertexShaders[] = {
    {"vs_1_1 transform, lighting, relative addressing, fog",
     "vs.1.1\n"
     "dcl_position v0\n"
     "dcl_normal v3\n"
     "dcl_texcoord0 v7\n"
     "def c20, 0.5, 1, 0, 2\n"
     "m4x4 oPos, v0, c0        ; transform\n"
     "dp3 r0.x, v3, c4\n"
     "max r0.x, r0.x, c20.z\n"
     "lit r1, r0\n"
     "mul oD0, r0.x, c5\n"
     "mov a0.x, v7.z\n"
     "add r1, c[a0.x + 10], c20\n"
     "mov oT0.xy, v7\n"
     "mov oT1, r1\n"
     "rcp r2.w, r0.x\n"
     "expp r3, r2.w\n"
     "mov oFog, r2.w\n"},
    {"vs_2_0 flow control and mova",
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_blendindices v1\n"
     "defi i0, 3, 0, 1, 0\n"
     "defb b0, true\n"
     "mova a0.x, v1.x\n"
     "m4x3 r0.xyz, v0, c[a0.x + 10]\n"
     "mov r0.w, v0.w\n"
     "m4x4 oPos, r0, c0\n"
     "mov r1, c4\n"
     "rep i0\n"
     "  add r1, r1, c5\n"
     "endrep\n"
     "if b0\n"
     "  mov oD0, r1\n"
     "else\n"
     "  mov oD0, c6\n"
     "endif\n"
     "sincos r2.xy, r1.x, c7, c8\n"
     "nrm r3, r2\n"
     "mov oT0, r3\n"
     "mov oT1, r2\n"},
    {"vs_3_0 declared outputs, predicates, loops, subroutines",
     "vs_3_0\n"
     "dcl_position v0\n"
     "dcl_texcoord0 v1\n"
     "dcl_position o0\n"
     "dcl_texcoord1 o1.xy\n"
     "dcl_color o2\n"
     "dcl_texcoord0 o3\n"
     "def c100, 3, 0, 0, 0\n"
     "m4x4 o0, v0, c0\n"
     "setp_gt p0, v0, c7\n"
     "(p0) mov r1, c8\n"
     "(!p0.x) add r1, r1, c9\n"
     "loop aL, i1\n"
     "  add r1, r1, c[aL + 20]\n"
     "  break_ge r1.x, c100.x\n"
     "endloop\n"
     "call l1\n"
     "mov o1.xy, r1\n"
     "mov o2, r1\n"
     "mov o3, v1\n"
     "ret\n"
     "label l1\n"
     "  mul r1, r1, c9\n"
     "ret\n"},
};

// Indices 0, 1, 2 and 6 are reused by RegistersSemanticsAndSamplers, so the order matters.
const VersionCase kPixelShaders[] = {
    {"ps_1_1 texture addressing, modifiers, co-issue",
     "ps.1.1\n"
     "tex t0\n"
     "texm3x2pad t1, t0_bx2\n"
     "texm3x2tex t2, t0_bx2\n"
     "mul r0, t0, v0\n"
     "+mov r0.a, t2.a\n"
     "mad_x2 r1, t2, c0, -r0\n"
     "lrp r0.rgb, c1, r0, 1-r1\n"
     "cnd r0, r0.a, r0, t2\n"},
    {"ps_1_1 bump environment and cube reflection",
     "ps.1.1\n"
     "tex t0\n"
     "texbem t1, t0\n"
     "texm3x3pad t2, t0\n"
     "texcoord t3\n"
     "mul r0, t1, v0\n"
     "add_sat r0, r0, t3_bias\n"},
    {"ps_1_2 texm3x3vspec and texdp3tex",
     "ps.1.2\n"
     "tex t0\n"
     "texm3x3pad t1, t0_bx2\n"
     "texm3x3pad t2, t0_bx2\n"
     "texm3x3vspec t3, t0_bx2\n"
     "mul r0, t3, c0\n"},
    {"ps_1_3 texreg2ar, cmp, dp4",
     "ps.1.3\n"
     "tex t0\n"
     "texreg2ar t1, t0\n"
     "texreg2gb t2, t0\n"
     "cmp r0, t0, t1, t2\n"
     "dp4 r1, r0, c2\n"
     "mul_d2 r0, r0, r1\n"},
    {"ps_1_4 two phases, bem, texcrd",
     "ps.1.4\n"
     "def c0, 1, 0, 0, 1\n"
     "texld r0, t0\n"
     "texcrd r1.rgb, t1_dw.xyw\n"
     "texld r2, t2\n"
     "bem r3.rg, r1, r2\n"
     "phase\n"
     "texld r3, r3\n"
     "mul r0, r0, r3\n"
     "mad_sat r0.rgb, r0, c0, v0\n"
     "+mov r0.a, c0.a\n"},
    {"ps_2_0 samplers, projective lookup, cmp, texkill",
     "ps_2_0\n"
     "def c3, 0.5, 0.25, 1.0, 0.0\n"
     "dcl t0.xy\n"
     "dcl t1\n"
     "dcl v0\n"
     "dcl_2d s0\n"
     "dcl_cube s1\n"
     "texld r0, t0, s0\n"
     "texld r1, t1, s1\n"
     "texldp r2, t1, s0\n"
     "mul r0, r0, v0\n"
     "cmp r0, r0.x, r0, r1\n"
     "texkill t1\n"
     "dp2add r3, r0, c3, c3.w\n"
     "pow r3.w, r3.x, c3.y\n"
     "add r0, r0, r2_abs\n"
     "mov oC0, r0\n"},
    {"ps_3_0 semantics, vPos, flow control, two targets",
     "ps_3_0\n"
     "dcl_texcoord0 v0.xy\n"
     "dcl_color0 v1\n"
     "dcl vPos.xy\n"
     "dcl_volume s2\n"
     "dcl_2d s0\n"
     "defi i0, 2, 0, 1, 0\n"
     "texld r0, v0, s0\n"
     "texldl r1, v1, s2\n"
     "mov r2, c0\n"
     "rep i0\n"
     "  if_gt r2.x, c1.x\n"
     "    break\n"
     "  endif\n"
     "  add r2, r2, vPos.xxxx\n"
     "endrep\n"
     "dsx r3, v0\n"
     "mad oC0, r0, v1, r2\n"
     "mov oC1, r3\n"
     "mov oDepth, r1.x\n"},
};

}  // namespace

// Each vertex shader is linked with kEatPs, and each pixel shader with kFeedVs; CheckGlslPair
// returns an empty string when the pair compiles and links.
TEST(AsmTranslator, EveryVersionCompilesAndLinks)
{
    const auto feed = Assemble(kFeedVs);
    const auto eat = Assemble(kEatPs);
    // Both fixed partners must assemble, or no pair below can be checked.
    ASSERT_TRUE(feed && eat);
    for (const VersionCase& c : kVertexShaders) {
        SCOPED_TRACE(c.what);
        const auto vs = Assemble(c.source);
        ASSERT_TRUE(vs);
        EXPECT_EQ(vs->stage, sc::ShaderStage::Vertex);
        // Linking against kEatPs requires the vertex shader to write colour 0 and texture
        // coordinates 0 and 1.
        EXPECT_EQ(shadertest::CheckGlslPair(vs->glsl, eat->glsl), "");
    }
    for (const VersionCase& c : kPixelShaders) {
        SCOPED_TRACE(c.what);
        const auto ps = Assemble(c.source);
        ASSERT_TRUE(ps);
        EXPECT_EQ(ps->stage, sc::ShaderStage::Pixel);
        EXPECT_EQ(shadertest::CheckGlslPair(feed->glsl, ps->glsl), "");
    }
}

TEST(AsmTranslator, RegistersSemanticsAndSamplers)
{
    const auto vs = Assemble(kVertexShaders[0].source);
    ASSERT_TRUE(vs);
    // The dotted "vs.1.1" form yields major 1 and minor 1, the same as "vs_1_1".
    EXPECT_EQ(vs->major, 1u);
    EXPECT_EQ(vs->minor, 1u);
    // Declared inputs keep their register number as attribute location.
    ASSERT_NE(vs->FindInput({Usage::Normal, 0}), nullptr);
    // The location is the register number: dcl_normal v3 gives 3, and dcl_texcoord0 v7 gives 7.
    EXPECT_EQ(vs->FindInput({Usage::Normal, 0})->location, 3);
    EXPECT_EQ(vs->FindInput({Usage::TexCoord, 0})->location, 7);
    EXPECT_EQ(vs->FindOutput({Usage::Position, 0})->glslName, "gl_Position");
    // Varyings are named vary_ plus usage and index, so oFog becomes vary_FOG0 and oT1 becomes
    // vary_TEXCOORD1, while position maps to gl_Position.
    EXPECT_EQ(vs->FindOutput({Usage::Fog, 0})->glslName, "vary_FOG0");
    EXPECT_EQ(vs->FindOutput({Usage::TexCoord, 1})->glslName, "vary_TEXCOORD1");
    // m4x4 reads four consecutive registers; def'd c20 is a literal, not a register upload.
    for (const char* c : {"c0", "c1", "c2", "c3", "c4", "c5"})
        EXPECT_NE(vs->FindConstant(c), nullptr) << c;
    EXPECT_EQ(vs->FindConstant("c20"), nullptr);
    // The def values are written as floats in GLSL, so 1 becomes 1.0 and 2 becomes 2.0.
    EXPECT_TRUE(Has(vs->glsl, "const vec4 dc20 = vec4(0.5, 1.0, 0.0, 2.0);")) << vs->glsl;
    // Relative reads go through a bounds-checked helper; vs_1_1 mov to a0 floors.
    EXPECT_TRUE(Has(vs->glsl, "vs_rc(a0.x + 10)")) << vs->glsl;
    EXPECT_TRUE(Has(vs->glsl, "ivec4(floor(")) << vs->glsl;
    // The colour output is clamped to 0..1 as it is written to its varying.
    EXPECT_TRUE(Has(vs->glsl, "vary_COLOR0 = clamp(oD0, 0.0, 1.0);")) << vs->glsl;

    const auto vs3 = Assemble(kVertexShaders[2].source);
    ASSERT_TRUE(vs3);
    // In vs_3_0 outputs are o registers declared with semantics; o0 is declared as position and
    // still maps to gl_Position.
    EXPECT_EQ(vs3->FindOutput({Usage::Position, 0})->glslName, "gl_Position");
    EXPECT_EQ(vs3->FindOutput({Usage::TexCoord, 1})->glslName, "vary_TEXCOORD1");
    EXPECT_EQ(vs3->FindOutput({Usage::Color, 0})->glslName, "vary_COLOR0");
    // "loop aL, i1" reads i1, which no defi sets, so it must be uploaded as an Int4 constant.
    ASSERT_NE(vs3->FindConstant("i1"), nullptr);
    EXPECT_EQ(vs3->FindConstant("i1")->set, RegisterSet::Int4);

    const auto ps3 = Assemble(kPixelShaders[6].source);
    ASSERT_TRUE(ps3);
    EXPECT_EQ(ps3->FindInput({Usage::TexCoord, 0})->glslName, "vary_TEXCOORD0");
    // oC1 is the second render target, at output location 1.
    EXPECT_EQ(ps3->FindOutput({Usage::Color, 1})->location, 1);
    EXPECT_EQ(ps3->FindOutput({Usage::Depth, 0})->glslName, "gl_FragDepth");
    // dcl_volume s2 gives a Volume sampler whose uniform is named ps_s2.
    const sc::ConstantDesc* s2 = ps3->FindConstant("s2");
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->set, RegisterSet::Sampler);
    EXPECT_EQ(s2->samplerType, sc::SamplerType::Volume);
    EXPECT_EQ(s2->glslName, "ps_s2");

    // ps_1_x samples what the stage holds: 2D unless the device says cube; texm3x3 lookups are cube.
    const auto ps11 = Assemble(kPixelShaders[0].source);
    ASSERT_TRUE(ps11);
    EXPECT_EQ(ps11->FindConstant("s0")->samplerType, sc::SamplerType::Texture2D);
    sc::AssembleOptions cube;
    // cubeStages is a bit mask indexed by texture stage; bit 0 marks stage 0 as holding a cube
    // map.
    cube.cubeStages = 1u << 0;
    const auto ps11cube = Assemble(kPixelShaders[0].source, cube);
    ASSERT_TRUE(ps11cube);
    EXPECT_EQ(ps11cube->FindConstant("s0")->samplerType, sc::SamplerType::Cube);
    const auto vspec = Assemble(kPixelShaders[2].source);
    ASSERT_TRUE(vspec);
    // texm3x3vspec writes t3, so it samples stage 3, which is cube even without the option.
    EXPECT_EQ(vspec->FindConstant("s3")->samplerType, sc::SamplerType::Cube);

    const auto bump = Assemble(kPixelShaders[1].source);
    ASSERT_TRUE(bump);
    // texbem in this shader sets usesBumpEnv; the first ps_1_1 case has no bump instruction, so it
    // stays false.
    EXPECT_TRUE(bump->usesBumpEnv);
    EXPECT_FALSE(ps11->usesBumpEnv);
}

TEST(AsmTranslator, ModifiersBecomeTheirArithmetic)
{
    const auto ps = Assemble(
        "ps.1.4\n"
        "texld r0, t0\n"
        "add_x4_sat r1.rg, -r0_bx2, 1-r0.b\n"
        "mul_d2 r2, r0_bias, c1_x2\n"
        "mov r0, r1\n");
    ASSERT_TRUE(ps);
    const std::string& g = ps->glsl;
    // Trace: -r0_bx2 becomes -(2.0 * r0 - 1.0), 1-r0.b becomes 1.0 - r0.zzzz with b replicated,
    // _x4 multiplies by 4.0, _sat clamps, and the .rg mask selects .xy.
    EXPECT_TRUE(Has(g, "r1.xy = (clamp((((-(2.0 * r0 - 1.0)) + (1.0 - r0.zzzz)) * 4.0), 0.0, 1.0)).xy;")) << g;
    // r0_bias becomes r0 - 0.5, c1_x2 becomes 2.0 * ps_c.c[1], and _d2 multiplies by 0.5; with no
    // mask the whole register is written.
    EXPECT_TRUE(Has(g, "r2 = (((r0 - 0.5) * (2.0 * ps_c.c[1])) * 0.5);")) << g;
    // In ps_1_4 the final r0 is the colour output, clamped to 0..1.
    EXPECT_TRUE(Has(g, "out_COLOR0 = clamp(r0, 0.0, 1.0);")) << g;
    EXPECT_EQ(shadertest::CheckGlsl(g, false), "");
}

TEST(AsmTranslator, ErrorsCarryLineAndColumnAndLeaveNoShader)
{
    struct ErrorCase {
        const char* what;
        const char* source;
        int line, column;
    };
    const ErrorCase cases[] = {
        {"no version token", "mov r0, c0\n", 1, 1},
        {"unknown instruction", "ps_2_0\n\n  frobnicate r0, c0\n", 3, 3},
        {"wrong operand count", "vs_1_1\ndcl_position v0\nadd oPos, v0\n", 3, 1},
        {"instruction of another version", "ps.1.1\ntexld r0, t0\n", 2, 1},
        {"input used without dcl", "vs_2_0\nmov oPos, v2\n", 2, 11},
        {"bad register", "ps_2_0\nmov oC0, q7\n", 2, 10},
        {"bad swizzle", "ps_2_0\nmov oC0, c0.xq\n", 2, 10},
        {"unclosed block", "vs_2_0\ndcl_position v0\nif b0\nmov oPos, v0\n", 4, 1},
        {"sampler used without dcl", "ps_2_0\ndcl t0\ntexld r0, t0, s1\nmov oC0, r0\n", 3, 15},
        {"read-only destination", "ps_2_0\ndcl t0\nmov t0, c0\nmov oC0, c0\n", 3, 5},
        {"def with a word", "ps_2_0\ndef c0, 1, 2, x, 4\nmov oC0, c0\n", 2, 15},
        // Offsets are summed in 64 bits: these two once wrapped a signed int.
        {"relative offsets past any int", "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[2147483647 + a0.x + 2147483647]\n", 4, 11},
        {"relative offset of many digits", "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x + 99999999999999999999999]\n", 4, 11},
        {"comparing break with one operand", "ps_2_x\nrep i0\nbreak_ge r0.x\nendrep\nmov oC0, c0\n", 3, 1},
        {"relative offset past the constants", "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c10[a0.x + 246]\n", 4, 11},
    };
    // The first error line must read shader.psh(line,column): error X plus four digits, then a
    // message; the file name is the one passed to AssembleShader.
    static const std::regex kForm = MakeRegex(R"(^shader\.psh\((\d+),(\d+)\): error X\d{4}: .+$)");
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const sc::CompileResult r = sc::AssembleShader(c.source, "shader.psh");
        EXPECT_FALSE(r.Succeeded());
        // Only the first reported error is checked, so its position must be that of the first
        // problem in the source.
        const std::string first = r.errors.substr(0, r.errors.find('\n'));
        std::smatch m;
        ASSERT_TRUE(RegexMatch(first, m, kForm)) << r.errors;
        EXPECT_EQ(std::stoi(m[1]), c.line) << r.errors;
        EXPECT_EQ(std::stoi(m[2]), c.column) << r.errors;
    }
}
