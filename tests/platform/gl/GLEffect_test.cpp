// A D3DX effect drawn on the OpenGL device: its passes' states, shaders and values reach the
// pixels, and End hands the device back as Begin found it.

#include "platform/d3dx9/D3DX9Effect.h"
#include "support/HeadlessGLPixels.h"
#include "tests/platform/gl/GLTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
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

// The whole back buffer as viewport and the states an effect test does not set itself: no
// stencil, scissor, clip plane, fog, alpha or depth test, no culling, plain additive blending.
void ResetStates(IDirect3DDevice9* dev)
{
    const D3DPRESENT_PARAMETERS pp = SharedGLParameters();
    const D3DVIEWPORT9 vp = {0, 0, pp.BackBufferWidth, pp.BackBufferHeight, 0.f, 1.f};
    dev->SetViewport(&vp);
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_STENCILENABLE, FALSE}, {D3DRS_SCISSORTESTENABLE, FALSE}, {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_FOGENABLE, FALSE},
        {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_ZENABLE, FALSE}, {D3DRS_CULLMODE, D3DCULL_NONE}};
    for (const auto& [state, value] : states)
        dev->SetRenderState(state, value);
}

// The effect, or null with a test failure that shows the compiler's messages.
ID3DXEffect* CreateEffect(IDirect3DDevice9* dev, const std::string& text, const D3DXMACRO* defines = nullptr)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(dev, text.data(), static_cast<UINT>(text.size()), defines, nullptr, 0, nullptr, &effect,
                               &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors)
        errors->Release();
    return effect;
}

TEST(GLEffect, TwoPassesDrawOpaqueThenAdditive)
{
    IDirect3DDevice9* dev = SharedGLDevice();
    ASSERT_NE(dev, nullptr);
    const D3DPRESENT_PARAMETERS pp = SharedGLParameters();
    ResetStates(dev);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    ID3DXEffect* effect = CreateEffect(dev, kEffect);
    ASSERT_NE(effect, nullptr);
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

// One-colour textures of the water test.
IDirect3DTexture9* SolidTexture(IDirect3DDevice9* dev, D3DCOLOR color)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    if (texture && texture->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
        *static_cast<uint32_t*>(lr.pBits) = color;
        texture->UnlockRect(0);
    }
    return texture;
}

IDirect3DCubeTexture9* SolidCube(IDirect3DDevice9* dev, D3DCOLOR color)
{
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(dev->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (int face = 0; cube && face < 6; ++face) {
        D3DLOCKED_RECT lr{};
        if (cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &lr, nullptr, 0) == D3D_OK) {
            *static_cast<uint32_t*>(lr.pBits) = color;
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
        }
    }
    return cube;
}

// The harbour's effect on the OpenGL device, a screen-filling water plane at z 0: looked at from
// straight above the water shows what is below (refraction), fading to RefractFogColor where the
// depth texture says it is deep; at a grazing angle it mirrors (the planar reflection, or the cube
// where the mix's factor picks it); the light's highlight adds to the water colour. The defines
// that drop a lookup the factor leaves unseen, or a bump layer, keep the picture.
struct WaterVariant {
    const char* define;  // beside the light's and the refraction's, or null
    float planarVsCubemap;
    int grazing[3];
};
const WaterVariant kWaterVariants[] = {
    {nullptr, 0, {255, 0, 0}},
    {"USE_PLANAR_REFLECTION_ONLY", 0, {255, 0, 0}},
    {nullptr, 1, {0, 0, 255}},
    {"USE_CUBEMAP_REFLECTION_ONLY", 1, {0, 0, 255}},
    {"USE_TWO_BUMP_LAYERS", 0, {255, 0, 0}},
};

class HarbourWater : public ::testing::TestWithParam<WaterVariant> {};

