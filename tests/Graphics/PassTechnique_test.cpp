// Effect variables, pass application on the recording device through the device helper, and
// technique copies, ids and tuning links.

#include "EffectTestSupport.h"
#include "Graphics/Technique.h"
#include "support/RecordingDeviceHolder.h"

#include "platform/d3dx9/D3DX9Shader.h"

#include <algorithm>

namespace {

// Checks, through a recording device that logs each call as a string, how effect variables keep
// values by kind, what a Pass sends when applied, and how Technique copies keep ids, declarations
// and tuning links apart. PassTest makes two pixel shaders from the same assembled code, plus a
// vertex shader and a declaration, then clears the call log, so each Apply helper returns only the
// calls of one Pass::Apply. Device state reached through CGraphicsDevice::Instance persists
// between applies inside a test, and the repeated-apply checks rely on that. Assemble returns an
// empty token list when assembly fails, and the failure shows as a test error.
std::vector<DWORD> Assemble(const char* source)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXAssembleShader(source, static_cast<UINT>(strlen(source)), nullptr, nullptr, 0, &code, &errors), D3D_OK);
    if (errors)
        errors->Release();
    std::vector<DWORD> tokens;
    if (code) {
        const DWORD* words = static_cast<const DWORD*>(code->GetBufferPointer());
        // GetBufferSize is in bytes, so dividing by sizeof(DWORD) gives the token count, e.g. 48
        // bytes give 12 tokens.
        tokens.assign(words, words + code->GetBufferSize() / sizeof(DWORD));
        code->Release();
    }
    return tokens;
}

class PassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto ps = Assemble("ps_2_0\nmov oC0, c0\n");
        const auto vs = Assemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");
        // Both pixel shaders share one piece of code but are separate objects with separate
        // recorded ids, so a test can tell which one a pass selected.
        ASSERT_EQ(dev()->CreatePixelShader(ps.data(), &pixelShaders[0]), D3D_OK);
        ASSERT_EQ(dev()->CreatePixelShader(ps.data(), &pixelShaders[1]), D3D_OK);
        ASSERT_EQ(dev()->CreateVertexShader(vs.data(), &vertexShader), D3D_OK);
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(dev()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        // Creation calls are dropped from the log, so the first Apply sees only the pass's own
        // calls.
        dev()->ClearCalls();
    }
    void TearDown() override
    {
        for (auto* shader : pixelShaders)
            shader->Release();
        vertexShader->Release();
        declaration->Release();
    }
    platform::d3d9::RecordingDevice* dev() { return holder.device; }
    std::vector<std::string> Apply(const Pass& pass)
    {
        // Clearing first makes the returned list hold exactly the calls of this one Apply.
        dev()->ClearCalls();
        pass.Apply();
        return dev()->Calls();
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& call)
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    static size_t CountPrefix(const std::vector<std::string>& calls, const std::string& prefix)
    {
        // rfind at position 0 only matches at the start, so this counts calls whose text begins
        // with the prefix, e.g. every SetRenderState call whatever its arguments.
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    // Builds the "#<id>" form in which the recording device writes an object argument, so an
    // expected call string can name one particular shader or declaration.
    std::string Id(IUnknown* object) { return "#" + std::to_string(platform::d3d9::RecordingDevice::IdOf(object)); }

    RecordingDeviceHolder holder;
    IDirect3DPixelShader9* pixelShaders[2] = {};
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
};

