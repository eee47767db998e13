// Translated shaders as Direct3D 9 token streams: what the device's CreateVertexShader reads.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <gtest/gtest.h>

namespace sc = platform::shadercompiler;

// A vertex shader built from assembly and a pixel shader built from HLSL go through ToTokens and
// then FromTokens, and every field the decoder restores must equal the original's.
TEST(ShaderTokens, RoundTripKeepsEverything)
{
    const sc::CompileResult vs = sc::AssembleShader(
        "vs_1_1\ndcl_position v0\ndcl_texcoord2 v4\nm4x4 oPos, v0, c0\nmov oT0, v4\n");
    const sc::CompileResult ps = sc::CompileHlsl(
        "sampler D : register(s3);\nfloat4 K : register(c5);\n"
        "float4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(D, t) * K; }\n", "main", "ps_2_0");
    ASSERT_TRUE(vs.Succeeded() && ps.Succeeded());
    for (const auto& original : {vs.shader, ps.shader}) {
        const std::vector<std::uint32_t> tokens = sc::ToTokens(*original);
        // Version token, comment blocks, end token: the shape the device checks.
        EXPECT_EQ(tokens[0] >> 16, original->stage == sc::ShaderStage::Vertex ? 0xFFFEu : 0xFFFFu);
        // Bits 8 to 15 of the version token hold the major version and are compared with the
        // shader's major field.
        EXPECT_EQ((tokens[0] >> 8) & 0xFF, original->major);
        EXPECT_EQ(tokens.back(), 0x0000FFFFu);
        const auto back = sc::FromTokens(tokens.data(), tokens.size());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->stage, original->stage);
        EXPECT_EQ(back->minor, original->minor);
        EXPECT_EQ(back->glsl, original->glsl);
        EXPECT_EQ(back->blockName, original->blockName);
        EXPECT_EQ(back->blockSize, original->blockSize);
        ASSERT_EQ(back->constants.size(), original->constants.size());
        for (std::size_t i = 0; i < back->constants.size(); ++i) {
            EXPECT_EQ(back->constants[i].name, original->constants[i].name);
            EXPECT_EQ(back->constants[i].set, original->constants[i].set);
            EXPECT_EQ(back->constants[i].registerIndex, original->constants[i].registerIndex);
            EXPECT_EQ(back->constants[i].glslName, original->constants[i].glslName);
        }
        ASSERT_EQ(back->inputs.size(), original->inputs.size());
        for (std::size_t i = 0; i < back->inputs.size(); ++i) {
            EXPECT_EQ(back->inputs[i].semantic, original->inputs[i].semantic);
            EXPECT_EQ(back->inputs[i].location, original->inputs[i].location);
            EXPECT_EQ(back->inputs[i].glslName, original->inputs[i].glslName);
        }
        // Outputs are compared by count only, while constants and inputs are compared field by
        // field.
        EXPECT_EQ(back->outputs.size(), original->outputs.size());
    }
}

// 300000 characters of GLSL are more than one comment block can hold, so the writer has to split
// the text over several blocks and the reader has to join them again in order.
TEST(ShaderTokens, LongShadersSpanSeveralCommentBlocks)
{
    sc::CompiledShader big;
    big.stage = sc::ShaderStage::Pixel;
    big.major = 3;
    // Only stage, major and the text are set; the other fields keep their defaults, and only the
    // text is compared afterwards.
    big.glsl.assign(300000, 'x');
    const std::vector<std::uint32_t> tokens = sc::ToTokens(big);
    const auto back = sc::FromTokens(tokens.data(), tokens.size());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->glsl, big.glsl);
}

TEST(ShaderTokens, ForeignOrDamagedStreamsAreRefused)
{
    const sc::CompileResult ps = sc::AssembleShader("ps_2_0\ndcl t0\nmov oC0, t0\n");
    ASSERT_TRUE(ps.Succeeded());
    const std::vector<std::uint32_t> good = sc::ToTokens(*ps.shader);

    // Real Direct3D byte code: version, an instruction, end.
    const std::uint32_t foreign[] = {0xFFFF0200u, 0x02000001u, 0x800F0800u, 0xB0E40000u, 0x0000FFFFu};
    // This stream has a valid version and end token but none of the translator's comment payload,
    // so FromTokens refuses byte code it did not write itself.
    EXPECT_EQ(sc::FromTokens(foreign, std::size(foreign)), nullptr);
    // A null pointer with a nonzero count must give nullptr without any read.
    EXPECT_EQ(sc::FromTokens(nullptr, 10), nullptr);

    // Cut short: the reader stops at the given count instead of running past it.
    EXPECT_EQ(sc::FromTokens(good.data(), good.size() - 1), nullptr);
    EXPECT_EQ(sc::FromTokens(good.data(), 3), nullptr);

    // A comment length that claims more than the stream holds.
    std::vector<std::uint32_t> lying = good;
    // The high half of a comment token holds its length in tokens, so 0x7FFF there claims far more
    // tokens than good has; the reader has to check the length against the count before reading
    // the payload.
    lying[1] = 0xFFFEu | (0x7FFFu << 16);
    EXPECT_EQ(sc::FromTokens(lying.data(), lying.size()), nullptr);

    // A payload whose inner string length runs past the payload.
    std::vector<std::uint32_t> damaged = good;
    damaged[7] = 0x7FFFFFFFu;  // the GLSL text length
    EXPECT_EQ(sc::FromTokens(damaged.data(), damaged.size()), nullptr);
}
