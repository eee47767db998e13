// The material's effect state: the map table, the effect lookup, technique selection, the OmniPass
// lighting variables and the ambient effect.

#include "Graphics/Material.h"

#include "Foundation/Log.h"
#include "Engine/SceneView.h"
#include "Foundation/Storage.h"
#include "Utils/GraphicsDevice.h"

namespace {

EffectManager* Manager()
{
    return EffectManager::GetInstance(Storage::CMainStorage::Get());
}

// SetupLighting fetches these by position into m_LightVariables, and SetLightValues writes entries
// 0 to 5 by the same positions (position, diffuse, ambient, specular, range values, attenuations).
// Reordering this list changes which value each variable receives.
const char* const kLightVariableNames[8] = {"LightPosition",     "LightMaterialDiffuse", "LightMaterialAmbient",
                                            "LightMaterialSpecular", "LightRangeValues", "LightAttenuations",
                                            "LightRange",        "ShaderLightParameters"};

}  // namespace

// The table is built last so that every slot points at this object's own map members.
MaterialEffect::MaterialEffect(Material* owner) : m_pHelper(CGraphicsDevice::Instance()), m_pOwner(owner)
{
    m_EnvironmentAlpha.SetMapType(5);
    m_Alpha.SetMapType(5);
    BuildMapTable();
}

// Owner and helper are shared with the source; everything else goes through CopyFrom.
MaterialEffect::MaterialEffect(const MaterialEffect& other) : m_pHelper(other.m_pHelper), m_pOwner(other.m_pOwner)
{
    CopyFrom(other);
}

