// An effect file drawn on the OpenGL back end: a shader technique whose pixel shader is chosen
// by a Match variable, and a fixed-function technique, each giving its expected colour.

#include "Graphics/Effect.h"
#include "Graphics/EffectXmlReader.h"
#include "GLDeviceSuite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Edge of the render target in pixels; CentrePixel reads (8, 8).
constexpr UINT kEffectTargetSize = 16;

// Two techniques. Shader passes clip-space positions straight through and picks one of two pixel
// shaders by comparing Mode with 0 or 1: the first returns Tint, the second blue. Fixed function
// selects the texture factor, set from Factor, for both colour and alpha.
const char* const kEffect = R"(<Effect><Name>Pixels</Name>
<Technique><Name>Shader</Name><Pass>
  <RenderState State="CullMode" Value="None"/>
  <RenderState State="ZEnable" Value="False"/>
  <PixelShaderConstant Type="Float4" Value="Variable:Tint"/>
  <VertexShader>
    <Declaration><Stream><Register Number="0" Type="Float3" Semantics="Position"/></Stream></Declaration>
    <Code Type="hlsl">float4 main(float4 p : POSITION) : POSITION { return p; }</Code>
  </VertexShader>
  <PixelShader><Match Value="Variable:Mode" Equal="0" Default="0"/>
    <Code Type="hlsl">float4 main() : COLOR0 { return Tint; }</Code></PixelShader>
  <PixelShader><Match Value="Variable:Mode" Equal="1"/>
    <Code Type="hlsl">float4 main() : COLOR0 { return float4(0, 0, 1, 1); }</Code></PixelShader>
</Pass></Technique>
<Technique><Name>Fixed function</Name><Pass>
  <RenderState State="Lighting" Value="False"/>
  <RenderState State="CullMode" Value="None"/>
  <RenderState State="ZEnable" Value="False"/>
  <RenderState State="TextureFactor" Value="Variable:Factor"/>
  <Stage>
    <TextureStageState State="ColorOp" Value="SelectArg1"/><TextureStageState State="ColorArg1" Value="TFactor"/>
    <TextureStageState State="AlphaOp" Value="SelectArg1"/><TextureStageState State="AlphaArg1" Value="TFactor"/>
  </Stage>
</Pass></Technique></Effect>)";

class EffectPixels : public GLDeviceSuite<kEffectTargetSize> {
protected:
    static uint32_t CentrePixel()
    {
        // Alpha is masked off, so the checks compare RGB only.
        return testing_support::ReadTargetPixels(device)[kEffectTargetSize * (kEffectTargetSize / 2) + kEffectTargetSize / 2] & 0x00FFFFFF;
    }
};

TEST_F(EffectPixels, ShaderAndFixedFunctionTechniquesDrawTheirColours)
{
    Effect effect;
    EffectXmlReader reader;
    ASSERT_TRUE(reader.ReadEffect(kEffect, std::strlen(kEffect), effect));
    ASSERT_TRUE(reader.GetMessages().empty()) << reader.GetMessages()[0];
    ASSERT_EQ(effect.GetTechniques().size(), 2u);
    Technique& shader = effect.GetTechniques()[0];
    Technique& fixed = effect.GetTechniques()[1];

    // Clip-space corners covering the whole target, for the pass-through vertex shader. The strip
    // order is top-left, top-right, bottom-left, bottom-right.
    const float clipQuad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    const float s = static_cast<float>(kEffectTargetSize);
    // The same quad as pretransformed screen positions, 0 to 16 pixels with rhw 1, for the
    // fixed-function pass.
    const float screenQuad[4][4] = {{0, 0, 0.5f, 1}, {s, 0, 0.5f, 1}, {0, s, 0.5f, 1}, {s, s, 0.5f, 1}};
    const auto drawShader = [&] {
        // Clearing to black first means the centre colour can only come from the draw.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        shader.BeginPass(0);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, clipQuad, sizeof clipQuad[0]), D3D_OK);
        device->EndScene();
    };

    // Tint red with Mode not yet set gives the Tint shader, so the centre reads 0xFF0000.
    shader.SetVector("Tint", 1, 0, 0, 1);
    drawShader();
    EXPECT_EQ(CentrePixel(), 0xFF0000u);
    // Mode 1 selects the shader that returns blue.
    shader.GetVariable("Mode")->SetInt(1);
    drawShader();
    EXPECT_EQ(CentrePixel(), 0x0000FFu);

    // The factor is ARGB: opaque green.
    fixed.GetVariable("Factor")->SetInt(0xFF00FF00);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    fixed.BeginPass(0);
    // The fixed-function pass draws pretransformed vertices, described by the XYZRHW vertex
    // format.
    device->SetFVF(D3DFVF_XYZRHW);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screenQuad, sizeof screenQuad[0]), D3D_OK);
    device->EndScene();
    EXPECT_EQ(CentrePixel(), 0x00FF00u);

    // Back to the shader technique after the fixed-function one.
    shader.GetVariable("Mode")->SetInt(0);
    drawShader();
    EXPECT_EQ(CentrePixel(), 0xFF0000u);
}

}  // namespace
