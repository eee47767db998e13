// Material construction, map loading, material variables, diffuse mixing, tuning and meta effects.

#include "Graphics/Material.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Scene/Scene.pb.h"
#include "Utils/GraphicsDevice.h"

#include <cmath>
#include <limits>

namespace {

D3DCOLORVALUE ToColor(const ScenePack::Color& c)
{
    return {c.r(), c.g(), c.b(), c.a()};
}

// The position in this list is the slot number of MaterialEffect::Slot, from Diffuse at 0 to
// Specular at 10; any other name gives 11, kSlotCount, which LoadMaps logs as unknown.
int MapIdFromTypeName(const std::string& name)
{
    static const char* const kNames[] = {"Diffuse", "Diffuse2",   "Diffuse3", "Bump",      "Environment", "Alpha",
                                         "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
    for (int i = 0; i < 11; ++i)
        if (name == kNames[i])
            return i;
    return 11;
}

// Shared by all materials; written only through SetMultipassDepthBias.
float g_MultipassDepthBias = 0.001f;

}  // namespace

void SetMultipassDepthBias(float bias)
{
    g_MultipassDepthBias = bias;
}

float GetMultipassDepthBias()
{
    return g_MultipassDepthBias;
}

// Example: 1/0 is +inf and gives FLT_MAX, -1/0 gives -FLT_MAX, 1e300/1 also clamps to FLT_MAX
// since it is beyond the float range, and 0/0 is NaN and gives 0.
float FiniteQuotient(double numerator, double denominator)
{
    const double q = numerator / denominator;
    if (std::isnan(q))
        return 0.0f;
    const double largest = std::numeric_limits<float>::max();
    if (std::fabs(q) > largest)
        return static_cast<float>(std::copysign(largest, q));
    return static_cast<float>(q);
}

// ---- Construction -------------------------------------------------------------------------------

Material::Material() : m_Effect(this)
{
    // A default material is white for diffuse and ambient; specular, emissive and power stay zero
    // from the value-initialized member.
    m_D3DMaterial.Diffuse = {1, 1, 1, 1};
    m_D3DMaterial.Ambient = {1, 1, 1, 1};
}

Material::Material(const ScenePack::Material& record, const TextureImages& images, SceneTextureTable& table)
    : m_Effect(this)
{
    m_D3DMaterial.Diffuse = ToColor(record.diffuse());
    m_D3DMaterial.Ambient = ToColor(record.ambient());
    m_D3DMaterial.Specular = ToColor(record.specular());
    m_D3DMaterial.Emissive = ToColor(record.emissive());
    m_D3DMaterial.Power = record.power();
    m_Name = record.name();
    // Without a twosided field a loaded material is one-sided, whereas a default-constructed one
    // is two-sided because m_TwoSided starts at 1.
    m_TwoSided = record.has_twosided() && record.twosided() ? 1 : 0;
    m_AlphaRef = record.has_alpharef() ? record.alpharef() : 0;
    if (record.has_metadata()) {
        // Outside input: text that is not JSON reads as no metadata.
        m_Metadata = nlohmann::json::parse(record.metadata(), nullptr, false);
        // With exceptions turned off, parse returns a discarded value instead of throwing;
        // replacing it by null makes the later is_object checks fail.
        if (m_Metadata.is_discarded()) {
            LogPrintf(g_Log, "Error: material %s: metadata is not valid JSON; ignored\n", m_Name.c_str());
            m_Metadata = nullptr;
        }
    }
    // A pack may name the family of effects its material is drawn with (skinned figures pick the
    // effects that take the bone palette); the maps still choose within it.
    if (m_Metadata.is_object() && m_Metadata.contains("effectTemplate")) {
        const nlohmann::json& pattern = m_Metadata["effectTemplate"];
        if (pattern.is_string())
            m_Effect.SetTemplate(pattern.get<std::string>());
        else
            LogPrintf(g_Log, "Error: material %s: effect template metadata is not a text; ignored\n", m_Name.c_str());
    }
    // Maps load after the template is set; the effect itself is looked up only at the first
    // Refresh, which is due because m_bNeedsRefresh starts true.
    m_Effect.LoadMaps(record, images, table);
}

// The copy goes through operator=, then the effect is pointed at this material and looked up
// again; the forced refresh rebuilds the technique and meta bindings for the copy.
Material::Material(const Material& source, const std::string& newName) : m_Effect(this)
{
    *this = source;
    m_Effect.SetOwner(this);
    m_Effect.FindEffect();
    m_Name = newName;
    m_bNeedsRefresh = true;
}

// Meta bindings are not copied because they hold pointers into the source's m_Variables entries;
// the copy starts with none and its effect is told to reset them at the next meta update. Tuning
// links are not copied either.
Material& Material::operator=(const Material& other)
{
    if (this == &other)
        return *this;
    m_D3DMaterial = other.m_D3DMaterial;
    m_Name = other.m_Name;
    m_TwoSided = other.m_TwoSided;
    m_Effect = other.m_Effect;
    m_Effect.SetOwner(this);
    m_Effect.SetResetMetaBindings();
    m_AlphaRef = other.m_AlphaRef;
    m_Variables = other.m_Variables;
    m_MetaBindings.clear();
    m_bNeedsRefresh = other.m_bNeedsRefresh;
    m_Metadata = other.m_Metadata;
    return *this;
}

Material::~Material() = default;

// Loads each texture map record of the pack into its slot and marks the slot present when the map
// got frames; record order matters for Alpha, which merges into the diffuse map only when a
// combining diffuse map was loaded before it.
void MaterialEffect::LoadMaps(const ScenePack::Material& record, const TextureImages& images,
                              SceneTextureTable& table)
{
    for (const ScenePack::TextureMap& map : record.texturemap()) {
        const int id = MapIdFromTypeName(map.typename_());
        switch (id) {
        case kDiffuse:
        case kDiffuse2:
        case kDiffuse3:
        case kBump:
        case kLight:
        case kEnvironmentAlpha: {
            MapSlot& slot = GetSlot(id);
            FindAndLoadTexture(*slot.map, map, images, table, std::string());
            slot.present = slot.map->HasFrames();
            break;
        }
        case kEnvironment:
            FindAndLoadTexture(m_Environment, map, images, table, std::string());
            // An environment map also counts as present when it has a current texture but no
            // frames.
            GetSlot(kEnvironment).present = m_Environment.HasFrames() || m_Environment.GetCurrentTexture();
            break;
        case kAlpha:
            // Example: Diffuse with kCombineAlpha followed by Alpha loads the alpha into
            // m_DiffuseAlpha combined with m_Diffuse, clears the Diffuse slot and marks
            // DiffuseAlpha; Alpha listed before Diffuse loads as a separate alpha map.
            if (GetSlot(kDiffuse).present && (m_Diffuse.GetAddressModeFlags() & Map::kCombineAlpha)) {
                LoadCombinedMap(m_DiffuseAlpha, map, images, table, &m_Diffuse);
                GetSlot(kDiffuse).present = false;
                GetSlot(kDiffuseAlpha).present = m_DiffuseAlpha.HasFrames();
            } else {
                FindAndLoadTexture(m_Alpha, map, images, table, std::string());
                GetSlot(kAlpha).present = m_Alpha.HasFrames();
            }
            break;
        case kDiffuseAlpha:
            LoadCombinedMap(m_DiffuseAlpha, map, images, table, nullptr);
            GetSlot(kDiffuseAlpha).present = m_DiffuseAlpha.HasFrames();
            break;
        // Ids without a case here, Projection and Specular among them, and the unknown id 11 are
        // logged and skipped.
        default:
            LogPrintf(g_Log, "ERROR: material %s, unknown map id %s\n", OwnerName().c_str(), map.typename_().c_str());
            break;
        }
    }
}

// ---- Operations ---------------------------------------------------------------------------------

void Material::SetEffectNameTemplate(const std::string& pattern)
{
    // The new template is used only at the next Refresh, which GetTechnique, GetPassCount and
    // BeginPass run when it is due.
    m_Effect.SetTemplate(pattern);
    m_bNeedsRefresh = true;
}

// The order is needed: the effect is found, the diffuse mix metadata may then switch its template
// and set meta variables, the meta effect is evaluated and compiled for those values, and a
// technique is selected only when none is valid afterwards.
void Material::Refresh()
{
    if (!m_bNeedsRefresh)
        return;
    m_Effect.FindEffect();
    ApplyDiffuseMixSettings();
    UpdateMetaEffect();
    if (!m_Effect.IsTechniqueValid())
        m_Effect.SelectTechnique();
    m_bNeedsRefresh = false;
}

Technique* Material::GetTechnique()
{
    if (m_bNeedsRefresh)
        Refresh();
    // Null rather than a stale technique when no valid technique was selected.
    return m_Effect.IsTechniqueValid() ? m_Effect.GetCurrentTechnique() : nullptr;
}

int Material::GetPassCount()
{
    if (m_bNeedsRefresh)
        Refresh();
    return m_Effect.IsTechniqueValid() ? m_Effect.GetPassCount() : 0;
}

HRESULT Material::BeginPass(IDirect3DDevice9* device, int pass)
{
    if (m_bNeedsRefresh)
        Refresh();
    if (!m_Effect.IsTechniqueValid() || !device)
        return E_FAIL;
    device->SetMaterial(&m_D3DMaterial);
    // D3DPERF_GetStatus is nonzero only while a profiling tool is attached, so the label is built
    // only then.
    if (D3DPERF_GetStatus()) {
        // The draw profile names what follows by effect and material.
        const std::string label = m_Effect.GetEffect().GetName() + " | " + m_Name;
        // The label is widened one char at a time, so only ASCII text shows as written.
        D3DPERF_SetMarker(0, std::wstring(label.begin(), label.end()).c_str());
    }
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // Alpha reference and culling go through the helper before ApplyPass runs.
    helper->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(m_AlphaRef));
    helper->SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Material variables are written to the effect before the pass is applied, so the pass uses
    // the current values.
    ApplyVariables();
    m_Effect.ApplyPass(pass);
    // A pass that changed texture coordinate indices makes the evaluated meta text stale; the
    // refresh it sets re-evaluates and recompiles the meta effect for the new indices.
    if (m_Effect.TakeTexCoordsChanged()) {
        m_Effect.GetEffect().GetMetaText().ClearEvaluated();
        m_bNeedsRefresh = true;
    }
    return S_OK;
}

