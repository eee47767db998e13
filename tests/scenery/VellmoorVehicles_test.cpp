// The scene application's vehicles: a pack with the train, a liner, a boat path, balloons and a
// helicopter is set up, moved for some frames and released with the scene.
#include "SceneAppTestSupport.h"

#include "Scene/GeomObject.h"
#include "scenery/vehicles/TrainPack.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using namespace scenery_test;

PackWriter::GeomObjectDesc Marker(const std::string& name, float x = 0, float y = 0)
{
    return {.object = {.name = name, .keys = {{0, PackWriter::Translation(x, y, 0)}}}};
}

TEST(SceneVehicles, VehiclesTrainAndStaticGroupsAreSetUpMovedAndReleased)
{
    ShellTestDirs isolated;
    PackWriter::PackBuilder pack = train_test::TrainPack();
    for (const char* name : {"Boats_center_01", "Dummy_Liner_01", "Dummy_Boat_01", "Dummy_helicopter_position_01",
                             "Dummy_helicopter_01"})
        pack.AddGeomObject(Marker(name));
    pack.AddGeomObject(Marker("Instance1#Boat_path_01", 0, 0)).AddGeomObject(Marker("Instance2#Boat_path_01", 100, 0));
    for (int i = 1; i <= 3; ++i)
        pack.AddGeomObject(Marker("Dummy_Balloon_position_" + std::to_string(i), 50.0f * i, 50));
    for (int i = 1; i <= 4; ++i)
        pack.AddGeomObject(Marker("Dummy_Balloon_" + std::to_string(i)));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    ASSERT_TRUE(pack.WriteFile(isolated.dirs / "vellmoor.sss"));

    TestVellmoor app(isolated.dirs.Path());
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_NE(app.m_pTrain, nullptr);
    EXPECT_EQ(app.m_pTrain->m_Carriages.size(), 3u);
    ASSERT_EQ(app.m_VehicleGroups.size(), 2u);
    EXPECT_EQ(app.m_VehicleGroups[0]->m_Name, "Liner");
    EXPECT_EQ(app.m_VehicleGroups[1]->m_Name, "Boat");
    ASSERT_NE(app.m_pHelicopter, nullptr);
    GeomObject* helicopter = app.m_pMainScene->GetGeomObject("Dummy_helicopter_01");
    EXPECT_EQ(helicopter->GetParent(), app.m_pMainScene->GetGeomObject("Dummy_helicopter_position_01"));
    ASSERT_NE(app.m_pBalloons, nullptr);
    EXPECT_EQ(app.m_pBalloons->m_MaxVisible, 3u) << "the tuning's 7 is more than the three positions";

    for (int frame = 0; frame < 10; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // Waiting at the end of the arc, the locomotive stands at the start of the track.
    const D3DXVECTOR3 start = app.m_pTrain->m_Track.GetPoint(0, false).position;
    const D3DXVECTOR3 at = *app.m_pTrain->m_pLocomotiveRoot->GetPosition();
    EXPECT_NEAR(at.x, start.x, 1e-3f);
    EXPECT_NEAR(at.y, start.y, 1e-3f);
    // The balloons' bounds were out of range, so their first reshuffle is the first camera switch.
    app.OnVehicleCameraSwitch();
    for (GeomObject* balloon : app.m_pBalloons->m_Models) {
        if (balloon->GetParent()) {
            EXPECT_EQ(balloon->GetParent()->GetName().rfind("Dummy_Balloon_position_", 0), 0u);
        }
    }
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    EXPECT_EQ(app.m_pTrain, nullptr);
    EXPECT_TRUE(app.m_VehicleGroups.empty());
}

}  // namespace
