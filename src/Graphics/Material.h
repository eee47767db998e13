#pragma once
// How one surface is drawn: the fixed-function material colours, alpha reference and culling, up to
// eleven texture maps, an effect chosen by its template and maps (meta effects compiled for the
// material's own values), the technique's semantic variables bound to the engine's state, and one
// pass applied at a time. Callers draw; the material only sets states and constants.
//
// The mesh's draw loop: for (i < GetPassCount()) { push states; BeginPass(device, i); draw; pop }.
// Neighbouring draws that share a single-pass material (not one pass per light, no refresh due, no
// tangents) keep that pass open instead (DrawRun, src/Scene/DrawRun.h): the first object pushes
// states and calls BeginPass(device, 0) as above; each following object, with its own world
// transform and lights set, calls only ApplyObjectValues(device, 0), which writes the values that
// follow the object again and uploads the pass's transforms and shader constants, and draws. The
// states are popped once, when the run ends.

#include "Engine/Effect.h"
#include "Graphics/Effect.h"
#include "Graphics/EffectManager.h"
#include "Graphics/TextureLoading.h"
#include "Graphics/TextureMap.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack {
class Material;
}  // namespace ScenePack

class CGraphicsDevice;
class Material;

struct MapSlot {
    std::string name;
    Map* map = nullptr;
    bool present = false;
};

// The six variables of one map slot that a technique may use ("Diffuse", "DiffuseTexCoordIndex",
// "DiffuseTransformMatrix", "DiffuseTransformFlags", "DiffuseAddressU", "DiffuseAddressV").
class MapVariableBinding {
public:
    void Bind(Technique& technique, const std::string& mapName);
    // Writes on a change of the map, when forced, and always for a map that changes over time.
    void Apply(Map& map, bool force);
    uint8_t GetPresence() const { return m_Presence; }

private:
    uint8_t m_Presence = 0;
    std::array<EffectVariable*, 6> m_Variables{};
};

struct SemanticBinding {
    EffectVariablePtr variable;
    int semantic = 0;
};

struct MaterialVariable {
    EffectVariablePtr variable;
    bool affectsMeta = false;
    int value = 0;
};

// The material's effect state: its own copy of the selected effect, the maps and every binding.
class MaterialEffect {
public:
    enum Slot {
        kDiffuse = 0,
        kDiffuse2 = 1,
        kDiffuse3 = 2,
        kBump = 3,
        kEnvironment = 4,
        kAlpha = 5,
        kLight = 6,
        kDiffuseAlpha = 7,
        kEnvironmentAlpha = 8,
        kProjection = 9,
        kSpecular = 10,
        kSlotCount = 11,
    };

    explicit MaterialEffect(Material* owner);
    MaterialEffect(const MaterialEffect& other);
    MaterialEffect& operator=(const MaterialEffect& other);

    void LoadMaps(const ScenePack::Material& record, const TextureImages& images, SceneTextureTable& table);
    void FindEffect();
    void FindEffectForMaps();
    void SelectTechnique();
    int GetPassCount();
    void ApplyPass(int pass);
    // After ApplyPass for an earlier object: the values that follow the object (world matrix,
    // lights) are written again and uploaded; nothing else changes between the two objects.
    void ApplyObjectValues(int pass);
    bool NeedsTangents() const;

    // Per-pass pieces, public for the material and its tests.
    void BindMapVariables();
    void UpdateMapVariables(int lightIndex);
    void BindSemanticVariables(Technique& technique, std::vector<SemanticBinding>& bindings);
    void UpdateSemanticVariables(int lightIndex);
    int GetLightForPass(int pass) const;
    void SetLightValues(int slot);
    bool BindTexCoordIndexVariable(const std::string& name, CLuaMetaText::Bindings& bindings);

    Effect& GetEffect() { return m_Effect; }
    const Effect& GetEffect() const { return m_Effect; }
    Technique* GetCurrentTechnique() const { return m_pCurrentTechnique; }
    const Technique& GetAmbientTechnique() const { return m_AmbientTechnique; }
    bool IsOmniPass() const { return m_bOmniPass; }
    bool IsEffectFound() const { return m_bEffectFound; }
    bool IsTechniqueValid() const { return m_bTechniqueValid; }
    void ClearTechniqueValid() { m_bTechniqueValid = false; }
    bool TakeResetMetaBindings()
    {
        const bool reset = m_bResetMetaBindings;
        m_bResetMetaBindings = false;
        return reset;
    }
    void SetResetMetaBindings() { m_bResetMetaBindings = true; }
    bool TakeTexCoordsChanged()
    {
        const bool changed = m_bTexCoordsChanged;
        m_bTexCoordsChanged = false;
        return changed;
    }
    const std::string& GetTemplate() const { return m_Template; }
    void SetTemplate(const std::string& pattern) { m_Template = pattern; }
    const std::string& GetAmbientTemplate() const { return m_AmbientTemplate; }
    void SetAmbientTemplate(const std::string& pattern) { m_AmbientTemplate = pattern; }
    const Effect* GetAmbientEffect() const { return m_pAmbientEffect; }

    MapSlot& GetSlot(int slot) { return m_Slots[static_cast<size_t>(slot)]; }
    const MapSlot& GetSlot(int slot) const { return m_Slots[static_cast<size_t>(slot)]; }
    DiffuseMap& GetDiffuseMap(int slot);  // slots 0 to 3
    EnvironmentMap& GetEnvironmentMap() { return m_Environment; }
    EnvironmentMap& GetSpecularMap() { return m_Specular; }
    AlphaMap& GetAlphaMap() { return m_Alpha; }
    LightMap& GetLightMap() { return m_Light; }
    DiffuseAlphaMap& GetDiffuseAlphaMap() { return m_DiffuseAlpha; }
    ProjectionMap& GetProjectionMap() { return m_Projection; }
    std::map<int, int>& GetTexCoordIndices() { return m_TexCoordIndices; }
    CLocalTimer& GetTimer() { return m_Timer; }
    void SetOwner(Material* owner) { m_pOwner = owner; }

private:
    void BuildMapTable();
    void CopyFrom(const MaterialEffect& other);
    void SetupLighting();
    void SetupAmbientEffect();
    void BindAmbientVariables();
    void ApplyOmniPass(int pass);
    void WriteSemantic(const SemanticBinding& binding, int lightIndex);
    std::string OwnerName() const;

