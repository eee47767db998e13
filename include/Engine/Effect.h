#pragma once
// What drawing code shares with effects: the named value cells that passes read at apply time, and
// the hook through which a technique's tuning links reach the technique a material uses now.

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <string>

class Technique;

// A named value cell. The first setter fixes the kind; a setter of another kind is ignored.
// The slots are separate fields, so a pass reads its slot whatever the kind is.
class EffectVariable {
public:
    enum Kind : int32_t {
        Unset = 0,
        Integer = 1,
        Vector = 2,
        Matrix = 3,
        Texture = 4,
        MatrixArray = 5,
        Float4Array = 6,
    };

    EffectVariable(std::string name, std::string effectName);

    void SetInt(uint32_t value);
    void SetVector(float x, float y, float z, float w);
    void SetMatrix(const D3DXMATRIX& matrix);
    void SetTexture(IDirect3DBaseTexture9* texture);
    // Binds (does not copy) count vectors; more than the capacity is logged and cut to it.
    uint32_t SetFloat4Array(const float* data, uint32_t count);
    // The effect reader's form of a matrix-array constant: kind 5, nothing bound yet.
    void ResetMatrixArray();

    uint32_t GetInt() const { return m_Int; }
    const float* GetVector() const { return m_Vector; }
    const D3DXMATRIX& GetMatrix() const { return m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_pTexture; }
    int32_t GetKind() const { return m_Kind; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    void SetEffectName(const std::string& name) { m_EffectName = name; }
    const D3DXMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    uint32_t GetMatrixCount() const { return m_MatrixCount; }
    const float* GetFloat4Array() const { return m_pFloat4Array; }
    uint32_t GetFloat4Count() const { return m_Float4Count; }
    uint32_t GetCapacity() const { return m_Capacity; }
    void SetCapacity(uint32_t registers) { m_Capacity = registers; }
    // Diagnostics (src/Graphics/EffectDiagnostics.cpp): the value as text to the log, no line end.
    void PrintValue() const;

private:
    bool TakeKind(int32_t kind);

    uint32_t m_Int = 0;
    float m_Vector[4] = {0, 0, 0, 0};
    D3DXMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_pTexture = nullptr;  // not owned
    int32_t m_Kind = Unset;
    std::string m_Name;
    std::string m_EffectName;
    const D3DXMATRIX* m_pMatrixArray = nullptr;  // not owned
    uint32_t m_MatrixCount = 0;
    const float* m_pFloat4Array = nullptr;  // not owned
    uint32_t m_Float4Count = 0;
    uint32_t m_Capacity = 0;
};

// Whoever switches techniques at run time (a material) and wants tuning links to follow the
// technique in use at each change.
class ITechniqueHolder {
public:
    // Null when there is no technique at the moment.
    virtual Technique* GetCurrentTechnique() = 0;

protected:
    ~ITechniqueHolder() = default;
};
