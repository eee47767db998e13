/*
 * Keeps a technique's passes, its named effect variables and, for each variable, the passes that
 * declare it, and links tuning parameters to single vector components. A copy gets variable
 * objects of its own and rebinds its passes to them, while the used-variable table stays shared
 * until one side declares a variable. Construction, copying, assignment and Clear each take a new
 * id from a counter, so the id changes whenever the contents are replaced wholesale.
 */
#include "Graphics/Technique.h"

#include "Foundation/Log.h"

namespace {

// Starts at 1, so the 0 the copy constructor sets first is never an id that is handed out.
uint64_t g_NextTechniqueId = 1;

uint64_t TakeId() { return g_NextTechniqueId++; }

}  // namespace

Technique::Technique() : m_Id(TakeId()) {}

// Tuning links are not copied: those made by RegisterTuning call back into the source technique.
Technique::Technique(const Technique& other)
    : m_Id(0),
      m_Passes(other.m_Passes),
      m_pUsedVariables(other.m_pUsedVariables),
      m_Name(other.m_Name),
      m_EffectName(other.m_EffectName),
      m_PrePass(other.m_PrePass)
{
    for (const auto& [name, entry] : other.m_Variables) {
        TechniqueVariable copy = entry;
        // Each copy gets its own variable objects, so setting a value on the copy leaves the
        // original unchanged.
        copy.variable = std::make_shared<EffectVariable>(*entry.variable);
        m_Variables.emplace(name, std::move(copy));
    }
    // The copied passes still point at the source's variables until they are rebound to these.
    for (Pass& pass : m_Passes)
        pass.RebindVariables(m_Variables);
    m_Id = TakeId();
}

Technique& Technique::operator=(const Technique& other)
{
    if (this != &other) {
        // The copy is built before any member is replaced, so an exception while copying leaves
        // this technique unchanged.
        Technique copy(other);
        m_Passes = std::move(copy.m_Passes);
        m_Variables = std::move(copy.m_Variables);
        m_pUsedVariables = std::move(copy.m_pUsedVariables);
        m_Name = std::move(copy.m_Name);
        m_EffectName = std::move(copy.m_EffectName);
        m_PrePass = std::move(copy.m_PrePass);
        // Links made for the old contents are dropped; tuning reaches the technique again only
        // after a new RegisterTuning.
        m_TuningLinks.clear();
        m_Id = TakeId();
    }
    return *this;
}

void Technique::Clear()
{
    // The effect name and the pre-pass callback are kept; everything else is emptied.
    m_Name.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_pUsedVariables.reset();
    m_TuningLinks.clear();
    m_Id = TakeId();
}

void Technique::SetEffectName(const std::string& name)
{
    m_EffectName = name;
    for (auto& entry : m_Variables)
        entry.second.variable->SetEffectName(name);
}

const EffectVariablePtr& Technique::GetVariable(const std::string& name)
{
    // A missing name is added with no component names and no passes, so it does not count as used.
    auto found = m_Variables.find(name);
    if (found == m_Variables.end()) {
        TechniqueVariable entry;
        entry.variable = std::make_shared<EffectVariable>(name, m_EffectName);
        found = m_Variables.emplace(name, std::move(entry)).first;
    }
    return found->second.variable;
}

void Technique::DeclareVariable(const std::string& name, int passIndex, const std::string& x, const std::string& y,
                                const std::string& z, const std::string& w)
{
    // Only the first declaration sets the component names; later ones for the same name just add
    // their pass, e.g. declarations in passes 0 and 2 give the set {0, 2}.
    if (m_Variables.find(name) == m_Variables.end()) {
        TechniqueVariable entry;
        entry.variable = std::make_shared<EffectVariable>(name, m_EffectName);
        entry.componentNames = ComponentNames(x, y, z, w);
        m_Variables.emplace(name, std::move(entry));
    }
    // Copies share the table: the one being read changes to a table of its own first.
    if (!m_pUsedVariables || m_pUsedVariables.use_count() > 1)
        m_pUsedVariables = m_pUsedVariables ? std::make_shared<UsedVariables>(*m_pUsedVariables)
                                            : std::make_shared<UsedVariables>();
    (*m_pUsedVariables)[name].insert(passIndex);
}

