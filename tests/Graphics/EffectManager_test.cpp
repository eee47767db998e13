// Meta effects and the effect manager over the effect files of tests/data/effects.

#include "EffectTestSupport.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "support/RecordingDeviceHolder.h"

namespace {

// Each test starts a fresh manager singleton over the disk storage of the test data's effect files
// and destroys it on tear down.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EffectManager::DestroyInstance();
        manager = EffectManager::GetInstance(&storage);
    }
    void TearDown() override { EffectManager::DestroyInstance(); }

    RecordingDeviceHolder holder;
    Storage::CDiskStorage storage{VELLMOOR_TEST_DATA_DIR "/effects"};
    EffectManager* manager = nullptr;
};

TEST_F(ManagerTest, LookupsPreferTheSetAndMatchConditionsExactly)
{
    // The catalogue is filled lazily: before the first lookup nothing has been scanned.
    EXPECT_FALSE(manager->IsScanned());
    EXPECT_TRUE(manager->GetCatalogue().empty());
    // With set name ZK, an effect named "ZK." plus a catalogue name is taken over the plain one.
    manager->SetMaterialSetName("ZK");
    struct Case {
        std::vector<std::string> maps;
        const char* pattern;
        const char* found;  // null: none
    };
    // Map order does not matter, the condition must hold exactly the maps given (Diffuse with
    // Light picks BasicLightDiffuse, not BasicDiffuse, and three maps pick the three-map effect),
    // names compare by case, and a set effect wins where both exist.
    const Case cases[] = {
        {{"Diffuse"}, "Basic.*", "ZK.BasicDiffuse"},
        {{"Diffuse", "Light"}, "Basic.*", "BasicLightDiffuse"},
        {{"Light", "Diffuse"}, "Basic.*", "BasicLightDiffuse"},
        {{"Diffuse", "Light", "Bump"}, "Basic.*", "BasicDiffuseLightBump"},
        {{"Diffuse", "Alpha"}, "Basic.*", nullptr},
        {{"diffuse", "Alpha"}, "Basic.*", "BasicLowerCase"},
        {{}, "Water.*", "ZK.WaterParticle"},
        {{}, "WaterD.*", "WaterDepth"},
        {{"Diffuse"}, "Broken", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(" ") + std::to_string(c.maps.size()));
        const auto effect = manager->FindEffectForMaps(c.maps, c.pattern);
        if (!c.found) {
            EXPECT_EQ(effect, nullptr);
            continue;
        }
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetName(), c.found);
    }
    EXPECT_TRUE(manager->IsScanned());

    // A plain name finds the set effect when one exists, else the plain effect; an unknown name
    // gives null.
    EXPECT_EQ(manager->GetEffect("WaterParticle")->GetName(), "ZK.WaterParticle");
    EXPECT_EQ(manager->GetEffect("WaterDepth")->GetName(), "WaterDepth");
    EXPECT_EQ(manager->GetEffect("Nothing"), nullptr);
    // Loaded once, shared.
    EXPECT_EQ(manager->GetEffect("WaterDepth"), manager->FindEffectForMaps({}, "WaterD.*"));
}

TEST_F(ManagerTest, SetNameIsANameAndABadTemplateFindsNothing)
{
    EffectLogWatch log;
    manager->SetMaterialSetName("Z.");
    manager->SetMaterialSetName("Z.");
    const std::string warning = "EffectManager::SetMaterialSetName(): Material set name is already set.";
    // First and last hit of the warning are at one place, so the second call warned exactly once.
    EXPECT_EQ(log.Text().find(warning), log.Text().rfind(warning));
    EXPECT_NE(log.Text().find(warning), std::string::npos);
    // "Z." escaped matches only "Z.", so "ZK.BasicDiffuse" is no set effect here.
    EXPECT_EQ(manager->FindEffectForMaps({"Diffuse"}, "Basic.*")->GetName(), "BasicDiffuse");
    // Patterns the regular expression engine rejects make the lookup return null and log the
    // template.
    for (const char* bad : {"Basic(", "[Basic", "Basic\\"}) {
        EXPECT_EQ(manager->FindEffectForMaps({"Diffuse"}, bad), nullptr) << bad;
        EXPECT_TRUE(log.Has(std::string("effect name template \"") + bad + "\" is not a valid pattern")) << log.Text();
    }
}

