// The traffic on a fixture network: frame steps, spawning, stops at crosswalks, behind cars and at
// closed exits, parked cars, and a long deterministic run that checks the traffic's invariants.

#include "CarTestSupport.h"

#include <cmath>
#include <lua.hpp>

#include <algorithm>
#include <map>

namespace {

using namespace car_test;

// Builds a two-row road network, starts a CarSystem on it, and checks the traffic's state each
// frame through Broken.
class CarSystemTest : public CarFixture {
protected:
    // Two entries at the city's edge: 13-19-45 then the open exit 14 or the bus stop 46; and
    // 47 then 15-18-17 (open) or the fire station 48.
    void Network()
    {
        // Row y 0 has pieces 20 apart along +X, with 46 leaving towards +Y from x 60. Row y 100 is
        // built the same way, with 48 leaving from x 20.
        Piece("Car_path_13", StraightX(0.0f, 0.0f));
        Piece("Car_path_19", StraightX(20.0f, 0.0f));
        Piece("Car_path_45", StraightX(40.0f, 0.0f));
        Piece("Car_path_14", StraightX(60.0f, 0.0f));
        Piece("Car_path_46", {{60, 4, 0}, {64, 10, 0}, {66, 16, 0}, {67, 22, 0}});
        Piece("Car_path_47", StraightX(0.0f, 100.0f));
        Piece("Car_path_15", StraightX(20.0f, 100.0f));
        Piece("Car_path_18", StraightX(40.0f, 100.0f));
        Piece("Car_path_17", StraightX(60.0f, 100.0f));
        Piece("Car_path_48", {{20, 104, 0}, {24, 110, 0}, {26, 116, 0}, {27, 122, 0}});
        for (const char* model : {"Sedan_01_01", "Sedan_02_01", "Bus_01_01", "Pickup_03_02"})
            AddCarModel(pack, model);
    }

    // Moving counts are general for General and one each for Bus and Firetruck, so Start() makes 4
    // + 1 + 1 = 6 cars.
    void Start(uint64_t general = 4)
    {
        LoadPack();
        cars.AddStaticKind(Kind("General", {"Sedan_01_01", "Sedan_02_01"}, general));
        cars.AddStaticKind(Kind("Bus", {"Bus_01_01"}, 1));
        cars.AddStaticKind(Kind("Firetruck", {"Pickup_03_02"}, 1));
        cars.Init(scene.get());
    }

    // Null when no route ends in the piece.
    CarPath* PathEndingIn(const std::string& exit)
    {
        for (const auto& path : cars.m_Paths)
            if (path->m_Segments.back()->m_Name == exit)
                return path.get();
        return nullptr;
    }