bool Technique::IsVariableUsed(const std::string& name) const
{
    // True only for names declared through DeclareVariable; GetVariable alone does not count.
    return m_pUsedVariables && m_pUsedVariables->count(name) != 0;
}

const std::set<int>* Technique::GetVariablePasses(const std::string& name) const
{
    if (!m_pUsedVariables)
        return nullptr;
    const auto found = m_pUsedVariables->find(name);
    return found == m_pUsedVariables->end() ? nullptr : &found->second;
}

void Technique::SetVector(const std::string& name, float x, float y, float z, float w)
{
    // Unlike GetVariable, this logs an unknown name and ignores it rather than adding it.
    const auto found = m_Variables.find(name);
    if (found == m_Variables.end()) {
        LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), m_EffectName.c_str());
        return;
    }
    found->second.variable->SetVector(x, y, z, w);
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture)
{
    const auto found = m_Variables.find(name);
    if (found == m_Variables.end()) {
        LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), m_EffectName.c_str());
        return;
    }
    found->second.variable->SetTexture(texture);
}

void Technique::BeginPass(int index)
{
    // The pre-pass callback runs on every call, even for an index outside the passes.
    if (m_PrePass)
        m_PrePass(*this);
    if (index >= 0 && index < GetPassCount())
        m_Passes[static_cast<size_t>(index)].Apply();
}

void Technique::ApplyObjectValues(int index) const
{
    if (index >= 0 && index < GetPassCount())
        m_Passes[static_cast<size_t>(index)].ApplyObjectValues();
}

template <class MakeLink>
std::vector<TuningControl::CScopedLink> Technique::MakeLinks(TuningControl& tuning, const std::string& prefix,
                                                             MakeLink makeLink) const
{
    std::vector<TuningControl::CScopedLink> links;
    // One link per non-empty component name, named as the prefix plus that name; e.g. prefix
    // "sky." with names "r", "", "", "" gives a single link "sky.r" that writes component 0.
    for (const auto& [name, entry] : m_Variables)
        for (int component = 0; component < 4; ++component)
            if (!entry.componentNames[component].empty())
                links.emplace_back(
                    tuning.AddParameterLink(prefix + entry.componentNames[component], makeLink(name, component)));
    return links;
}

void Technique::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    auto links = MakeLinks(tuning, prefix, [this](const std::string& name, int component) {
        return [this, name, component](float value) { SetTechniqueVariableComponent(*this, name, component, value); };
    });
    // Repeated calls add further links instead of replacing earlier ones.
    for (auto& link : links)
        m_TuningLinks.push_back(std::move(link));
}

std::vector<TuningControl::CScopedLink> Technique::RegisterMaterialTuning(ITechniqueHolder& holder,
                                                                          TuningControl& tuning,
                                                                          const std::string& prefix) const
{
    // The links hold the holder by reference and act on its current technique at the time of each
    // change, so the holder must outlive the returned links.
    return MakeLinks(tuning, prefix, [&holder](const std::string& name, int component) {
        return [&holder, name, component](float value) { SetMaterialVariableComponent(holder, name, component, value); };
    });
}

void SetTechniqueVariableComponent(Technique& technique, const std::string& name, int component, float value)
{
    // Undeclared names and components outside 0..3 are ignored.
    if (!technique.IsVariableUsed(name) || component < 0 || component > 3)
        return;
    EffectVariable& variable = *technique.GetVariable(name);
    // Reads all four components, changes one and writes them back: (1, 2, 3, 4) with component 2
    // set to 9 becomes (1, 2, 9, 4).
    float vector[4] = {variable.GetVector()[0], variable.GetVector()[1], variable.GetVector()[2],
                       variable.GetVector()[3]};
    vector[component] = value;
    variable.SetVector(vector[0], vector[1], vector[2], vector[3]);
}

void SetMaterialVariableComponent(ITechniqueHolder& holder, const std::string& name, int component, float value)
{
    // When the holder has no current technique, the value is dropped.
    if (Technique* technique = holder.GetCurrentTechnique())
        SetTechniqueVariableComponent(*technique, name, component, value);
}
