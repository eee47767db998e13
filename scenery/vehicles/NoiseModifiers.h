#pragma once
// Slow irregular sway and drift of scene objects: a three-channel noise source driven by time, and
// two object modifiers that turn it into a small rotation about the object's origin or a small
// world-space offset. Children follow, as they compute their world matrices after the modifiers.

#include "Scene/Object.h"
#include "Utils/Timer.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <string>

class CNoiseCoord {
public:
    CNoiseCoord();

    // Strength mode: value = noise x strength.
    void SetStrength(float x, float y, float z);
    // Range mode: the noise maps from "from" (bottom) to "to" (top).
    void SetRange(const D3DXVECTOR3& to, const D3DXVECTOR3& from);
    // The speed of each axis's noise time; a change never makes the noise jump.
    void SetFrequency(float x, float y, float z);
    // Take effect at the first evaluation only.
    void SetInitialTimeOffsets(float x, float y, float z);
    D3DXVECTOR3 Evaluate();

    const D3DXVECTOR3& GetStrength() const { return m_Strength; }
    const D3DXVECTOR3& GetFrom() const { return m_From; }
    bool IsActive(int axis) const { return m_bActive[axis]; }

private:
    enum class Mode { kStrength, kRange };

    // An axis once active stays active: it then yields 0 for zero settings instead of freezing.
    void Activate(int axis, bool on) { m_bActive[axis] = m_bActive[axis] || on; }

    CLocalTimer m_Timers[3];
    float m_Offsets[3] = {0, 0, 0};
    bool m_bOffsetsLatched = false;
    float m_InitialOffsets[3] = {0, 0, 0};
    D3DXVECTOR3 m_Strength{0, 0, 0};
    D3DXVECTOR3 m_From{0, 0, 0};
    Mode m_Mode = Mode::kStrength;
    bool m_bActive[3] = {false, false, false};
};

// World := Ry x Rx x Rz x World: the object turns about its own origin.
class CNoiseRotation : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
    std::string GetName() const override { return "NoiseRotation"; }
    bool IsRepeatable() const override { return true; }  // the noise follows the scene time
};

// World := World x Translation(noise): an offset in world axes.
class CNoiseTranslation : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
    std::string GetName() const override { return "NoiseTranslation"; }
    bool IsRepeatable() const override { return true; }
};
