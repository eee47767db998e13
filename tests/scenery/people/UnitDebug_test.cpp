// What units and their manager draw into the debug overlay while debug output is on: the unit's
// text beside it on screen (only when the camera sees it), its heading and box, the red marks of a
// path it could not build, and the manager's custom paths.

#include "PeopleTestSupport.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace PeopleTest;

const char* kScript = "WidthCells = 10\nHeightCells = 10\nfunction lua_Proxy:Init() end\n"
                      "function Unit:Walk() while true do coroutine.yield() end end\n"
                      "function UnitManager:Init() u = self:AddUnit('M_dummy', 'M', '_M', 'Walk') end\n";

class UnitDebugTest : public PeopleFixture {
protected:
    UnitDebugTest() { Look(D3DXVECTOR3(5, -20, 10), D3DXVECTOR3(5, 5, 0)); }
    ~UnitDebugTest() override { CDebugInfo::Instance()->Clear(); }

    // A camera at eye looking at a point.
    static void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
    {
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 0.1f, 1000.0f);
        CGraphicsDevice::Instance()->SetTransform(D3DTS_VIEW, &view);
        CGraphicsDevice::Instance()->SetTransform(D3DTS_PROJECTION, &projection);
    }
    // One frame of the people, drawn into an empty overlay.
    void DrawnFrame()
    {
        CDebugInfo::Instance()->Clear();
        Frames(1);
    }
    static const std::vector<DebugVertex>& Lines() { return CDebugInfo::Instance()->GetLines().vertices; }
    static size_t Text() { return CDebugInfo::Instance()->GetDeferredText().GetQueuedCharacters(); }
    CUnit& Unit() { return *controller->GetManager()->FindUnit("_M"); }
};

TEST_F(UnitDebugTest, AUnitShowsItsStateHeadingAndBoxWhileAsked)
{
    ASSERT_TRUE(Start(kScript));
    ASSERT_EQ(RunLua(L(), "u:ForceSetPosition(5, 5, 0)"), "");
    scene->Update();
    DrawnFrame();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Text(), 0u) << "nothing without debug output";

    ASSERT_EQ(RunLua(L(), "u:OutputDebugInfo(true)"), "");
    DrawnFrame();
    // The heading triangle in red (three lines), then the 12 box edges in white.
    ASSERT_EQ(Lines().size(), 30u);
    const CUnit& unit = Unit();
    const D3DXVECTOR3 tip = unit.m_vPosition + unit.m_vDirection * (unit.m_fRadius * 5.0f);
    EXPECT_NEAR(Lines()[1].position.x, tip.x, 1e-4f);
    EXPECT_NEAR(Lines()[1].position.y, tip.y, 1e-4f);
    for (size_t i = 0; i < Lines().size(); ++i)
        EXPECT_EQ(Lines()[i].color, DebugColorToArgb(i < 6 ? DebugColor{1, 0, 0, 1} : DebugColor{1, 1, 1, 1})) << i;
    // The box is the model's, where the model stands: 0.6 wide about (5, 5).
    float low = 1e9f, high = -1e9f;
    for (size_t i = 6; i < Lines().size(); ++i) {
        low = std::min(low, Lines()[i].position.x);
        high = std::max(high, Lines()[i].position.x);
    }
    EXPECT_NEAR((low + high) / 2, 5.0f, 1e-3f);
    EXPECT_GE(high - low, 0.6f - 1e-4f);
    EXPECT_LE(high - low, 0.6f * std::sqrt(2.0f) + 1e-4f);

    // Text: the fixed lines, then the frame's debug strings and the variables as "name: value".
    const size_t plain = Text();
    EXPECT_GT(plain, 0u);
    ASSERT_EQ(RunLua(L(), "u:AddDebugString('hello') u:SetVariable('Group', '2')"), "");
    DrawnFrame();
    EXPECT_EQ(Text(), plain + std::strlen("hello") + std::strlen("Group: 2"));
    DrawnFrame();
    EXPECT_EQ(Text(), plain + std::strlen("Group: 2")) << "debug strings last one frame";

    Look(D3DXVECTOR3(5, -20, 10), D3DXVECTOR3(5, -40, 10));  // the unit is behind this camera
    DrawnFrame();
    EXPECT_EQ(Text(), 0u) << "no text for a unit the camera does not see";
    EXPECT_EQ(Lines().size(), 30u) << "the lines are drawn all the same";
}

TEST_F(UnitDebugTest, AFailedPathIsMarkedInRedAndNamedInTheText)
{
    ASSERT_TRUE(Start(kScript));
    ASSERT_EQ(RunLua(L(), "u:ForceSetPosition(5, 5, 0) u:FollowPath(100, 100, 0)"), "");
    EXPECT_TRUE(Lines().empty()) << "without debug output no marks";

    ASSERT_EQ(RunLua(L(), "u:OutputDebugInfo(true)"), "");
    CDebugInfo::Instance()->Clear();
    ASSERT_EQ(RunLua(L(), "u:FollowPath(100, 100, 0)"), "");
    // Two markers of eight lines, then the line joining them.
    ASSERT_EQ(Lines().size(), 34u);
    for (const DebugVertex& v : Lines())
        EXPECT_EQ(v.color, DebugColorToArgb({1, 0, 0, 1}));
    EXPECT_FLOAT_EQ(Lines()[32].position.x, 5.0f);
    EXPECT_FLOAT_EQ(Lines()[33].position.x, 100.0f);
    EXPECT_FLOAT_EQ(Lines()[33].position.y, 100.0f);
    const float apex = std::max_element(Lines().begin(), Lines().begin() + 16, [](const auto& a, const auto& b) {
                           return a.position.z < b.position.z;
                       })->position.z;
    EXPECT_FLOAT_EQ(apex, Unit().m_vPosition.z + 10.0f) << "markers of size 10";
    ASSERT_EQ(Unit().m_DebugStrings.size(), 1u);
    EXPECT_EQ(Unit().m_DebugStrings.front(), "___Debug_Error: Failed to build path");
}

TEST_F(UnitDebugTest, TheManagerDrawsItsCustomPathsWhileAsked)
{
    ASSERT_TRUE(Start(kScript));
    ASSERT_EQ(RunLua(L(), R"(
        Manager:AddCustomPathPoint(1, 1, 0) Manager:AddCustomPathPoint(4, 1, 0) Manager:AddCustomPathPoint(4, 5, 0)
        Manager:BuildCustomPath('corner', 'Polyline')
    )"),
              "");
    DrawnFrame();
    EXPECT_TRUE(Lines().empty());
    ASSERT_EQ(RunLua(L(), "Manager:OutputDebugInfo(true) u:OutputDebugInfo(false)"), "");
    DrawnFrame();
    // The polyline's two pieces between its end markers (8 lines each).
    ASSERT_EQ(Lines().size(), 2u * (8 + 8 + 2));
    EXPECT_FLOAT_EQ(Lines()[32].position.x, 1.0f);
    EXPECT_FLOAT_EQ(Lines()[33].position.x, 4.0f);
    EXPECT_FLOAT_EQ(Lines()[35].position.y, 5.0f);
}

}  // namespace
