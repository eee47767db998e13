// The scene application's road traffic: a pack with one car model, one route and a parking place is
// set up, warmed up, driven for some frames and released with the scene.
#include "SceneAppTestSupport.h"

#include "Scene/GeomObject.h"
#include "scenery/TrackingCameraCarTarget.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarSystem.h"
#include "tools/packwriter/PackWriter.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace scenery_test;

PackWriter::GeomObjectDesc Marker(const std::string& name, float x, float y, const std::string& parent = {})
{
    return {.object = {.name = name, .parent = parent, .keys = {{0, PackWriter::Translation(x, y, 0)}}}};
}

TEST(SceneCars, TrafficIsSetUpWarmedUpDrivenAndReleased)
{
    ShellTestDirs isolated;
    PackWriter::PackBuilder pack;
    pack.AddGeomObject(Marker("Sedan_01_01_FA", 500, 500));
    pack.AddGeomObject(Marker("Sedan_01_01", -1, 0, "Sedan_01_01_FA"));
    pack.AddGeomObject(Marker("Sedan_01_01_RA", -2.5f, 0, "Sedan_01_01_FA"));
    for (int i = 0; i < 12; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Instance%03d#Car_path_%s", i, i < 4 ? "13" : i < 8 ? "19" : "45");
        pack.AddGeomObject(Marker(name, 5.0f * static_cast<float>(i + i / 4), 0));
    }
    for (int i = 0; i < 4; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Instance%03d#Car_path_14", 20 + i);
        pack.AddGeomObject(Marker(name, 75.0f + 5.0f * static_cast<float>(i), 0));
    }
    pack.AddGeomObject(Marker("Car_static_position_01_1", 0, 40));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    pack.AddCamera({.object = {.name = "Camera_tracking", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    ASSERT_TRUE(pack.WriteFile(isolated.dirs / "vellmoor.sss"));

    TestVellmoor app(isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_NE(app.m_pCarSystem, nullptr);
    const CarSystem& cars = *app.m_pCarSystem;
    EXPECT_EQ(cars.m_Paths.size(), 1u);
    EXPECT_EQ(cars.m_Cars.size(), 30u) << "the tuning file's numCars";
    auto driving = [&] {
        return std::count_if(cars.m_Cars.begin(), cars.m_Cars.end(), [](const auto& car) { return car->m_pPath; });
    };
    EXPECT_GT(driving(), 0) << "the warm-up has sent cars out";
    EXPECT_FALSE(app.m_pMainScene->GetGeomObject("Sedan_01_01_FA")->IsVisible());
    ASSERT_NE(app.m_pTrackingCamera, nullptr);
    EXPECT_EQ(app.m_pTrackingCamera->m_CarTargets.size(), 30u);

    for (int frame = 0; frame < 10; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // A camera switch that is due to re-place the parked cars.
    app.m_pCameraSwitchHooks->PlaceStaticCars();
    const auto& parked = cars.m_Kinds[0].m_ParkedCars;
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_TRUE(parked[0]->m_pFrontAxle->IsVisible());
    EXPECT_NEAR(parked[0]->GetFrontAxlePosition().y, 40.0f, 1e-3f);

    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    EXPECT_EQ(app.m_pCarSystem, nullptr);
}

}  // namespace