TEST(EffectVariableTest, KindRuleAndArrays)
{
    EffectVariable v("Diffuse", "E");
    // A made-up pointer that the test only stores and compares, never dereferences.
    IDirect3DBaseTexture9* texture = reinterpret_cast<IDirect3DBaseTexture9*>(0x1000);
    v.SetTexture(texture);
    EffectLogWatch log;
    // A variable already holding a texture ignores a vector write: kind, texture and vector stay
    // as they were, and the empty log shows no error is raised.
    v.SetVector(1, 2, 3, 4);
    EXPECT_EQ(v.GetKind(), EffectVariable::Texture);
    EXPECT_EQ(v.GetTexture(), texture);
    EXPECT_EQ(v.GetVector()[0], 0.f);
    EXPECT_EQ(log.Text(), "");

    EffectVariable array("Bones", "E");
    array.SetVector(1, 1, 1, 1);
    // The vector set just before stays, and the capacity caps later arrays.
    array.SetCapacity(8);
    const float data[40] = {};
    // Ten float4 entries against a capacity of 8: the call keeps 8 and logs the overflow with both
    // counts and the effect and variable names.
    EXPECT_EQ(array.SetFloat4Array(data, 10), 8u);
    EXPECT_TRUE(log.Has("Error: constant float4 vector array too big (10 > 8) [E: Bones]\n")) << log.Text();
    EXPECT_EQ(array.GetKind(), EffectVariable::Float4Array);
    // Once the kind is Float4Array a vector write is ignored, so the earlier 1 remains.
    array.SetVector(2, 2, 2, 2);
    EXPECT_EQ(array.GetVector()[0], 1.f);
    const EffectVariable copy(array);
    // The copy reports the very same array pointer that was passed in, and keeps the name.
    EXPECT_EQ(copy.GetFloat4Array(), data);
    EXPECT_EQ(copy.GetName(), "Bones");
    // A zero count is accepted and returns 0.
    EXPECT_EQ(array.SetFloat4Array(data, 0), 0u);
}

TEST_F(PassTest, StageSwitchOffFollowsTheHighestStage)
{
    struct Case {
        const char* what;
        std::function<void(Pass&)> build;
        // The stage expected to be switched off, one above the highest stage the pass touches;
        // with a texture on stage 7 no stage of the eight checked matches.
        int switchedOff;  // -1: none
    };
    // Stage-0 state gives stage 1, no stage record gives stage 0, a sampler on stage 2 gives stage
    // 3, and a texture on stage 7 leaves nothing to switch off among stages 0 to 7.
    const Case cases[] = {
        {"one stage-0 state", [](Pass& p) { p.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE, nullptr); }, 1},
        {"no stage record", [](Pass&) {}, 0},
        {"sampler on stage 2", [](Pass& p) { p.AddSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, nullptr); }, 3},
        {"texture on stage 7", [](Pass& p) { p.AddTexture(7, nullptr); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pass pass;
        c.build(pass);
        // Something other than DISABLE in every stage, so that a switch-off shows as calls.
        for (DWORD stage = 0; stage < 8; ++stage) {
            CGraphicsDevice::Instance()->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            CGraphicsDevice::Instance()->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        }
        const auto calls = Apply(pass);
        for (int stage = 0; stage < 8; ++stage) {
            const std::string s = std::to_string(stage);
            const bool off = stage == c.switchedOff;
            // 1 and 4 are D3DTSS_COLOROP and D3DTSS_ALPHAOP and the last 1 is D3DTOP_DISABLE; both
            // writes must appear on the switched-off stage and on no other.
            EXPECT_EQ(Has(calls, "SetTextureStageState(" + s + ", 1, 1)"), off) << stage;
            EXPECT_EQ(Has(calls, "SetTextureStageState(" + s + ", 4, 1)"), off) << stage;
            if (off) {
                // The switched-off stage also has its texture unbound.
                EXPECT_TRUE(Has(calls, "SetTexture(" + s + ", null)"));
            }
        }
    }
}

