// A unit on its manager's named paths: copying one, looping it, its distance along the path, the
// connecting curve onto a named path, and paths laid over the walk surface.

#include "PeopleTestSupport.h"

namespace {

using namespace PeopleTest;

// Starts a 10 x 10 world with two idle units, both named _M: u where AddUnit puts it and v moved
// to (9, 9). Each BuildCustomPath uses the points added since the build before it, which gives
// three paths. Line runs along y = 5 from x 0 to 10 and has length 10. Side runs along x = 10 from
// y 6 to 9, and Cross runs along x = 5 from y 7 to 9.
class UnitPathsTest : public PeopleFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start(R"(WidthCells = 10
HeightCells = 10
function lua_Proxy:Init() end
function Unit:Idle() while true do coroutine.yield() end end
function UnitManager:Init()
    u = self:AddUnit("M_dummy", "M", "_M", "Idle")
    v = self:AddUnit("M_dummy", "M", "_M", "Idle")
    v:ForceSetPosition(9, 9, 0)
    self:AddCustomPathPoint(0, 5, 0) self:AddCustomPathPoint(10, 5, 0)
    self:BuildCustomPath("Line", "Points")
    self:AddCustomPathPoint(10, 6, 0) self:AddCustomPathPoint(10, 9, 0)
    self:BuildCustomPath("Side", "Points")
    self:AddCustomPathPoint(5, 7, 0) self:AddCustomPathPoint(5, 9, 0)
    self:BuildCustomPath("Cross", "Points")
end
)"));
    }
    // Both units carry the name _M, so the tests read whichever unit FindUnit returns for that
    // name.
    CUnit* Unit(const char* name) { return controller->GetManager()->FindUnit(name); }
};

TEST_F(UnitPathsTest, CopiedPathLoopsAndPositionsWrap)
{
    LogWatch log;
    // RunLua returns an empty string when the chunk runs without error, so any failed assert shows
    // up as the text that is compared. On the looped copy of Line, distance 25 wraps to 25 - 10 =
    // 5, which is the point (5, 5). With v moved onto (7, 5), the move to 7 is refused and the
    // unit stays at 5.
    EXPECT_EQ(RunLua(L(), R"(
        u:SetCustomPath("Nope")
        assert(u:GetPathLength() == 0)
        u:SetCustomPath("Line")
        u:SetPathLoop(true)
        assert(u:GetPathLength() == 10)
        assert(u:SetPositionOnPath(25))
        assert(u:GetPositionOnPath() == 5 and not u:OnPosition())
        local p = u:GetPosition()
        assert(p[1] == 5 and p[2] == 5 and p[3] == 4.5)
        v:ForceSetPosition(7, 5, 0)
        assert(not u:SetPositionOnPath(7))
        assert(u:GetPositionOnPath() == 5)
    )"),
              "");
    EXPECT_TRUE(log.Has("Failed to set custom path 'Nope' (doesn't exist)\n"));
    EXPECT_TRUE(log.Has("Warning unable to set new path position, collisions detected.\n"));
    EXPECT_TRUE(log.Has("\tUnit name: \"_M\"\n"));
    // Turning on looping for the unit leaves the manager's Line unchanged.
    EXPECT_FALSE(controller->GetManager()->FindCustomPath("Line")->m_bLoop) << "the unit loops its own copy";
}

