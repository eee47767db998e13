// A D3DX effect drawn on the OpenGL device: its passes' states, shaders and values reach the
// pixels, and End hands the device back as Begin found it.

#include "platform/d3dx9/D3DX9Effect.h"
#include "support/HeadlessGLPixels.h"
#include "tests/platform/gl/GLTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gl_effect_test {

// Pass 0 writes Base opaque over the square that WorldViewProj makes of the quad; pass 1 adds Glow.
const char* const kEffect = R"(float4x4 WorldViewProj : MatrixWorldViewProjection;
float4 Base : BaseColor = {0.25, 0, 0, 1};
float4 Glow : GlowColor;
float4 VS(float4 pos : POSITION) : POSITION { return mul(pos, WorldViewProj); }
float4 BasePS() : COLOR0 { return Base; }
float4 GlowPS() : COLOR0 { return Glow; }
technique main {
    pass opaque { AlphaBlendEnable = false; ZEnable = false; CullMode = None;
                  VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 BasePS(); }
    pass additive { AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;
                    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 GlowPS(); }
}
)";

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

TEST(GLEffect, TwoPassesDrawOpaqueThenAdditive)
{
    IDirect3DDevice9* dev = SharedGLDevice();
    ASSERT_NE(dev, nullptr);
    const D3DPRESENT_PARAMETERS pp = SharedGLParameters();
    const D3DVIEWPORT9 vp = {0, 0, pp.BackBufferWidth, pp.BackBufferHeight, 0.f, 1.f};
    dev->SetViewport(&vp);
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_STENCILENABLE, FALSE}, {D3DRS_SCISSORTESTENABLE, FALSE}, {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_FOGENABLE, FALSE},
        {D3DRS_ALPHATESTENABLE, FALSE}};
    for (const auto& [state, value] : states)
        dev->SetRenderState(state, value);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);

    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev, kEffect, static_cast<UINT>(std::strlen(kEffect)), nullptr, nullptr, 0, nullptr,
                               &effect, &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    // Half size, moved right by a quarter of the view: mul(v, M) with the translation in the last row.
    D3DXMATRIX m;
    std::memset(&m, 0, sizeof m);
    m.m[0][0] = m.m[1][1] = 0.5f;
    m.m[2][2] = m.m[3][3] = 1.f;
    m.m[3][0] = 0.5f;
    ASSERT_EQ(effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "matrixworldviewprojection"), &m), D3D_OK);
    const D3DXVECTOR4 glow(0, 0.5f, 0, 0);
    ASSERT_EQ(effect->SetVector(effect->GetParameterBySemantic(nullptr, "GlowColor"), &glow), D3D_OK);

    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1.f, 0);
    dev->SetFVF(D3DFVF_XYZ);
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 2u);
    for (UINT p = 0; p < passes; ++p) {
        effect->BeginPass(p);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        effect->EndPass();
    }
    effect->End();
    dev->EndScene();
    DWORD srcBlend = 0;
    dev->GetRenderState(D3DRS_SRCBLEND, &srcBlend);
    EXPECT_EQ(srcBlend, static_cast<DWORD>(D3DBLEND_SRCALPHA));
    IDirect3DVertexShader9* vs = nullptr;
    dev->GetVertexShader(&vs);
    EXPECT_EQ(vs, nullptr);

    const std::vector<uint32_t> pixels = testing_support::ReadTargetPixels(dev);
    const UINT w = pp.BackBufferWidth, h = pp.BackBufferHeight;
    // The square covers x 0.5w..w (clip 0..1) and y 0.25h..0.75h.
    const uint32_t inside = pixels[(h / 2) * w + w * 3 / 4];
    EXPECT_NEAR(Channel(inside, 16), 64, 2) << std::hex << inside;
    EXPECT_NEAR(Channel(inside, 8), 128, 2) << std::hex << inside;
    EXPECT_NEAR(Channel(inside, 0), 0, 2) << std::hex << inside;
    EXPECT_EQ(pixels[(h / 2) * w + w / 4] & 0xFFFFFF, 0x000040u) << "left of the square";
    EXPECT_EQ(pixels[(h / 8) * w + w * 3 / 4] & 0xFFFFFF, 0x000040u) << "above the square";
    EXPECT_EQ(effect->Release(), 0u);
}

}  // namespace gl_effect_test