TEST_F(PassTest, ShaderSelectionConstantsAndRepeatedApplies)
{
    auto selector = std::make_shared<EffectVariable>("SpecularPow", "E");
    selector->SetInt(1);
    auto color = std::make_shared<EffectVariable>("Color", "E");
    color->SetVector(0.5f, 0.25f, 1, 1);
    auto matrix = std::make_shared<EffectVariable>("WorldViewProjection", "E");

    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddPixelShaderConstant(2, ConstantKind::Float4, color);
    // The first pixel shader is chosen while the selector variable equals 1; the second,
    // registered with no selector, serves otherwise, as the later apply with value 7 shows.
    pass.AddPixelShader(pixelShaders[0], selector, 1);
    pass.AddPixelShader(pixelShaders[1], nullptr, 0);
    pass.AddVertexShaderConstant(0, ConstantKind::Matrix, matrix);
    pass.AddVertexShader(vertexShader, declaration, nullptr, 0);

    auto calls = Apply(pass);
    // 22 is D3DRS_CULLMODE and 1 is D3DCULL_NONE.
    EXPECT_TRUE(Has(calls, "SetRenderState(22, 1)"));
    EXPECT_TRUE(Has(calls, "SetPixelShader(" + Id(pixelShaders[0]) + ")"));
    // The Float4 constant goes to register 2 as one float4 register.
    EXPECT_TRUE(Has(calls, "SetPixelShaderConstantF(2, 1)"));
    EXPECT_TRUE(Has(calls, "SetVertexShader(" + Id(vertexShader) + ")"));
    EXPECT_TRUE(Has(calls, "SetVertexDeclaration(" + Id(declaration) + ")"));
    float uploaded[16] = {};
    // The matrix constant fills four registers from 0; indices 0 and 5 are diagonal entries and 1
    // lies off the diagonal.
    dev()->GetVertexShaderConstantF(0, uploaded, 4);
    EXPECT_EQ(uploaded[0], 1.f);  // a fresh matrix variable is the identity
    EXPECT_EQ(uploaded[5], 1.f);
    EXPECT_EQ(uploaded[1], 0.f);
    dev()->GetPixelShaderConstantF(2, uploaded, 1);
    // The colour's second component, 0.25, reached register 2.
    EXPECT_EQ(uploaded[1], 0.25f);
    // After the apply, stage 3's texture coordinate index equals its stage number.
    EXPECT_EQ(CGraphicsDevice::Instance()->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX), 3u);

    // Unchanged: no cached state goes out again; textures, shaders and constants do.
    selector->SetInt(7);
    calls = Apply(pass);
    // The cull mode and stage states already match what the first apply left in the device cache,
    // so none of them is sent again.
    EXPECT_EQ(CountPrefix(calls, "SetRenderState"), 0u);
    EXPECT_EQ(CountPrefix(calls, "SetTextureStageState"), 0u);
    // With the selector now 7, the pass falls back to the shader registered without a selector.
    EXPECT_TRUE(Has(calls, "SetPixelShader(" + Id(pixelShaders[1]) + ")"));
    EXPECT_TRUE(Has(calls, "SetVertexShaderConstantF(0, 4)"));

    // A fixed-function pass after it: null pixel and vertex shaders, constants without a shader
    // are not uploaded, and its own coordinate states stay.
    Pass fixed;
    fixed.AddPixelShaderConstant(0, ConstantKind::Float4, color);
    fixed.AddTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL, nullptr);
    calls = Apply(fixed);
    EXPECT_TRUE(Has(calls, "SetPixelShader(null)"));
    EXPECT_TRUE(Has(calls, "SetVertexShader(null)"));
    EXPECT_EQ(CountPrefix(calls, "SetPixelShaderConstantF"), 0u);
    // The fixed pass's own TEXCOORDINDEX on stage 0 stays the value it set.
    EXPECT_EQ(CGraphicsDevice::Instance()->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
}

TEST_F(PassTest, ArrayConstantsUploadWhatIsBound)
{
    auto bones = std::make_shared<EffectVariable>("Bones", "E");
    bones->SetCapacity(8);
    // A null array with count 0 binds nothing, so the apply uploads no vertex constants.
    bones->SetFloat4Array(nullptr, 0);
    Pass pass;
    pass.AddVertexShaderConstant(4, ConstantKind::Float4Array, bones);
    pass.AddVertexShader(vertexShader, declaration, nullptr, 0);
    EXPECT_EQ(CountPrefix(Apply(pass), "SetVertexShaderConstantF"), 0u);
    std::vector<float> data(40, 2.f);
    // 40 floats are 10 float4 entries; the capacity of 8 caps the upload at 8 registers starting
    // at register 4.
    bones->SetFloat4Array(data.data(), 10);
    EXPECT_TRUE(Has(Apply(pass), "SetVertexShaderConstantF(4, 8)"));
}