TEST_F(ManagerTest, MetaEffectsCompileOncePerValuesAndLeaveTheCatalogueEffectAlone)
{
    // The meta effect comes straight from the catalogue, uncompiled and without techniques.
    const auto meta = manager->FindEffectForMaps({"Diffuse2", "Diffuse"}, "MatDiffMix.*");
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->IsMeta());
    EXPECT_EQ(meta->GetName(), "MatDiffMix_Diffuse");
    EXPECT_TRUE(meta->GetCondition().empty());  // written over several lines
    EXPECT_TRUE(meta->GetTechniques().empty());

    // alsoOne equals one at another address: the compiled cache goes by the bound values, so third
    // is first, and the extra binding with a null value leaves the match unchanged.
    int one = 1, four = 4, alsoOne = 1;
    EffectLogWatch log;
    const Effect* first = manager->GetCompiledMetaEffect(*meta, {{"MatDiffMixType", &one}});
    const Effect* second = manager->GetCompiledMetaEffect(*meta, {{"MatDiffMixType", &four}});
    const Effect* third = manager->GetCompiledMetaEffect(*meta, {{"MatDiffMixType", &alsoOne}, {"Unbound", nullptr}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first, third);
    EXPECT_NE(first, second);
    // Two distinct values give two compiled effects, and compiling logs nothing.
    EXPECT_EQ(manager->GetCompiledCount(), 2u);
    EXPECT_EQ(log.Text(), "");
    ASSERT_EQ(first->GetTechniques().size(), 1u);
    // Technique names carry the bound value, 1 or 4.
    EXPECT_EQ(first->GetTechniques()[0].GetName(), "Blend 1");
    EXPECT_EQ(second->GetTechniques()[0].GetName(), "Blend 4");
    // The compiled effect has its conditions, which the catalogue's copy lacks.
    EXPECT_EQ(first->GetCondition().size(), 2u);
    EXPECT_TRUE(first->IsCompiled());
    EXPECT_EQ(first->GetTechniques()[0].GetPass(0).PixelShaders().size(), 1u);
    // The catalogue's effect is what it was.
    EXPECT_FALSE(meta->IsCompiled());
    EXPECT_FALSE(meta->GetMetaText().IsEvaluated());
    EXPECT_TRUE(meta->GetTechniques().empty());
    // A plain effect is no meta effect and gives no compiled one.
    EXPECT_EQ(manager->GetCompiledMetaEffect(*manager->GetEffect("WaterDepth"), {}), nullptr);
}

TEST(MetaEffect, OneLineBlocksAndCompileMessages)
{
    EffectLogWatch log;
    Effect effect;
    effect.SetName("Kept");
    const std::string plain = "<Effect><Name>Plain</Name></Effect>";
    // Text without a lua block is no meta effect: false, and the name is left as it was.
    EXPECT_FALSE(effect.LoadMetaEffect(plain.data(), plain.size()));
    EXPECT_EQ(effect.GetName(), "Kept");

    const std::string meta = "<Effect><Name>M</Name><Description>d</Description>\n"
                             "<Condition><Texture Type=\"Cube\">Environment</Texture></Condition>\n"
                             "<Condition><Texture>Other</Texture></Condition>\n<lua>print('x')</lua></Effect>";
    EXPECT_TRUE(effect.LoadMetaEffect(meta.data(), meta.size()));
    EXPECT_EQ(effect.GetName(), "M");
    // Only the first Condition block is kept; the second is logged as an error.
    ASSERT_EQ(effect.GetCondition().size(), 1u);
    EXPECT_EQ(effect.GetCondition()[0].type, "Cube");
    EXPECT_TRUE(log.Has("Error: second Condition block in meta effect \n"));
    // A block name outside the meta effect's vocabulary is reported.
    effect.ReadMetaEffectBlock("Description");
    EXPECT_TRUE(log.Has("Error: unknown block name 'Description' in meta effect \n"));

    // Output that is no effect XML: no technique, the reader's messages under the heading.
    Effect broken;
    // The printed text closes with "</Effec>", so it is no valid effect XML.
    const std::string text = "<lua>print('<Effect><Name>B</Name></Effec>')</lua>";
    ASSERT_TRUE(broken.LoadMetaEffect(text.data(), text.size()));
    // Order used here: host set, functions registered, text updated, then compiled.
    CLuaHost host;
    broken.GetMetaText().SetHost(&host);
    RegisterMetaTextFunctions(host);
    broken.GetMetaText().Update(nullptr);
    broken.CompileMetaEffect();
    EXPECT_TRUE(broken.IsCompiled());
    EXPECT_TRUE(broken.GetTechniques().empty());
    // The heading names B, the name written in the printed text.
    EXPECT_TRUE(log.Has("Messages on load meta effect B:\n")) << log.Text();
    EXPECT_TRUE(log.Has("Error: XML parse error: ")) << log.Text();
}

}  // namespace

