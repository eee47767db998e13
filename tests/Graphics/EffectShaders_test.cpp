// Shader elements of effect files, compiled for real: declarations, HLSL with the generated
// declarations in front, assembly, Match selectors, Name/Link and techniques as fallbacks.

#include "EffectTestSupport.h"

#include <algorithm>

namespace {

using Shaders = RecordingDeviceFixture;

// Uses WorldViewProj without declaring it, so it compiles only with the declarations the reader
// puts in front.
const char* const kVertexHlsl =
    "<Code Type=\"hlsl\"><![CDATA[float4 main(float4 p : POSITION) : POSITION { return mul(p, WorldViewProj); }]]></Code>";
// ps_2_0 assembly moving constant c0 to the colour output.
const char* const kPixelAsm = "<Code><![CDATA[ps_2_0\nmov oC0, c0\n]]></Code>";

TEST_F(Shaders, TwoStreamDeclarationAndRequiredComponents)
{
    // Two streams of registers; offsets run on within a stream and restart at 0 in the next.
    const Effect effect = Read(OnePass(
        R"(<VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProj"/>)"
        "<VertexShader><Declaration>"
        R"(<Stream><Register Number="0" Type="Float3" Semantics="Position"/><Register Number="1" Type="Float3" Semantics="Normal"/>)"
        R"(<Register Number="2" Type="Float2" Semantics="TexCoord"/></Stream>)"
        R"(<Stream><Register Number="3" Type="Float4" Semantics="Tangent"/><Register Number="4" Type="float4" Semantics="Binormal"/></Stream>)"
        "</Declaration>" +
        std::string(kVertexHlsl) + "</VertexShader>"));
    // messages[0] is only read when the assertion fails, that is when a message exists.
    ASSERT_TRUE(messages.empty()) << messages[0];
    ASSERT_EQ(effect.GetTechniques().size(), 1u);
    const Pass& pass = effect.GetTechniques()[0].GetPass(0);
    ASSERT_EQ(pass.VertexShaders().size(), 1u);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    // count goes in as capacity and comes back as the element count.
    UINT count = MAXD3DDECLLENGTH;
    ASSERT_EQ(pass.VertexShaders()[0].declaration.Get()->GetDeclaration(elements, &count), D3D_OK);
    // Five registers plus the end marker.
    ASSERT_EQ(count, 6u);
    // Offsets follow the type sizes: Float3 is 12 bytes, so 0, 12, then Float2 at 24; stream 1
    // starts again at 0 and a 16-byte Float4 puts Binormal at 16. The lowercase "float4" type is
    // read too.
    const D3DVERTEXELEMENT9 expected[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TANGENT, 0},
                                          {1, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BINORMAL, 0},
                                          D3DDECL_END()};
    for (UINT i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(elements[i].Stream, expected[i].Stream);
        EXPECT_EQ(elements[i].Offset, expected[i].Offset);
        EXPECT_EQ(elements[i].Type, expected[i].Type);
        EXPECT_EQ(elements[i].Usage, expected[i].Usage);
        EXPECT_EQ(elements[i].UsageIndex, expected[i].UsageIndex);
    }
    // Each declared semantic marks its component required.
    for (VertexComponent c : {Position, Normal, TexCoord, Tangent, Binormal})
        EXPECT_TRUE(pass.IsComponentRequired(c)) << c;
}