    // Invariants of every frame; the text names the first one broken.
    std::string Broken()
    {
        std::map<const CarPath*, int> boundFor;
        for (const auto& car : cars.m_Cars) {
            // Checked first: a NaN makes every later comparison false and would let a broken car
            // pass the other checks.
            if (!std::isfinite(car->m_fSpeed) || !std::isfinite(car->m_fDistance))
                return "a car's speed or distance is not a number";
            int sets = 0;
            for (const auto& path : cars.m_Paths)
                sets += static_cast<int>(path->m_Cars.count(car));
            // A car with a route is in exactly one route's car set; a car without one is in none.
            if (sets != (car->m_pPath ? 1 : 0))
                return "a car is in " + std::to_string(sets) + " car sets";
            // An empty kind set lets any kind drive the route.
            if (car->m_pPath && !car->m_pPath->m_Kinds.empty() && !car->m_pPath->m_Kinds.count(car->m_KindName))
                return "a " + car->m_KindName + " drives a route not meant for it";
        }
        for (const auto& path : cars.m_Paths) {
            const CarPathSegment* exit = path->m_Segments.back();
            // A closed exit may have at most one car bound for it.
            if (!exit->m_bOpenEnd && path->m_Cars.size() > 1)
                return "two cars bound for the closed exit " + exit->m_Name;
        }
        for (const auto& x : cars.m_Cars)
            for (const auto& y : cars.m_Cars) {
                // Comparing the shared_ptrs visits each pair of distinct cars once and skips a car
                // paired with itself; only cars on one route are compared.
                if (x >= y || !x->m_pPath || !y->m_pPath || x->m_pPath != y->m_pPath)
                    continue;
                // Cars of one route keep their distance (front axle to the rear bumper ahead).
                const Car& back = x->m_fDistance < y->m_fDistance ? *x : *y;
                const Car& front = x->m_fDistance < y->m_fDistance ? *y : *x;
                // m_fDistance is the front axle. Example: a front car at 30 with wheelbase 3 and
                // overhang 1 has its rear bumper at 26. A car behind at 20 with overhang 1 has its
                // front bumper at 21, so the gap is 5.
                const float gap = (front.m_fDistance - front.m_fWheelbase - front.m_fOverhang) -
                                  (back.m_fDistance + back.m_fOverhang);
                minGap = std::min(minGap, gap);
                if (gap < allowedGap)
                    return "two cars of one route " + std::to_string(gap) + " apart: " + std::to_string(back.m_fDistance) + " " +
                           std::to_string(back.m_fSpeed) + " " + std::to_string(back.m_eState) + " / " +
                           std::to_string(front.m_fDistance) + " " + std::to_string(front.m_fSpeed) + " " +
                           std::to_string(front.m_eState);
            }
        return {};
    }