    Effect m_Effect;
    bool m_bEffectFound = false;
    bool m_bResetMetaBindings = false;
    std::string m_Template = "Basic.*";
    Technique* m_pCurrentTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CGraphicsDevice* m_pHelper;
    Material* m_pOwner;
    CLocalTimer m_Timer;
    std::array<MapSlot, kSlotCount> m_Slots;
    DiffuseMap m_Diffuse, m_Diffuse2, m_Diffuse3, m_Bump;
    EnvironmentMap m_Environment;
    AlphaMap m_Alpha;
    LightMap m_Light;
    DiffuseAlphaMap m_DiffuseAlpha;
    AlphaMap m_EnvironmentAlpha;
    ProjectionMap m_Projection;
    EnvironmentMap m_Specular;
    std::array<MapVariableBinding, kSlotCount> m_MapBindings;
    std::vector<SemanticBinding> m_SemanticBindings;
    bool m_bOmniPass = false;
    std::shared_ptr<const Effect> m_pAmbientCatalogue;  // keeps the manager's effect alive
    const Effect* m_pAmbientEffect = nullptr;
    Technique m_AmbientTechnique;
    std::array<EffectVariablePtr, 8> m_LightVariables;
    MapVariableBinding m_AmbientDiffuse, m_AmbientLight, m_AmbientEnvironment, m_AmbientBump,
        m_AmbientEnvironmentAlpha;
    EffectVariablePtr m_AmbientTextureFactor;
    std::string m_AmbientTemplate = "Basic.*";
    std::array<std::vector<float>, 8> m_Scratch;
    int m_PassCount = 0;
    bool m_bTechniqueValid = false;
    bool m_bTexCoordsChanged = false;
    std::map<int, int> m_TexCoordIndices;
};

class Material : public EffectUpdateObserver, public ITechniqueHolder {
public:
    Material();
    Material(const ScenePack::Material& record, const TextureImages& images, SceneTextureTable& table);
    Material(const Material& source, const std::string& newName);
    Material& operator=(const Material& other);
    ~Material() override;

    void OnEffectUpdated(const Effect* updated) override;
    Technique* GetCurrentTechnique() override { return GetTechnique(); }

    std::string GetName() const { return m_Name; }
    void SetEffectNameTemplate(const std::string& pattern);
    Technique* GetTechnique();
    int GetPassCount();
    // Whether the selected technique is "OmniPass" (one pass per light); false without one. Kept
    // as a flag when the technique is selected: the draw loop asks for every mesh.
    bool IsOmniPass() { return GetTechnique() && m_Effect.IsOmniPass(); }
    HRESULT BeginPass(IDirect3DDevice9* device, int pass);
    // With the pass begun for an earlier object and still applied, readies it for the next object
    // (its world transform and lights set): see MaterialEffect::ApplyObjectValues. Valid only for
    // a material that needs no refresh and is not one pass per light.
    void ApplyObjectValues(IDirect3DDevice9* device, int pass);
    bool NeedsTangents() const { return m_Effect.NeedsTangents(); }
    void SetVariable(const std::string& name, int value);
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    void Refresh();
    void ApplyDiffuseMixSettings();
    void UpdateMetaEffect();

    D3DMATERIAL9& GetD3DMaterial() { return m_D3DMaterial; }
    MaterialEffect& GetEffectState() { return m_Effect; }
    bool IsTwoSided() const { return m_TwoSided != 0; }
    void SetTwoSided(bool twoSided) { m_TwoSided = twoSided ? 1 : 0; }
    int GetAlphaRef() const { return m_AlphaRef; }
    void SetAlphaRef(int alphaRef) { m_AlphaRef = alphaRef; }
    bool NeedsRefresh() const { return m_bNeedsRefresh; }
    void MarkForRefresh() { m_bNeedsRefresh = true; }
    const nlohmann::json& GetMetadata() const { return m_Metadata; }
    void SetMetadata(nlohmann::json metadata) { m_Metadata = std::move(metadata); }
    std::map<std::string, MaterialVariable>& GetVariables() { return m_Variables; }
    // Diagnostics (EffectDiagnostics.cpp): the name and the map slots in use, to the log.
    void DumpToLog() const;
    const CLuaMetaText::Bindings& GetMetaBindings() const { return m_MetaBindings; }

private:
    void ApplyVariables();

    D3DMATERIAL9 m_D3DMaterial{};
    std::string m_Name;
    int m_TwoSided = 1;
    MaterialEffect m_Effect;
    int m_AlphaRef = 0;
    std::map<std::string, MaterialVariable> m_Variables;
    CLuaMetaText::Bindings m_MetaBindings;
    bool m_bNeedsRefresh = true;
    nlohmann::json m_Metadata;
    std::vector<TuningControl::CScopedLink> m_TuningLinks;
};

// The depth bias of every pass after the first of a multi-pass material (0.001 at start).
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();

// The shared normalization cube map is released (before the device is) and may be made again.
void ReleaseNormalizationCubeMap();

// The largest finite float with the quotient's sign where the quotient is infinite (a shader would
// turn inf x 0 into NaN); 0 for 0/0.
float FiniteQuotient(double numerator, double denominator);
