#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3dx9/D3DX9Effect.h"
#include "support/RecordingDeviceTest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two passes: the second only with ADD_PASS defined. The comment lines keep the technique on the
// same lines whatever the defines are, so positions in messages can be checked.
const char* const kTwoPassEffect = R"(float4x4 WorldViewProj : MatrixWorldViewProjection;
float4 Tint : TintColor = {0.25, 0.5, 0.75, 1};
float Strength : Strength = 2.0;
texture Bump : TextureBump;
textureCUBE Environment : TextureEnvironment;
sampler2D BumpSampler = sampler_state { Texture = <Bump>; MinFilter = Linear; MagFilter = Point; AddressU = Clamp; };
samplerCUBE EnvSampler = sampler_state { Texture = <Environment>; MipFilter = Linear; };
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
    VsOut o; o.pos = mul(pos, WorldViewProj); o.uv = uv; return o; }
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
    return tex2D(BumpSampler, uv) * Tint + texCUBE(EnvSampler, float3(uv, 1)) * Strength; }
float4 AddPS(float2 uv : TEXCOORD0) : COLOR0 { return Tint * Strength; }
technique main {
    pass p0 { ZWriteEnable = true; AlphaBlendEnable = false; CullMode = CCW;
              VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
#ifdef ADD_PASS
    pass p1 { AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; ZWriteEnable = false;
              VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 AddPS(); }
#endif
}
)";

// The device comes from the base fixture and is the one each effect compiles against and writes
// to.
class D3DXEffectTest : public RecordingDeviceTest {
protected:
    // The effect, or null with the messages in `errors`.
    ID3DXEffect* Create(const std::string& text, std::string* errors = nullptr, const D3DXMACRO* defines = nullptr,
                        HRESULT* result = nullptr)
    {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* messages = nullptr;
        // No include handler, no flags and no pool are passed here; the test for those builds its
        // own call.
        const HRESULT hr = D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), defines, nullptr, 0,
                                            nullptr, &effect, &messages);
        // The result is optional because most cases only need the effect pointer or the messages.
        if (result)
            *result = hr;
        if (errors)
            *errors = messages ? static_cast<const char*>(messages->GetBufferPointer()) : "";
        // The buffer is released here, so the caller owns only the returned effect and must
        // Release it.
        if (messages)
            messages->Release();
        return effect;
    }
};

const char* const kMinimalShaders = R"(float4 VS(float4 p : POSITION) : POSITION { return p; }
float4 PS() : COLOR0 { return 1; }
)";

std::string Minimal(const std::string& rest) { return std::string(kMinimalShaders) + rest; }