TEST_F(PassTest, RequiredComponentsAndRebinding)
{
    Pass pass;
    // Position comes out required though it is not listed, while an unlisted name such as Normal
    // does not.
    pass.SetRequiredVertexComponents({"Tangent", "Color"});
    EXPECT_TRUE(pass.IsComponentRequired(Tangent));
    EXPECT_TRUE(pass.IsComponentRequired(Position));
    EXPECT_FALSE(pass.IsComponentRequired(Normal));

    auto original = std::make_shared<EffectVariable>("Blend", "E");
    // The first record is tied to a named variable; the second has none and so gets a private one.
    pass.AddRenderState(D3DRS_ALPHABLENDENABLE, 0, original);
    pass.AddRenderState(D3DRS_ZENABLE, 1, nullptr);
    VariableTable table;
    table["Blend"].variable = std::make_shared<EffectVariable>("Blend", "E");
    // Captured before rebinding to show that a record without a file variable keeps its private
    // variable.
    const EffectVariablePtr privateState = pass.RenderStates()[1].value;
    // Records are matched to table entries by variable name.
    pass.RebindVariables(table);
    EXPECT_EQ(pass.RenderStates()[0].value, table["Blend"].variable);
    EXPECT_EQ(pass.RenderStates()[1].value, privateState);
    // The private variable is named LocalRenderState and holds the value given to AddRenderState,
    // here 1.
    EXPECT_EQ(privateState->GetName(), "LocalRenderState");
    EXPECT_EQ(pass.RenderStates()[1].Value(), 1u);
    // A file variable that happens to carry a private name takes the record over, constant or not.
    table["LocalRenderState"].variable = std::make_shared<EffectVariable>("LocalRenderState", "E");
    table["LocalRenderState"].variable->SetInt(5);
    pass.RebindVariables(table);
    // The table entry with that name replaced the private variable, so the record now reads 5.
    EXPECT_EQ(pass.RenderStates()[1].Value(), 5u);
}

// Stands in for the owner of the current technique; material tuning links look the technique up
// through it when called, so repointing technique redirects them.
class TechniqueHolder : public ITechniqueHolder {
public:
    Technique* technique = nullptr;
    Technique* GetCurrentTechnique() override { return technique; }
};

