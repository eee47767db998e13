// Materials on the recording device: defaults, effect selection, OmniPass pass layout, semantic and
// light variables, meta effects and their cache, diffuse mixing metadata, the shipped effect files.

#include "MaterialTestSupport.h"

#include "Engine/SceneView.h"

#include <cfloat>
#include <cstring>

namespace {

class MaterialTest : public MaterialBench {
protected:
    // A material with the given slots present (no textures).
    static void Present(Material& material, std::initializer_list<int> slots)
    {
        for (int slot : slots)
            material.GetEffectState().GetSlot(slot).present = true;
        material.MarkForRefresh();
    }
    std::string TechniqueName(Material& material)
    {
        Technique* technique = material.GetTechnique();
        // Gives "(none)" when the material has no technique, so a failed selection shows up as a
        // name in the checks.
        return technique ? technique->GetName() : "(none)";
    }
};

// A light list for SetCurrentLightSystem. lights and ranges are indexed in parallel, so ranges
// needs one entry per light, and smoothness is always 0.
struct FakeLights : ILightList {
    std::vector<D3DLIGHT9> lights;
    std::vector<float> ranges;
    int GetAppliedLightCount() const override { return static_cast<int>(lights.size()); }
    const D3DLIGHT9& GetAppliedLight(int i) const override { return lights[static_cast<size_t>(i)]; }
    float GetAppliedShaderRange(int i) const override { return ranges[static_cast<size_t>(i)]; }
    float GetAppliedShaderSmoothness(int) const override { return 0.0f; }
};

// With no record, the material uses template Basic.*, white diffuse and ambient, and the
// BasicColor effect. The alpha reference set before BeginPass reaches the device.
TEST_F(MaterialTest, DefaultMaterialIsWhiteTwoSidedAndDrawsTheColourEffect)
{
    Material material;
    EXPECT_EQ(material.GetEffectState().GetTemplate(), "Basic.*");
    EXPECT_EQ(material.GetD3DMaterial().Diffuse.r, 1.0f);
    EXPECT_EQ(material.GetD3DMaterial().Ambient.g, 1.0f);
    material.SetAlphaRef(77);
    ASSERT_EQ(material.BeginPass(holder.device, 0), S_OK);
    EXPECT_EQ(material.GetEffectState().GetEffect().GetName(), "BasicColor");
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    EXPECT_EQ(helper->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(helper->GetRenderState(D3DRS_ALPHAREF), 77u);
    EXPECT_EQ(material.GetPassCount(), 1);
}

TEST_F(MaterialTest, SelectionPrefersTheSetAndKeepsTheOldEffectOnMisses)
{
    // With set name ZK, the selected effect is ZK.BasicDiffuseLight through its technique Set.
    manager->SetMaterialSetName("ZK");
    Material material;
    Present(material, {MaterialEffect::kDiffuse, MaterialEffect::kLight});
    EXPECT_EQ(TechniqueName(material), "Set");
    EXPECT_EQ(material.GetEffectState().GetEffect().GetName(), "ZK.BasicDiffuseLight");

    struct Case {
        const char* pattern;
        const char* line;
    };
    // Neither pattern yields an effect; the second has an unclosed bracket. Each logs a FAILED
    // line naming the present maps and leaves the previous effect, its single pass and drawing in
    // place.
    const Case cases[] = {
        {"Nothing.*", ": FAILED to find suitable effect \"Nothing.*\" with maps: Diffuse Light\n"},
        {"Basic[", ": FAILED to find suitable effect \"Basic[\" with maps: Diffuse Light\n"},
    };
    for (const Case& c : cases) {
        EffectLogWatch log;
        material.SetEffectNameTemplate(c.pattern);
        EXPECT_EQ(material.GetPassCount(), 1) << c.pattern;
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
        EXPECT_EQ(material.GetEffectState().GetEffect().GetName(), "ZK.BasicDiffuseLight");
        EXPECT_EQ(material.BeginPass(holder.device, 0), S_OK) << "drawing goes on";
    }
}

// Lights enabled in slots 0, 2 and 5 give one ambient pass plus two passes per light, 1 + 3 × 2 =
// 7. expectedSlots maps each pass to its light, e.g. passes 3 and 4 to slot 2.
TEST_F(MaterialTest, OmniPassRunsTheAmbientPassThenEachLightsPasses)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    Material material;
    material.SetEffectNameTemplate("OmniTest");
    Present(material, {MaterialEffect::kDiffuse});
    EXPECT_EQ(material.GetPassCount(), 1) << "no light: the ambient pass alone";

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10;
    for (DWORD slot : {0u, 2u, 5u}) {
        light.Position = {static_cast<float>(slot), 0, 0};
        helper->SetLight(slot, &light);
        helper->LightEnable(slot, TRUE);
    }
    // MarkForRefresh is called after enabling the lights so the pass count is worked out again
    // with them.
    material.MarkForRefresh();
    ASSERT_EQ(material.GetPassCount(), 7);
    EXPECT_TRUE(material.GetEffectState().IsOmniPass());
    const int expectedSlots[] = {0, 0, 0, 2, 2, 5, 5};
    for (int pass = 0; pass < 7; ++pass) {
        SCOPED_TRACE(pass);
        // PushStates and PopStates bracket each pass, so the states one pass sets are undone
        // before the next is checked.
        helper->PushStates();
        ASSERT_EQ(material.BeginPass(holder.device, pass), S_OK);
        // Pass 0 writes depth with no bias, lighting off and the texture factor as stage 0 colour
        // argument 2. The light passes write no depth and use a 0.001 depth bias.
        EXPECT_EQ(helper->GetRenderState(D3DRS_ZWRITEENABLE), pass == 0 ? 1u : 0u);
        float bias;
        const DWORD bits = helper->GetRenderState(D3DRS_DEPTHBIAS);
        // D3DRS_DEPTHBIAS holds the bits of a float, so they are copied into a float to compare.
        std::memcpy(&bias, &bits, 4);
        EXPECT_FLOAT_EQ(bias, pass == 0 ? 0.0f : 0.001f);
        EXPECT_EQ(material.GetEffectState().GetLightForPass(pass), pass == 0 ? 0 : expectedSlots[pass]);
        if (pass == 0) {
            EXPECT_EQ(helper->GetRenderState(D3DRS_LIGHTING), 0u);
            EXPECT_EQ(helper->GetTextureStageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_TFACTOR));
        } else {
            // Within each light's pair, the second pass (2, 4, 6) uses SRCCOLOR as destination
            // blend and the first does not.
            EXPECT_EQ(helper->GetRenderState(D3DRS_DESTBLEND) == D3DBLEND_SRCCOLOR, pass % 2 == 0);
            const float* position =
                material.GetTechnique()->GetVariable("LightPosition")->GetVector();
            // Light positions were set with x equal to the slot, so LightPosition.x names the
            // light the pass uses.
            EXPECT_EQ(position[0], static_cast<float>(expectedSlots[pass]));
        }
        helper->PopStates();
    }
}