TEST_F(D3DXEffectTest, GoodEffectsCompileWithTheirPassesAndParameters)
{
    // Macro lists end with a null name and definition pair; ADD_PASS with an empty value only
    // needs to be defined for the #ifdef.
    const D3DXMACRO addPass[] = {{"ADD_PASS", ""}, {nullptr, nullptr}};
    struct Case {
        const char* name;
        std::string text;
        const D3DXMACRO* defines;
        UINT passes;
        const char* semantic;  // looked up in another letter case
    } cases[] = {
        {"two passes with the define", kTwoPassEffect, addPass, 2, "matrixworldviewprojection"},
        {"one pass without it", kTwoPassEffect, nullptr, 1, "TEXTUREBUMP"},
        {"scalars and matrices with initial values",
         Minimal("float3x3 M : Rot = float3x3(1,0,0, 0,1,0, 0,0,1);\nfloat F : Fade = -0.5f;\n"
                 "float2 V : Shift < string UIName = \"x\"; > = {1, -2};\n"
                 "technique t { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n"),
         nullptr, 1, "fade"},
        {"no shaders, only states", Minimal("float a : A;\ntechnique { pass { FogEnable = false; } }\n"), nullptr, 1,
         "a"},
        {"a broken technique before a good one",
         Minimal("technique bad { pass { PixelShader = compile ps_2_0 ReadsPosition(); } }\n"
                 "float4 ReadsPosition(float4 p : POSITION) : COLOR0 { return p; }\n"
                 "technique good { pass { PixelShader = compile ps_2_0 PS(); } }\nfloat G : G;\n"),
         nullptr, 1, "g"},
        {"static and const globals and prototypes stay HLSL",
         Minimal("static const float2 kOffsets[2] = {{1, 2}, {3, 4}};\nconst float kScale = 2;\n"
                 "float4 Later(float4 v);\nfloat4 Later(float4 v) { return v * kScale; }\nfloat4 C : Col;\n"
                 "sampler Plain : register(s3);\n"
                 "technique { pass { PixelShader = compile ps_2_0 PS(); } }\n"),
         nullptr, 1, "COL"},
    };
    // Each case must compile without messages, find its semantic in a different letter case, miss
    // an unknown one, and run every pass in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        ID3DXEffect* effect = Create(c.text, &errors, c.defines);
        ASSERT_NE(effect, nullptr) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_NE(effect->GetParameterBySemantic(nullptr, c.semantic), nullptr);
        EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "NoSuchSemantic"), nullptr);
        UINT passes = 0;
        // Begin with flags 0 reports the pass count of the technique the effect uses.
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(passes, c.passes);
        for (UINT p = 0; p < passes; ++p) {
            EXPECT_EQ(effect->BeginPass(p), D3D_OK);
            EXPECT_EQ(effect->EndPass(), D3D_OK);
        }
        EXPECT_EQ(effect->End(), D3D_OK);
        // Zero from Release means the test held the only reference, so nothing inside the effect
        // keeps itself alive.
        EXPECT_EQ(effect->Release(), 0u);
    }
}

TEST_F(D3DXEffectTest, BadEffectsFailWithTheirPositionAndMessage)
{
    const std::string shaders = kMinimalShaders;  // two lines
    const std::string pass = "VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"unknown state", shaders + "technique { pass { ZWrite = true; } }\n",
         "memory(3,20): error X3000: unknown state 'ZWrite'\n"},
        {"bad state value", shaders + "technique { pass {\n  SrcBlend = Once; } }\n",
         "memory(4,14): error X3000: invalid value 'Once' for state 'SrcBlend'\n"},
        {"missing entry", shaders + "technique { pass { PixelShader = compile ps_2_0 Main(); } }\n",
         "memory(3,49): error X3501: 'Main': entrypoint not found\n"},
        {"bad profile", shaders + "technique { pass { VertexShader = compile ps_2_0 VS(); } }\n",
         "memory(3,43): error X3523: invalid target 'ps_2_0'\n"},
        {"legacy profile", shaders + "technique { pass { PixelShader = compile ps_1_4 PS(); } }\n",
         "memory(3,42): error X3523: invalid target 'ps_1_4'\n"},
        {"#include", shaders + "  #include \"water.fxh\"\ntechnique { pass { } }\n",
         "memory(3,3): error X1507: #include is not supported\n"},
        {"unclosed technique", shaders + "technique main {\n pass { " + pass + " }\n",
         "memory(3,16): error X3000: unclosed '{', '}' expected\n"},
        {"unclosed pass", shaders + "technique main { pass {\n ZEnable = true;\n",
         "memory(3,23): error X3000: unclosed '{', '}' expected\n"},
        {"unclosed function", shaders + "float4 Other() : COLOR0 {\n return 0;\n",
         "memory(3,25): error X3000: unclosed '{', '}' expected\n"},
        {"unclosed sampler_state", shaders + "texture T;\nsampler S = sampler_state { Texture = <T>;\n",
         "memory(4,27): error X3000: unclosed '{', '}' expected\n"},
        {"sampler of an undeclared texture", shaders + "sampler S = sampler_state { Texture = <Nope>; };\n",
         "memory(3,1): error X3004: undeclared texture 'Nope'\n"},
        {"unknown sampler state", shaders + "texture T;\nsampler S = sampler_state { Texture = <T>; Blur = 2; };\n",
         "memory(4,44): error X3000: unknown sampler state 'Blur'\n"},
        {"parameter array", shaders + "float4 Lights[4];\n", "memory(3,14): error X3000: parameter arrays are not supported\n"},
        {"row-major parameter", shaders + "row_major float4x4 M : World;\n",
         "memory(3,1): error X3000: row_major parameters are not supported\n"},
        {"int parameter", shaders + "int Count : Count;\n", "memory(3,1): error X3000: unsupported parameter type 'int'\n"},
        {"initial value of the wrong size", shaders + "float3 V = {1, 2};\n",
         "memory(3,12): error X3000: initial value of 'V' has 2 numbers, 3 expected\n"},
        {"missing semicolon", shaders + "float4 V : Sem\ntechnique { pass { } }\n",
         "memory(4,1): error X3000: unexpected 'technique', ';' expected\n"},
        {"no technique", shaders, "memory(1,1): error X3000: the effect has no technique\n"},
        {"shader error", shaders + "float4 Broken() : COLOR0 { return nothing; }\n"
                                   "technique { pass { PixelShader = compile ps_2_0 Broken(); } }\n",
         "memory(3,35): error X3004: undeclared identifier 'nothing'\n"},
    };
    // Every bad case must return no effect, E_FAIL and exactly the expected text, including its
    // trailing newline.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        HRESULT hr = D3D_OK;
        ID3DXEffect* effect = Create(c.text, &errors, nullptr, &hr);
        EXPECT_EQ(effect, nullptr);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(errors, c.message);
        // Only reached if a case wrongly returned an effect, so that failure does not leak it.
        if (effect)
            effect->Release();
    }
}