TEST_F(Shaders, HlslErrorShowsItsLineOfTheFullTextWithACaret)
{
    // The sampler and the constant are declared in the generated text ahead of the code.
    const Effect effect = Read(OnePass(
        R"(<Stage><Texture Value="Variable:Diffuse"/></Stage><PixelShaderConstant Type="Float4" Value="Variable:FogColor"/>)"
        "<PixelShader><Code Type=\"hlsl\"><![CDATA[float4 main(float2 uv : TEXCOORD0) : COLOR0\n"
        "{\n  return tex2D(Diffuse, uv) * FogColor + undefinedThing;\n}\n]]></Code></PixelShader>"));
    // The pass stays without the shader.
    ASSERT_EQ(effect.GetTechniques().size(), 1u);
    // A failed compile drops only the shader; the pass and technique stay.
    EXPECT_TRUE(effect.GetTechniques()[0].GetPass(0).PixelShaders().empty());
    ASSERT_EQ(messages.size(), 1u);
    const std::string& message = messages[0];
    EXPECT_EQ(message.rfind("Error in pixel shader: \n", 0), 0u) << message;
    // Full text: sampler line, empty line, constant line, empty line, then the code; line 7 is bad.
    EXPECT_NE(message.find("(7,"), std::string::npos) << message;
    EXPECT_NE(message.find("\n  return tex2D(Diffuse, uv) * FogColor + undefinedThing;\n"), std::string::npos) << message;
    const size_t caret = message.find('^');
    ASSERT_NE(caret, std::string::npos) << message;
    // The caret stands on its own line after at least three spaces and nothing else.
    const size_t lineStart = message.rfind('\n', caret) + 1;
    EXPECT_GT(caret - lineStart, 2u);
    EXPECT_EQ(message.find_first_not_of(' ', lineStart), caret);
}

TEST(FormatCompileErrorsTest, LayoutOfTheReport)
{
    const std::string source = "line one\nline two\r\n\nline four";
    // Each positioned error is followed by its source line and a caret after as many spaces as the
    // column: (2,3) gives "line two" and three spaces, (4,0) a caret at the margin. "\r\n" and a
    // lone "\r" both end lines, and an error line without a position is left out.
    EXPECT_EQ(FormatCompileErrors(source, "memory(2,3): error X1: bad\nno position here\r(4,0): e"),
              "memory(2,3): error X1: bad\nline two\n   ^\n(4,0): e\nline four\n^\n");
    // A line past the end of the source gives the caret but no source line.
    EXPECT_EQ(FormatCompileErrors(source, "(9,1): past the end"), "(9,1): past the end\n ^\n");
    // With no positioned error at all the report is empty.
    EXPECT_EQ(FormatCompileErrors(source, "assembler error without column"), "");
    // A long report stays whole.
    const std::string longLine(6000, 'x');
    // 6000 source bytes plus a caret after 5000 spaces: the report has no length cap.
    EXPECT_GT(FormatCompileErrors(longLine, "(1,5000): too long").size(), 11000u);
}

