/*
 * Builds a pass's record lists from the loaded effect and lets them be repointed at a technique's
 * variables. Each Add call appends one record; when no variable is given, a private variable is
 * made so every record can be read the same way at apply time. RebindVariables later swaps record
 * pointers for the table's variables by name. Clear empties every list and resets the
 * required-component flags and the highest stage.
 */
#include "Graphics/Pass.h"

#include <algorithm>

namespace {

// With a variable, the record reads it at apply time and its cached constant stays 0. Without one,
// a private variable named privateName holds the value, and the record also caches it so Value()
// returns it without reading any variable.
Pass::StateRecord MakeStateRecord(int stage, uint32_t state, uint32_t value, EffectVariablePtr variable,
                                  const char* privateName)
{
    if (variable)
        return {stage, state, std::move(variable), false, 0};
    auto constant = std::make_shared<EffectVariable>(privateName, "");
    constant->SetInt(value);
    return {stage, state, std::move(constant), true, value};
}

// Returns false and leaves the pointer alone when it is null or its name is not in the table.
// Otherwise the record now shares the table's variable, so later writes to that variable reach
// this pass.
bool Rebind(EffectVariablePtr& variable, const VariableTable& table)
{
    if (!variable)
        return false;
    const auto found = table.find(variable->GetName());
    if (found == table.end())
        return false;
    variable = found->second.variable;
    return true;
}

}  // namespace

ComponentNames::ComponentNames(const std::string& x, const std::string& y, const std::string& z,
                               const std::string& w)
{
    // When all four names are empty, m_pNames stays null: untunable variables allocate nothing,
    // and copies of a tunable one share a single array.
    if (!x.empty() || !y.empty() || !z.empty() || !w.empty())
        m_pNames = std::make_shared<const std::array<std::string, 4>>(std::array<std::string, 4>{x, y, z, w});
}

const std::string& ComponentNames::operator[](size_t component) const
{
    static const std::string kNone;
    // A null list or an index of 4 or more yields the static empty string, so callers always get a
    // valid reference.
    return m_pNames && component < m_pNames->size() ? (*m_pNames)[component] : kNone;
}

void Pass::AddTextureStageState(int stage, uint32_t state, uint32_t value, EffectVariablePtr variable)
{
    // Only stage states, samplers and textures raise m_HighestStage; Apply disables the stage just
    // above it.
    m_HighestStage = std::max(m_HighestStage, stage);
    m_TextureStageStates.push_back(MakeStateRecord(stage, state, value, std::move(variable), "LocalTextureStageState"));
}

void Pass::AddSamplerState(int sampler, uint32_t state, uint32_t value, EffectVariablePtr variable)
{
    m_HighestStage = std::max(m_HighestStage, sampler);
    m_SamplerStates.push_back(MakeStateRecord(sampler, state, value, std::move(variable), "LocalSamplerState"));
}

void Pass::AddRenderState(uint32_t state, uint32_t value, EffectVariablePtr variable)
{
    m_RenderStates.push_back(MakeStateRecord(0, state, value, std::move(variable), "LocalRenderState"));
}

void Pass::AddTexture(int stage, EffectVariablePtr variable)
{
    m_HighestStage = std::max(m_HighestStage, stage);
    if (!variable) {
        // A private variable holding a null texture makes Apply unbind the stage.
        variable = std::make_shared<EffectVariable>("LocalTexture", "");
        variable->SetTexture(nullptr);
    }
    m_Textures.push_back({stage, std::move(variable)});
}

void Pass::AddTransform(uint32_t transform, EffectVariablePtr variable)
{
    if (!variable)
        variable = std::make_shared<EffectVariable>("LocalTransformationVariable", "");
    m_Transforms.push_back({transform, std::move(variable)});
}

void Pass::AddPixelShaderConstant(int firstRegister, ConstantKind kind, EffectVariablePtr variable)
{
    m_PixelConstants.push_back({firstRegister, kind, std::move(variable)});
}

void Pass::AddVertexShaderConstant(int firstRegister, ConstantKind kind, EffectVariablePtr variable)
{
    m_VertexConstants.push_back({firstRegister, kind, std::move(variable)});
}

void Pass::AddPixelShaderConstantValue(int firstRegister, ConstantKind kind, const EffectVariable& value)
{
    // The value is copied into a new variable owned by the record, so later changes to the
    // caller's object do not reach the pass.
    m_PixelConstants.push_back({firstRegister, kind, std::make_shared<EffectVariable>(value)});
}

void Pass::AddVertexShaderConstantValue(int firstRegister, ConstantKind kind, const EffectVariable& value)
{
    m_VertexConstants.push_back({firstRegister, kind, std::make_shared<EffectVariable>(value)});
}

void Pass::AddPixelShader(IDirect3DPixelShader9* shader, EffectVariablePtr selector, uint32_t matchValue)
{
    m_PixelShaders.push_back({matchValue, std::move(selector), ComRef<IDirect3DPixelShader9>(shader)});
}

void Pass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                           EffectVariablePtr selector, uint32_t matchValue)
{
    m_VertexShaders.push_back({matchValue, std::move(selector), ComRef<IDirect3DVertexShader9>(shader),
                               ComRef<IDirect3DVertexDeclaration9>(declaration)});
}

void Pass::SetRequiredVertexComponents(const std::vector<std::string>& names)
{
    static const char* const kNames[ComponentCount] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
    for (const std::string& name : names) {
        // Unmatched names fall to Position. Flags are only ever set here, so successive calls add
        // up until Clear.
        int flag = Position;
        for (int i = 0; i < ComponentCount; ++i)
            if (name == kNames[i])
                flag = i;
        m_Required[flag] = true;
    }
}

void Pass::Clear()
{
    m_TextureStageStates.clear();
    m_SamplerStates.clear();
    m_RenderStates.clear();
    m_Textures.clear();
    m_Transforms.clear();
    m_PixelShaders.clear();
    m_VertexShaders.clear();
    m_PixelConstants.clear();
    m_VertexConstants.clear();
    for (bool& flag : m_Required)
        flag = false;
    // -1 means no stages are used, so Apply will disable stage 0.
    m_HighestStage = -1;
}

void Pass::RebindVariables(const VariableTable& table)
{
    for (auto* list : {&m_TextureStageStates, &m_SamplerStates, &m_RenderStates})
        for (StateRecord& record : *list)
            if (Rebind(record.value, table))
                record.isConstant = false;
    for (TextureRecord& record : m_Textures)
        Rebind(record.texture, table);
    for (TransformRecord& record : m_Transforms)
        Rebind(record.matrix, table);
    for (auto* list : {&m_PixelConstants, &m_VertexConstants})
        for (ConstantRecord& record : *list)
            Rebind(record.value, table);
    // Only the selectors are rebound; the shader and declaration objects stay as added.
    for (PixelShaderEntry& entry : m_PixelShaders)
        Rebind(entry.selector, table);
    for (VertexShaderEntry& entry : m_VertexShaders)
        Rebind(entry.selector, table);
}