TEST_F(MaterialTest, SemanticsFillLightArraysAndSendNoInfinities)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // Fog start and end both at 1.0 make the linear fog range zero. The parameter that would
    // divide by it must come out as FLT_MAX, not infinity.
    helper->SetRenderState(D3DRS_FOGSTART, 0x3F800000u);  // 1.0
    helper->SetRenderState(D3DRS_FOGEND, 0x3F800000u);
    Material material;
    material.SetEffectNameTemplate("SemanticsTest");
    ASSERT_EQ(material.BeginPass(holder.device, 0), S_OK);
    Technique* technique = material.GetTechnique();
    ASSERT_NE(technique, nullptr);
    const float* range = technique->GetVariable("LightRangeValues")->GetVector();
    EXPECT_EQ(range[3], FLT_MAX) << "0.04 / 0 without a light";
    EXPECT_EQ(technique->GetVariable("FogLinearParameters")->GetVector()[0], FLT_MAX);
    const float* clip = technique->GetVariable("ClipPlane")->GetVector();
    EXPECT_EQ(clip[3], 1.0f);
    EXPECT_EQ(clip[0], 0.0f);
    EXPECT_EQ(technique->GetVariable("TextureFactor")->GetInt(), 0xFF000000u);

    // Three point lights at (1,2,3), (2,2,3) and (3,2,3), each with range 0, are supplied through
    // the fake list.
    FakeLights lights;
    for (int i = 0; i < 3; ++i) {
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_POINT;
        l.Position = {static_cast<float>(i + 1), 2, 3};
        l.Diffuse = {0.5f, 0.5f, 0.5f, 1};
        lights.lights.push_back(l);
        lights.ranges.push_back(0.0f);
        helper->SetLight(static_cast<DWORD>(i), &l);
        helper->LightEnable(static_cast<DWORD>(i), TRUE);
    }
    helper->SetCurrentLightSystem(&lights);
    ASSERT_EQ(material.BeginPass(holder.device, 0), S_OK);
    const EffectVariablePtr& positions = technique->GetVariable("LightPosition");
    // LightPosition holds 8 float4s. Float 0 is the first light's x, 1, and float 8 is the third
    // light's x, 3. Slots 3 to 7, with no light, carry FLT_MAX in x.
    ASSERT_EQ(positions->GetFloat4Count(), 8u);
    const float* p = positions->GetFloat4Array();
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[8], 3.0f);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(p[i * 4], FLT_MAX) << i;
    const EffectVariablePtr& diffuse = technique->GetVariable("LightMaterialDiffuse");
    // LightMaterialDiffuse holds 4 float4s. Entry 0 is the first light's diffuse 0.5 with alpha 1.
    // Float 12, the x of the fourth entry with no light behind it, is 0.
    ASSERT_EQ(diffuse->GetFloat4Count(), 4u);
    EXPECT_EQ(diffuse->GetFloat4Array()[0], 0.5f);
    EXPECT_EQ(diffuse->GetFloat4Array()[3], 1.0f);
    EXPECT_EQ(diffuse->GetFloat4Array()[12], 0.0f);
    const float* shader = technique->GetVariable("ShaderLightParameters")->GetVector();
    // A range and smoothness of 0 would give -1 / 0. Both come out as -FLT_MAX, and all four
    // components stay finite.
    EXPECT_EQ(shader[0], -FLT_MAX) << "-1 / a range of 0";
    EXPECT_EQ(shader[1], -FLT_MAX) << "-1 / a smoothness of 0";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(shader[i])) << i;
}

