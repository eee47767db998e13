/*
 * An EffectVariable holds one value of a kind fixed by its first setter. The integer, vector,
 * matrix and texture setters take the kind only while it is Unset, and otherwise store nothing.
 * The two array setters overwrite the kind whatever it was. Float4 array counts are capped at the
 * capacity set beforehand.
 */
#include "Engine/Effect.h"

#include "Foundation/Log.h"

#include <algorithm>
#include <cstring>

EffectVariable::EffectVariable(std::string name, std::string effectName)
    : m_Name(std::move(name)), m_EffectName(std::move(effectName))
{
    // Until SetMatrix stores a matrix, the matrix reads as identity.
    D3DXMatrixIdentity(&m_Matrix);
}

bool EffectVariable::TakeKind(int32_t kind)
{
    if (m_Kind == Unset)
        m_Kind = kind;
    return m_Kind == kind;
}

void EffectVariable::SetInt(uint32_t value)
{
    if (TakeKind(Integer))
        m_Int = value;
}

void EffectVariable::SetVector(float x, float y, float z, float w)
{
    if (!TakeKind(Vector))
        return;
    m_Vector[0] = x;
    m_Vector[1] = y;
    m_Vector[2] = z;
    m_Vector[3] = w;
}

void EffectVariable::SetMatrix(const D3DXMATRIX& matrix)
{
    if (TakeKind(Matrix))
        m_Matrix = matrix;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (TakeKind(Texture))
        m_pTexture = texture;
}

// Example: with capacity 8, a count of 10 logs the error and keeps 8. Only the pointer is stored;
// the floats stay with the caller.
uint32_t EffectVariable::SetFloat4Array(const float* data, uint32_t count)
{
    if (count > m_Capacity)
        LogPrintf(g_Log, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count, m_Capacity,
                  m_EffectName.c_str(), m_Name.c_str());
    m_pFloat4Array = data;
    m_Kind = Float4Array;
    m_Float4Count = std::min(count, m_Capacity);
    return m_Float4Count;
}

void EffectVariable::ResetMatrixArray()
{
    m_Kind = MatrixArray;
    m_pMatrixArray = nullptr;
    m_MatrixCount = 0;
}
