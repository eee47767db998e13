// Crosswalks (states, messages, the lane pass, the proxy link) and the traffic light's cycle.

#include "CarTestSupport.h"

#include <lua.hpp>

namespace {

using namespace car_test;

// Both crosswalks get two lanes, each with an in marker at the origin and an out marker at (0, 5,
// 0), and Traffic_light_2 gets no yellow lamp.
class CrosswalkTest : public CarFixture {
protected:
    CrosswalkTest()
    {
        for (const char* name : {"Crosswalk_01", "Crosswalk_02"})
            for (int lane = 1; lane <= 2; ++lane) {
                char in[64], out[64];
                std::snprintf(in, sizeof in, "%s_%02d_in", name, lane);
                std::snprintf(out, sizeof out, "%s_%02d_out", name, lane);
                pack.AddGeomObject(Marker(in, {0, 0, 0}));
                pack.AddGeomObject(Marker(out, {0, 5, 0}));
            }
        for (const char* lamp : {"Traffic_light_1", "Traffic_light_1_red", "Traffic_light_1_yellow",
                                 "Traffic_light_1_green", "Traffic_light_2", "Traffic_light_2_red",
                                 "Traffic_light_2_green", "Pedestrian_light_1", "Pedestrian_light_1_green",
                                 "Pedestrian_light_1_red"})
            pack.AddGeomObject(Marker(lamp, {0, 0, 0}));
        LoadPack();
    }