void Material::ApplyObjectValues(IDirect3DDevice9* device, int pass)
{
    if (device && m_Effect.IsTechniqueValid())
        m_Effect.ApplyObjectValues(pass);
}

// A changed value of a variable that feeds the meta effect forces a refresh, so the effect is
// recompiled for it; a plain variable only stores the value for ApplyVariables. A meta variable
// gets its own EffectVariable so that UpdateMetaEffect binds its value.
void Material::SetVariable(const std::string& name, int value)
{
    MaterialVariable& variable = m_Variables[name];
    // A new entry starts at 0, so setting a new name to 0 counts as no change.
    const int previous = variable.value;
    variable.value = value;
    if (!variable.affectsMeta || previous == value)
        return;
    m_bNeedsRefresh = true;
    if (!variable.variable)
        variable.variable = std::make_shared<EffectVariable>(name, std::string());
}

// Variables without an EffectVariable are looked up by name in the current technique; only unset
// or integer variables are written, so a name the shader uses for another kind is left as it is.
void Material::ApplyVariables()
{
    for (auto& [name, variable] : m_Variables) {
        if (!variable.variable) {
            if (Technique* technique = GetTechnique())
                variable.variable = technique->GetVariable(name);
        }
        if (variable.variable) {
            const int32_t kind = variable.variable->GetKind();
            if (kind == EffectVariable::Unset || kind == EffectVariable::Integer)
                variable.variable->SetInt(static_cast<uint32_t>(variable.value));
        }
    }
}

