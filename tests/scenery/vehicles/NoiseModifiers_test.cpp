// Noise modifiers: which axes are active, the two modes, frequency changes without a jump, the
// latched time offsets, the rotation order against D3DX and children following their parent.

#include "scenery/vehicles/NoiseModifiers.h"

#include "Utils/Noise.h"
#include "scenery/vehicles/VehicleTestSupport.h"

#include <cmath>

namespace {

using vehicle_test::FixedStepTest;

// Each Tick advances the clock by a fixed 0.04 s, as the expected times below assume: five ticks
// give 0.2 and seven give 7 * 0.04.
class NoiseModifiers : public FixedStepTest {};

TEST_F(NoiseModifiers, AxesTurnActiveAboveOneMillionthAndStayActive)
{
    struct Case {
        const char* what;
        D3DXVECTOR3 first;
        D3DXVECTOR3 second;
        bool active[3];
    };
    // Each case sets the strength twice on a fresh object. An axis turns active once any
    // strength's magnitude exceeds 1e-6, so exactly ±1e-6 stays inactive. A later zero does not
    // switch an axis off, and a negative strength counts by its size.
    const Case cases[] = {
        {"fresh", {0, 0, 0}, {0, 0, 0}, {false, false, false}},
        {"only y", {0, 0.5f, 0}, {0, 0.5f, 0}, {false, true, false}},
        {"exactly 1e-6", {1e-6f, -1e-6f, 0}, {1e-6f, -1e-6f, 0}, {false, false, false}},
        {"y stays after zero", {0, 0.5f, 0}, {0, 0, 0}, {false, true, false}},
        {"negative counts", {-0.2f, 0, 0}, {0, 0, 0.3f}, {true, false, true}},
    };
    for (const Case& c : cases) {
        CNoiseCoord noise;
        noise.SetStrength(c.first.x, c.first.y, c.first.z);
        // This second call checks the latch: "y stays after zero" expects y still active here.
        noise.SetStrength(c.second.x, c.second.y, c.second.z);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(noise.IsActive(axis), c.active[axis]) << c.what << " axis " << axis;
    }
}

TEST_F(NoiseModifiers, StrengthAndRangeModesSampleTheirOwnLines)
{
    CNoiseCoord noise;
    noise.SetFrequency(1, 1, 1);
    noise.SetInitialTimeOffsets(0.3f, 0.0f, 0.0f);
    // With frequency and offset set but no axis active yet, Evaluate gives zero.
    EXPECT_EQ(noise.Evaluate(), D3DXVECTOR3(0, 0, 0)) << "nothing active yet";
    noise.SetStrength(2, 0, 0);
    for (int i = 0; i < 5; ++i)
        Tick();
    // Five ticks of 0.04 s give 0.2, and the x offset adds 0.3. At frequency 1 the x axis samples
    // the noise on the line (0, 0, t), scaled by its strength 2.
    const float t = 0.2f + 0.3f;
    const D3DXVECTOR3 v = noise.Evaluate();
    EXPECT_NEAR(v.x, 2 * PerlinNoise3D(0, 0, t), 1e-5f);
    EXPECT_EQ(v.y, 0.0f);

    CNoiseTranslation constant;
    constant.SetFrequency(1, 1, 1);
    // Range mode with equal ends on x yields that value on every frame, whatever the noise does.
    constant.SetRange({0.7f, 0, 0}, {0.7f, 0, 0});
    // y's range is 0 to 0, which stays at or below 1e-6, so y is not made active.
    EXPECT_FALSE(constant.IsActive(1)) << "from and to both 0 stay inactive";
    for (int i = 0; i < 10; ++i) {
        Tick();
        EXPECT_NEAR(constant.Evaluate().x, 0.7f, 1e-6f);
    }
}

TEST_F(NoiseModifiers, FrequencyChangesContinueWithoutAJumpAndZeroFreezes)
{
    CNoiseCoord noise;
    noise.SetStrength(1, 0, 0);
    noise.SetFrequency(1, 0, 0);
    for (int i = 0; i < 7; ++i)
        Tick();
    const float before = noise.Evaluate().x;
    // The phase accumulates frame by frame rather than being frequency times time, so changing the
    // frequency leaves the current value unchanged.
    noise.SetFrequency(3, 0, 0);
    EXPECT_FLOAT_EQ(noise.Evaluate().x, before);
    Tick();
    // Seven ticks at frequency 1 give phase 0.28; one tick at frequency 3 adds 0.12, for 0.40 in
    // total.
    EXPECT_NEAR(noise.Evaluate().x, PerlinNoise3D(0, 0, 7 * 0.04f + 3 * 0.04f), 1e-5f);
    // Frequency 0 stops the phase from advancing, so the value stays at frozen for every later
    // tick.
    noise.SetFrequency(0, 0, 0);
    const float frozen = noise.Evaluate().x;
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_FLOAT_EQ(noise.Evaluate().x, frozen);
}

TEST_F(NoiseModifiers, InitialOffsetsLatchAtTheFirstEvaluation)
{
    CNoiseCoord a, b;
    for (CNoiseCoord* n : {&a, &b}) {
        n->SetStrength(1, 1, 1);
        n->SetFrequency(0.5f, 0.5f, 0.5f);
    }
    // b gets its offsets before its first Evaluate, so they take effect; a has none yet.
    b.SetInitialTimeOffsets(10.3f, 20.6f, 30.9f);
    Tick();
    EXPECT_NE(a.Evaluate(), b.Evaluate());
    // a has already been evaluated, so these offsets are ignored and a keeps sampling without
    // them; had they applied, a and b would now match.
    a.SetInitialTimeOffsets(10.3f, 20.6f, 30.9f);
    Tick();
    EXPECT_NE(a.Evaluate(), b.Evaluate()) << "offsets set after the first evaluation change nothing";
}

TEST_F(NoiseModifiers, RotationTurnsAboutTheOriginInD3DXOrderAndChildrenFollow)
{
    Object parent("parent"), child("child");
    parent.Link(&child);
    // The parent's local place is (5, 6, 7) under an identity world; the child sits 1 along the
    // parent's x.
    D3DXMatrixTranslation(&parent.m_LocalMatrix, 5, 6, 7);
    D3DXMatrixTranslation(&child.m_LocalMatrix, 1, 0, 0);
    CNoiseRotation rotation;
    CNoiseTranslation translation;
    rotation.SetFrequency(1, 1, 1);
    rotation.SetStrength(0.3f, 0.4f, 0.5f);
    // Only the rotation gets offsets: x at 0.25, y at 0.5 and z at 0.75; the translation samples
    // at the bare time.
    rotation.SetInitialTimeOffsets(0.25f, 0.5f, 0.75f);
    translation.SetFrequency(1, 1, 1);
    translation.SetStrength(2, 3, 4);
    parent.AddModifier(&rotation);
    parent.AddModifier(&translation);
    for (int i = 0; i < 3; ++i)
        Tick();

    // Modifiers added during a frame run from the next one.
    for (int frame = 0; frame < 2; ++frame) {
        parent.UpdateWorldMatrix(&vehicle_test::Identity());
        parent.Update();
    }
    const float time = static_cast<float>(GetGlobalTimer()->GetTime());
    // Each axis samples its own line: x rotation on (0, 0, t), y on (0, t, 0) and z on (t, 0, 0),
    // each scaled by its strength.
    const D3DXVECTOR3 rv(0.3f * PerlinNoise3D(0, 0, time + 0.25f), 0.4f * PerlinNoise3D(0, time + 0.5f, 0),
                         0.5f * PerlinNoise3D(time + 0.75f, 0, 0));
    const D3DXVECTOR3 tv(2 * PerlinNoise3D(0, 0, time), 3 * PerlinNoise3D(0, time, 0), 4 * PerlinNoise3D(time, 0, 0));
    D3DXMATRIX rx, ry, rz, expected, offset, world;
    D3DXMatrixRotationX(&rx, rv.x);
    D3DXMatrixRotationY(&ry, rv.y);
    D3DXMatrixRotationZ(&rz, rv.z);
    D3DXMatrixTranslation(&world, 5, 6, 7);
    D3DXMatrixTranslation(&offset, tv.x, tv.y, tv.z);
    // D3DX multiplies row vectors left to right. So the point turns about Y, then X, then Z about
    // the object's own origin, then takes the local translation, then the noise offset in world
    // space.
    expected = ry * rx * rz * world * offset;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(parent.m_WorldMatrix)[i], static_cast<const float*>(expected)[i], 1e-5f) << i;
    D3DXMATRIX childLocal;
    D3DXMatrixTranslation(&childLocal, 1, 0, 0);
    // The child's world is its own local matrix times the parent's noisy world, so the child
    // follows every modifier on the parent.
    const D3DXMATRIX childExpected = childLocal * expected;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(child.m_WorldMatrix)[i], static_cast<const float*>(childExpected)[i], 1e-5f);
}

TEST_F(NoiseModifiers, ARotationBelowTheSmallestAngleLeavesTheWorldUnchanged)
{
    Object object("object");
    D3DXMatrixTranslation(&object.m_LocalMatrix, 1, 2, 3);
    CNoiseRotation rotation;
    rotation.SetStrength(1, 1, 1);  // every axis active, then a constant value of 1e-8
    // Range mode with every end at 1e-8 gives each axis a constant angle of 1e-8.
    rotation.SetRange({1e-8f, 1e-8f, 1e-8f}, {1e-8f, 1e-8f, 1e-8f});
    object.AddModifier(&rotation);
    // Two frames, because the modifier added before the first frame runs only from the next one.
    for (int frame = 0; frame < 2; ++frame) {
        object.UpdateWorldMatrix(&vehicle_test::Identity());
        object.Update();
    }
    // An exact match: the tiny rotation is skipped entirely, not applied as a nearly-identity
    // matrix.
    EXPECT_EQ(object.m_WorldMatrix, object.m_LocalMatrix);
}

}  // namespace
