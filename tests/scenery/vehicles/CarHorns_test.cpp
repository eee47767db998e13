// The horn rule of the moving cars on a fake clock: the pause per car, the chance, busy horns.

#include "platform/system/CrtRand.h"
#include "scenery/vehicles/CarHorns.h"
#include "scenery/vehicles/VehicleTestSupport.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kSecond = 10000000;

class CarHornsTest : public ::testing::Test {
protected:
    CarHornsTest()
    {
        platform::system::CrtSrand(3);
        tuning.Get("Sounds.CarBeep.MinBeepDuration", 0.0f) = 20.0f;
        tuning.Get("Sounds.CarBeep.Probability", 0.0f) = 1.0f;
        for (auto& sound : sounds)
            horns.AddSound(&sound);
    }
    int Plays() const
    {
        int plays = 0;
        for (const auto& sound : sounds)
            plays += sound.oncePlays;
        return plays;
    }

    TuningControl tuning;
    int64_t now = 1000 * kSecond;
    vehicle_test::FakeSound sounds[4];
    CarHorns horns{&tuning, [this] { return now; }};
};

TEST_F(CarHornsTest, ACarWaitsItsPauseBetweenHorns)
{
    horns.ResetCar(0);
    int attached = 0;
    const CarHorns::Attach attach = [&](IVehicleSound*) { ++attached; };
    struct Step {
        int64_t advance;
        std::size_t car;
        bool sounds;
    };
    const Step steps[] = {
        {5 * kSecond, 0, false},   // 5 s after the start: too soon
        {16 * kSecond, 0, true},   // 21 s after the start
        {5 * kSecond, 0, false},
        {0, 1, true},              // another car has its own pause (and never sounded)
        {15 * kSecond, 0, false},  // exactly the pause is not later than it
        {1, 0, true},
    };
    for (const Step& step : steps) {
        now += step.advance;
        EXPECT_EQ(horns.Request(step.car, attach), step.sounds) << now / kSecond;
    }
    EXPECT_EQ(Plays(), 3);
    EXPECT_EQ(attached, 3);
}

TEST_F(CarHornsTest, BusyHornsAndChanceKeepItQuiet)
{
    for (auto& sound : sounds)
        sound.playing = true;
    EXPECT_FALSE(horns.Request(0, nullptr));
    EXPECT_EQ(horns.m_LastHorn.count(0), 0u) << "a busy horn leaves the last horn time";
    for (auto& sound : sounds)
        sound.playing = false;
    tuning.Get("Sounds.CarBeep.Probability", 0.0f) = 0.0f;
    EXPECT_FALSE(horns.Request(0, nullptr));
    tuning.Get("Sounds.CarBeep.Probability", 0.0f) = 1.0f;
    EXPECT_TRUE(horns.Request(0, nullptr));
    EXPECT_EQ(Plays(), 1);
}

}  // namespace
