/*
 * Each axis of CNoiseCoord has its own timer, time offset and activation flag. Evaluate samples
 * Perlin noise along a separate line for each axis and either scales it by the strength or maps it
 * into a range. Both modifiers evaluate it on every Apply, fold the result into the object's world
 * matrix and then call MakeDynamic on the object.
 */
#include "scenery/vehicles/NoiseModifiers.h"

#include "Utils/Noise.h"
#include "scenery/vehicles/SceneMotion.h"

#include <cmath>

namespace {

// Settings at or below this magnitude do not activate an axis, so SetStrength(0, 0.5, 0) activates
// only y.
constexpr float kActiveThreshold = 1e-6f;
constexpr float kSmallestAngle = 1.1920929e-7f;  // 2^-23: below it a rotation is skipped

bool Above(float value)
{
    return std::fabs(value) > kActiveThreshold;
}

}  // namespace

CNoiseCoord::CNoiseCoord() = default;

void CNoiseCoord::SetStrength(float x, float y, float z)
{
    m_Strength = D3DXVECTOR3(x, y, z);
    m_Mode = Mode::kStrength;
    Activate(0, Above(x));
    Activate(1, Above(y));
    Activate(2, Above(z));
}

void CNoiseCoord::SetRange(const D3DXVECTOR3& to, const D3DXVECTOR3& from)
{
    m_Strength = to;
    m_From = from;
    m_Mode = Mode::kRange;
    // Either end being nonzero activates the axis, so a range from 0.3 down to 0 still moves.
    Activate(0, Above(to.x) || Above(from.x));
    Activate(1, Above(to.y) || Above(from.y));
    Activate(2, Above(to.z) || Above(from.z));
}

void CNoiseCoord::SetFrequency(float x, float y, float z)
{
    m_Timers[0].SetSpeed(x);
    m_Timers[1].SetSpeed(y);
    m_Timers[2].SetSpeed(z);
}

void CNoiseCoord::SetInitialTimeOffsets(float x, float y, float z)
{
    m_InitialOffsets[0] = x;
    m_InitialOffsets[1] = y;
    m_InitialOffsets[2] = z;
}

D3DXVECTOR3 CNoiseCoord::Evaluate()
{
    if (!m_bOffsetsLatched) {
        for (int i = 0; i < 3; ++i)
            m_Offsets[i] = m_InitialOffsets[i];
        m_bOffsetsLatched = true;
    }
    float times[3];
    for (int i = 0; i < 3; ++i)
        times[i] = static_cast<float>(m_Timers[i].GetTime());
    const float strength[3] = {m_Strength.x, m_Strength.y, m_Strength.z};
    const float from[3] = {m_From.x, m_From.y, m_From.z};
    float value[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // Inactive axes skip sampling and stay 0.
        if (!m_bActive[i])
            continue;
        const float t = times[i] + m_Offsets[i];
        // Each axis samples its own line of the noise field.
        const float n = i == 0 ? PerlinNoise3D(0, 0, t) : i == 1 ? PerlinNoise3D(0, t, 0) : PerlinNoise3D(t, 0, 0);
        // Range mode maps noise of -1 to from and +1 to to: with from 0 and to 2, n = 0 gives 1.
        // In strength mode, n = 0.5 with a strength of 0.2 gives 0.1.
        value[i] = m_Mode == Mode::kStrength ? n * strength[i] : from[i] + (strength[i] - from[i]) * ((n + 1.0f) * 0.5f);
    }
    return D3DXVECTOR3(value[0], value[1], value[2]);
}

void CNoiseRotation::Apply(Object* object)
{
    const D3DXVECTOR3 v = Evaluate();
    D3DXMATRIX rx, ry, rz, turn;
    D3DXMatrixIdentity(&rx);
    D3DXMatrixIdentity(&ry);
    D3DXMatrixIdentity(&rz);
    // A skipped axis keeps its identity matrix, so the product below is unchanged by it.
    if (std::fabs(v.x) > kSmallestAngle)
        D3DXMatrixRotationX(&rx, v.x);
    if (std::fabs(v.y) > kSmallestAngle)
        D3DXMatrixRotationY(&ry, v.y);
    if (std::fabs(v.z) > kSmallestAngle)
        D3DXMatrixRotationZ(&rz, v.z);
    // D3DX multiplies in the order written, giving turn = Ry x Rx x Rz.
    D3DXMatrixMultiply(&turn, &ry, &rx);
    D3DXMatrixMultiply(&turn, &turn, &rz);
    D3DXMatrixMultiply(&object->m_WorldMatrix, &turn, &object->m_WorldMatrix);
    MakeDynamic(object);
}

void CNoiseTranslation::Apply(Object* object)
{
    const D3DXVECTOR3 v = Evaluate();
    D3DXMATRIX offset;
    D3DXMatrixTranslation(&offset, v.x, v.y, v.z);
    D3DXMatrixMultiply(&object->m_WorldMatrix, &object->m_WorldMatrix, &offset);
    MakeDynamic(object);
}