TEST_F(D3DXEffectTest, IncludeHandlersPoolsAndMissingArgumentsAreRefused)
{
    // A handler that refuses every open; the effect call is expected to refuse any handler before
    // opening anything.
    struct NoInclude : ID3DXInclude {
        HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR, const void*, const void**, UINT*) override { return E_FAIL; }
        HRESULT Close(const void*) override { return D3D_OK; }
    } include;
    const std::string text = Minimal("technique { pass { } }\n");
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    // Unlike a compile error, a refused handler gives D3DERR_INVALIDCALL, yet it still fills the
    // error buffer with a message at position 1,1.
    EXPECT_EQ(D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr, &include, 0, nullptr,
                               &effect, &errors),
              D3DERR_INVALIDCALL);
    ASSERT_NE(errors, nullptr);
    EXPECT_STREQ(static_cast<const char*>(errors->GetBufferPointer()),
                 "memory(1,1): error X1507: include handlers are not supported\n");
    errors->Release();
    // The object behind this pointer is not a pool, so only the refusal of a non-null pool is
    // checked, with no error buffer requested.
    EXPECT_EQ(D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                               reinterpret_cast<ID3DXEffectPool*>(&include), &effect, nullptr),
              D3DERR_INVALIDCALL);
    // A null device is refused even though the text pointer and the length of 1 are otherwise
    // usable.
    EXPECT_EQ(D3DXCreateEffect(nullptr, text.data(), 1, nullptr, nullptr, 0, nullptr, &effect, nullptr),
              D3DERR_INVALIDCALL);
    // None of the three refused calls may leave an effect behind.
    EXPECT_EQ(effect, nullptr);
}