MaterialEffect& MaterialEffect::operator=(const MaterialEffect& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// Maps are copied by member assignment, then the table is rebuilt so the slot pointers address
// this object's maps rather than the source's. Only the presence flags are taken over from the
// source slots. Everything tied to a selected technique is cleared, so the copy has no current
// technique, an invalid technique flag and a pass count of 0 until SelectTechnique runs on it.
void MaterialEffect::CopyFrom(const MaterialEffect& other)
{
    m_Effect = other.m_Effect;
    m_bEffectFound = other.m_bEffectFound;
    m_bResetMetaBindings = other.m_bResetMetaBindings;
    m_Template = other.m_Template;
    m_pDevice = other.m_pDevice;
    m_Diffuse = other.m_Diffuse;
    m_Diffuse2 = other.m_Diffuse2;
    m_Diffuse3 = other.m_Diffuse3;
    m_Bump = other.m_Bump;
    m_Environment = other.m_Environment;
    m_Alpha = other.m_Alpha;
    m_Light = other.m_Light;
    m_DiffuseAlpha = other.m_DiffuseAlpha;
    m_EnvironmentAlpha = other.m_EnvironmentAlpha;
    m_Projection = other.m_Projection;
    m_Specular = other.m_Specular;
    // Must follow the map copies and precede the presence loop, since BuildMapTable sets only name
    // and map pointer and leaves present as it is.
    BuildMapTable();
    for (size_t i = 0; i < m_Slots.size(); ++i)
        m_Slots[i].present = other.m_Slots[i].present;
    m_bOmniPass = other.m_bOmniPass;
    m_pAmbientCatalogue = other.m_pAmbientCatalogue;
    m_pAmbientEffect = other.m_pAmbientEffect;
    m_AmbientTechnique = other.m_AmbientTechnique;
    m_AmbientTemplate = other.m_AmbientTemplate;
    m_TexCoordIndices = other.m_TexCoordIndices;
    // Bindings point into the source's techniques: the copy selects and binds afresh.
    m_pCurrentTechnique = nullptr;
    m_MapBindings = {};
    m_SemanticBindings.clear();
    m_LightVariables = {};
    m_AmbientTextureFactor.reset();
    m_PassCount = 0;
    m_bTechniqueValid = false;
    m_bTexCoordsChanged = false;
}

// Slot i pairs maps[i] with kNames[i], and the slot constants used elsewhere (kDiffuse, kBump,
// kLight, ...) index this same order. The entry for m_DiffuseAlpha is also named Diffuse, so it
// binds to the same effect variables as m_Diffuse. With both present, the name Diffuse is listed
// twice in the effect lookup.
void MaterialEffect::BuildMapTable()
{
    Map* maps[kSlotCount] = {&m_Diffuse, &m_Diffuse2,     &m_Diffuse3,         &m_Bump,       &m_Environment, &m_Alpha,
                             &m_Light,   &m_DiffuseAlpha, &m_EnvironmentAlpha, &m_Projection, &m_Specular};
    static const char* const kNames[kSlotCount] = {"Diffuse", "Diffuse2", "Diffuse3",         "Bump",
                                                   "Environment", "Alpha", "Light",           "Diffuse",
                                                   "EnvironmentAlpha", "Projection", "Specular"};
    for (int i = 0; i < kSlotCount; ++i) {
        m_Slots[static_cast<size_t>(i)].name = kNames[i];
        m_Slots[static_cast<size_t>(i)].map = maps[i];
    }
}

// Only kDiffuse2, kDiffuse3 and kBump select their own map; any other value, including an
// out-of-range one, yields m_Diffuse.
DiffuseMap& MaterialEffect::GetDiffuseMap(int slot)
{
    switch (slot) {
    case kDiffuse2: return m_Diffuse2;
    case kDiffuse3: return m_Diffuse3;
    case kBump: return m_Bump;
    default: return m_Diffuse;
    }
}

std::string MaterialEffect::OwnerName() const
{
    // Empty when there is no owner; the log lines use it as their prefix.
    return m_pOwner ? m_pOwner->GetName() : std::string();
}

// False until a technique is selected; otherwise true as soon as one pass of the current technique
// requires the Tangent vertex component.
bool MaterialEffect::NeedsTangents() const
{
    if (!m_pCurrentTechnique)
        return false;
    for (int i = 0; i < m_pCurrentTechnique->GetPassCount(); ++i)
        if (m_pCurrentTechnique->GetPass(i).IsComponentRequired(Tangent))
            return true;
    return false;
}

// ---- Effect lookup ------------------------------------------------------------------------------

void MaterialEffect::FindEffect()
{
    // The device is fetched from the helper once and kept, including one already taken over by
    // CopyFrom.
    if (!m_pDevice)
        m_pDevice = m_pHelper->GetDevice();
    FindEffectForMaps();
}

// The requested list is the names of the present slots in table order; for example, diffuse, bump
// and light present gives Diffuse, Bump, Light, matched against m_Template. On success the found
// effect is copied into m_Effect, so the old technique pointer would dangle and is cleared. On
// failure the line is logged and m_Effect and m_bEffectFound keep their previous values. Either
// way the technique must be selected again.
void MaterialEffect::FindEffectForMaps()
{
    // SelectTechnique sets this again from the name of the technique it picks.
    m_bOmniPass = false;
    std::vector<std::string> maps;
    for (const MapSlot& slot : m_Slots)
        if (slot.present)
            maps.push_back(slot.name);
    EffectManager* manager = Manager();
    std::shared_ptr<const Effect> found = manager->FindEffectForMaps(maps, m_Template);
    if (found) {
        m_bEffectFound = true;
        m_bResetMetaBindings = true;
        m_pCurrentTechnique = nullptr;
        m_Effect = *found;
        // Meta effects get the manager's Lua host attached to their meta text.
        if (m_Effect.IsMeta())
            m_Effect.GetMetaText().SetHost(&manager->GetLuaHost());
    } else {
        std::string line = FormatString("%s: FAILED to find suitable effect \"%s\" with maps:", OwnerName().c_str(),
                                        m_Template.c_str());
        for (const std::string& name : maps)
            line += " " + name;
        LogPrintf(g_Log, "%s\n", line.c_str());
    }
    m_bTechniqueValid = false;
}

// Does nothing until an effect has been found. The first technique is taken, its map variables are
// bound and forced, and the semantic list is rebuilt. In OmniPass mode the light variables and the
// ambient effect are also set up. Then all values are written once and each pass is begun, all
// between PushStates and PopStates on the helper.
void MaterialEffect::SelectTechnique()
{
    if (!m_bEffectFound)
        return;
    m_pHelper->PushStates();
    std::vector<Technique>& techniques = m_Effect.GetTechniques();
    if (!techniques.empty()) {
        m_pCurrentTechnique = &techniques.front();
        BindMapVariables();
        // The ambient setup below appends its own bindings to this same list, so the list is
        // cleared before the main technique's bindings go in.
        m_SemanticBindings.clear();
        BindSemanticVariables(*m_pCurrentTechnique, m_SemanticBindings);
        m_bOmniPass = m_pCurrentTechnique->GetName() == "OmniPass";
        if (m_bOmniPass) {
            SetupLighting();
            SetupAmbientEffect();
            ILightList* lights = m_pHelper->GetCurrentLightSystem();
            // Writes device light slot 0, and only when the light system reports at least one
            // applied light.
            if (lights && lights->GetAppliedLightCount() > 0)
                SetLightValues(0);
        } else {
            m_AmbientTechnique.Clear();
        }
        UpdateSemanticVariables(0);
        // In OmniPass mode this is passes times enabled lights plus the ambient passes; it also
        // refreshes m_PassCount.
        const int n = GetPassCount();
        UpdateMapVariables(0);
        for (int i = 0; i < n; ++i)
            m_pCurrentTechnique->BeginPass(i);
        m_bTechniqueValid = true;
    } else {
        // With no technique, m_bTechniqueValid stays false and no pass is begun.
        LogPrintf(g_Log, "Can't find valid technique in selected effect %s\n%s", m_Effect.GetName().c_str(), "");
    }
    m_pHelper->PopStates();
}

void MaterialEffect::SetupLighting()
{
    // Requires m_pCurrentTechnique, which SelectTechnique sets before calling this.
    for (size_t i = 0; i < m_LightVariables.size(); ++i)
        m_LightVariables[i] = m_pCurrentTechnique->GetVariable(kLightVariableNames[i]);
}

// The ambient lookup uses a reduced list: Diffuse when either diffuse slot is present, then Light,
// then Environment, with Bump and EnvironmentAlpha added only alongside Environment. For example,
// diffuse, bump and light without an environment map ask for Diffuse and Light only. A failed
// lookup is logged and no ambient bindings are made.
void MaterialEffect::SetupAmbientEffect()
{
    std::vector<std::string> maps;
    if (m_Slots[kDiffuse].present || m_Slots[kDiffuseAlpha].present)
        maps.emplace_back("Diffuse");
    if (m_Slots[kLight].present)
        maps.emplace_back("Light");
    if (m_Slots[kEnvironment].present) {
        maps.emplace_back("Environment");
        if (m_Slots[kBump].present)
            maps.emplace_back("Bump");
        if (m_Slots[kEnvironmentAlpha].present)
            maps.emplace_back("EnvironmentAlpha");
    }
    EffectManager* manager = Manager();
    m_pAmbientCatalogue = manager->FindEffectForMaps(maps, m_AmbientTemplate);
    m_pAmbientEffect = m_pAmbientCatalogue.get();
    if (!m_pAmbientEffect) {
        std::string line = FormatString("%s: FAILED to find suitable ambient effect \"%s\" with maps:",
                                        OwnerName().c_str(), m_AmbientTemplate.c_str());
        for (const std::string& name : maps)
            line += " " + name;
        LogPrintf(g_Log, "%s\n", line.c_str());
        return;
    }
    if (m_pAmbientEffect->IsMeta()) {
        // The manager's compiled copy for these values: the catalogue's effect stays untouched, so
        // other materials never inherit this material's variant.
        int bump = m_Bump.GetTexCoordIndex();
        int light = m_Light.GetTexCoordIndex();
        int environmentAlpha = m_EnvironmentAlpha.GetTexCoordIndex();
        const CLuaMetaText::Bindings bindings = {{"BumpTexCoordIndex", &bump},
                                                 {"LightTexCoordIndex", &light},
                                                 {"EnvironmentAlphaTexCoordIndex", &environmentAlpha}};
        m_pAmbientEffect = manager->GetCompiledMetaEffect(*m_pAmbientEffect, bindings);
    }
    // The compiled result can be null; then the ambient technique keeps its previous value, and
    // the variables below are still bound from it.
    if (m_pAmbientEffect && !m_pAmbientEffect->GetTechniques().empty())
        m_AmbientTechnique = m_pAmbientEffect->GetTechniques().front();
    BindAmbientVariables();
}

// Uses the same presence conditions as the ambient map list, so an ambient map variable is bound
// only where that map was requested. The ambient technique's semantic variables are appended to
// m_SemanticBindings, so one list feeds both techniques.
void MaterialEffect::BindAmbientVariables()
{
    if (m_Slots[kDiffuseAlpha].present || m_Slots[kDiffuse].present)
        m_AmbientDiffuse.Bind(m_AmbientTechnique, "Diffuse");
    if (m_Slots[kLight].present)
        m_AmbientLight.Bind(m_AmbientTechnique, "Light");
    if (m_AmbientTechnique.IsVariableUsed("TextureFactor"))
        m_AmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (m_Slots[kEnvironment].present) {
        m_AmbientEnvironment.Bind(m_AmbientTechnique, "Environment");
        if (m_Slots[kBump].present)
            m_AmbientBump.Bind(m_AmbientTechnique, "Bump");
        if (m_Slots[kEnvironmentAlpha].present)
            m_AmbientEnvironmentAlpha.Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    BindSemanticVariables(m_AmbientTechnique, m_SemanticBindings);
}

// Accepts only names ending in TexCoordIndex with at least one character before the suffix; the
// bare suffix fails the size test. For BumpTexCoordIndex, the prefix Bump is matched against
// present slots in table order. The index stored in m_TexCoordIndices under that slot is bound by
// address, and ApplyPass later compares it with the map's current index. Since the diffuse-alpha
// slot is also named Diffuse, DiffuseTexCoordIndex resolves to m_DiffuseAlpha when m_Diffuse is
// absent.
bool MaterialEffect::BindTexCoordIndexVariable(const std::string& name, CLuaMetaText::Bindings& bindings)
{
    static const std::string kSuffix = "TexCoordIndex";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    const std::string mapName = name.substr(0, name.size() - kSuffix.size());
    for (int i = 0; i < kSlotCount; ++i) {
        MapSlot& slot = m_Slots[static_cast<size_t>(i)];
        if (!slot.present || slot.name != mapName)
            continue;
        int& entry = m_TexCoordIndices[i];
        entry = slot.map->GetTexCoordIndex();
        bindings[name] = &entry;
        return true;
    }
    return false;
}
