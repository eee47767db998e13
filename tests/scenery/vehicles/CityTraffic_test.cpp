// The road traffic on the generated city: its network as the car system builds it, and an hour of
// traffic at 0.1 s frames with a camera switch every 15 s among a few views.

#include "CarTestSupport.h"

#include "Graphics/TextureLoading.h"
#include "scenery/vehicles/CarSystemSetup.h"

#include <cmath>
#include <filesystem>
#include <map>

#ifdef VELLMOOR_CITY_DIR

namespace {

using namespace car_test;

// This class is compiled only when VELLMOOR_CITY_DIR is defined, since it copies the city and
// vehicle packs into the test directory before loading them.
class CityTrafficTest : public CarFixture {
protected:
    CityTrafficTest()
    {
        for (const char* pack : {"vellmoor.sss", "Vehicles.SSS"}) {
            std::filesystem::copy_file(std::string(VELLMOOR_CITY_DIR) + "/" + pack, dir / pack);
            scene->LoadScenePack(pack, nullptr);
        }
        // The tuning value has to be set before SetUpCarSystem reads it.
        tuning.Get("CarSystem.numCars", 0.0f) = 30.0f;
        SetUpCarSystem(cars, *scene, tuning);
        proxy = std::make_shared<lua_Proxy>(state);
        cars.InitCrosswalks(proxy.get());
    }
    ~CityTrafficTest() override
    {
        // Teardown order matters: the crosswalks are tied to the proxy, and the proxy to the Lua
        // state, so they are cleared before the proxy is reset and the proxy is reset before
        // lua_close.
        cars.m_Crosswalks.clear();
        proxy.reset();
        lua_close(state);
        // The city's environment cubes stay in the loader's registry until the scene's end clears it.
        ClearCubeTextures();
    }

    TuningControl tuning;
    CarSystem cars;
    // The state is created at member initialisation, before the constructor body hands it to the
    // proxy.
    lua_State* state = luaL_newstate();
    std::shared_ptr<lua_Proxy> proxy;
};

TEST_F(CityTrafficTest, TheNetworkHasEveryRouteAndCrossesTheCrosswalks)
{
    // These counts are those of the city network as SetUpCarSystem builds it.
    EXPECT_EQ(cars.m_Segments.size(), 48u);
    EXPECT_EQ(cars.m_Paths.size(), 39u);
    EXPECT_EQ(cars.m_Cars.size(), 33u);
    for (const auto& path : cars.m_Paths)
        EXPECT_GT(path->GetLength(), 10.0f);
    ASSERT_EQ(cars.m_Crosswalks.size(), 4u);
    std::map<const Crosswalk*, int> crossed;
    for (const auto& path : cars.m_Paths)
        for (const CrosswalkCrossing& crossing : path->m_Crossings)
            ++crossed[crossing.crosswalk.get()];
    for (const auto& crosswalk : cars.m_Crosswalks) {
        EXPECT_FALSE(crosswalk->m_Lanes.empty()) << crosswalk->m_Name;
        EXPECT_GT(crossed[crosswalk.get()], 0) << crosswalk->m_Name << " is crossed by no route";
    }
    ASSERT_NE(cars.m_pTrafficLight, nullptr);
    EXPECT_FALSE(cars.m_pTrafficLight->m_CarLamps.empty());
}

TEST_F(CityTrafficTest, AnHourOfTrafficKeepsMoving)
{
    WarmUpCarSystem(cars, *scene);
    vehicle_test::StubCamera views[] = {vehicle_test::StubCamera({0, 0, 0}, 80.0f),
                                        vehicle_test::StubCamera({-60, 40, 0}, 80.0f),
                                        vehicle_test::StubCamera({40, -30, 0}, 80.0f)};
    std::map<const Car*, double> startedAt;
    int trips = 0;
    // 36000 frames of 0.1 s make one hour.
    for (int frame = 0; frame < 36000; ++frame) {
        // Every 150 frames, or 15 s, collisions are dissolved and the camera moves to the next of
        // three views, and on every fifth switch (75 s) the static cars are placed again.
        if (frame % 150 == 0) {
            if (frame > 0)
                cars.DissolveCollisions();
            cars.SetCamera(&views[(frame / 150) % 3]);
            if ((frame / 150) % 5 == 0)
                cars.PlaceStaticCars();
        }
        // The cars pose their own objects; the rest of the city's tree need not follow.
        Tick();
        cars.Update(0.1f, 0.01f);
        for (const auto& car : cars.m_Cars) {
            ASSERT_TRUE(std::isfinite(car->m_fDistance) && std::isfinite(car->m_fSpeed)) << "frame " << frame;
            if (!car->m_pPath) {
                // erase returns 1 only for a car that had a start time, so each car that leaves
                // its path counts as one trip.
                trips += static_cast<int>(startedAt.erase(car.get()));
                continue;
            }
            ASSERT_EQ(car->m_pPath->m_Cars.count(car), 1u);
            // emplace keeps the first time, so the check measures a whole trip, and one over 600 s
            // counts as stuck.
            startedAt.emplace(car.get(), cars.m_fTime);
            ASSERT_LT(cars.m_fTime - startedAt[car.get()], 600.0) << "a car is stuck at frame " << frame;
        }
        for (const auto& path : cars.m_Paths)
            ASSERT_TRUE(path->m_Segments.back()->m_bOpenEnd || path->m_Cars.size() <= 1) << "frame " << frame;
    }
    EXPECT_GT(trips, 300) << "the traffic flows";
}

}  // namespace

#endif