// Reacts only when the updated effect has the name of this material's effect or of its ambient
// effect; the cached EffectVariables are dropped so ApplyVariables looks them up again in the
// reloaded technique.
void Material::OnEffectUpdated(const Effect* updated)
{
    if (!updated)
        return;
    const std::string name = updated->GetName();
    const Effect* ambient = m_Effect.GetAmbientEffect();
    if (name == m_Effect.GetEffect().GetName() || name == (ambient ? ambient->GetName() : std::string())) {
        m_bNeedsRefresh = true;
        for (auto& entry : m_Variables)
            entry.second.variable.reset();
    }
}

// Does nothing without a valid technique; the links are kept in m_TuningLinks for as long as the
// material holds them.
void Material::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    Technique* technique = GetTechnique();
    if (!technique)
        return;
    for (auto& link : technique->RegisterMaterialTuning(*this, tuning, prefix))
        m_TuningLinks.push_back(std::move(link));
}

// ---- Diffuse mixing -----------------------------------------------------------------------------

void Material::ApplyDiffuseMixSettings()
{
    // diffuseMixMode must be text and diffuseMixIndex, when present, a number or a boolean; both
    // end up as meta variables of a MatDiffMix effect.
    if (!m_Metadata.is_object() || !m_Metadata.contains("diffuseMixMode"))
        return;
    // Outside input: a value of the wrong type keeps the previous mix values.
    const nlohmann::json& modeValue = m_Metadata["diffuseMixMode"];
    const nlohmann::json* indexValue = m_Metadata.contains("diffuseMixIndex") ? &m_Metadata["diffuseMixIndex"] : nullptr;
    if (!modeValue.is_string() || (indexValue && !indexValue->is_number() && !indexValue->is_boolean())) {
        LogPrintf(g_Log, "Error: material %s: diffuse mix metadata has values of the wrong type; ignored\n",
                  m_Name.c_str());
        return;
    }
    // Only effects whose name contains MatDiffMix take the mix variables; otherwise the template
    // is replaced, which drops any template set before, and the effect is looked up again.
    if (m_Effect.GetEffect().GetName().find("MatDiffMix") == std::string::npos) {
        m_Effect.SetTemplate("MatDiffMix.*");
        m_Effect.FindEffect();
    }
    // Marking both as meta before SetVariable makes a changed value force a refresh and recompile.
    m_Variables["MatDiffMixType"].affectsMeta = true;
    m_Variables["MatDiffMixIndex"].affectsMeta = true;

    static const std::map<std::string, int> kModes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
    const std::string mode = modeValue.get<std::string>();
    // An unknown mode logs an error and falls back to 1, MULTIPLY.
    int number = 1;
    const auto found = kModes.find(mode);
    if (found != kModes.end())
        number = found->second;
    else
        LogPrintf(g_Log, "Error: Unknown color mix mode: %s in material %s.\n", mode.c_str(), m_Name.c_str());
    SetVariable("MatDiffMixType", number);

    // Example: true gives 1, 7 gives 7, 2.9 truncates to 2, -2.9 to -2, and 1e12 or a non-finite
    // number gives 0.
    int index = 0;
    if (indexValue) {
        if (indexValue->is_boolean())
            index = indexValue->get<bool>() ? 1 : 0;
        else if (indexValue->is_number_integer())
            index = static_cast<int>(indexValue->get<int64_t>());
        else {
            const double value = std::trunc(indexValue->get<double>());
            index = std::isfinite(value) && std::fabs(value) < 2147483647.0 ? static_cast<int>(value) : 0;
        }
    }
    SetVariable("MatDiffMixIndex", index);
}