// Each case moves u onto its own path first, then asks for a join of the given length onto Line or
// onto a missing path.
TEST_F(UnitPathsTest, ConnectingCurveJoinsTheNearestOfThirtyOneSamples)
{
    struct Case {
        const char* from;  // the unit's own path and distance on it
        float length;
        float result;  // distance along "Line" where the join ends; < 0: nil
        const char* line;
    };
    // Worked case: from Line at 2 with a join length of 6, the join ends 2 + 6 = 8 along Line.
    // From Cross at (5, 7), the nearest point of Line is (5, 5), which lies at 5.
    const Case cases[] = {
        // From (5, 7) a straight line to the sample at 5.
        {"u:SetCustomPath('Cross') u:SetPositionOnPath(0)", 0.0f, 5.0f, nullptr},
        // From (10, 6) the nearest sample is the end of the unlooped path, taken at exactly 10.
        {"u:SetCustomPath('Side') u:SetPositionOnPath(0)", 0.0f, 10.0f, nullptr},
        {"u:SetCustomPath('Line') u:SetPositionOnPath(2)", 6.0f, 2.0f + 6.0f, nullptr},
        {"u:SetCustomPath('Line') u:SetPositionOnPath(2)", 0.0f, -1.0f, "Error at function CUnit::BuildIntermediatePath, no path with name Nope.\n"},
        // The join would end past the end of the unlooped target.
        {"u:SetCustomPath('Line') u:SetPositionOnPath(8)", 6.0f, -1.0f,
         "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        // The target is "Nope" only in the case whose expected log line names it; every other case
        // joins Line.
        const std::string target = c.line && std::string(c.line).find("Nope") != std::string::npos ? "Nope" : "Line";
        ASSERT_EQ(RunLua(L(), std::string(c.from) + " result = u:BuildIntermediatePath('" + target + "', " +
                                  std::to_string(c.length) + ")"),
                  "")
            << c.from;
        // A negative expected result means the call returns nil and writes the expected log line.
        if (c.result < 0.0f) {
            EXPECT_EQ(RunLua(L(), "assert(result == nil)"), "") << c.from;
            EXPECT_TRUE(log.Has(c.line)) << c.from << "\n" << log.Text();
            continue;
        }
        EXPECT_NEAR(GlobalNumber(L(), "result"), c.result, 1e-4) << c.from << "\n" << log.Text();
        CUnit* unit = Unit("_M");
        // After a successful join, the unit's distance is back to 0. Its path is a straight line
        // for a zero length and a spline otherwise.
        EXPECT_EQ(unit->m_fPathDistance, 0.0f) << c.from;
        EXPECT_EQ(unit->m_Path.m_Kind, c.length == 0.0f ? kPathLine : kPathSpline) << c.from;
        EXPECT_GT(unit->m_Path.GetLength(), 0.0f) << c.from;
    }
}

TEST_F(UnitPathsTest, PointsSurfacePathFollowsTheSurfaceNodes)
{
    LogWatch log;
    EXPECT_EQ(RunLua(L(), R"(
        Manager:AddCustomPathPoint(1, 1, 4.5) Manager:AddCustomPathPoint(8, 1, 4.5) Manager:AddCustomPathPoint(8, 8, 4.5)
        Manager:AddCustomPathPoint(1, 1, 4.5)
        Manager:BuildCustomPath("Walk", "PointsSurface")
        walk = Manager:GetCustomPathLength("Walk")
        Manager:AddCustomPathPoint(1, 1, 0)
        Manager:BuildCustomPath("Short", "PointsSurface")
        Manager:AddCustomPathPoint(1, 1, 0) Manager:AddCustomPathPoint(50, 50, 0)
        Manager:BuildCustomPath("Off", "PointsSurface")
    )"),
              "");
    // A closed loop of three legs, 7 + 7 + 7 * sqrt(2) through the nodes; the curve cuts the corners.
    EXPECT_GT(GlobalNumber(L(), "walk"), 18.0);
    // 7 + 7 + 7 * sqrt(2) is about 23.9, the length through the nodes themselves.
    EXPECT_LT(GlobalNumber(L(), "walk"), 14.0 + 9.9);
    CPath* walk = controller->GetManager()->FindCustomPath("Walk");
    ASSERT_NE(walk, nullptr);
    float end = walk->GetLength();
    D3DXVECTOR3 point;
    // The last point of the loop is checked against the first node, (1, 1, 4.5).
    walk->GetPoint(end, point);
    EXPECT_NEAR(point.x, 1.0f, 1e-3f) << "the loop returns to its first node";
    EXPECT_NEAR(point.z, 4.5f, 1e-3f) << "node heights";
    // The warning and the second error come from Off: (50, 50) lies outside the 10 x 10 surface,
    // so no path named Off is kept. The first error comes from Short, which was given a single
    // point.
    EXPECT_TRUE(log.Has("Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n"));
    EXPECT_TRUE(log.Has("Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n"));
    EXPECT_TRUE(log.Has("Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n"));
    EXPECT_EQ(controller->GetManager()->FindCustomPath("Off"), nullptr);
}

}  // namespace
