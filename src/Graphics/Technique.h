#pragma once
// One way of drawing with an effect: passes in order and the named variables they read. Copies are
// independent: they get variables of their own (passes rebound to them) and a new id.

#include "Engine/Effect.h"
#include "Graphics/Pass.h"
#include "Utils/TuningControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Technique {
public:
    using PrePassCallback = std::function<void(Technique&)>;

    Technique();
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);
    ~Technique() = default;

    // Empties name, passes and both maps and takes a new id; effect name and callback stay.
    void Clear();
    // Diagnostics (EffectDiagnostics.cpp): every variable with its value, to the log.
    void DumpVariables() const;

    uint64_t GetId() const { return m_Id; }
    std::string GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    // Also renames the effect of every variable in the table.
    void SetEffectName(const std::string& name);

    // Creates a missing variable (not used by any pass then). Never fails.
    const EffectVariablePtr& GetVariable(const std::string& name);
    // The effect reader's declaration: enters a missing name with its component names (an existing
    // entry keeps its own) and notes the pass that uses it.
    void DeclareVariable(const std::string& name, int passIndex, const std::string& x, const std::string& y,
                         const std::string& z, const std::string& w);
    bool IsVariableUsed(const std::string& name) const;
    const std::set<int>* GetVariablePasses(const std::string& name) const;
    const VariableTable& GetVariables() const { return m_Variables; }

    // By name, without creating: a missing name is logged.
    void SetVector(const std::string& name, float x, float y, float z, float w);
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);

    void AddPass(const Pass& pass) { m_Passes.push_back(pass); }
    int GetPassCount() const { return static_cast<int>(m_Passes.size()); }
    const Pass& GetPass(int index) const { return m_Passes[static_cast<size_t>(index)]; }

    void SetPrePassCallback(PrePassCallback callback) { m_PrePass = std::move(callback); }
    // The callback first, then pass index when it exists.
    void BeginPass(int index);
    // The pass's per-object values only (see Pass::ApplyObjectValues); the pass is applied already.
    void ApplyObjectValues(int index) const;

    // Links each named component of every variable to the tuning parameter prefix + name. The
    // links live as long as this technique object (copies do not inherit them).
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    // The same parameters, the links acting on the holder's technique at the time of each change;
    // the holder keeps the returned links for as long as it lives.
    std::vector<TuningControl::CScopedLink> RegisterMaterialTuning(ITechniqueHolder& holder, TuningControl& tuning,
                                                                   const std::string& prefix) const;

private:
    template <class MakeLink>
    std::vector<TuningControl::CScopedLink> MakeLinks(TuningControl& tuning, const std::string& prefix,
                                                      MakeLink makeLink) const;

    uint64_t m_Id;
    std::vector<Pass> m_Passes;
    VariableTable m_Variables;
    // Which passes use each declared variable: set while the effect file is read, then shared by
    // every copy (a material's copy of a technique changes values, never the declarations).
    using UsedVariables = std::unordered_map<std::string, std::set<int>>;
    std::shared_ptr<UsedVariables> m_pUsedVariables;
    std::string m_Name;
    std::string m_EffectName;
    PrePassCallback m_PrePass;
    std::vector<TuningControl::CScopedLink> m_TuningLinks;
};

// The setter behind a tuning link: component index of the named variable's vector, when a pass of
// the technique uses the variable; a variable of another kind keeps its value.
void SetTechniqueVariableComponent(Technique& technique, const std::string& name, int component, float value);
void SetMaterialVariableComponent(ITechniqueHolder& holder, const std::string& name, int component, float value);
