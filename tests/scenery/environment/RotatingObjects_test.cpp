// Rotors, wheels and carousel horses: the turn, the tuning, and a simulated day of frames in
// single precision (the scale of a turned object and the horses' heights stay where they belong).
#include "scenery/environment/RotatingObjects.h"

#include "Scene/Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using environment::CarouselHorses;
using environment::RotationRecord;

constexpr float kFrame = 0.04f;                      // 25 frames a second
// 24 × 60 × 60 × 25 = 2,160,000 frames.
constexpr int kFramesADay = 24 * 60 * 60 * 25;

float RowLength(const D3DXMATRIX& m, int row)
{
    // Length of a row's first three entries: the scale along that axis.
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

float RowDot(const D3DXMATRIX& m, int a, int b)
{
    // Zero when the two rows' axes are at right angles.
    return m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2];
}

// A scaled (3, 3, 4), tilted and placed local matrix, as a wheel's axle turned to point along y.
D3DXMATRIX ScaledTiltedMatrix()
{
    D3DXMATRIX scale, tilt, place, m;
    // In D3DX's row-vector order the scale acts first, then the tilt about x, then the
    // translation. Rows 0 to 2 thus have lengths 3, 3 and 4, and row 3 is (5, −7, 14).
    D3DXMatrixScaling(&scale, 3, 3, 4);
    D3DXMatrixRotationX(&tilt, -1.2f);
    D3DXMatrixTranslation(&place, 5, -7, 14);
    D3DXMatrixMultiply(&m, &scale, &tilt);
    D3DXMatrixMultiply(&m, &m, &place);
    return m;
}

TEST(RotatingObjects, BaseNamesDropOneFinalNumber)
{
    const struct {
        const char* name;
        const char* base;
    } cases[] = {
        {"Heliport_rotor_01", "Heliport_rotor"},
        {"Carousel_rotation_01_export", "Carousel_rotation_01_export"},
        {"Ferris_wheel_cab_rotation_07", "Ferris_wheel_cab_rotation"},
        {"Ferris_wheel_rotation_01_02", "Ferris_wheel_rotation_01"},
        {"Plane_rotation", "Plane_rotation"},
    };
    // Only a number that ends the name is dropped: "_01_02" loses "_02", while "_01_export" keeps
    // its "_01".
    for (const auto& c : cases)
        EXPECT_EQ(environment::RotationBaseName(c.name), c.base) << c.name;
}

TEST(RotatingObjects, ATurnIsAboutTheObjectsOwnZAxisAndKeepsItsPlace)
{
    const D3DXMATRIX start = ScaledTiltedMatrix();
    D3DXMATRIX turned = start;
    const float lengths[3] = {3, 3, 4};
    for (int step = 0; step < 90; ++step)
        environment::TurnAboutLocalZ(turned, std::numbers::pi_v<float> / 180, lengths);
    D3DXMATRIX quarter, expected;
    D3DXMatrixRotationZ(&quarter, std::numbers::pi_v<float> / 2);
    // The expected result is the quarter turn applied before the start matrix, that is, in the
    // object's own frame. The translation row comes out unchanged.
    D3DXMatrixMultiply(&expected, &quarter, &start);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(turned.m[r][c], expected.m[r][c], 1e-4f) << r << "," << c;
}

