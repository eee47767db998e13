// The scene application's spray: curtains from the numbered emitter dummies, wakes from the boat's
// emitters, drawn every frame and joined with the scene.
#include "SceneAppTestSupport.h"

#include "Foundation/SysUtils.h"
#include "Scene/GeomObject.h"
#include "scenery/environment/WaterParticleSystem.h"
#include "tools/packwriter/PackWriter.h"

#include <cstdio>

namespace {

using namespace scenery_test;

PackWriter::GeomObjectDesc SprayDummy(const std::string& name, float x = 0, float y = 0, const std::string& parent = {})
{
    return {.object = {.name = name, .parent = parent, .keys = {{0, PackWriter::Translation(x, y, 0)}}}};
}

std::string SprayName(const char* format, int a, int b = 0)
{
    char name[64];
    std::snprintf(name, sizeof name, format, a, b);
    return name;
}

// A 2x2 32-bit TGA with alpha.
std::string SprayTga()
{
    std::string tga(18, '\0');
    tga[2] = 2;  // uncompressed true colour
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 32;
    tga[17] = 8;  // alpha bits
    for (int i = 0; i < 4; ++i)
        tga += std::string("\xff\xff\xff\x80", 4);
    return tga;
}

// Curtain 01 has three main points but its third lacks the second direction; curtain 02 is missing,
// so 03 is never reached. The boat has emitters 01 and 03.
void WriteSprayScene(const std::string& dir, bool withTexture)
{
    PackWriter::PackBuilder pack;
    for (int m = 1; m <= 3; ++m) {
        pack.AddGeomObject(SprayDummy(SprayName("Emitter%02d_main%02d", 1, m), 10.0f * m));
        pack.AddGeomObject(SprayDummy(SprayName("Emitter%02d_vector01_%02d", 1, m), 10.0f * m, 1));
        if (m < 3)
            pack.AddGeomObject(SprayDummy(SprayName("Emitter%02d_vector02_%02d", 1, m), 10.0f * m, 2));
    }
    for (const char* name : {"Emitter03_main01", "Emitter03_vector01_01", "Emitter03_vector02_01",
                             "Emitter03_main02", "Emitter03_vector01_02", "Emitter03_vector02_02"})
        pack.AddGeomObject(SprayDummy(name));
    for (const char* name : {"Boats_center_01", "Dummy_Boat_01"})
        pack.AddGeomObject(SprayDummy(name));
    pack.AddGeomObject(SprayDummy("Instance1#Boat_path_01", 0, 0)).AddGeomObject(SprayDummy("Instance2#Boat_path_01", 100, 0));
    pack.AddGeomObject(SprayDummy("Boat_emitter_01", -2, 0, "Dummy_Boat_01"));
    pack.AddGeomObject(SprayDummy("Boat_emitter_03", -2, 1, "Dummy_Boat_01"));
    pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, -20, 5)}}}});
    ASSERT_TRUE(pack.WriteFile(dir + "/vellmoor.sss"));
    if (withTexture)
        WriteTextFile(dir + "/WaterParticle.tga", SprayTga());
    WriteRegistryString(platform::system::RegistryRoot::LocalMachine, "Software\\Mosswick\\Vellmoor 3D Screensaver",
                        "GraphicsQuality", "2: 1");
}

// The spray scene, set up; log holds what the set-up logged.
struct SprayCity {
    explicit SprayCity(bool withTexture)
    {
        WriteSprayScene(isolated.dirs.Path(), withTexture);
        const size_t logStart = g_Log.Position();
        created = app.Create(nullptr);
        log = g_Log.TextSince(logStart);
    }
    ShellTestDirs isolated;
    TestVellmoor app{isolated.dirs.Path()};
    HRESULT created = E_FAIL;
    std::string log;
};

TEST(SceneSpray, CurtainsAndWakesAreSetUpDrawnAndJoinedWithTheScene)
{
    SprayCity city(true);
    ASSERT_EQ(city.created, S_OK);
    TestVellmoor& app = city.app;

    // The wake comes first (the vehicles are set up before the water); one curtain, one wake.
    ASSERT_EQ(app.m_WaterParticleSystems.size(), 2u);
    CWaterParticleSystem& wake = *app.m_WaterParticleSystems[0];
    CWaterParticleSystem& curtain = *app.m_WaterParticleSystems[1];
    EXPECT_EQ(wake.GetName(), "Vehicles.Boat.WaterParticles");
    EXPECT_EQ(curtain.GetName(), "WaterParticles01");
    EXPECT_EQ(curtain.GetEmitter().GetMainPointCount(), 2u) << "the point without its second direction ends the path";
    for (const char* key : {"WaterParticles01.ThreadedUpdate", "Vehicles.Boat.ThreadedUpdate"})
        EXPECT_EQ(app.m_TuningControl.Get(key, 0), 1.0f) << key;
    // Quality 1: the appear times are four times the tuned ones.
    EXPECT_FLOAT_EQ(curtain.GetOptions().appearFactor, 4.0f);
    EXPECT_FLOAT_EQ(wake.GetOptions().appearFactor, 4.0f);
    // 50 seconds of pre-run before the first frame.
    EXPECT_GE(curtain.GetStepCount(), 5000u);
    EXPECT_GT(curtain.GetSlotCount(), 0u);

    const uint64_t before = curtain.GetStepCount() + curtain.GetThreadIterations();
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_GT(curtain.GetStepCount() + curtain.GetThreadIterations(), before) << "the frame keeps the spray going";

    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
    EXPECT_TRUE(app.m_WaterParticleSystems.empty());
    EXPECT_EQ(app.m_pWaterParticleTexture, nullptr);
}

TEST(SceneSpray, WithoutTheSprayTextureThereIsNoSprayAndOneLine)
{
    SprayCity city(false);
    ASSERT_EQ(city.created, S_OK);
    TestVellmoor& app = city.app;
    const std::string& log = city.log;
    EXPECT_TRUE(app.m_WaterParticleSystems.empty());
    const std::string line = "Water particles: no WaterParticle.tga, no spray";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once for boat and curtains";
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_EQ(app.Cleanup3DEnvironment(), S_OK);
}

}  // namespace
