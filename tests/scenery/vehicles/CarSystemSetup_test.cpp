// The traffic set up from a scene pack: kinds of the models, moving counts, parking groups and
// their tuned ranges, and scenes that lack parts of it.

#include "CarTestSupport.h"

#include "scenery/vehicles/CarSystemSetup.h"

namespace {

using namespace car_test;

// Sets up five models on a row at x 500 and parking markers for General groups 01 and 03 and for
// Bus, Police and Firetruck. It also lays a road of five pieces, one of them a single marker.
class CarSystemSetupTest : public CarFixture {
protected:
    CarSystemSetupTest()
    {
        float y = 100.0f;
        // y += 100 runs before each use, so the first model sits at y 200 and the last at 600.
        for (const char* model : {"Bus_01_01", "Pickup_03_01", "Pickup_03_02", "Police_01_01", "Sedan_01_01"})
            AddCarModel(pack, model, 500.0f, y += 100.0f);
        // General groups 01 and 03: the gap ends the groups after 01.
        for (const char* name : {"Car_static_position_01_1", "Car_static_position_01_2", "Car_static_position_03_1",
                                 "Bus_static_position_1", "Police_static_position_1", "Firetruck_static_position_1"})
            pack.AddGeomObject(Marker(name, {0, 0, 0}));
        Piece("Car_path_13", StraightX(0.0f, 0.0f));
        Piece("Car_path_21", {{20, 0, 0}});  // a piece of one marker
        Piece("Car_path_22", StraightX(25.0f, 0.0f));
        Piece("Car_path_24", StraightX(45.0f, 0.0f));
        Piece("Car_path_23", StraightX(65.0f, 0.0f));
    }

    // For an unknown name the test fails and gets an empty static kind, so the caller never holds
    // a dangling reference.
    const CarKind& KindNamed(const std::string& name)
    {
        for (const CarKind& kind : cars.m_Kinds)
            if (kind.m_Name == name)
                return kind;
        static const CarKind none;
        ADD_FAILURE() << "no kind " << name;
        return none;
    }

    CarSystem cars;
    TuningControl tuning;
};

TEST_F(CarSystemSetupTest, KindsCountsAndGroupsFollowTheSceneAndTuning)
{
    LoadPack();
    // 7.9 moving cars become 7, and the General 01 range of 1.9 to 2.2 becomes 1 to 2.
    tuning.Get("CarSystem.numCars", 0.0f) = 7.9f;
    tuning.Get("CarSystem.General_01.MinVisible", 0.0f) = 1.9f;
    tuning.Get("CarSystem.General_01.MaxVisible", 0.0f) = 2.2f;
    const std::vector<std::string> models = SetUpCarSystem(cars, *scene, tuning);

    EXPECT_EQ(models.size(), 5u);
    // Four kinds in a fixed order, whatever the order of the models.
    ASSERT_EQ(cars.m_Kinds.size(), 4u);
    const char* order[] = {"General", "Bus", "Police", "Firetruck"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(cars.m_Kinds[i].m_Name, order[i]);
    // Pickup_03_01 joins General while Pickup_03_02 becomes the Firetruck.
    EXPECT_EQ(KindNamed("General").m_Models.m_Items, (std::vector<std::string>{"Pickup_03_01", "Sedan_01_01"}));
    EXPECT_EQ(KindNamed("Firetruck").m_Models.m_Items, std::vector<std::string>{"Pickup_03_02"});
    EXPECT_EQ(KindNamed("Bus").m_Models.m_Items, std::vector<std::string>{"Bus_01_01"});
    EXPECT_FALSE(scene->GetGeomObject("Sedan_01_01_FA")->IsVisible()) << "models are hidden";

    EXPECT_EQ(KindNamed("General").m_nMovingCount, 7u);
    EXPECT_EQ(cars.m_Cars.size(), 10u);
    const auto& groups = KindNamed("General").m_Groups;
    // No group 03 is made, and no tuning parameter is created for it.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.at("01").m_nMinVisible, 1u);
    EXPECT_EQ(groups.at("01").m_nMaxVisible, 2u);
    EXPECT_FALSE(tuning.HasParameter("CarSystem.General_03.MinVisible"));
    EXPECT_EQ(KindNamed("General").m_ParkedCars.size(), 2u);
    EXPECT_EQ(KindNamed("Police").m_ParkedCars.size(), 1u);

    // A later change reaches the ranges at once.
    tuning.Get("CarSystem.Bus.MaxVisible", 0.0f) = 3.0f;
    // CallParameterLinks carries the new value to the Bus range without another setup.
    tuning.CallParameterLinks("CarSystem.Bus.MaxVisible");
    EXPECT_EQ(KindNamed("Bus").m_Groups.at("01").m_nMaxVisible, 3u);
    // The one-marker piece is part of the route; the traffic runs on it.
    ASSERT_EQ(cars.m_Paths.size(), 1u);
    WarmUpCarSystem(cars, *scene);
    EXPECT_TRUE(std::any_of(cars.m_Cars.begin(), cars.m_Cars.end(), [](const auto& car) { return car->m_pPath; }));
}

TEST_F(CarSystemSetupTest, MovingCountIsClampedAndTruncated)
{
    LoadPack();
    struct Case {
        float tuned;
        uint64_t count;
    };
    // numCars is clamped to 0..100 and truncated: 150 gives 100, -3 gives 0, 7.9 gives 7 and 0.5
    // gives 0.
    for (const Case& c : {Case{150.0f, 100}, Case{-3.0f, 0}, Case{7.9f, 7}, Case{0.5f, 0}}) {
        CarSystem system;
        TuningControl control;
        control.Get("CarSystem.numCars", 0.0f) = c.tuned;
        SetUpCarSystem(system, *scene, control);
        // Kind 0 is General, per the order asserted in the test above.
        EXPECT_EQ(system.m_Kinds[0].m_nMovingCount, c.count) << c.tuned;
    }
}

TEST_F(CarSystemSetupTest, ASceneWithoutModelsOrRoadsGivesEmptyStreets)
{
    // A fresh pack with one material and one parking marker, so it has no models and no road.
    pack = PackBuilder();
    pack.AddMaterial({.name = "Body"});
    pack.AddGeomObject(Marker("Car_static_position_01_1", {0, 0, 0}));
    LoadPack();
    LogWatch log;
    SetUpCarSystem(cars, *scene, tuning);
    EXPECT_TRUE(log.Has("no car models")) << log.Text();
    EXPECT_TRUE(cars.m_Cars.empty());
    EXPECT_TRUE(cars.m_Paths.empty());
    // Warm-up, parking and crosswalk setup with a null proxy must all run on a system with no cars
    // and no routes.
    WarmUpCarSystem(cars, *scene);
    cars.PlaceStaticCars();
    cars.InitCrosswalks(nullptr);
    EXPECT_TRUE(cars.m_Crosswalks.empty());
}

}  // namespace