TEST(RotatingObjects, TuningIsInDegreesAndSpeedZeroSwingsAboutRestOnlyWithNoise)
{
    Object object("Heliport_rotor_01");
    RotationRecord record(&object);
    EXPECT_FLOAT_EQ(record.speed, 0.34906587f) << "20 degrees a second until tuned";
    record.SetTuning(200, 0, 0);
    // 200 × π/180 = 3.4906588 rad/s.
    EXPECT_NEAR(record.speed, 3.4906588f, 1e-6f);

    // Without a noise frequency the noise term stays 0: speed 0 stands still.
    record.SetTuning(0, 0, 30);
    for (int frame = 0; frame < 100; ++frame)
        record.Update(frame * kFrame, kFrame);
    // Speed 0 with no noise frequency leaves the turn angle at 0, so _12 stays 0.
    EXPECT_NEAR(object.m_LocalMatrix._12, 0.0f, 1e-6f);

    // With one it swings: the turn changes direction, back and forth about rest.
    record.SetTuning(0, 20, 30);
    int reversals = 0;
    float previous = 0, previousStep = 0;
    // 3000 frames of 0.04 s make 120 seconds.
    for (int frame = 0; frame < 25 * 120; ++frame) {
        record.Update(frame * kFrame, kFrame);
        const float angle = std::atan2(object.m_LocalMatrix._12, object.m_LocalMatrix._11);
        const float step = angle - previous;
        // A reversal is a sign change between successive non-zero steps of the angle. Zero steps
        // are skipped, so a pause does not count as one.
        if (step * previousStep < 0)
            ++reversals;
        if (step != 0)
            previousStep = step;
        previous = angle;
    }
    EXPECT_GE(reversals, 2);
}

TEST(RotatingObjects, TheWheelAndItsCabsTurnOppositeSoTheCabsKeepTheirAttitude)
{
    Object wheel("Ferris_wheel_rotation_01"), cab("Ferris_wheel_cab_rotation_01");
    RotationRecord wheelRecord(&wheel), cabRecord(&cab);
    // The wheel turns at −1 degree a second, and each cab at +1 about its own centre.
    wheelRecord.SetTuning(-1, 0, 0);
    cabRecord.SetTuning(1, 0, 0);
    for (int frame = 0; frame < 25 * 60; ++frame) {
        wheelRecord.Update(frame * kFrame, kFrame);
        cabRecord.Update(frame * kFrame, kFrame);
    }
    D3DXMATRIX world;
    // The cab's local matrix times the wheel's gives the cab's world matrix. After 60 s the wheel
    // stands at −60°, while the product is unrotated.
    D3DXMatrixMultiply(&world, &cab.m_LocalMatrix, &wheel.m_LocalMatrix);
    EXPECT_NEAR(std::atan2(wheel.m_LocalMatrix._12, wheel.m_LocalMatrix._11), -60 * 0.017453294f, 1e-3f);
    EXPECT_NEAR(world._11, 1.0f, 1e-5f);
    EXPECT_NEAR(world._12, 0.0f, 1e-4f);
}

// A day of frames at 200 degrees a second: every turn multiplies in rounding; the rows stay at
// their set-up lengths and square to each other.
TEST(RotatingObjects, ADayOfTurnsKeepsTheRowsAtTheirLengths)
{
    Object rotor("Heliport_rotor_01");
    rotor.m_LocalMatrix = ScaledTiltedMatrix();
    RotationRecord record(&rotor);
    record.SetTuning(200, 0, 0);
    for (int frame = 0; frame < kFramesADay; ++frame)
        record.Update(static_cast<float>(frame) * kFrame, kFrame);
    const float lengths[3] = {3, 3, 4};
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(RowLength(rotor.m_LocalMatrix, row), lengths[row], 1e-4f) << "row " << row;
    EXPECT_NEAR(RowDot(rotor.m_LocalMatrix, 0, 1), 0.0f, 1e-4f);
    EXPECT_NEAR(RowDot(rotor.m_LocalMatrix, 1, 2), 0.0f, 1e-4f);
    EXPECT_NEAR(RowDot(rotor.m_LocalMatrix, 0, 2), 0.0f, 1e-4f);
    // The translation row is never turned, so x and z stay at 5 and 14.
    EXPECT_FLOAT_EQ(rotor.m_LocalMatrix._41, 5.0f);
    EXPECT_FLOAT_EQ(rotor.m_LocalMatrix._43, 14.0f);
}