// ---- Meta effects -------------------------------------------------------------------------------

void Material::UpdateMetaEffect()
{
    // For a meta effect, the script is evaluated repeatedly, each round binding the names it read
    // but found unbound, until it reads no new name; the compiled result then comes from the
    // manager's cache, keyed by file name and bindings, or is compiled and added to it.
    Effect& effect = m_Effect.GetEffect();
    if (!effect.IsMeta()) {
        // A non-meta effect takes no material variables, so every entry is dropped, the diffuse
        // mix values included.
        m_Variables.clear();
        return;
    }
    if (m_Effect.TakeResetMetaBindings()) {
        m_MetaBindings.clear();
        for (auto& entry : m_Variables)
            entry.second.affectsMeta = false;
    }
    EffectManager* manager = EffectManager::GetInstance(Storage::CMainStorage::Get());
    CLuaMetaText& meta = effect.GetMetaText();
    if (!meta.IsEvaluated()) {
        // A new evaluation makes the previous compile stale, so it is cleared before the loop.
        effect.ClearCompiled();
        meta.SetHost(&manager->GetLuaHost());
        // A script that keeps reading new names must not keep the loop going for ever.
        for (int round = 0; round < 64; ++round) {
            LuaSetMetaEffectName(effect.GetFileName());
            const std::set<std::string> unbound = meta.Update(&m_MetaBindings);
            if (unbound.empty())
                break;
            for (const std::string& name : unbound) {
                MaterialVariable& variable = m_Variables[name];
                variable.affectsMeta = true;
                // Each unbound name is first bound to null; a texture coordinate index variable or
                // an existing EffectVariable then supplies a value pointer, and a pointer into
                // m_Variables stays valid because std::map never moves its nodes.
                m_MetaBindings[name] = nullptr;
                if (m_Effect.BindTexCoordIndexVariable(name, m_MetaBindings))
                    continue;
                if (variable.variable)
                    m_MetaBindings[name] = &variable.value;
            }
        }
    }
    // An effect already compiled for these bindings is left as it is.
    if (effect.IsCompiled())
        return;
    const EffectManager::CompiledKey key = EffectManager::MakeCompiledKey(effect.GetFileName(), m_MetaBindings);
    if (const Effect* cached = manager->FindCompiledMetaEffect(key)) {
        // A material with the same file and bound values reuses the cached compile, copied over
        // its own effect.
        effect = *cached;
    } else {
        effect.CompileMetaEffect();
        manager->AddCompiledMetaEffect(key, effect);
    }
    // Clearing the flag makes Refresh select a technique from the newly compiled effect.
    m_Effect.ClearTechniqueValid();
}