TEST_F(PassTest, TechniqueCopiesIdsCallbacksAndTuning)
{
    Technique a;
    Technique b;
    // Ids come from a counter, so two techniques made in a row differ by one.
    EXPECT_EQ(b.GetId(), a.GetId() + 1);
    a.SetEffectName("E");
    a.DeclareVariable("Color", 0, "Color.r", "", "", "Alpha");
    // A second declaration for another pass adds pass 1 to the set but leaves the first component
    // name, Color.r, in place.
    a.DeclareVariable("Color", 1, "Other", "", "", "");
    EXPECT_EQ(a.GetVariables().at("Color").componentNames[0], "Color.r");
    EXPECT_EQ(*a.GetVariablePasses("Color"), (std::set<int>{0, 1}));
    Pass pass;
    pass.AddPixelShaderConstant(0, ConstantKind::Float4, a.GetVariable("Color"));
    pass.AddPixelShader(pixelShaders[0], nullptr, 0);
    a.AddPass(pass);

    // A copy gets a fresh id, later than both, and its own variables: setting Color on it leaves
    // the original's at 0, and its pass uploads the copy's 0.75.
    Technique copy(a);
    EXPECT_GT(copy.GetId(), b.GetId());
    copy.SetVector("Color", 0.75f, 0, 0, 1);
    EXPECT_EQ(a.GetVariable("Color")->GetVector()[0], 0.f);
    copy.BeginPass(0);
    float uploaded[4] = {};
    dev()->GetPixelShaderConstantF(0, uploaded, 1);
    EXPECT_EQ(uploaded[0], 0.75f);
    // A copy reads the original's declarations; one declared on the copy stays the copy's own.
    EXPECT_EQ(copy.GetVariables().at("Color").componentNames[3], "Alpha");
    EXPECT_EQ(copy.GetVariables().at("Color").componentNames[1], "");
    copy.DeclareVariable("Color", 2, "", "", "", "");
    copy.DeclareVariable("Extra", 0, "", "", "", "");
    // Declarations made on the copy extend only the copy's pass set and variable list.
    EXPECT_EQ(*copy.GetVariablePasses("Color"), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(*a.GetVariablePasses("Color"), (std::set<int>{0, 1}));
    EXPECT_TRUE(copy.IsVariableUsed("Extra"));
    EXPECT_FALSE(a.IsVariableUsed("Extra"));
    const uint64_t before = copy.GetId();
    // Assignment also takes a new id instead of the source's.
    copy = a;
    EXPECT_GT(copy.GetId(), before);
    // Clear drops the passes but keeps the effect name.
    copy.Clear();
    EXPECT_EQ(copy.GetPassCount(), 0);
    EXPECT_EQ(copy.GetEffectName(), "E");

    EffectLogWatch log;
    // Setting an undeclared name logs an error naming the variable and the effect, and creates no
    // entry.
    a.SetVector("Missing", 1, 1, 1, 1);
    EXPECT_TRUE(log.Has("Error: Can't find variable \"Missing\" in effect \"E\"\n"));
    EXPECT_EQ(a.GetVariables().count("Missing"), 0u);

    int callbacks = 0;
    a.SetPrePassCallback([&](Technique&) { ++callbacks; });
    dev()->ClearCalls();
    // Indices -1 and the pass count are both out of range: the pre-pass callback still runs for
    // each, yet nothing reaches the device.
    a.BeginPass(-1);
    a.BeginPass(a.GetPassCount());
    EXPECT_EQ(callbacks, 2);
    EXPECT_TRUE(dev()->Calls().empty());

    // Tuning: the component names under a prefix; the links set the technique's vector.
    TuningControl tuning;
    // Get registers Fx.Color.r with default 0.5, which RegisterTuning under the Fx. prefix copies
    // into component 0 of Color; the Alpha name declared for component 3 is linked as Fx.Alpha.
    tuning.Get("Fx.Color.r", 0.5f);
    a.RegisterTuning(tuning, "Fx.");
    EXPECT_EQ(a.GetVariable("Color")->GetVector()[0], 0.5f);
    tuning.CallParameterLinks("Fx.Alpha", 0.25f);
    EXPECT_EQ(a.GetVariable("Color")->GetVector()[3], 0.25f);
    // Unused is fetched but never declared, so a component write leaves its kind Unset.
    a.GetVariable("Unused");
    SetTechniqueVariableComponent(a, "Unused", 0, 9.f);
    EXPECT_EQ(a.GetVariable("Unused")->GetKind(), EffectVariable::Unset);

    TechniqueHolder holder;
    TuningControl materialTuning;
    // With an empty prefix the parameter is registered under the bare component name.
    auto links = a.RegisterMaterialTuning(holder, materialTuning, "");
    EXPECT_TRUE(materialTuning.HasParameter("Color.r"));
    holder.technique = &copy;
    // copy is assigned from a after the links were registered; the link still writes into copy
    // because it goes through the holder, while a keeps 0.5.
    copy = a;
    materialTuning.CallParameterLinks("Color.r", 0.125f);
    EXPECT_EQ(copy.GetVariable("Color")->GetVector()[0], 0.125f);
    EXPECT_EQ(a.GetVariable("Color")->GetVector()[0], 0.5f);
}

}  // namespace
