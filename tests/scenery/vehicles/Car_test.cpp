// One car: its clone, putting it on a path and off, its pose, wheels, lights and engine pitch, and
// the speed control of its own step.

#include "CarTestSupport.h"

#include <cmath>
#include <deque>

namespace {

using namespace car_test;

// Nothing is built until a test calls SetUpScene, so each test calls it before MakeCar or any use
// of paths.
class CarTest : public CarFixture {
protected:
    // A straight route along +X (0..35 at y 0), a climb, and a path shorter than a wheelbase.
    void SetUpScene()
    {
        AddCarModel(pack, "Sedan_01_01");
        // A wheelbase of 0 puts the rear axle and the rear wheels on the front axle's point, which
        // DegeneratePosesStayFinite relies on.
        AddCarModel(pack, "Sedan_02_01", 600.0f, 500.0f, 0.0f);  // wheelbase 0
        // This model can never clone, so it serves as the failing case for a model missing its
        // parts.
        pack.AddGeomObject(Marker("Sedan_03_01_FA", {700, 500, 0}));  // no rear axle, no body
        // Eight markers at x 0, 5, …, 35 give a straight path 35 long.
        Piece("Car_path_14", StraightX(0.0f, 0.0f, 8));
        // This path is 1 long, shorter than the 2.5 wheelbase, so SetPath has to clamp.
        Piece("Car_path_17", {{0, 50, 0}, {1, 50, 0}});
        // After the first 5 units the path rises 50 for every 5 along X, a slope steep enough to
        // test pitch.
        Piece("Car_path_23", {{0, 100, 0}, {5, 100, 0}, {10, 100, 50}, {15, 100, 100}});
        LoadPack();
        for (const char* name : {"Car_path_14", "Car_path_17", "Car_path_23"}) {
            // The regex matches the names that AddPiece gives the markers of one piece, so each
            // segment collects only its own piece.
            segments.emplace_back(*scene, std::string("Instance[0-9]+#") + name);
            segments.back().m_bOpenEnd = true;
        }
        // There is one path per segment, in the order of the names: paths[0] is straight, paths[1]
        // is short and paths[2] climbs.
        for (auto& segment : segments) {
            paths.push_back(std::make_shared<CarPath>());
            paths.back()->Build({&segment});
        }
    }

    std::shared_ptr<Car> MakeCar(const std::string& model = "Sedan_01_01", bool parked = false)
    {
        auto car = std::make_shared<Car>();
        // EXPECT_TRUE records a failed clone but still returns the car, so the test carries on.
        EXPECT_TRUE(car->Clone(scene.get(), model, "General", parked));
        return car;
    }