TEST_F(Shaders, LongCompileReportsAreKeptWholeInMessageAndLog)
{
    const std::string longLine = "float4 main() : COLOR0 { return " + std::string(5000, ' ') + "nothingHere; }";
    // The unknown name sits 5000 spaces into the line, so the report holds that long line.
    Read(OnePass("<PixelShader><Code Type=\"hlsl\"><![CDATA[" + longLine + "]]></Code></PixelShader>"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_GT(messages[0].size(), 5000u);
    EffectLogWatch log;
    // The log keeps the whole line too.
    LogEffectMessages("Messages on load effect file long.xml:\n", messages);
    EXPECT_TRUE(log.Has(longLine));
}

TEST_F(Shaders, MatchSelectorsWithDefaultAndLinks)
{
    std::string shaders;
    // Eight shaders selected by SpecularPow, 3 to 10, each naming 3 as default.
    for (int equal = 3; equal <= 10; ++equal)
        shaders += "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"" + std::to_string(equal) +
                   "\" Default=\"3\"/>" + kPixelAsm + "</PixelShader>";
    // The first technique is disabled, yet its named shader Shared is still linked from the
    // second.
    const Effect effect = Read("<Effect><Name>E</Name>"
                               "<Technique><Name>Dropped</Name><Pass><PixelShader Name=\"Shared\">" +
                               std::string(kPixelAsm) +
                               "</PixelShader><PixelShader><Code Type=\"hlsl\">float4 main() : COLOR0 { return 1; "
                               "}</Code></PixelShader></Pass><Disabled/></Technique>"
                               "<Technique><Name>T</Name><Pass>" +
                               shaders +
                               "<PixelShader Link=\"Shared\"><Match Value=\"Variable:Mode\" Equal=\"2\"/></PixelShader>"
                               "</Pass></Technique></Effect>");
    ASSERT_TRUE(messages.empty()) << messages[0];
    // The named shader of the dropped technique can still be linked.
    ASSERT_EQ(effect.GetTechniques().size(), 1u);
    const Technique& t = effect.GetTechniques()[0];
    const Pass& pass = t.GetPass(0);
    // Eight matched shaders plus the linked one.
    ASSERT_EQ(pass.PixelShaders().size(), 9u);
    EXPECT_EQ(pass.PixelShaders()[0].matchValue, 3u);
    EXPECT_EQ(pass.PixelShaders()[7].matchValue, 10u);
    // The selector variable is made an integer holding the default, 3.
    EXPECT_EQ(pass.PixelShaders()[0].selector->GetInt(), 3u);
    EXPECT_EQ(pass.PixelShaders()[0].selector->GetKind(), EffectVariable::Integer);
    EXPECT_EQ(pass.PixelShaders()[8].matchValue, 2u);
    EXPECT_NE(pass.PixelShaders()[8].shader.Get(), nullptr);
    // The link keeps its own Match on Mode, value 2, and gets Shared's shader.
    EXPECT_EQ(pass.PixelShaders()[8].selector->GetName(), "Mode");
}

// Reports pixel shader version 1.4, below the ps_2_0 of kPixelAsm.
class WeakPixelShaders : public Shaders {
    void ConfigureCaps(D3DCAPS9& caps) override { caps.PixelShaderVersion = D3DPS_VERSION(1, 4); }
};

TEST_F(WeakPixelShaders, AShaderTheDeviceCannotCreateDropsItsTechnique)
{
    const Effect effect = Read("<Effect><Name>E</Name>"
                               "<Technique><Name>Pixel shader 2.0</Name><Pass><PixelShader Name=\"Strong\">" +
                               std::string(kPixelAsm) +
                               "</PixelShader></Pass></Technique>"
                               "<Technique><Name>Fixed function</Name><Pass>"
                               R"(<Stage><TextureStageState State="ColorOp" Value="SelectArg1"/></Stage>)"
                               "<PixelShader Link=\"Strong\"/></Pass></Technique></Effect>");
    ASSERT_EQ(effect.GetTechniques().size(), 1u);
    EXPECT_EQ(effect.GetTechniques()[0].GetName(), "Fixed function");
    // Creation fails, so the technique holding Strong is dropped and the link in the next
    // technique finds nothing; that technique is kept.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Effect E: Failed to create pixel shader: D3DERR_INVALIDCALL\n");
    EXPECT_EQ(messages[1], "Can't find link to pixel shader Strong\n");
}

TEST_F(Shaders, AssemblyGetsNoDeclarationsAndHlslDefaultsToVs20Main)
{
    Effect effect = Read(OnePass(R"(<VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProj"/>)"
                                 "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" "
                                 "Semantics=\"Position\"/></Stream></Declaration>"
                                 "<Code><![CDATA[vs_1_1\ndcl_position v0\nm4x4 oPos, v0, WorldViewProj\n]]></Code>"
                                 "<Code Type=\"HLSL\"><![CDATA[float4 main(float4 p : POSITION) : POSITION "
                                 "{ return mul(p, WorldViewProj); }]]></Code></VertexShader>"));
    // The assembler does not know the name: only the HLSL code gets declarations.
    ASSERT_EQ(messages.size(), 1u);
    // The assembly code fails, while the HLSL code compiles.
    EXPECT_EQ(messages[0].rfind("Error in vertex shader: ", 0), 0u);
    ASSERT_EQ(effect.GetTechniques().size(), 1u);
    ASSERT_EQ(effect.GetTechniques()[0].GetPass(0).VertexShaders().size(), 1u);
    IDirect3DVertexShader9* shader = effect.GetTechniques()[0].GetPass(0).VertexShaders()[0].shader.Get();
    UINT size = 0;
    // The first call asks for the size in bytes; tokens are four bytes each.
    ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
    std::vector<DWORD> tokens(size / 4);
    ASSERT_EQ(shader->GetFunction(tokens.data(), &size), D3D_OK);
    // With no profile or entry given, the HLSL main is compiled as vs_2_0, and the first token is
    // the version.
    EXPECT_EQ(tokens.at(0), D3DVS_VERSION(2, 0));
}

}  // namespace