TEST_P(HarbourWater, TheHarbourWaterRefractsFadesWithDepthMirrorsAndAddsTheHighlight)
{
    const WaterVariant& variant = GetParam();
    IDirect3DDevice9* dev = SharedGLDevice();
    ASSERT_NE(dev, nullptr);
    const D3DPRESENT_PARAMETERS pp = SharedGLParameters();
    ResetStates(dev);
    std::ifstream in(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/JapaneseWater.fx", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<D3DXMACRO> defines = {{"USE_SPECULAR_LIGHTSOURCE", ""}, {"USE_REFRACTION_TEXTURE", ""}};
    if (variant.define)
        defines.push_back({variant.define, ""});
    defines.push_back({nullptr, nullptr});
    ID3DXEffect* effect = CreateEffect(dev, text, defines.data());
    ASSERT_NE(effect, nullptr);

    IDirect3DTexture9* flatBump = SolidTexture(dev, 0xFF8080FF);
    IDirect3DTexture9* reflection = SolidTexture(dev, 0xFFFF0000);
    IDirect3DTexture9* refraction = SolidTexture(dev, 0xFF00FF00);
    IDirect3DTexture9* shallow = SolidTexture(dev, 0xFF000000);
    IDirect3DTexture9* deep = SolidTexture(dev, 0xFFFFFFFF);
    IDirect3DCubeTexture9* environment = SolidCube(dev, 0xFF0000FF);
    auto handle = [&](const char* semantic) { return effect->GetParameterBySemantic(nullptr, semantic); };
    auto vector = [&](const char* semantic, float x, float y, float z, float w) {
        const D3DXVECTOR4 v(x, y, z, w);
        EXPECT_EQ(effect->SetVector(handle(semantic), &v), D3D_OK) << semantic;
    };
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    effect->SetMatrix(handle("MatrixWorld"), &identity);
    effect->SetMatrix(handle("MatrixWorldViewProjection"), &identity);
    effect->SetTexture(handle("TextureBump"), flatBump);
    effect->SetTexture(handle("TextureReflection"), reflection);
    effect->SetTexture(handle("TextureRefraction"), refraction);
    effect->SetTexture(handle("TextureEnvironment"), environment);
    vector("BumpCorrection", 0.5f, 0.5f, 0.5f, 0);
    vector("RefractFogColor", 0.2f, 0.4f, 0.6f, 1);
    vector("RefractShadeColor", 1, 1, 1, 1);
    vector("ReflectShadeColor", 1, 1, 1, 1);
    vector("LightColor", 0, 0, 0, 1);
    vector("LightPosition", 0, 0, 1000, 0);
    vector("FogColor", 0, 0, 0, 1);
    effect->SetFloat(handle("FogDensity2"), 0);
    effect->SetFloat(handle("PlanarVsCubemapFactor"), variant.planarVsCubemap);
    effect->SetFloat(handle("ReflectionContrast"), 1);
    effect->SetFloat(handle("ReflectionBrightness"), 1);
    effect->SetFloat(handle("RefractAttenuation"), 1);
    effect->SetFloat(handle("SpecularPower"), 1);
    effect->SetFloat(handle("SpecularLevel"), 1);
    effect->SetFloat(handle("SpecularIntensityPixel"), 1);

    const float plane[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    const UINT w = pp.BackBufferWidth, h = pp.BackBufferHeight;
    auto centre = [&]() {
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        dev->SetFVF(D3DFVF_XYZ);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        EXPECT_EQ(passes, 1u);
        for (UINT p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plane, sizeof plane[0]), D3D_OK);
            effect->EndPass();
        }
        effect->End();
        dev->EndScene();
        return testing_support::ReadTargetPixels(dev)[(h / 2) * w + w / 2] & 0xFFFFFF;
    };
    auto expectColor = [](uint32_t actual, int r, int g, int b, const char* what) {
        EXPECT_NEAR(Channel(actual, 16), r, 3) << what << std::hex << " " << actual;
        EXPECT_NEAR(Channel(actual, 8), g, 3) << what << std::hex << " " << actual;
        EXPECT_NEAR(Channel(actual, 0), b, 3) << what << std::hex << " " << actual;
    };

    vector("EyePosition", 0, 0, 10, 0);
    effect->SetFloat(handle("FresnelPow"), 4);
    effect->SetTexture(handle("TextureDepth"), shallow);
    expectColor(centre(), 0, 255, 0, "shallow, from above: ");
    effect->SetTexture(handle("TextureDepth"), deep);
    expectColor(centre(), 51, 102, 153, "deep, from above: ");
    vector("EyePosition", 0, -100000, 0.001f, 0);
    expectColor(centre(), variant.grazing[0], variant.grazing[1], variant.grazing[2], "grazing: ");
    vector("EyePosition", 0, 0, 10, 0);
    vector("LightColor", 0.25f, 0, 0, 1);
    expectColor(centre(), 51 + 64, 102, 153, "deep with the highlight: ");
    // Added to the clamped water colour, as a blend onto the target would: green stays full.
    effect->SetTexture(handle("TextureDepth"), shallow);
    vector("LightColor", 0.25f, 0.5f, 0, 1);
    expectColor(centre(), 64, 255, 0, "shallow with the highlight: ");

    effect->Release();
    for (IDirect3DBaseTexture9* t : std::initializer_list<IDirect3DBaseTexture9*>{
             flatBump, reflection, refraction, shallow, deep, environment})
        t->Release();
}

INSTANTIATE_TEST_SUITE_P(Variants, HarbourWater, ::testing::ValuesIn(kWaterVariants));

}  // namespace gl_effect_test