TEST_F(D3DXEffectTest, ValuesReachTheRegistersOfEveryPass)
{
    const D3DXMACRO addPass[] = {{"ADD_PASS", ""}, {nullptr, nullptr}};
    std::string errors;
    // Both passes are compiled so that every register check below runs once per pass.
    ID3DXEffect* effect = Create(kTwoPassEffect, &errors, addPass);
    ASSERT_NE(effect, nullptr) << errors;
    const D3DXHANDLE matrix = effect->GetParameterBySemantic(nullptr, "MatrixWorldViewProjection");
    const D3DXHANDLE tint = effect->GetParameterBySemantic(nullptr, "TintColor");
    // Looked up by name rather than semantic, which here are both "Strength".
    const D3DXHANDLE strength = effect->GetParameterByName(nullptr, "Strength");
    ASSERT_TRUE(matrix && tint && strength);
    D3DXVECTOR4 initial;
    // The initial value comes from the text's {0.25, 0.5, 0.75, 1}, so z reads 0.75 before
    // anything is set.
    ASSERT_EQ(effect->GetVector(tint, &initial), D3D_OK);
    EXPECT_EQ(initial.z, 0.75f);
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = static_cast<float>(r * 4 + c + 1);
    ASSERT_EQ(effect->SetMatrix(matrix, &m), D3D_OK);
    // A matrix cannot be written to a float4 parameter.
    EXPECT_EQ(effect->SetMatrix(tint, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetFloat(strength, 3.0f), D3D_OK);

    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 2u);
    for (UINT p = 0; p < passes; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(effect->BeginPass(p), D3D_OK);
        // mul(v, M) reads column c of M from register c: the only vertex constant sits at c0.
        float vs[16] = {};
        // Four registers, c0 to c3, give 16 floats; vs[c * 4 + r] must equal m[r][c], for example
        // vs[1] = m[1][0] = 5.
        device->GetVertexShaderConstantF(0, vs, 4);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_EQ(vs[c * 4 + r], m.m[r][c]) << "column " << c << " row " << r;
        // The pixel constants: Tint and Strength in some two of c0 and c1.
        float ps[8] = {};
        // Two registers give 8 floats: if Tint sits in c0 it fills ps[0..3] and Strength is ps[4];
        // otherwise Strength is ps[0] and Tint fills ps[4..7].
        device->GetPixelShaderConstantF(0, ps, 2);
        // Tint's x component, 0.25, tells which order the registers came in; Strength is 3 by now,
        // so it cannot match.
        const bool tintFirst = ps[0] == 0.25f;
        EXPECT_EQ(ps[tintFirst ? 1 : 5], 0.5f);
        EXPECT_EQ(ps[tintFirst ? 4 : 0], 3.0f);
        // A value set inside a pass reaches the device at CommitChanges.
        const D3DXVECTOR4 red(1, 0, 0, 1);
        ASSERT_EQ(effect->SetVector(tint, &red), D3D_OK);
        ASSERT_EQ(effect->CommitChanges(), D3D_OK);
        device->GetPixelShaderConstantF(0, ps, 2);
        EXPECT_EQ(ps[tintFirst ? 0 : 4], 1.0f);
        EXPECT_EQ(ps[tintFirst ? 1 : 5], 0.0f);
        const D3DXVECTOR4 back(0.25f, 0.5f, 0.75f, 1);
        // Putting Tint back to 0.25 matters because the next pass again finds the register order
        // by looking for 0.25.
        effect->SetVector(tint, &back);
        ASSERT_EQ(effect->EndPass(), D3D_OK);
    }
    EXPECT_EQ(effect->End(), D3D_OK);
    effect->Release();
}

// Everything a pass may change, read from the device.
struct DeviceSnapshot {
    // Indexed by the render-state enum value, 0 to 209, so each captured state is compared by
    // number.
    std::array<DWORD, 210> renderStates{};
    // Sampler states 1 to 13 per stage; index 0 is never read and stays zero in every snapshot.
    std::array<std::array<DWORD, 14>, 8> samplerStates{};
    // Only the pointers are kept, to compare which texture is bound, not to hold it.
    std::array<IDirect3DBaseTexture9*, 8> textures{};
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;