    // Bumper to bumper along a route. Queues stop about 1 apart, but a follower that brakes at its
    // own deceleration of 3 behind a car stopping at 5 runs a little further than it planned: the
    // braking rules themselves leave about 0.8 in a queue of the traffic's own making. 0.8 keeps
    // those rules and still catches any real closing-in (a spawn onto a car, a missed car ahead).
    float minGap = 1e9f;
    // The crosswalk test lowers this to 0.7.
    float allowedGap = 0.8f;
    CarSystem cars;
};

TEST_F(CarSystemTest, FrameTimeBecomesFixedSteps)
{
    Network();
    Start(0);
    struct Case {
        bool fixed;
        float dt, step;
        double remainder;
    };
    // Fixed 0.1 at 0.03 runs three steps (0.09) and keeps 0.01, and fixed 0.025 at 0.01 runs two
    // and keeps 0.005. Fixed 0.1 at 0.001 keeps nothing, and unfixed 0.1 at 0.05 keeps nothing.
    // Unfixed 0.004 at 0.5 keeps the whole 0.004.
    for (const Case& c : {Case{false, 0.1f, 0.05f, 0.0}, Case{true, 0.1f, 0.03f, 0.01}, Case{true, 0.1f, 0.001f, 0.0},
                          Case{true, 0.025f, 0.01f, 0.005}, Case{false, 0.004f, 0.5f, 0.004}}) {
        cars.m_bFixedTimeUpdates = c.fixed;
        // Cleared for each case so no remainder carries into the next.
        cars.m_fStepRemainder = 0.0;
        cars.Update(c.dt, c.step);
        EXPECT_NEAR(cars.m_fStepRemainder, c.remainder, 1e-6) << c.dt << " " << c.step;
    }

    // A stall of 100 s at the smallest step: at most 1000 steps, the rest dropped, logged once.
    LogWatch log;
    cars.m_bFixedTimeUpdates = true;
    // A step of 0 stands for the smallest step. There are two stalls in a row, each capped and
    // each leaving no remainder.
    cars.Update(100.0f, 0.0f);
    cars.Update(100.0f, 0.0f);
    EXPECT_EQ(cars.m_fStepRemainder, 0.0);
    const std::string text = log.Text();
    const auto first = text.find("more than 1000 steps");
    ASSERT_NE(first, std::string::npos);
    // No second message, though both stalls are capped.
    EXPECT_EQ(text.find("more than 1000 steps", first + 1), std::string::npos);
}

TEST_F(CarSystemTest, SpawningKeepsKindsExitsAndIntervals)
{
    Network();
    Start();
    // Routes 13-19-45-14, 13-19-45-46, 47-15-18-17 and 47-48.
    ASSERT_EQ(cars.m_Paths.size(), 4u);
    ASSERT_EQ(cars.m_Cars.size(), 6u);

    // Without a camera only routes from the edge start; cars start one per frame at most, 1 to 3 s
    // apart.
    int spawned = 0;
    // Starting 10 s back lets the first spawn pass the interval check.
    double lastSpawn = -10.0;
    std::map<std::string, int> exits;
    for (int frame = 0; frame < 6000; ++frame) {
        // Records which cars had a route before this frame, to tell a new start from a car already
        // driving.
        std::map<const Car*, bool> before;
        for (const auto& car : cars.m_Cars)
            before[car.get()] = car->m_pPath != nullptr;
        Frame(cars);
        int started = 0;
        for (const auto& car : cars.m_Cars)
            if (car->m_pPath && !before[car.get()] && car->m_fDistance <= car->m_fWheelbase + 1.0f) {
                ++started;
                ++exits[car->m_pPath->m_Segments.back()->m_Name];
            }
        ASSERT_LE(started, 1) << "frame " << frame;
        if (started) {
            // 0.99 leaves room for step rounding against the 1 s minimum.
            EXPECT_GE(cars.m_fTime - lastSpawn, 0.99) << "frame " << frame;
            lastSpawn = cars.m_fTime;
            ++spawned;
        }
        const std::string broken = Broken();
        ASSERT_TRUE(broken.empty()) << broken << " at frame " << frame;
    }
    // Over 6000 frames there are more than 100 starts, and every exit is reached, the bus stop and
    // fire station included.
    EXPECT_GT(spawned, 100);
    EXPECT_GT(exits["Car_path_14"], 0);
    EXPECT_GT(exits["Car_path_17"], 0);
    EXPECT_GT(exits["Car_path_46"], 0);
    EXPECT_GT(exits["Car_path_48"], 0);
}

TEST_F(CarSystemTest, AClockStartingAtTenDaysStillSpawns)
{
    Network();
    Start();
    // 864000 s on the clock, with the next spawn half a second away.
    cars.m_fTime = 10.0 * 86400.0;
    cars.m_fNextSpawnTime = cars.m_fTime + 0.5;
    int driving = 0;
    // At 1/60 s per frame, 600 frames are 10 s.
    for (int frame = 0; frame < 600 && driving < 3; ++frame) {
        Tick();
        cars.Update(1.0f / 60.0f, 0.01f);
        driving = static_cast<int>(std::count_if(cars.m_Cars.begin(), cars.m_Cars.end(),
                                                 [](const auto& car) { return car->m_pPath != nullptr; }));
    }
    EXPECT_GE(driving, 3);
}

TEST_F(CarSystemTest, CarsStopAtABusyCrosswalkAndGoOnOnceItIsFree)
{
    Network();
    // One lane at x 50 across row y 0, from y -4 to 4.
    pack.AddGeomObject(Marker("Crosswalk_01_01_in", {50, -4, 0}));
    pack.AddGeomObject(Marker("Crosswalk_01_01_out", {50, 4, 0}));
    Start(3);
    lua_State* L = luaL_newstate();
    // The proxy wraps a fresh Lua state and is handed to the crosswalks and the traffic light.
    auto proxy = std::make_shared<lua_Proxy>(L);
    cars.InitCrosswalks(proxy.get());
    // m_Crosswalks[0] is then taken as the crosswalk laid here.
    ASSERT_EQ(cars.m_Crosswalks.size(), 4u);
    ASSERT_NE(cars.m_pTrafficLight, nullptr);
    Crosswalk& crosswalk = *cars.m_Crosswalks[0];
    CarPath* toBusStop = PathEndingIn("Car_path_46");
    ASSERT_EQ(toBusStop->m_Crossings.size(), 1u);
    const float crossing = toBusStop->m_Crossings[0].distance;
    // Route 13 starts at x 0, so the crossing at x 50 lies about 50 along it.
    EXPECT_NEAR(crossing, 50.0f, 0.1f);

    // A queue forced at once onto a red crosswalk ends a little closer still (0.75 measured) than
    // one that forms in running traffic.
    allowedGap = 0.7f;
    // Red for cars for good: the light is held in its red phase.
    cars.m_pTrafficLight->m_fGreenDuration = 0.0f;
    cars.m_pTrafficLight->m_fYellowDuration = 0.0f;
    cars.m_pTrafficLight->m_fRedDuration = 1e9f;
    for (int frame = 0; frame < 600; ++frame) {
        Frame(cars);
        ASSERT_TRUE(Broken().empty()) << Broken();
        for (const auto& car : cars.m_Cars) {
            // Only routes from 13 run on row y 0 through this crosswalk.
            if (car->m_pPath && car->m_pPath->m_Segments.front()->m_Name == "Car_path_13") {
                ASSERT_LT(car->m_fDistance, crossing) << "a car drove through a red crosswalk";
            }
        }
    }
    const int waiting = static_cast<int>(std::count_if(cars.m_Cars.begin(), cars.m_Cars.end(), [](const auto& car) {
        return car->m_pPath && car->m_pPath->m_Segments.front()->m_Name == "Car_path_13" && car->m_fSpeed < 0.01f;
    }));
    // The first car and at least one queued behind it stand still.
    EXPECT_GE(waiting, 2) << "a queue forms behind the first car";
    EXPECT_EQ(crosswalk.GetState(), Crosswalk::kPeopleCross);
    EXPECT_TRUE(scene->GetGeomObject("Crosswalk_01_01_out")->IsVisible());

    // Green again: the queue drives off.
    cars.m_pTrafficLight->m_fGreenDuration = 1e9f;
    cars.m_pTrafficLight->m_fRedDuration = 0.0f;
    // The time goes back to 0 so the new durations apply from the start of the cycle.
    cars.m_pTrafficLight->m_fTime = 0.0f;
    bool passed = false;
    // A car from 13 more than 5 past the crossing has gone through it.
    for (int frame = 0; frame < 600 && !passed; ++frame) {
        Frame(cars);
        for (const auto& car : cars.m_Cars)
            passed |= car->m_pPath && car->m_pPath->m_Segments.front()->m_Name == "Car_path_13" &&
                      car->m_fDistance > crossing + 5.0f;
    }
    EXPECT_TRUE(passed) << "timed out waiting for a car to cross";
    // Everything made with the proxy goes first, then the proxy, then the Lua state it wraps.
    cars.m_Crosswalks.clear();
    cars.m_pTrafficLight.reset();
    proxy.reset();
    lua_close(L);
}

TEST_F(CarSystemTest, AtAClosedExitCarsWaitUntilUnseen)
{
    Network();
    // With no General cars, cars[0] is the bus.
    Start(0);
    cars.SetCamera(&cameras.all);
    // Only the bus drives; it is bound for the bus stop or the open exit.
    std::shared_ptr<Car> bus = cars.m_Cars[0];
    ASSERT_EQ(bus->m_KindName, "Bus");
    auto path = std::find_if(cars.m_Paths.begin(), cars.m_Paths.end(),
                             [](const auto& p) { return p->m_Segments.back()->m_Name == "Car_path_46"; });
    // Put on the bus-stop route by hand: the route goes on the car and the car goes into the
    // route's set, as Broken requires.
    bus->SetPath(*path);
    (*path)->AddCar(bus);
    bus->m_eState = Car::kDriving;
    // Keeps any other car from starting and sharing the closed exit.
    cars.m_fNextSpawnTime = 1e12;
    for (int frame = 0; frame < 600 && bus->m_eState != Car::kStoppingAtEnd; ++frame)
        Frame(cars);
    ASSERT_EQ(bus->m_eState, Car::kStoppingAtEnd) << "timed out waiting for the bus to brake at the stop";
    for (int frame = 0; frame < 100; ++frame)
        Frame(cars);
    EXPECT_LT(bus->m_fSpeed, 0.01f);
    EXPECT_NE(bus->m_pPath, nullptr) << "seen by the camera: it stays";
    // The bus stop stays taken while the bus waits there.
    EXPECT_FALSE((*path)->m_Segments.back()->m_bFree);

    bus->m_bTracked = true;
    cars.SetCamera(&cameras.none);
    Frame(cars);
    EXPECT_NE(bus->m_pPath, nullptr) << "tracked: it stays";
    bus->m_bTracked = false;
    // Untracked and unseen, the bus is taken off and the exit is free again.
    Frame(cars);
    EXPECT_EQ(bus->m_pPath, nullptr);
    EXPECT_TRUE((*path)->m_Segments.back()->m_bFree);
}

TEST_F(CarSystemTest, ParkedCarsFillTheirGroupsWithinRange)
{
    Network();
    // Group 01 has three positions on y 300, group 02 two on y 320, and the Bus one at y 340, so y
    // tells the groups apart.
    for (int i = 1; i <= 3; ++i)
        pack.AddGeomObject(Marker("Car_static_position_01_" + std::to_string(i), {10.0f * i, 300, 0}));
    for (int i = 1; i <= 2; ++i)
        pack.AddGeomObject(Marker("Car_static_position_02_" + std::to_string(i), {10.0f * i, 320, 0}));
    pack.AddGeomObject(Marker("Bus_static_position_1", {0, 340, 0}));
    LoadPack();
    CarKind general = Kind("General", {"Sedan_01_01", "Sedan_02_01"}, 0);
    CarKind bus = Kind("Bus", {"Bus_01_01"}, 0);
    general.m_Groups["01"].m_Positions = {scene->GetGeomObject("Car_static_position_01_1"),
                                          scene->GetGeomObject("Car_static_position_01_2"),
                                          scene->GetGeomObject("Car_static_position_01_3")};
    general.m_Groups["02"].m_Positions = {scene->GetGeomObject("Car_static_position_02_1"),
                                          scene->GetGeomObject("Car_static_position_02_2")};
    bus.m_Groups["01"].m_Positions = {scene->GetGeomObject("Bus_static_position_1")};
    cars.AddStaticKind(general);
    cars.AddStaticKind(bus);
    cars.Init(scene.get());
    // One parked General car per position: 3 + 2.
    ASSERT_EQ(cars.m_Kinds[0].m_ParkedCars.size(), 5u);

    // Counts visible cars whose front axle sits on row y.
    auto shown = [](const std::vector<std::shared_ptr<Car>>& parked, float y) {
        int count = 0;
        for (const auto& car : parked)
            if (car->m_pFrontAxle->IsVisible() && std::fabs(car->GetFrontAxlePosition().y - y) < 0.01f)
                ++count;
        return count;
    };
    struct Case {
        uint64_t min01, max01, min02, max02, minBus, maxBus;
        int low01, high01, low02, high02, bus;
    };
    // When min is above max exactly the max shows, and a max of 0 shows none. Requests beyond the
    // positions stop at 3 and 2, and Bus "*" sets every Bus group.
    for (const Case& c : {Case{1, 2, 1, 3, 1, 2, 1, 2, 1, 2, 1},  // as shipped
                          Case{3, 2, 0, 0, 0, 0, 2, 2, 0, 0, 0},  // min above max; max 0 shows none
                          Case{9, 9, 9, 9, 1, 1, 3, 3, 2, 2, 1}}) {  // more wanted than positions or cars
        cars.SetStaticVisibleRange("General", "01", c.min01, c.max01);
        cars.SetStaticVisibleRange("General", "02", c.min02, c.max02);
        cars.SetStaticVisibleRange("Bus", "*", c.minBus, c.maxBus);
        // Twenty rounds so that varying placements each stay within the bounds.
        for (int round = 0; round < 20; ++round) {
            cars.PlaceStaticCars();
            const int in01 = shown(cars.m_Kinds[0].m_ParkedCars, 300.0f);
            const int in02 = shown(cars.m_Kinds[0].m_ParkedCars, 320.0f);
            EXPECT_GE(in01, c.low01);
            EXPECT_LE(in01, c.high01);
            EXPECT_GE(in02, c.low02);
            EXPECT_LE(in02, c.high02);
            EXPECT_EQ(shown(cars.m_Kinds[1].m_ParkedCars, 340.0f), c.bus);
            int visible = 0;
            for (const auto& car : cars.m_Kinds[0].m_ParkedCars)
                visible += car->m_pFrontAxle->IsVisible() ? 1 : 0;
            // Every visible General car sits on one of the two rows.
            EXPECT_EQ(visible, in01 + in02) << "cars not drawn stay hidden";
        }
    }
}

// Two simulated hours at 0.1 s frames with a camera switch every 15 s among a few views: every
// frame keeps the invariants, and every car that starts leaves within ten minutes.
TEST_F(CarSystemTest, TwoHoursOfTrafficKeepTheirInvariants)
{
    Network();
    // A crosswalk lane at x 30 across row y 0, on piece 19.
    pack.AddGeomObject(Marker("Crosswalk_03_01_in", {30, -4, 0}));
    pack.AddGeomObject(Marker("Crosswalk_03_01_out", {30, 4, 0}));
    Start(6);
    lua_State* L = luaL_newstate();
    auto proxy = std::make_shared<lua_Proxy>(L);
    cars.InitCrosswalks(proxy.get());
    Crosswalk& crosswalk = *cars.m_Crosswalks[2];
    // Views at the start of row 0, at the bus stop and in the middle of row 100.
    vehicle_test::StubCamera views[] = {vehicle_test::StubCamera({0, 0, 0}), vehicle_test::StubCamera({60, 10, 0}),
                                        vehicle_test::StubCamera({40, 100, 0})};
    std::map<const Car*, double> startedAt;
    int trips = 0;
    const double kSeconds = 2 * 3600;
    int switches = 0;
    for (int frame = 0; frame < static_cast<int>(kSeconds * 10); ++frame) {
        // 150 frames are 15 s; collisions are dissolved at every switch after the first.
        if (frame % 150 == 0) {
            cars.SetCamera(&views[switches % 3]);
            if (switches > 0)
                cars.DissolveCollisions();
            ++switches;
        }
        // Someone crosses for 20 s of every minute.
        const int second = (frame / 10) % 60;
        // Showing the in marker at second 0, then hiding it at second 20 with the release message,
        // makes one person cross for 20 s.
        if (frame % 10 == 0 && second == 0)
            crosswalk.m_Lanes[0].pIn->SetVisible(true, true);
        if (frame % 10 == 0 && second == 20) {
            crosswalk.m_Lanes[0].pIn->SetVisible(false, true);
            crosswalk.OnMessage("Crosswalk released: Crosswalk_03_01_in");
        }
        Frame(cars);
        for (const auto& car : cars.m_Cars) {
            // A car's trip starts on the first frame it has a route.
            if (car->m_pPath && !startedAt.count(car.get()))
                startedAt[car.get()] = cars.m_fTime;
            // A trip ends when the route goes, and erase counts only a recorded start. A car still
            // driving 600 s after its start fails the ten-minute limit.
            if (!car->m_pPath)
                trips += static_cast<int>(startedAt.erase(car.get()));
            else
                ASSERT_LT(cars.m_fTime - startedAt[car.get()], 600.0) << "a car is stuck at frame " << frame;
        }
        const std::string broken = Broken();
        ASSERT_TRUE(broken.empty()) << broken << " at frame " << frame;
    }
    // More than 1000 finished trips in 7200 s.
    EXPECT_GT(trips, 1000) << "the traffic flows";
    cars.m_Crosswalks.clear();
    proxy.reset();
    lua_close(L);
}

}  // namespace
