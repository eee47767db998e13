#pragma once
// One rendering pass of a technique: lists of records that refer to effect variables, read when
// the pass is applied, so one loaded pass serves every value the drawing code sets.

#include "Engine/Effect.h"
#include "Graphics/ComRef.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using EffectVariablePtr = std::shared_ptr<EffectVariable>;

// How a shader constant's variable is uploaded; the numbers are the file's "Type" words in order.
enum class ConstantKind : int32_t { Float4 = 0, Matrix = 1, MatrixArray = 2, MatrixArray4x3 = 3, Float4Array = 4 };

enum VertexComponent : int { Position = 0, Normal = 1, TexCoord = 2, Tangent = 3, Binormal = 4, ComponentCount = 5 };

// The tuning parameters of a variable's x, y, z and w as the effect file names them; every copy of
// the technique reads the one list (most variables have none: no list at all).
class ComponentNames {
public:
    ComponentNames() = default;
    ComponentNames(const std::string& x, const std::string& y, const std::string& z, const std::string& w);
    // Empty when the component is not tunable.
    const std::string& operator[](size_t component) const;

private:
    std::shared_ptr<const std::array<std::string, 4>> m_pNames;
};

struct TechniqueVariable {
    EffectVariablePtr variable;
    ComponentNames componentNames;
};
using VariableTable = std::unordered_map<std::string, TechniqueVariable>;

class Pass {
public:
    Pass() = default;

    // Without a variable each of these builds a private one holding the constant.
    void AddTextureStageState(int stage, uint32_t state, uint32_t value, EffectVariablePtr variable);
    void AddSamplerState(int sampler, uint32_t state, uint32_t value, EffectVariablePtr variable);
    void AddRenderState(uint32_t state, uint32_t value, EffectVariablePtr variable);
    void AddTexture(int stage, EffectVariablePtr variable);
    void AddTransform(uint32_t transform, EffectVariablePtr variable);
    void AddPixelShaderConstant(int firstRegister, ConstantKind kind, EffectVariablePtr variable);
    void AddVertexShaderConstant(int firstRegister, ConstantKind kind, EffectVariablePtr variable);
    // The constant goes into a private full copy of the value.
    void AddPixelShaderConstantValue(int firstRegister, ConstantKind kind, const EffectVariable& value);
    void AddVertexShaderConstantValue(int firstRegister, ConstantKind kind, const EffectVariable& value);
    void AddPixelShader(IDirect3DPixelShader9* shader, EffectVariablePtr selector, uint32_t matchValue);
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                         EffectVariablePtr selector, uint32_t matchValue);

    // "Position", "Normal", "TexCoord", "Tangent", "Binormal" (exact); any other name is Position.
    void SetRequiredVertexComponents(const std::vector<std::string>& names);
    bool IsComponentRequired(VertexComponent component) const { return m_Required[component]; }

    void Clear();
    // Records whose variable's name is in the table refer to the table's variable from now on.
    void RebindVariables(const VariableTable& table);

    // Sets the pass on the device through the device helper's state cache. No lookup by name and
    // no allocation.
    void Apply() const;
    // For the next object drawn with the pass still applied: only what may differ per object, the
    // transforms and the bound shaders' constants (whose variables hold world and light values).
    void ApplyObjectValues() const;

    // Read access for tests and drawing code.
    struct StateRecord {
        int stage;  // 0 for render states
        uint32_t state;
        EffectVariablePtr value;
        // A constant of the file is kept in the record too: its private variable never changes,
        // and applying it then reads no variable.
        bool isConstant = false;
        uint32_t constant = 0;

        uint32_t Value() const { return isConstant ? constant : value->GetInt(); }
    };
    struct TextureRecord {
        int stage;
        EffectVariablePtr texture;
    };
    struct TransformRecord {
        uint32_t transform;
        EffectVariablePtr matrix;
    };
    struct ConstantRecord {
        int firstRegister;
        ConstantKind kind;
        EffectVariablePtr value;
    };
    struct PixelShaderEntry {
        uint32_t matchValue;
        EffectVariablePtr selector;
        ComRef<IDirect3DPixelShader9> shader;
    };
    struct VertexShaderEntry {
        uint32_t matchValue;
        EffectVariablePtr selector;
        ComRef<IDirect3DVertexShader9> shader;
        ComRef<IDirect3DVertexDeclaration9> declaration;
    };
    const std::vector<StateRecord>& TextureStageStates() const { return m_TextureStageStates; }
    const std::vector<StateRecord>& SamplerStates() const { return m_SamplerStates; }
    const std::vector<StateRecord>& RenderStates() const { return m_RenderStates; }
    const std::vector<TextureRecord>& Textures() const { return m_Textures; }
    const std::vector<TransformRecord>& Transforms() const { return m_Transforms; }
    const std::vector<PixelShaderEntry>& PixelShaders() const { return m_PixelShaders; }
    const std::vector<VertexShaderEntry>& VertexShaders() const { return m_VertexShaders; }
    const std::vector<ConstantRecord>& PixelConstants() const { return m_PixelConstants; }
    const std::vector<ConstantRecord>& VertexConstants() const { return m_VertexConstants; }

private:
    std::vector<StateRecord> m_TextureStageStates;
    std::vector<StateRecord> m_SamplerStates;
    std::vector<StateRecord> m_RenderStates;
    std::vector<TextureRecord> m_Textures;
    std::vector<TransformRecord> m_Transforms;
    std::vector<PixelShaderEntry> m_PixelShaders;
    std::vector<VertexShaderEntry> m_VertexShaders;
    std::vector<ConstantRecord> m_PixelConstants;
    std::vector<ConstantRecord> m_VertexConstants;
    bool m_Required[ComponentCount] = {false, false, false, false, false};
    int m_HighestStage = -1;  // over the stage-state, sampler and texture records
};