    GeomObject* Get(const std::string& name) { return scene->GetGeomObject(name); }
};

TEST_F(CrosswalkTest, StateFollowsLightAndOccupation)
{
    struct Case {
        int32_t light;
        bool occupied;
        bool inVisible;
        int32_t state;
    };
    // A light value the crosswalk does not know, such as 7, gives kStop.
    const Case cases[] = {
        {Crosswalk::kLightGreen, false, false, Crosswalk::kCarsPass},
        {Crosswalk::kLightGreen, true, false, Crosswalk::kStop},
        {Crosswalk::kLightGreen, false, true, Crosswalk::kCarsPass},  // a waiting person counts only without light
        {Crosswalk::kLightRed, false, false, Crosswalk::kPeopleCross},
        {Crosswalk::kLightNone, false, false, Crosswalk::kCarsPass},
        {Crosswalk::kLightNone, false, true, Crosswalk::kPeopleCross},
        {Crosswalk::kLightNone, true, false, Crosswalk::kPeopleCross},
        {Crosswalk::kLightYellow, false, false, Crosswalk::kStop},
        {7, false, false, Crosswalk::kStop},
    };
    for (const Case& c : cases) {
        // A fresh crosswalk for each case keeps lane flags from carrying over, and index 1 is lane
        // _02.
        Crosswalk crosswalk(scene.get(), nullptr, "Crosswalk_01");
        ASSERT_EQ(crosswalk.m_Lanes.size(), 2u);
        crosswalk.m_nLight = c.light;
        crosswalk.m_Lanes[1].bOccupied = c.occupied;
        crosswalk.m_Lanes[1].pIn->SetVisible(c.inVisible, true);
        EXPECT_EQ(crosswalk.GetState(), c.state) << c.light << " " << c.occupied << " " << c.inVisible;
    }
}

TEST_F(CrosswalkTest, MessagesRequestOccupyAndRelease)
{
    Crosswalk unlit(scene.get(), nullptr, "Crosswalk_01");
    Crosswalk lit(scene.get(), nullptr, "Crosswalk_02");
    // Building a crosswalk leaves its in markers hidden.
    EXPECT_FALSE(Get("Crosswalk_01_01_in")->IsVisible());

    // Without a light the waiting person's visible marker already lets people cross.
    Get("Crosswalk_01_01_in")->SetVisible(true, true);
    // Messages take the form "Crosswalk occupied: " or "Crosswalk released: " followed by the in
    // marker's name, and without a light the lane is occupied at once.
    unlit.OnMessage("Crosswalk occupied: Crosswalk_01_01_in");
    EXPECT_TRUE(unlit.m_Lanes[0].bOccupied);
    unlit.UpdateLanes();
    EXPECT_TRUE(Get("Crosswalk_01_01_out")->IsVisible());
    unlit.OnMessage("Crosswalk released: Crosswalk_01_01_in");
    Get("Crosswalk_01_01_in")->SetVisible(false, true);
    EXPECT_FALSE(unlit.m_Lanes[0].bOccupied);
    unlit.UpdateLanes();
    EXPECT_FALSE(Get("Crosswalk_01_01_out")->IsVisible());

    // Green for cars: only requested, occupied at the first pass once red.
    lit.m_nLight = Crosswalk::kLightGreen;
    // Under green the lane is only requested, and it becomes occupied at the first UpdateLanes
    // once the light is red.
    lit.OnMessage("Crosswalk occupied: Crosswalk_02_02_in");
    EXPECT_TRUE(lit.m_Lanes[1].bRequested);
    EXPECT_FALSE(lit.m_Lanes[1].bOccupied);
    lit.UpdateLanes();
    EXPECT_FALSE(lit.m_Lanes[1].bOccupied);
    lit.m_nLight = Crosswalk::kLightRed;
    lit.UpdateLanes();
    EXPECT_TRUE(lit.m_Lanes[1].bOccupied);
    EXPECT_TRUE(Get("Crosswalk_02_02_out")->IsVisible());
    // Back to green while someone crosses: cars keep stopping.
    lit.m_nLight = Crosswalk::kLightGreen;
    // An occupied lane gives kStop under green, as in the state table.
    EXPECT_EQ(lit.GetState(), Crosswalk::kStop);

    // Texts that do not match as a whole, or name no lane, change nothing.
    for (const char* text : {"x Crosswalk released: Crosswalk_02_02_in", "Crosswalk released: Crosswalk_02_02_in ",
                             "Crosswalk released: nobody", "", "Crosswalk freed: Crosswalk_02_02_in"})
        lit.OnMessage(text);
    // None of the texts above, nor a null pointer, clears the lane occupied earlier.
    lit.OnMessage(nullptr);
    EXPECT_TRUE(lit.m_Lanes[1].bOccupied);
}

TEST_F(CrosswalkTest, TheListenerLinkSurvivesEitherSideGoingFirst)
{
    lua_State* L = luaL_newstate();
    auto proxy = std::make_shared<lua_Proxy>(L);
    {
        // The first crosswalk is destroyed while the proxy still exists, and the second outlives
        // the proxy, so the test passes if neither order crashes.
        Crosswalk crosswalk(scene.get(), proxy.get(), "Crosswalk_01");
    }
    auto crosswalk = std::make_unique<Crosswalk>(scene.get(), proxy.get(), "Crosswalk_02");
    proxy.reset();
    crosswalk.reset();  // the proxy is gone: nothing to unregister from
    lua_close(L);
    SUCCEED();
}

TEST_F(CrosswalkTest, TheLightCyclesGreenYellowRed)
{
    auto crosswalk = std::make_shared<Crosswalk>(scene.get(), nullptr, "Crosswalk_01");
    auto unlit = std::make_shared<Crosswalk>(scene.get(), nullptr, "Crosswalk_02");
    // The prefixes find Traffic_light_1, Traffic_light_2 and Pedestrian_light_1 together with
    // their coloured lamps.
    TrafficLight light(scene.get(), "Traffic_light", "Pedestrian_light");
    ASSERT_EQ(light.m_CarLamps.size(), 2u);
    ASSERT_EQ(light.m_PedestrianLamps.size(), 1u);
    EXPECT_EQ(light.m_CarLamps[1].yellow, nullptr);
    light.m_Crosswalks.push_back(crosswalk);

    struct Case {
        float dt;
        float time;
        int32_t phase;
        int32_t value;
    };
    // The times imply green up to 10, yellow up to 11 and red up to 16: 11.5 + 4.5 = 16 wraps to
    // 0, 35 wraps to 35 − 32 = 3, and 3 + 10 = 13 falls in red.
    const Case cases[] = {
        {10.0f, 10.0f, TrafficLight::kGreen, Crosswalk::kLightGreen},  // 10 is still green
        {1.0f, 11.0f, TrafficLight::kYellow, Crosswalk::kLightYellow},  // 11 still yellow
        {0.5f, 11.5f, TrafficLight::kRed, Crosswalk::kLightRed},
        {4.5f, 0.0f, TrafficLight::kGreen, Crosswalk::kLightGreen},     // 16 wraps to 0
        {35.0f, 3.0f, TrafficLight::kGreen, Crosswalk::kLightGreen},    // longer than two cycles
        {10.0f, 13.0f, TrafficLight::kRed, Crosswalk::kLightRed},
    };
    for (const Case& c : cases) {
        light.Update(c.dt);
        EXPECT_NEAR(light.m_fTime, c.time, 1e-4f);
        EXPECT_EQ(light.m_ePhase, c.phase) << c.time;
        EXPECT_EQ(crosswalk->m_nLight, c.value) << c.time;
        EXPECT_EQ(Get("Traffic_light_1_green")->IsVisible(), c.phase == TrafficLight::kGreen);
        EXPECT_EQ(Get("Traffic_light_1_yellow")->IsVisible(), c.phase == TrafficLight::kYellow);
        EXPECT_EQ(Get("Traffic_light_2_red")->IsVisible(), c.phase == TrafficLight::kRed);
        // The pedestrian lamp shows green only while the cars have red.
        EXPECT_EQ(Get("Pedestrian_light_1_green")->IsVisible(), c.phase == TrafficLight::kRed);
        EXPECT_EQ(Get("Pedestrian_light_1_red")->IsVisible(), c.phase != TrafficLight::kRed);
    }
    // Only crosswalks added to m_Crosswalks receive the light, so this one keeps kLightNone.
    EXPECT_EQ(unlit->m_nLight, Crosswalk::kLightNone);

    // Durations of 0: the time is not a number and the light stays green.
    light.m_fGreenDuration = light.m_fYellowDuration = light.m_fRedDuration = 0.0f;
    light.Update(0.1f);
    EXPECT_EQ(light.m_ePhase, TrafficLight::kGreen);
}

TEST_F(CrosswalkTest, TuningRestartsTheCycle)
{
    TuningControl tuning;
    TrafficLight light(scene.get(), "Traffic_light", "Pedestrian_light");
    // After 12 s the light is red, and RegisterTuning puts the time back to 0.
    light.Update(12.0f);
    light.RegisterTuning(&tuning, "CarSystem.TrafficLight");
    EXPECT_EQ(light.m_fTime, 0.0f);
    tuning.Get("CarSystem.TrafficLight.GreenDuration", 0.0f) = 2.0f;
    tuning.CallParameterLinks("CarSystem.TrafficLight.GreenDuration");
    // With green at 2 and yellow still at 1, a time of 2.5 falls between 2 and 3, which is yellow.
    light.Update(2.5f);
    EXPECT_EQ(light.m_ePhase, TrafficLight::kYellow);
}

}  // namespace