// diffuseMixMode metadata switches the template to MatDiffMix.* and picks the technique: MULTIPLY
// gives Mix 1 and COLOR gives Mix 4. The two distinct modes compile two variants, and the second
// MULTIPLY material adds none.
TEST_F(MaterialTest, MetaEffectsShareCompiledVariantsAndFollowTexCoordSets)
{
    const char* modes[] = {"MULTIPLY", "COLOR", "MULTIPLY"};
    std::vector<std::unique_ptr<Material>> materials;
    for (const char* mode : modes) {
        ScenePack::Material record = MakeRecord(mode);
        record.set_metadata(std::string("{\"diffuseMixMode\": \"") + mode + "\"}");
        auto material = std::make_unique<Material>(record, images, table);
        Present(*material, {MaterialEffect::kDiffuse});
        materials.push_back(std::move(material));
    }
    EXPECT_EQ(TechniqueName(*materials[0]), "Mix 1");
    EXPECT_EQ(TechniqueName(*materials[1]), "Mix 4");
    EXPECT_EQ(manager->GetCompiledCount(), 2u);
    EXPECT_EQ(TechniqueName(*materials[2]), "Mix 1");
    EXPECT_EQ(manager->GetCompiledCount(), 2u) << "the third material reuses the first variant";
    EXPECT_EQ(materials[0]->GetEffectState().GetTemplate(), "MatDiffMix.*");

    Material meta;
    meta.SetEffectNameTemplate("MetaTexCoord");
    Present(meta, {MaterialEffect::kDiffuse, MaterialEffect::kLight});
    // The light map's coordinate set feeds the meta technique name, Set 1 0. Changing it to 2 and
    // drawing marks the material, and the next query yields Set 2 0.
    meta.GetEffectState().GetLightMap().SetTexCoordIndex(1);
    EXPECT_EQ(TechniqueName(meta), "Set 1 0");
    meta.GetEffectState().GetLightMap().SetTexCoordIndex(2);
    ASSERT_EQ(meta.BeginPass(holder.device, 0), S_OK);
    EXPECT_TRUE(meta.NeedsRefresh()) << "a changed coordinate set marks the material";
    EXPECT_EQ(TechniqueName(meta), "Set 2 0");
}

// An OmniPass material builds its own compiled, one-pass ambient effect. Afterwards, the meta
// effect listed for the same maps under Basic.* is still uncompiled, with its text unevaluated. A
// plain material with those maps gets technique Pixel shader 2.0, with BumpTexCoordIndex among its
// own bindings.
TEST_F(MaterialTest, AmbientMetaEffectLeavesTheCatalogueUntouched)
{
    Material omni;
    omni.SetEffectNameTemplate("OmniBumpEnv");
    Present(omni, {MaterialEffect::kDiffuse, MaterialEffect::kBump, MaterialEffect::kEnvironment});
    omni.GetEffectState().GetDiffuseMap(MaterialEffect::kBump).SetTexCoordIndex(1);
    ASSERT_EQ(TechniqueName(omni), "OmniPass");
    ASSERT_NE(omni.GetEffectState().GetAmbientEffect(), nullptr);
    EXPECT_TRUE(omni.GetEffectState().GetAmbientEffect()->IsCompiled());
    EXPECT_EQ(omni.GetEffectState().GetAmbientTechnique().GetPassCount(), 1);

    const auto catalogue = manager->FindEffectForMaps({"Diffuse", "Bump", "Environment"}, "Basic.*");
    ASSERT_NE(catalogue, nullptr);
    EXPECT_TRUE(catalogue->IsMeta());
    EXPECT_FALSE(catalogue->IsCompiled());
    EXPECT_FALSE(catalogue->GetMetaText().IsEvaluated());
    Material plain;
    Present(plain, {MaterialEffect::kDiffuse, MaterialEffect::kBump, MaterialEffect::kEnvironment});
    EXPECT_EQ(TechniqueName(plain), "Pixel shader 2.0");
    EXPECT_EQ(plain.GetMetaBindings().count("BumpTexCoordIndex"), 1u) << "evaluated for its own values";
}