TEST(RotatingObjects, ATurnedObjectStandsToTheBitWhileTheClockStands)
{
    Object carousel("Carousel_rotation_01_export");
    carousel.m_LocalMatrix = ScaledTiltedMatrix();
    RotationRecord record(&carousel);
    record.SetTuning(20, 30, 5);
    // One frame of real time turns the object, and the state after it is the reference.
    record.Update(1.0f, kFrame);
    const D3DXMATRIX turned = carousel.m_LocalMatrix;
    for (int frame = 0; frame < 100; ++frame)
        record.Update(1.0f, 0.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(carousel.m_LocalMatrix.m[i / 4][i % 4], turned.m[i / 4][i % 4]) << "element " << i;
}

struct Horses {
    std::vector<std::unique_ptr<Object>> objects;
    CarouselHorses carousel;

    explicit Horses(unsigned count)
    {
        for (unsigned n = 1; n <= count; ++n) {
            objects.push_back(std::make_unique<Object>("Carousel_horse_0" + std::to_string(n)));
            // Horse n stands at (n, 2n, 0.2) and is added with its number, which sets its start
            // height below.
            D3DXMatrixTranslation(&objects.back()->m_LocalMatrix, float(n), 2.0f * float(n), 0.2f);
            carousel.Add(objects.back().get(), n);
        }
    }
};

TEST(RotatingObjects, EvenHorsesStartAtTheTopAndOddOnesAtTheirBase)
{
    Horses horses(6);
    // The phase grows by 2 × elapsed, and 0.1 scales the height swing.
    horses.carousel.SetMotion(2, 0.1f);
    // Of six horses, three fall in group 1.
    EXPECT_EQ(horses.carousel.m_Groups[1].horses.size(), 3u);
    horses.carousel.Update(0);
    for (unsigned n = 1; n <= 6; ++n) {
        const Object& horse = *horses.objects[n - 1];
        EXPECT_FLOAT_EQ(horse.m_LocalMatrix._41, float(n));
        EXPECT_FLOAT_EQ(horse.m_LocalMatrix._42, 2.0f * float(n));
        // Height = base + (cos(phase) + 1) × 0.1. Even horses start at phase 0, giving 0.2 + 0.2 =
        // 0.4; odd ones start at π, giving 0.2 + 0 = 0.2.
        EXPECT_NEAR(horse.m_LocalMatrix._43, n % 2 ? 0.2f : 0.4f, 1e-6f) << "horse " << n;
    }
}

// A day of frames: the wrapped phase keeps its resolution, so the heights follow the closed formula.
TEST(RotatingObjects, ADayOfFramesKeepsTheHorsesOnTheClosedFormula)
{
    Horses horses(2);
    horses.carousel.SetMotion(2, 0.1f);
    // 0.04 × 2 = 0.08 rad per frame, computed in float and then widened for the double reference.
    const double step = static_cast<double>(kFrame * 2.0f);
    double worst = 0;
    // Over the day the unwrapped phase would reach 2,160,000 × 0.08 = 172,800 rad, where floats
    // are 2^-6 ≈ 0.016 apart. The wrapped phase avoids that loss.
    for (int frame = 1; frame <= kFramesADay; ++frame) {
        horses.carousel.Update(kFrame);
        // Checked every 997th frame and at the last frame only.
        if (frame % 997 != 0 && frame != kFramesADay)
            continue;
        for (unsigned n = 1; n <= 2; ++n) {
            const double phase = (n % 2 ? std::numbers::pi : 0.0) + step * frame;
            const double expected = 0.2 + (std::cos(phase) + 1.0) * 0.1;
            worst = std::max(worst, std::abs(horses.objects[n - 1]->m_LocalMatrix._43 - expected));
        }
    }
    EXPECT_LT(worst, 1e-4);
    // The stored phase stays wrapped into [0, 2π).
    EXPECT_GE(horses.carousel.m_Groups[0].phase, 0.0);
    EXPECT_LT(horses.carousel.m_Groups[0].phase, 2 * std::numbers::pi);
}

}  // namespace