    std::deque<CarPathSegment> segments;
    std::vector<std::shared_ptr<CarPath>> paths;
};

TEST_F(CarTest, ClonesAreNamedBySerialAndFailWithoutTheirParts)
{
    SetUpScene();
    auto moving = MakeCar();
    auto parked = MakeCar("Sedan_01_01", true);
    char name[64];
    // The id is printed with %02lu, so the clone with id 3 must be named
    // "Sedan_01_01_FA_CarClone_03".
    std::snprintf(name, sizeof name, "Sedan_01_01_FA_CarClone_%02lu", static_cast<unsigned long>(moving->m_nId));
    EXPECT_EQ(moving->m_pFrontAxle->GetName(), name);
    std::snprintf(name, sizeof name, "Sedan_01_01_CarCloneStatic_%02lu", static_cast<unsigned long>(parked->m_nId));
    EXPECT_EQ(parked->m_pBody->GetName(), name);
    // Each clone takes the next serial id, shared by moving and parked cars.
    EXPECT_EQ(parked->m_nId, moving->m_nId + 1);
    // The wheelbase comes from the rear-axle marker placed 2.5 behind the front axle.
    EXPECT_NEAR(moving->m_fWheelbase, 2.5f, 1e-4f);
    EXPECT_GE(moving->m_fMaxSpeed, 5.0f);
    EXPECT_LE(moving->m_fMaxSpeed, 6.0f);
    for (const auto& wheel : moving->m_Wheels)
        EXPECT_NE(wheel.object, nullptr);
    ASSERT_EQ(moving->m_RearLightHalos.size(), 1u);

    struct Case {
        Scene* scene;
        const char* model;
    };
    // These cases are a null scene, an empty model name, a model that is not in the pack and a
    // model with only a front axle.
    for (const Case& c : {Case{nullptr, "Sedan_01_01"}, Case{scene.get(), ""}, Case{scene.get(), "Sedan_09_09"},
                          Case{scene.get(), "Sedan_03_01"}}) {
        Car car;
        EXPECT_FALSE(car.Clone(c.scene, c.model, "General", false)) << c.model;
    }
}

TEST_F(CarTest, SetPathPutsTheRearAxleAtTheStartAndAnEmptyPathHidesIt)
{
    SetUpScene();
    auto car = MakeCar();
    car->m_bTracked = true;
    car->SetPath(paths[0]);
    // m_fDistance is where the front axle sits along the path, so a 2.5 wheelbase puts it at 2.5
    // and the rear axle at 0.
    EXPECT_NEAR(car->m_fDistance, 2.5f, 1e-3f);
    EXPECT_NEAR(car->GetFrontAxlePosition().x, 2.5f, 1e-2f);
    EXPECT_NEAR(car->GetRearAxlePosition().x, 0.0f, 1e-2f);
    EXPECT_TRUE(car->m_pFrontAxle->IsVisible());
    EXPECT_EQ(car->m_eState, Car::kStopped);

    // Shorter than the wheelbase: front at the end, rear at the start.
    car->SetPath(paths[1]);
    // On the 1-long path the distance is clamped to the path length, not to the wheelbase.
    EXPECT_NEAR(car->m_fDistance, paths[1]->GetLength(), 1e-4f);
    EXPECT_NEAR(car->GetFrontAxlePosition().x, 1.0f, 1e-2f);

    car->SetPath(nullptr);
    EXPECT_FALSE(car->m_bTracked);
    EXPECT_FALSE(car->m_pFrontAxle->IsVisible());
    EXPECT_FALSE(car->m_pBody->IsVisible());
    // A car without a path is hidden, untracked and moved down to z = -1000.
    EXPECT_NEAR(car->GetFrontAxlePosition().z, -1000.0f, 1e-3f);
}

TEST_F(CarTest, DrivingPosesAxlesWheelsAndLights)
{
    SetUpScene();
    auto car = MakeCar();
    // The halo's _11 element carries the rear-light scale: 0 while driving and 1 while stopped or
    // stopping, as set here.
    car->m_fRearLightScale = 0.0f;
    car->m_fRearLightScaleStopped = 1.0f;
    car->SetPath(paths[0]);

    // Standing: no move, no roll, stopped light scale.
    const D3DXVECTOR3 before = car->GetFrontAxlePosition();
    car->Update(0.1f);
    EXPECT_EQ(car->GetFrontAxlePosition(), before);
    EXPECT_EQ(car->m_Wheels[0].rollAngle, 0.0f);
    EXPECT_NEAR(car->m_RearLightHalos[0]->m_LocalMatrix._11, 1.0f, 1e-4f);

    car->m_eState = Car::kDriving;
    // Twenty 0.1 s steps make 2 s of driving.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(car->Update(0.1f));
    EXPECT_GT(car->m_fSpeed, 3.0f);
    EXPECT_GT(car->GetFrontAxlePosition().x, before.x + 3.0f);
    EXPECT_NEAR(car->GetFrontAxlePosition().y, 0.0f, 1e-3f);
    EXPECT_NEAR(car->GetFrontAxlePosition().x - car->GetRearAxlePosition().x, 2.5f, 1e-2f);
    // Forward along the wheels' X axis turns them backwards about Z (negative angle).
    for (const auto& wheel : car->m_Wheels)
        EXPECT_LT(wheel.rollAngle, -1.0f);
    EXPECT_NEAR(car->m_RearLightHalos[0]->m_LocalMatrix._11, 0.0f, 1e-4f);
    // On a straight path the curve factor stays 1.
    EXPECT_NEAR(car->m_fCurveFactor, 1.0f, 1e-5f);
    // Stopping again: a halo scaled to nothing comes back.
    car->m_eState = Car::kStopping;
    car->UpdateRearLights();
    EXPECT_NEAR(car->m_RearLightHalos[0]->m_LocalMatrix._11, 1.0f, 1e-4f);
    car->m_eState = Car::kDriving;

    // A wheel moved against its X axis rolls the other way.
    const float roll = car->m_Wheels[0].rollAngle;
    // Moving the remembered position +1 in X makes the wheel seem to have travelled backwards, so
    // UpdateWheels raises its angle.
    car->m_Wheels[0].lastPosition.x += 1.0f;
    car->UpdateWheels(0.0f);
    EXPECT_GT(car->m_Wheels[0].rollAngle, roll);
}

TEST_F(CarTest, DegeneratePosesStayFinite)
{
    SetUpScene();
    // Wheelbase 0 on a steep climb: pitch 0; a wheel without mesh size does not roll.
    auto flat = MakeCar("Sedan_02_01");
    auto steep = MakeCar();
    for (auto& wheel : steep->m_Wheels)
        wheel.object->GetMesh(0)->m_BoundsMax = wheel.object->GetMesh(0)->m_BoundsMin;
    for (const auto& car : {flat, steep}) {
        car->SetPath(paths[2]);
        car->m_eState = Car::kDriving;
        car->m_fSpeed = 5.0f;
        for (int i = 0; i < 40; ++i)
            car->Update(0.1f);
        const D3DXMATRIX& m = car->m_pFrontAxle->m_LocalMatrix;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_TRUE(std::isfinite(m(r, c)));
        EXPECT_TRUE(std::isfinite(car->m_fSteeringAngle));
    }
    // The test expects _13 to stay 0, meaning no pitch, when the two axles share one point.
    EXPECT_NEAR(flat->m_pFrontAxle->m_LocalMatrix._13, 0.0f, 1e-5f);  // no pitch
    for (const auto& wheel : steep->m_Wheels)
        EXPECT_EQ(wheel.rollAngle, 0.0f);
}

TEST_F(CarTest, EnginePitchStaysInTheDeviceRange)
{
    SetUpScene();
    auto car = MakeCar();
    vehicle_test::FakeSound sound;
    car->m_pEngineSound = &sound;
    car->UpdateEngineSound();
    // Before SetPath the engine update only stops the sound.
    EXPECT_EQ(sound.stops, 1);  // no path: silent

    car->SetPath(paths[0]);
    struct Case {
        float base, range, speed;
        uint32_t hz;
    };
    const float max = car->m_fMaxSpeed;
    // The expected frequency is base + range × speed / max speed, with the ratio capped at 1 and
    // the result clamped to the device range: 25000 + 60000 × 0.5 = 55000, and at 2 × max the
    // result is still 20000.
    for (const Case& c : {Case{10000, 10000, 0, 10000}, Case{10000, 10000, max, 20000},
                          Case{10000, 10000, 2 * max, 20000}, Case{25000, 60000, max / 2, 55000},
                          Case{190000, 60000, max, kVehicleSoundMaxFrequency}, Case{-5000, 0, 0, kVehicleSoundMinFrequency},
                          Case{1e30f, 1e30f, max, kVehicleSoundMaxFrequency}}) {
        car->m_fEngineFrequencyBase = c.base;
        car->m_fEngineFrequencyRange = c.range;
        car->m_fSpeed = c.speed;
        car->UpdateEngineSound();
        EXPECT_EQ(sound.frequency, c.hz) << c.base << " " << c.speed;
    }
    // Over all these updates the looped sound starts only once.
    EXPECT_EQ(sound.loopedPlays, 1);
}

TEST_F(CarTest, SpeedFollowsTheCarAhead)
{
    SetUpScene();
    auto car = MakeCar();
    auto ahead = MakeCar();
    car->SetPath(paths[0]);
    ahead->SetPath(paths[0]);
    car->m_eState = Car::kDriving;
    car->m_fMaxSpeed = 5.0f;
    car->m_pCarAhead = ahead;
    struct Case {
        float aheadSpeed;
        float target;
    };
    // 0.95 of the speed ahead; nothing when that is below half of what the car would drive.
    for (const Case& c : {Case{4.0f, 3.8f}, Case{10.0f, 5.0f}, Case{2.7f, 2.565f}, Case{2.5f, 0.0f}}) {
        ahead->m_fSpeed = c.aheadSpeed;
        // The car ahead is set again each round so that every case starts with it in place.
        car->m_pCarAhead = ahead;
        car->UpdateSpeed(0.01f);
        EXPECT_NEAR(car->m_fTargetSpeed, c.target, 1e-4f) << c.aheadSpeed;
    }
    ahead->SetPath(nullptr);
    // A car ahead that has left its path is dropped.
    car->UpdateSpeed(0.01f);
    EXPECT_EQ(car->m_pCarAhead, nullptr);
}

}  // namespace