TEST_F(MaterialTest, DiffuseMixAndEffectTemplateMetadataAreReadSafely)
{
    struct Case {
        const char* metadata;
        const char* logged;  // null: nothing
        int type;            // -1: variable absent
        int index;
        const char* pattern;
    };
    // A type of -1 means no MatDiffMixType variable is expected. SCREEN maps to type 5, while
    // lower-case screen is unknown, is logged and still gives type 1, and an index of 1.9 becomes
    // 1. An index without a mode sets nothing. A wrong-typed value, even a text index beside a
    // valid ADD, drops both variables and keeps Basic.*. effectTemplate replaces the template only
    // when it is a text.
    const Case cases[] = {
        {"{\"diffuseMixMode\": \"SCREEN\", \"diffuseMixIndex\": 2}", nullptr, 5, 2, "MatDiffMix.*"},
        {"{\"diffuseMixMode\": \"screen\", \"diffuseMixIndex\": 1.9}", "Unknown color mix mode: screen in material M.",
         1, 1, "MatDiffMix.*"},
        {"{\"diffuseMixIndex\": 1.9}", nullptr, -1, 0, "Basic.*"},
        {"{\"diffuseMixMode\": 5}", "values of the wrong type", -1, 0, "Basic.*"},
        {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": \"x\"}", "values of the wrong type", -1, 0, "Basic.*"},
        {"{not json", "metadata is not valid JSON", -1, 0, "Basic.*"},
        {"{\"effectTemplate\": \"DiffuseSkin\"}", nullptr, -1, 0, "DiffuseSkin"},
        {"{\"effectTemplate\": [\"DiffuseSkin\"]}", "effect template metadata is not a text", -1, 0, "Basic.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        ScenePack::Material record = MakeRecord("M");
        record.set_metadata(c.metadata);
        EffectLogWatch log;
        Material material(record, images, table);
        Present(material, {MaterialEffect::kDiffuse});
        // The count is unused; calling it makes the material select its effect before the log and
        // variables are checked.
        material.GetPassCount();
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << log.Text();
        }
        auto& variables = material.GetVariables();
        if (c.type < 0) {
            EXPECT_EQ(variables.count("MatDiffMixType"), 0u);
        } else {
            EXPECT_EQ(variables["MatDiffMixType"].value, c.type);
            EXPECT_EQ(variables["MatDiffMixIndex"].value, c.index);
        }
        EXPECT_EQ(material.GetEffectState().GetTemplate(), c.pattern);
    }
}

TEST_F(MaterialTest, EveryShippedEffectLoadsWithoutAMessage)
{
    std::vector<std::string> names;
    // The suffix check below skips any name from FindFiles that does not end in .xml; the rest are
    // counted.
    ASSERT_TRUE(shipped.FindFiles(".*\\.xml", &names));
    size_t effects = 0;
    for (const std::string& name : names) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0)
            continue;
        ++effects;
        EffectLogWatch log;
        // By file: variants of one effect name for other maps are files of their own.
        EffectFileInfo file(&shipped, &manager->GetLuaHost(), name);
        file.ReadHeader();
        const auto effect = file.GetEffect();
        ASSERT_NE(effect, nullptr) << name;
        // A meta effect is compiled for mix types 1 to 5, with bump = mode % 2 giving
        // BumpTexCoordIndex 1, 0, 1, 0, 1. Each result must have techniques.
        if (effect->IsMeta()) {
            for (int mode = 1; mode <= 5; ++mode) {
                int bump = mode % 2;
                const CLuaMetaText::Bindings bindings = {{"MatDiffMixType", &mode}, {"BumpTexCoordIndex", &bump}};
                const Effect* compiled = manager->GetCompiledMetaEffect(*effect, bindings);
                ASSERT_NE(compiled, nullptr);
                EXPECT_FALSE(compiled->GetTechniques().empty()) << name;
            }
        } else {
            EXPECT_FALSE(effect->GetTechniques().empty()) << name;
        }
        // Any text in the effect log while loading or compiling the file fails it.
        EXPECT_EQ(log.Text(), "") << name;
    }
    // At least 11 effect files must be found, so an empty or wrong directory fails.
    EXPECT_GE(effects, 11u);
}

}  // namespace
