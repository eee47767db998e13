// The city's shadow set-ups on the recording device with small packs: without a shadow camera, with
// lists that are missing, bad or name objects without meshes, and through many device losses.

#include "SceneAppTestSupport.h"

#include "Scene/GeomObject.h"
#include "platform/d3d9/RecordingDevice.h"
#include "support/ScopedTestDirs.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using namespace scenery_test;
using PackWriter::PackBuilder;

// Builds small city packs and checks what the scene application sets up for depth shadows and
// shadow volumes. Each pack has five objects, one of them without a mesh, a street camera and,
// optionally, an orthographic shadow camera. WriteCity fills the scratch directory that
// TestVellmoor is then built on, together with any shadow lists a test writes there. Every object
// comes from Thing, keyed once at time 0 one unit up, so all objects in a pack share one spot. The
// shared log is read from a position taken just before Create, so only that app's messages are
// checked.
PackWriter::GeomObjectDesc Thing(const std::string& name, bool withMesh = true)
{
    PackWriter::GeomObjectDesc desc{.object = {.name = name, .keys = {{0, PackWriter::Translation(0, 0, 1)}}}};
    if (withMesh)
        desc.frames = {{.meshes = {PackWriter::MakeBox("", ScenePack::kFvfPositionNormalTex1, {1, 1, 1})}}};
    return desc;
}

// Orthographic, 40 x 20 from 1 to 100, looking down from 50 up.
PackWriter::CameraDesc ShadowCamera()
{
    // Worked: _33 = 1/99 and _43 = -1/99, so depth 1 maps to 0 and depth 100 to 1, while 2/40 and
    // 2/20 map the 40 by 20 footprint onto -1..1.
    const float n = 1, f = 100;
    return {.object = {.name = "Camera_shadow", .keys = {{0, PackWriter::Translation(0, 0, 50)}}},
            .projection = {2.0f / 40, 0, 0, 0, 0, 2.0f / 20, 0, 0, 0, 0, 1 / (f - n), 0, 0, 0, n / (n - f), 1}};
}

class SceneShadows : public ::testing::Test {
protected:
    // ASSERT_TRUE inside this void helper only leaves the helper, so a failed write stops here but
    // the calling test goes on.
    void WriteCity(bool shadowCamera)
    {
        PackBuilder pack;
        // The second test expects two of these, the house and the car, among the landscape's
        // dynamic casters, and the first expects the car to be shadowed on the tunnel's dummy.
        for (const char* name : {"House_01", "Ground_01", "Tunnel_shadow_car_01", "Red_CarClone_01"})
            pack.AddGeomObject(Thing(name));
        // Mesh-less, so shadow lists that name it must not gain a part from it.
        pack.AddGeomObject(Thing("Empty_01", false));
        pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
        if (shadowCamera)
            pack.AddCamera(ShadowCamera());
        ASSERT_TRUE(pack.WriteFile(dirs / "vellmoor.sss"));
    }

    // Owns the test's scratch directories; dirs refers into it, so isolated must stay declared
    // first.
    ShellTestDirs isolated;
    const testing_support::ScratchDir& dirs = isolated.dirs;
};

TEST_F(SceneShadows, WithoutAShadowCameraThereAreNoDepthShadowsAndTheCityDraws)
{
    WriteCity(false);
    TestVellmoor app(dirs.Path());
    // Taken before Create, so the checks below see only this app's start-up messages.
    const size_t logStart = g_Log.Position();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = g_Log.TextSince(logStart);
    std::string missing;
    // FindInOrder gives npos when a piece is absent or out of order and writes that piece into
    // missing.
    EXPECT_NE(FindInOrder(log, {"Init depth shadows\n", "  depth shadows: the scene has no camera \"Camera_shadow\"",
                                "Init vehicles\n"},
                          &missing),
              std::string::npos)
        << missing << "\n" << log;
    EXPECT_FALSE(app.m_bDepthShadows);
    EXPECT_EQ(app.m_pUnitsDepthShadows, nullptr);
    EXPECT_EQ(app.m_pLandscapeDepthShadows, nullptr);
    // Three frames show that the scene renders with depth shadows switched off.
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    // The shadow volumes work all the same: the car sits on the tunnel's dummy.
    ASSERT_NE(app.m_pCarShadowVolumes, nullptr);
    // One volume for the tunnel's dummy, and one shadowed object, the car.
    EXPECT_EQ(app.m_pCarShadowVolumes->m_Volumes.size(), 1u);
    EXPECT_EQ(app.m_pCarShadowVolumes->m_ShadowedObjects.size(), 1u);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

TEST_F(SceneShadows, BadListsAreLoggedAndTheShadowsSurviveManyDeviceLosses)
{
    WriteCity(true);
    // "Shadows_FromUnits_Receivers.txt" is missing; a pattern that does not compile; a line whose
    // second word only looks like an option; an object without meshes; CR LF line ends.
    WriteTextFile(dirs / "Shadows_ToUnits_Casters.txt", "House_01 static\r\n([ static\r\nGround Station static\r\nEmpty_01 static\r\n");
    // A single receiver, with a CR LF end that must be stripped for the name to match.
    WriteTextFile(dirs / "Shadows_ToUnits_Receivers.txt", "Ground_01\r\n");
    WriteTextFile(dirs / "Shadows_FromUnits_Casters.txt", "House_01");
    TestVellmoor app(dirs.Path());
    const size_t logStart = g_Log.Position();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = g_Log.TextSince(logStart);
    EXPECT_NE(log.find("Shadows_FromUnits_Receivers.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("invalid object name pattern"), std::string::npos) << log;
    ASSERT_NE(app.m_pUnitsDepthShadows, nullptr);
    ProjectionDepthShadows& units = *app.m_pUnitsDepthShadows;
    EXPECT_TRUE(units.m_bEnabled);
    EXPECT_EQ(units.m_StaticCasters.size(), 1u) << "the house; the mesh-less object adds no part";
    EXPECT_TRUE(units.m_DynamicCasters.empty()) << "emptied when the set-up ends";
    EXPECT_EQ(app.m_pLandscapeDepthShadows->m_DynamicCasters.size(), 2u) << "the house and the car";
    // The units' shadows merge from the landscape's depth shadows.
    EXPECT_EQ(units.m_pMergeSource, app.m_pLandscapeDepthShadows.get());
    EXPECT_EQ(units.DepthTarget().GetWidth(), 1024u) << "the default, with high quality";

    auto* device = static_cast<platform::d3d9::RecordingDevice*>(app.m_pd3dDevice);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    ASSERT_TRUE(units.m_bStaticDone);
    // Each pass loses the device once and renders three frames; one reset per loss gives the 100
    // counted below.
    for (int loss = 0; loss < 100; ++loss) {
        device->LoseDevice(1);
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_EQ(app.Render3DEnvironment(), S_OK) << "loss " << loss;
    }
    EXPECT_EQ(device->ResetCount(), 100u);
    // The static casters are drawn once into their own target, so the flag must be set again after
    // each reset.
    EXPECT_TRUE(units.m_bStaticDone) << "drawn again after the last reset";
    EXPECT_NE(units.m_pStaticDepthTarget->GetTexture(), nullptr);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

}  // namespace