    explicit DeviceSnapshot(IDirect3DDevice9* device)
    {
        for (DWORD s = 0; s < renderStates.size(); ++s)
            device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &renderStates[s]);
        for (DWORD stage = 0; stage < 8; ++stage) {
            for (DWORD s = 1; s < 14; ++s)
                device->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(s), &samplerStates[stage][s]);
            device->GetTexture(stage, &textures[stage]);
            if (textures[stage])
                textures[stage]->Release();  // identities only
        }
        device->GetVertexShader(&vertexShader);
        device->GetPixelShader(&pixelShader);
        if (vertexShader)
            vertexShader->Release();
        if (pixelShader)
            pixelShader->Release();
    }
    // The defaulted comparison checks every array element and both shader pointers, so any state a
    // pass leaves behind makes snapshots differ.
    bool operator==(const DeviceSnapshot&) const = default;
};

TEST_F(D3DXEffectTest, EndRestoresEveryStateThePassesSet)
{
    const D3DXMACRO addPass[] = {{"ADD_PASS", ""}, {nullptr, nullptr}};
    std::string errors;
    ID3DXEffect* effect = Create(kTwoPassEffect, &errors, addPass);
    ASSERT_NE(effect, nullptr) << errors;
    IDirect3DTexture9* bump = nullptr;
    IDirect3DTexture9* before = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    // The extra 'before' texture is bound before Begin, so restoring it can be told apart from
    // leaving the effect's textures bound.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bump, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &before, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureBump"), bump), D3D_OK);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureEnvironment"), cube), D3D_OK);
    // Stages 0 and 1 get values the samplers in the effect text do not use, so what End restores
    // differs from what the passes set.
    for (DWORD stage = 0; stage < 2; ++stage) {
        device->SetTexture(stage, before);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    }
    // Each of these three states is set to a value a pass overrides, making the restore after End
    // observable.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const DeviceSnapshot start(device);

    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_CULLMODE, &value);
    // Pass p0 sets CullMode = CCW, replacing the D3DCULL_NONE set above.
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_TRUE(bound == bump || bound == cube);  // sampler registers follow the shader's constant table
    if (bound)
        bound->Release();
    // Inside a pass the device must differ from the start snapshot, or the equality after End
    // would prove nothing.
    EXPECT_NE(DeviceSnapshot(device), start);
    effect->EndPass();
    effect->BeginPass(1);
    device->GetRenderState(D3DRS_DESTBLEND, &value);
    // Pass p1 sets DestBlend = One.
    EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_ONE));
    effect->EndPass();
    ASSERT_EQ(effect->End(), D3D_OK);
    // After End every render state, sampler state, texture and shader must be back as the start
    // snapshot saw them.
    EXPECT_EQ(DeviceSnapshot(device), start);

    // D3DXFX_DONOTSAVESTATE leaves the passes' states in place.
    ASSERT_EQ(effect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    effect->BeginPass(0);
    effect->EndPass();
    effect->End();
    device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    // Pass p0 sets ZWriteEnable = true and, without saving, it stays true rather than returning to
    // FALSE.
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));

    // The effect holds its textures until it goes.
    EXPECT_EQ(effect->Release(), 0u);
    // Pass 0 of the unsaved run left the effect's textures and shaders bound, so the device's
    // references are dropped first.
    for (DWORD stage = 0; stage < 8; ++stage)
        device->SetTexture(stage, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // Counts reaching zero show that neither the released effect nor the device still holds any of
    // the three textures.
    EXPECT_EQ(bump->Release(), 0u);
    EXPECT_EQ(cube->Release(), 0u);
    EXPECT_EQ(before->Release(), 0u);
}

TEST_F(D3DXEffectTest, PassCallsOutOfOrderAreRefused)
{
    ID3DXEffect* effect = Create(Minimal("technique { pass { } }\n"));
    ASSERT_NE(effect, nullptr);
    // Before Begin, neither a pass nor End is allowed.
    EXPECT_EQ(effect->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->End(), D3DERR_INVALIDCALL);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    // Begin may not nest while a technique is already begun.
    EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
    // The technique has one pass, so index 1 is out of range.
    EXPECT_EQ(effect->BeginPass(1), D3DERR_INVALIDCALL);
    // CommitChanges is refused between Begin and BeginPass and is only valid inside a pass.
    EXPECT_EQ(effect->CommitChanges(), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->BeginPass(0), D3D_OK);
    // A second BeginPass without EndPass is refused.
    EXPECT_EQ(effect->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->EndPass(), D3D_OK);
    EXPECT_EQ(effect->End(), D3D_OK);
    effect->Release();
}

