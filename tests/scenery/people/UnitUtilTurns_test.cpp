// The shipped library's Unit:TurnTo: a plain scene object is turned to through the engine's
// TurnToObject, a marker (GeomObject) or a vector by its position, each until the person faces it.

#include "PeopleTestSupport.h"
#include "Utils/Lua/LuaTestSupport.h"
#include "Utils/Timer.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using namespace PeopleTest;

std::string ShippedUtilityScript()
{
    std::ifstream file(std::string(VELLMOOR_PEOPLE_SCRIPTS_DIR) + "/UnitUtil.lua", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A tenth of a second per frame: a quarter turn at the default rate takes ten frames or more.
class TurnToTest : public PeopleFixture {
protected:
    TurnToTest()
    {
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(0.1f);
        GetGlobalTimer()->SetTime(0.0f);
        PackBuilder pack;
        pack.AddGeomObject(GeomObjectDesc{.object = At("Kiosk", 9, 1, 0)});
        pack.AddGeomObject(GeomObjectDesc{.object = At("Lamp", 1, 9, 0)});
        Load("Markers.sss", pack);
        WriteScript("UnitUtil.lua", ShippedUtilityScript());
    }
    ~TurnToTest() override
    {
        controller.reset();
        SetTimerMode(0);
    }
    void Step()
    {
        GetGlobalTimer()->Update();
        controller->Update();
    }
    // Steps until the Lua global is true; false after a generous limit.
    bool StepUntil(const char* global)
    {
        for (int frame = 0; frame < 500; ++frame) {
            lua_getglobal(L(), global);
            const bool set = lua_toboolean(L(), -1);
            lua_pop(L(), 1);
            if (set)
                return true;
            Step();
        }
        return false;
    }
    float FacingError(const D3DXVECTOR3& target) const
    {
        const CUnit& unit = *controller->GetManager()->FindUnit("_M");
        return std::fabs(unit.m_fAngle - UnitHeading(target - unit.m_vPosition));
    }
};

TEST_F(TurnToTest, PlainObjectsGoThroughTurnToObjectMarkersAndVectorsByPosition)
{
    // The engine's TurnToObject is wrapped to count its calls.
    ASSERT_TRUE(Start(R"(WidthCells = 10
HeightCells = 10
function lua_Proxy:Init() end
calls = 0
local engineTurnToObject = Unit.TurnToObject
function Unit:TurnToObject(object)
    calls = calls + 1
    return engineTurnToObject(self, object)
end
function Unit:Look()
    local scene = Proxy:GetScene()
    self:TurnToPositionAtOnce(1, 9, 0)
    self:TurnTo(scene:GetObject("Kiosk"))
    kioskCalls, facingKiosk = calls, true
    self:Continue()
    self:TurnTo(scene:GetGeomObject("Lamp"))
    lampCalls, facingLamp = calls, true
    self:Continue()
    self:TurnTo(new_vector(9, 1, 0))
    facingPoint = true
    self:DoNothing()
end
function UnitManager:Init() self:AddUnit("M_dummy", "M", "_M", "Look") end
)")) << g_Log.GetText();
    LogWatch log;
    ASSERT_TRUE(StepUntil("facingKiosk")) << "timed out turning to the kiosk\n" << log.Text();
    EXPECT_LT(FacingError(D3DXVECTOR3(9, 1, 0)), 1e-4f);
    EXPECT_GT(GlobalNumber(L(), "kioskCalls"), 3.0) << "once a frame until facing";

    ASSERT_TRUE(StepUntil("facingLamp")) << "timed out turning to the marker\n" << log.Text();
    EXPECT_LT(FacingError(D3DXVECTOR3(1, 9, 0)), 1e-4f);
    EXPECT_EQ(GlobalNumber(L(), "lampCalls"), GlobalNumber(L(), "kioskCalls"))
        << "a marker is turned to by its position, never through TurnToObject";

    ASSERT_TRUE(StepUntil("facingPoint")) << "timed out turning to the point\n" << log.Text();
    EXPECT_LT(FacingError(D3DXVECTOR3(9, 1, 0)), 1e-4f);
    EXPECT_FALSE(log.Has("Error")) << log.Text();
}

}  // namespace