namespace {

// Appends its id to a shared list on each update, so a test sees who heard and in which order.
class CountingObserver : public EffectUpdateObserver {
public:
    explicit CountingObserver(std::vector<int>* order, int id) : m_pOrder(order), m_Id(id) {}
    void OnEffectUpdated(const Effect*) override { m_pOrder->push_back(m_Id); }

private:
    std::vector<int>* m_pOrder;
    int m_Id;
};

TEST_F(ManagerTest, ObserversRegisterThemselvesAndHearUpdatesInOrder)
{
    std::vector<int> order;
    {
        // Constructing the observers registers them; leaving the scope unregisters them.
        CountingObserver first(&order, 1);
        CountingObserver second(&order, 2);
        EXPECT_EQ(manager->GetObservers().size(), 2u);
        manager->NotifyObservers(nullptr);
    }
    EXPECT_TRUE(manager->GetObservers().empty());
    // Notified in registration order.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace

namespace {

TEST_F(ManagerTest, AnEffectFileWithShaderPassesLoadsWithItsMessagesLogged)
{
    EffectLogWatch log;
    const auto effect = manager->GetEffect("ShaderPasses");
    ASSERT_NE(effect, nullptr);
    // The missing link is logged under the heading with a " - " prefix, yet is not an error.
    EXPECT_TRUE(log.Has("Messages on load effect file ShaderPasses.xml:\n")) << log.Text();
    EXPECT_TRUE(log.Has(" - Can't find link to pixel shader Missing\n")) << log.Text();
    EXPECT_FALSE(log.Has("Error")) << log.Text();
    ASSERT_EQ(effect->GetTechniques().size(), 2u);
    const Technique& shaders = effect->GetTechniques()[0];
    EXPECT_EQ(shaders.GetName(), "Pixel shader 2.0");
    ASSERT_EQ(shaders.GetPassCount(), 2);
    const Pass& first = shaders.GetPass(0);
    EXPECT_EQ(first.PixelShaders().size(), 2u);
    EXPECT_EQ(first.VertexConstants().at(1).firstRegister, 4);
    // Required components come from the pass's declaration: Tangent yes, Normal no.
    EXPECT_TRUE(first.IsComponentRequired(Tangent));
    EXPECT_FALSE(first.IsComponentRequired(Normal));
    EXPECT_EQ(shaders.GetVariables().at("SpecularColor").componentNames[3], "Power");
    // The linked shader of the third pass (the second kept) is the first pass's.
    EXPECT_EQ(shaders.GetPass(1).VertexShaders().at(0).shader.Get(), first.VertexShaders().at(0).shader.Get());
    // WorldViewProjection is used by pass 0 only.
    EXPECT_EQ(*shaders.GetVariablePasses("WorldViewProjection"), (std::set<int>{0}));
    EXPECT_EQ(effect->GetTechniques()[1].GetName(), "Fixed function");
}

}  // namespace
