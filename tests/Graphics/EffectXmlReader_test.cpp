// The effect file reader: the walk, register packing, the state elements and every message.

#include "EffectTestSupport.h"

#include <cstring>

namespace {

using Reader = RecordingDeviceFixture;

// One reader case: the text to read and the messages it must log, in order. An empty list means
// the text must read without any message. An expected message ending in "..." is matched by its
// start only, as the loop below shows.
struct MessageCase {
    const char* what;
    std::string text;
    std::vector<std::string> messages;
};

// Each case is read through the fixture's Read, and then the collected messages are checked. Their
// count must match exactly. Each message must equal its expected text or, for a "..." entry, begin
// with it.
TEST_F(Reader, SmallTextsGiveTheirExactMessages)
{
    // The cull mode names, in the order the reader lists them after "expected:". They appear when
    // a CullMode value is not found, including an absent value, which is shown as (null).
    const char* const kCull = "CCW, CW, NONE";
    const std::string kTss = "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, "
                             "BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, "
                             "RESULTARG, TEXCOORDINDEX, TEXTURETRANSFORMFLAGS";
    const std::string kTransforms =
        "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW";
    const std::string kTypes = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    // A failed state name gives one message naming only the state, so the value Bar is never
    // reported. Absent attributes appear as (null). Eight empty Stage elements make the next one
    // stage 8, past the last index 7. Each unresolved link gives its own message, in file order.
    // The five declaration registers each break one rule (no Semantics, no Number, Number x,
    // Float5, Psize) and give five messages in that order. Unknown elements and comments give
    // none.
    const MessageCase cases[] = {
        {"clean pass", OnePass(R"(<RenderState State="CullMode" Value="None"/>)"), {}},
        {"unknown value", OnePass(R"(<RenderState State="CullMode" Value="Back"/>)"),
         {std::string("Error: Find: Back; expected: ") + kCull + "."}},
        {"integer miss", OnePass(R"(<Stage><SamplerState State="MaxAnisotropy" Value="many"/></Stage>)"),
         {"Error: Find: many; expected: dec or hex number."}},
        {"boolean miss", OnePass(R"(<RenderState State="AlphaBlendEnable" Value="1"/>)"),
         {"Error: Find: 1; expected: TRUE or FALSE."}},
        {"unknown stage state", OnePass(R"(<Stage><TextureStageState State="Constant" Value="0"/></Stage>)"),
         {"Error: Find: Constant; expected: " + kTss + "."}},
        {"state miss leaves the value unread", OnePass(R"(<RenderState State="Foo" Value="Bar"/>)"),
         {"Error: Find: Foo; expected: ALPHABLENDENABLE, ALPHAFUNC, ..."}},
        {"absent state", OnePass(R"(<RenderState Value="Bar"/>)"), {"Error: Find: (null); expected: ALPHABLENDENABLE, ALPHAFUNC, ..."}},
        {"absent value", OnePass(R"(<RenderState State="CullMode"/>)"),
         {std::string("Error: Find: (null); expected: ") + kCull + "."}},
        {"texture constant", OnePass(R"(<Stage><Texture Value="Diffuse"/></Stage>)"),
         {"Warning: Texture value is not a variable(\"Diffuse\")."}},
        {"texture absent", OnePass(R"(<Stage><Texture/></Stage>)"),
         {"Warning: Texture value is not a variable(\"(null)\")."}},
        {"unknown transform", OnePass(R"(<Transform State="World" Value="Variable:W"/>)"),
         {"Error: Find World; Expected: " + kTransforms + "\n"}},
        {"transform constant", OnePass(R"x(<Transform State="View" Value="(1,0,0,0)"/>)x"),
         {"Transformation value must be variable\n"}},
        {"constant type", OnePass(R"(<VertexShaderConstant Type="Vector" Value="Variable:A"/>)"),
         {"Error in VertexShaderConstant->Type: Find Vector; Expected " + kTypes + "\n"}},
        {"constant type absent", OnePass(R"(<PixelShaderConstant Value="Variable:A"/>)"),
         {"Error in PixelShaderConstant->Type: Find (null); Expected " + kTypes + "\n"}},
        {"register", OnePass(R"(<VertexShaderConstant Type="Float4" Register="abc" Value="Variable:A"/>)"),
         {"Error in VertexShaderConstant->Register: Find abc; Expected Integer\n"}},
        {"value without parenthesis", OnePass(R"(<PixelShaderConstant Type="Float4" Value="1, 2, 3, 4"/>)"),
         {"Error in PixelShaderConstant->Value: Find 1, 2, 3, 4; Expected variable or vector\n"}},
        {"value absent", OnePass(R"(<PixelShaderConstant Type="Float4"/>)"),
         {"Error in PixelShaderConstant->Value: Find (null); Expected variable or vector\n"}},
        {"ninth stage", OnePass("<Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/>"
                                R"(<Stage><TextureStageState State="ColorOp" Value="Disable"/></Stage>)"),
         {"Error: Stage 8 is beyond the last stage 7; its states are skipped."}},
        {"match without variable", OnePass(R"(<PixelShader><Match Value="Shiny" Equal="1"/></PixelShader>)"),
         {"Expected variable in 'Value' attribute\n"}},
        {"match without number", OnePass(R"(<PixelShader><Match Value="Variable:S" Equal="x"/></PixelShader>)"),
         {"Expected integer in 'Equal' attribute\n"}},
        {"links", OnePass(R"(<VertexShader Link="BumpVS"/><PixelShader Link="BumpPS"/>)"),
         {"Can't find link to vertex shader BumpVS\n", "Can't find link to pixel shader BumpPS\n"}},
        {"declaration", OnePass("<VertexShader><Declaration><Stream>"
                                R"(<Register Number="0" Type="Float3"/>)"
                                R"(<Register Type="Float3" Semantics="Normal"/>)"
                                R"(<Register Number="x" Type="Float3" Semantics="Normal"/>)"
                                R"(<Register Number="1" Type="Float5" Semantics="TexCoord"/>)"
                                R"(<Register Number="2" Type="Float2" Semantics="Psize"/>)"
                                "</Stream></Declaration></VertexShader>"),
         {"Error in Declaration->Stream->Register->Semantics: empty value\n",
          "Error in Declaration->Stream->Register->Number: Find (null); Expected Integer\n",
          "Error in Declaration->Stream->Register->Number: Find x; Expected Integer\n",
          "Error in Declaration->Stream->Register->Type: Find Float5; Expected one of: COLOR, FLOAT1, FLOAT2, "
          "FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n",
          "Error in Declaration->Stream->Register->Semantic: Find Psize; Expected one of: BINORMAL, BLENDINDICES, "
          "BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD\n"}},
        {"unknown elements and comments", OnePass("<Foo/><!-- c --><Stage><Foo/><!-- c --></Stage>"), {}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        Read(c.text);
        // ASSERT_EQ returns from the whole test, so a count mismatch stops all remaining cases.
        // The first logged message is streamed to show what was read instead.
        ASSERT_EQ(messages.size(), c.messages.size()) << (messages.empty() ? "" : messages[0]);
        for (size_t i = 0; i < messages.size(); ++i) {
            // "..." ends the start of a long list.
            const std::string& want = c.messages[i];
            // The size > 3 guard makes a bare "..." an exact match. Otherwise rfind(prefix, 0) ==
            // 0 holds only when the message starts with the text before the dots, e.g. "Error:
            // Find: Foo; expected: ALPHABLENDENABLE, ALPHAFUNC, " followed by the rest of the
            // list.
            if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
                EXPECT_EQ(messages[i].rfind(want.substr(0, want.size() - 3), 0), 0u) << messages[i];
            else
                EXPECT_EQ(messages[i], c.messages[i]);
        }
    }
}

// The reader accepts tag names in mixed case (effect, NAME, TECHNIQUE). Technique A, whose pass is
// followed by Disabled, is not kept. Technique C, from a second Effect element, is appended to the
// same effect, whose name stays E.
TEST_F(Reader, TechniquesPassesAndDisabled)
{
    // found is an out flag of Read. The second Read, whose Effect sits inside an Effects element,
    // must leave it false.
    bool found = false;
    Effect effect = Read("<effect><NAME>E</NAME>"
                         "<Technique><Name>A</Name><Pass/><Disabled/></Technique>"
                         "<TECHNIQUE><Name>B</Name>"
                         R"(<Pass><RenderState State="ZEnable" Value="True"/><RenderState State="ZEnable" Value="False"/>)"
                         R"(<RenderState State="Lighting" Value="Variable:L"/><Disabled/><RenderState State="ZEnable" Value="True"/></Pass>)"
                         R"(<Pass><RenderState State="Lighting" Value="Variable:L"/></Pass>)"
                         "</TECHNIQUE></effect>"
                         "<Effect><Technique><Name>C</Name><Pass/></Technique></Effect>",
                         &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(effect.GetName(), "E");
    ASSERT_EQ(effect.GetTechniques().size(), 2u);
    const Technique& b = effect.GetTechniques()[0];
    EXPECT_EQ(b.GetName(), "B");
    EXPECT_EQ(b.GetEffectName(), "E");
    // B's first pass holds Disabled among its states, so only the second pass remains, and it has
    // the single Lighting state.
    ASSERT_EQ(b.GetPassCount(), 1);
    ASSERT_EQ(b.GetPass(0).RenderStates().size(), 1u);
    // The disabled pass's declaration stays; the next pass takes its index.
    ASSERT_NE(b.GetVariablePasses("L"), nullptr);
    EXPECT_EQ(*b.GetVariablePasses("L"), (std::set<int>{0}));
    EXPECT_EQ(effect.GetTechniques()[1].GetName(), "C");

    Read("<Effects><Effect><Technique><Pass/></Technique></Effect></Effects>", &found);
    EXPECT_FALSE(found);
}

// Vertex and pixel constants count registers apart. M1 takes 0 to 3, F takes 4, M2 takes 5 to 8,
// the literal at Register 20 takes 20, After20 takes 21 and Bones takes 22. Bad, with Register
// abc, is not recorded. P takes pixel register 0 and P2 pixel register 1.
TEST_F(Reader, RegistersPackInFileOrderPerShaderKind)
{
    Effect effect = Read(OnePass(R"(<VertexShaderConstant Type="Matrix" Value="Variable:M1"/>)"
                                 R"(<VertexShaderConstant Type="Float4" Value="Variable:F"/>)"
                                 R"(<PixelShaderConstant Type="Float4" Value="Variable:P"/>)"
                                 R"(<VertexShaderConstant Type="Matrix" Value="Variable:M2"/>)"
                                 R"x(<VertexShaderConstant Type="Float4" Register="20" Value="(1,2,3,4)"/>)x"
                                 R"(<VertexShaderConstant Type="Float4" Value="Variable:After20"/>)"
                                 R"(<VertexShaderConstant Type="MatrixArray4x3" ArraySize="70" Value="Variable:Bones"/>)"
                                 R"(<VertexShaderConstant Type="Float4" Register="abc" Value="Variable:Bad"/>)"
                                 R"(<VertexShaderConstant Type="Float4" Value="Variable:AfterBad"/>)"
                                 R"(<PixelShaderConstant Type="Float4" Value="Variable:P2" Params="All" ParamW="Alpha"/>)"));
    ASSERT_EQ(effect.GetTechniques().size(), 1u);
    const Technique& t = effect.GetTechniques()[0];
    const Pass& pass = t.GetPass(0);
    std::vector<int> vertexRegisters;
    for (const auto& record : pass.VertexConstants())
        vertexRegisters.push_back(record.firstRegister);
    // AfterBad: the rejected constant still moved the next register to -1 + 1.
    EXPECT_EQ(vertexRegisters, (std::vector<int>{0, 4, 5, 20, 21, 22, 0}));
    ASSERT_EQ(pass.PixelConstants().size(), 2u);
    EXPECT_EQ(pass.PixelConstants()[0].firstRegister, 0);
    EXPECT_EQ(pass.PixelConstants()[1].firstRegister, 1);
    // Entry 3 is the literal (1,2,3,4) at register 20; its third component is 3.
    EXPECT_EQ(pass.VertexConstants()[3].value->GetVector()[2], 3.f);
    const EffectVariable& bones = *t.GetVariables().at("Bones").variable;
    // A MatrixArray4x3 of 70 matrices is stored as 70 × 3 = 210 float4 rows and reported as
    // Float4Array.
    EXPECT_EQ(bones.GetCapacity(), 210u);
    EXPECT_EQ(bones.GetKind(), EffectVariable::Float4Array);
    // Params fills the first component name and ParamW the fourth.
    const TechniqueVariable& p2 = t.GetVariables().at("P2");
    EXPECT_EQ(p2.componentNames[0], "All");
    EXPECT_EQ(p2.componentNames[3], "Alpha");
}

// A lower-case variable: prefix is accepted as a reference, and Variable: with nothing after it
// references the empty name. A texture in the second Stage element is recorded with stage index 1.
TEST_F(Reader, VariableReferencesAndConditions)
{
    Effect effect = Read("<Effect><Name>E</Name><Condition><Texture Type=\"Cube\">Environment</Texture>"
                         "<Texture/><texture>Diffuse</texture></Condition>" +
                         std::string("<Technique><Pass>") +
                         R"(<Transform State="view" Value="variable:LightPosition"/>)"
                         R"(<RenderState State="TextureFactor" Value="Variable:"/>)"
                         R"(<Stage/><Stage><Texture Value="Variable:Diffuse"/></Stage>)"
                         "</Pass></Technique></Effect>");
    // Three Texture entries in Condition give two conditions; an entry without a Type attribute
    // has an empty type.
    ASSERT_EQ(effect.GetCondition().size(), 2u);
    EXPECT_EQ(effect.GetCondition()[0].map, "Environment");
    EXPECT_EQ(effect.GetCondition()[0].type, "Cube");
    EXPECT_EQ(effect.GetCondition()[1].type, "");
    const Technique& t = effect.GetTechniques().at(0);
    EXPECT_TRUE(t.IsVariableUsed("LightPosition"));
    EXPECT_TRUE(t.IsVariableUsed(""));
    EXPECT_EQ(t.GetPass(0).Textures().at(0).stage, 1);
}

// The unclosed RenderState element makes the XML parse fail. The error is logged with its
// position, found is still true, and technique T, read before the error, remains.
TEST_F(Reader, ParseErrorsAreReportedWithTheirPositionAndThePartReadStays)
{
    bool found = false;
    Effect effect = Read("<Effect><Name>E</Name>\n<Technique><Name>T</Name><Pass/></Technique>\n<Technique><Pass>"
                         "<RenderState State=\"ZEnable\" Value=\"True\">\n</Pass></Effect>",
                         &found);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].rfind("Error: XML parse error: ", 0), 0u) << messages[0];
    // Three newlines come before the failing text, so the reported line is 4.
    EXPECT_NE(messages[0].find("at line 4, column "), std::string::npos) << messages[0];
    EXPECT_TRUE(found);
    EXPECT_GE(effect.GetTechniques().size(), 1u);
    // Truncated texts of every length: messages, never a crash.
    const std::string whole = OnePass(R"(<RenderState State="CullMode" Value="None"/><Stage><Texture Value="Variable:D"/></Stage>)");
    // Every prefix of a valid pass is read, from the empty text up to one character short of the
    // whole. The loop has no checks and passes as long as each read returns.
    for (size_t length = 0; length < whole.size(); ++length)
        Read(whole.substr(0, length));
}

}  // namespace