// The water surface's effects, as the pond compiles them: every combination of its four option
// defines, each with one of the defines that drop unseen work (in turn).
TEST_F(D3DXEffectTest, WaterEffectsCompileUnderEveryDefineSet)
{
    // Bit d of the set number selects defineNames[d]; set 5 has bits 0 and 2, so
    // USE_SPECULAR_PLANAR_TEXTURE and USE_REFRACTION_TEXTURE.
    const char* const defineNames[] = {"USE_SPECULAR_PLANAR_TEXTURE", "USE_SPECULAR_LIGHTSOURCE",
                                       "USE_REFRACTION_TEXTURE", "USE_REFLECTION_DEPTH_TEXTURE"};
    // Index 0 adds no define; set % 3 picks one of the three, so all of them recur across the 16
    // sets.
    const char* const trims[] = {nullptr, "USE_CUBEMAP_REFLECTION_ONLY", "USE_PLANAR_REFLECTION_ONLY"};
    // The harbour's effect adds the light's highlight in its one pass; the plain one in a second.
    for (const auto& [file, lightPasses] : {std::pair<const char*, UINT>{"JapaneseWater.fx", 1u}, {"water.fx", 2u}}) {
        // Opened in binary mode so the text reaches the compiler byte for byte.
        std::ifstream in(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/" + file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Sixteen sets cover every subset of the four option defines.
        for (unsigned set = 0; set < 16; ++set) {
            SCOPED_TRACE(std::string(file) + " defines " + std::to_string(set));
            std::vector<D3DXMACRO> defines;
            for (unsigned d = 0; d < 4; ++d)
                if (set & (1u << d))
                    defines.push_back({defineNames[d], ""});
            // Worked for set 5: 5 % 3 = 2 adds USE_PLANAR_REFLECTION_ONLY, and (5 / 3) % 2 = 1
            // adds USE_TWO_BUMP_LAYERS as well.
            if (trims[set % 3])
                defines.push_back({trims[set % 3], ""});
            if ((set / 3) % 2)
                defines.push_back({"USE_TWO_BUMP_LAYERS", ""});
            // The null pair terminates the list, as Create's macro argument requires.
            defines.push_back({nullptr, nullptr});
            std::string errors;
            ID3DXEffect* effect = Create(text, &errors, defines.data());
            ASSERT_NE(effect, nullptr) << errors;
            EXPECT_EQ(errors, "");
            // These parameters must exist under every define set.
            for (const char* semantic : {"MatrixWorldViewProjection", "TextureBump", "TextureReflection",
                                         "TextureDepth", "ProjectionScale", "ProjectionShift", "EyePosition",
                                         "RefractFogColor", "FresnelPow", "BumpTexCoordDispl1"})
                EXPECT_NE(effect->GetParameterBySemantic(nullptr, semantic), nullptr) << semantic;
            // Each of these three parameters must exist exactly when its option bit is set: bit 2
            // for refraction, bit 3 for reflection depth, bit 1 for the light.
            EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "TextureRefraction") != nullptr, (set & 4) != 0);
            EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "TextureReflectionDepth") != nullptr, (set & 8) != 0);
            EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "LightPosition") != nullptr, (set & 2) != 0);
            UINT passes = 0;
            ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
            // Only with the light-source define (bit 1) do the two files differ in pass count;
            // otherwise each has one pass.
            EXPECT_EQ(passes, (set & 2) ? lightPasses : 1u);
            for (UINT p = 0; p < passes; ++p) {
                EXPECT_EQ(effect->BeginPass(p), D3D_OK);
                effect->EndPass();
            }
            effect->End();
            effect->Release();
        }
    }
}

}  // namespace
