// Units walking on the test plane (0..10 in x and y, ground at 4.5) in fixed 1/30 s steps: arrival,
// placement, head-on avoidance, pushing, walking round another unit, the crowd slow-down and the
// manager's detour.

#include "PeopleTestSupport.h"
#include "Utils/Timer.h"

#include <cmath>

namespace {

using namespace PeopleTest;

// Height of the test plane's surface; Place puts units at this z, and the tests expect z to come
// back to it after walking.
constexpr float kGround = 4.5f;
// The timer's speed, so each Tick is one fixed frame of 1/30 s. Expectations such as kPi - kStep *
// kPi / 2 are one frame's turn at a rate of pi/2 a second.
constexpr float kStep = 1.0f / 30.0f;
// A float pi, so that angles compare directly with the float m_fAngle.
constexpr float kPi = 3.14159265f;

// Starts the timer at 0 in fixed-step mode, so waits computed as Now() plus a constant can be
// checked to 1e-4.
class WalkTest : public PeopleFixture {
protected:
    WalkTest()
    {
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(kStep);
        GetGlobalTimer()->SetTime(0.0f);
    }
    // The controller goes before the timer mode is restored. g_UseAltCollisionAlgorithm is a
    // global that the detour test sets to 1, so it is put back to 0 here for the tests that
    // follow.
    ~WalkTest() override
    {
        controller.reset();
        Units::g_UseAltCollisionAlgorithm = 0.0f;
        SetTimerMode(0);
    }

    // Units _M, _M_01, ... (priorities 1, 2, ...) whose scripts only wait; the tests walk them.
    std::vector<CUnit*> StartUnits(int count)
    {
        // The Idle coroutine yields forever, so no script ever moves a unit; every step in these
        // tests is a direct FollowPathStep or Lua call.
        std::string script = "WidthCells = 10\nHeightCells = 10\nfunction lua_Proxy:Init() end\n"
                             "function Unit:Idle() while true do coroutine.yield() end end\n"
                             "function UnitManager:Init()\n";
        for (int i = 0; i < count; ++i)
            script += "  self:AddUnit('M_dummy', 'M', '_M', 'Idle')\n";
        script += "end\n";
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(Start(script));
        std::vector<CUnit*> units;
        for (const auto& unit : controller->GetManager()->GetUnits())
            units.push_back(unit.get());
        EXPECT_EQ(units.size(), static_cast<size_t>(count));
        return units;
    }
    // Sets position and direction by hand, then applies placement on the ground height, so the
    // unit stands on the surface facing along (dx, dy).
    static void Place(CUnit* unit, float x, float y, float dx, float dy)
    {
        unit->m_vPosition = D3DXVECTOR3(x, y, kGround);
        unit->m_vDirection = D3DXVECTOR3(dx, dy, 0.0f);
        unit->ApplyPlacement(kGround);
    }
    static void Tick() { GetGlobalTimer()->Update(); }
    static float Now() { return static_cast<float>(GetGlobalTimer()->GetTime()); }
    // Distance in x and y only. The pushing and resolving checks compare it with sums of radii,
    // whatever the units' heights.
    static float GroundDistance(const CUnit* a, const CUnit* b)
    {
        return std::hypot(a->m_vPosition.x - b->m_vPosition.x, a->m_vPosition.y - b->m_vPosition.y);
    }
    // Steps the units toward their targets until each has arrived or the frames run out.
    static bool WalkUntilArrived(const std::vector<std::pair<CUnit*, D3DXVECTOR3>>& walks, int frames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            // A first frame never counts as arrival, because the first FollowPathStep only builds
            // the path and m_bOnPosition may still hold from an earlier walk.
            bool all = frame > 0;
            for (const auto& [unit, target] : walks) {
                unit->FollowPathStep(target);
                all = all && unit->m_bOnPosition;
            }
            if (all)
                return true;
            // The clock advances only after every unit has stepped, so all units in one frame see
            // the same time.
            Tick();
        }
        return false;
    }
};

TEST_F(WalkTest, FollowPathBuildsOnceAndStopsExactlyOnTheTarget)
{
    CUnit* unit = StartUnits(1)[0];
    Place(unit, 1.0f, 1.0f, 0.0f, 1.0f);
    const D3DXVECTOR3 target(0.7f, 8.3f, 0.0f);
    unit->FollowPathStep(target);
    EXPECT_FALSE(unit->m_bOnPosition);
    // Position is compared exactly: a first call that moved the unit at all would change x from
    // 1.0.
    EXPECT_EQ(unit->m_vPosition.x, 1.0f) << "the first call only builds the path";
    float walked = 0.0f;
    int frames = 0;
    for (; frames < 600 && !unit->m_bOnPosition; ++frames) {
        Tick();
        // A target moved by less than 2^-23 is the same target: the path is not searched again.
        unit->FollowPathStep(frames % 2 ? target : D3DXVECTOR3(std::nextafter(target.x, 1.0f), target.y, 0.0f));
        if (!unit->m_bOnPosition) {
            EXPECT_GT(unit->m_fPathDistance, walked) << "frame " << frames;
            walked = unit->m_fPathDistance;
        }
    }
    ASSERT_TRUE(unit->m_bOnPosition) << "timed out after " << frames << " frames";
    // Exact equality: the last step lands on the target's x and y, not near them, while the
    // target's z of 0 is ignored.
    EXPECT_EQ(unit->m_vPosition.x, target.x);
    EXPECT_EQ(unit->m_vPosition.y, target.y);
    EXPECT_FLOAT_EQ(unit->m_vPosition.z, kGround) << "the height follows the surface";
    EXPECT_STREQ(CUnit::GetStateName(unit->m_iState), "Moving");

    // MoveTo onto the unit's own x and y arrives at once without touching the speed.
    unit->m_bUseAcceleration = true;
    // With acceleration type 2 and a destination speed of 2, the speed would change if any step
    // ran. The expected 10.0 shows MoveTo returned before any step.
    unit->m_iAccelerationType = 2;
    unit->m_fDestSpeed = 2.0f;
    unit->m_bOnPosition = false;
    unit->MoveToStep(D3DXVECTOR3(target.x, target.y, 99.0f));
    EXPECT_TRUE(unit->m_bOnPosition);
    EXPECT_EQ(unit->m_fSpeed, 10.0f);
    // States 0 and 4 have no name; GetStateName gives an empty string for them.
    for (int state : {0, 4})
        EXPECT_STREQ(CUnit::GetStateName(state), "");
}

TEST_F(WalkTest, StraightAndRoundWalksEndExactlyOnTheirEndPoints)
{
    struct Case {
        const char* call;  // one step, run every frame until OnPosition
        float x, y;        // where the unit must stand at the end
    };
    const Case cases[] = {
        {"_M:MoveTo(7.25, 2.5, 0)", 7.25f, 2.5f},
        {"_M:FollowRoundPathPos(5, 5, 0, 8, 5, 0)", 8.0f, 5.0f},
    };
    CUnit* unit = StartUnits(1)[0];
    for (const Case& c : cases) {
        Place(unit, 2.0f, 5.0f, 1.0f, 0.0f);
        // FLT_MAX in destination, round-path centre and end means "no path yet". Each case
        // therefore starts a fresh path rather than carrying on the previous case's, which ended
        // where this one starts again.
        unit->m_vDestination = unit->m_vRoundPathCentre = unit->m_vRoundPathEnd = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
        unit->m_fPathDistance = 0.0f;
        int frames = 0;
        // Tick runs in the loop's increment, after the check. Like WalkUntilArrived, frame 0
        // cannot count, since its call only sets the path up.
        for (; frames < 300; ++frames, Tick()) {
            ASSERT_EQ(RunLua(L(), c.call), "");
            if (frames > 0 && unit->m_bOnPosition)
                break;
        }
        EXPECT_LT(frames, 300) << c.call << " timed out";
        EXPECT_EQ(unit->m_vPosition.x, c.x) << c.call;
        EXPECT_EQ(unit->m_vPosition.y, c.y) << c.call;
    }
}

TEST_F(WalkTest, ScriptPlacementFindsAFreePlaceOnTheSurface)
{
    std::vector<CUnit*> units = StartUnits(2);
    Place(units[1], 5.0f, 5.0f, 0.0f, 1.0f);
    LogWatch log;
    // The radius-0 call fails because _M_01 stands on (5, 5). The two SetPosition calls fail, one
    // on an occupied place and one off the surface, and log the errors checked below.
    EXPECT_EQ(RunLua(L(), R"(
        assert(not _M:SetRandomPosition(5, 5, 0, 0), "the only point on a circle of 0 is taken")
        assert(_M:SetRandomPosition(5, 5, 0, 2))
        local p = _M:GetPosition()
        local d = math.sqrt((p[1] - 5) ^ 2 + (p[2] - 5) ^ 2)
        assert(d > 1.999 and d < 2.001 and p[3] == 4.5, d)
        assert(_M:IsValidSurfacePosition(5, 5, 0) and not _M:IsValidSurfacePosition(50, 5, 0))
        _M:SetPosition(5.2, 5, 0)
        _M:SetPosition(40, 40, 0)
        local ground = Proxy:GetScene():GetObject('Unit_walk_01')
        assert(math.abs(_M_01:GetDistanceToObject(ground) - 5) < 1e-3, _M_01:GetDistanceToObject(ground))
        _M_01:SetGetPositionFromSurface(false)
        _M_01:ForceSetPosition(5, 5, 1)
        assert(_M_01:GetPosition()[3] == 1)
    )"),
              "");
    EXPECT_TRUE(log.Has("Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n"));
    EXPECT_TRUE(log.Has("Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n"));
    EXPECT_FALSE(units[1]->m_Path.m_bSnap);
}

TEST_F(WalkTest, PlacementTurnsAtTheTurningRateAndClimbsAtTheHeightRate)
{
    CUnit* unit = StartUnits(1)[0];
    // Direction (0, 1) is heading pi in this code's convention, and (1, 0) is pi/2; each case
    // turns from pi toward pi/2.
    Place(unit, 5.0f, 5.0f, 0.0f, 1.0f);  // heading pi
    unit->m_fAngle = kPi;
    struct Case {
        bool smooth;
        bool speedDependent;  // rate from the speed between min and max (both equal: no division by 0)
        float expected;
    };
    // Smooth and not speed-dependent: a fixed pi/2 a second, 0.0524 rad a frame. Speed-dependent:
    // the rotation profile's max of 3 gives 0.1 rad a frame. Not smooth: the heading jumps
    // straight to pi/2.
    const Case cases[] = {
        {true, false, kPi - kStep * kPi / 2},
        {true, true, kPi - kStep * 3.0f},
        {false, false, kPi / 2},
    };
    for (const Case& c : cases) {
        unit->m_fAngle = kPi;
        unit->m_bSmoothRotation = c.smooth;
        unit->m_bUseAcceleration = unit->m_bUseRotAcceleration = c.speedDependent;
        unit->m_SpeedProfile.max = unit->m_SpeedProfile.min = 10.0f;
        unit->m_RotationProfile.max = 3.0f;
        unit->m_vDirection = D3DXVECTOR3(1.0f, 0.0f, 0.0f);  // heading pi/2
        unit->ApplyPlacement(kGround);
        EXPECT_NEAR(unit->m_fAngle, c.expected, 1e-5f) << c.smooth << c.speedDependent;
    }
    // The short way round: from 6.0 to 0.2 up through 2 pi.
    unit->m_bSmoothRotation = true;
    unit->m_bUseAcceleration = unit->m_bUseRotAcceleration = false;
    unit->m_fAngle = 6.0f;
    // Turning down from 6.0 to 0.2 is 5.8 rad, and up through 2 pi is about 0.48 rad. The shorter
    // way wins, so the result exceeds 6.0.
    EXPECT_GT(unit->SmoothRotation(0.2f), 6.0f);

    // A walking unit climbs from 0 to the ground at the height rate; a placement by script jumps.
    unit->m_vPosition = D3DXVECTOR3(5.0f, 5.0f, 0.0f);
    // One placement from z 0 toward the ground moves kStep * 1.0 = 0.033 up, not all the way to
    // 4.5.
    unit->ApplyPlacement(0.0f);
    EXPECT_NEAR(unit->m_vPosition.z, kStep * unit->m_fZPosChangeSpeed, 1e-6f);
    EXPECT_FLOAT_EQ(unit->m_fZPosChangeSpeed, 1.0f) << "half of cell width plus height";
    EXPECT_EQ(RunLua(L(), "_M:ForceSetPosition(3, 3, 0)"), "");
    EXPECT_FLOAT_EQ(unit->m_vPosition.z, kGround);
    // The model dummy's translation row follows the forced position: _41 is x and _43 is the
    // height.
    const D3DXMATRIX& m = unit->m_pModelDummy->m_LocalMatrix;
    EXPECT_FLOAT_EQ(m._41, 3.0f);
    EXPECT_FLOAT_EQ(m._43, kGround);
}

TEST_F(WalkTest, HeadOnUnitsAvoidToTheSideTheHigherPriorityChoseThenWalkOn)
{
    std::vector<CUnit*> units = StartUnits(2);
    CUnit* a = units[0];  // priority 1
    CUnit* b = units[1];  // priority 2
    // Two units 2 apart walking straight at each other along y = 5, each toward a point behind the
    // other.
    Place(a, 2.0f, 5.0f, 1.0f, 0.0f);
    Place(b, 4.0f, 5.0f, -1.0f, 0.0f);
    a->m_bAllowAvoiding = b->m_bAllowAvoiding = true;
    const D3DXVECTOR3 toA(9.0f, 5.0f, 0.0f), toB(0.5f, 5.0f, 0.0f);
    a->FollowPathStep(toA);
    b->FollowPathStep(toB);
    Tick();
    a->FollowPathStep(toA);
    b->FollowPathStep(toB);
    ASSERT_EQ(a->m_iState, CUnit::kAvoid);
    ASSERT_EQ(b->m_iState, CUnit::kAvoid);
    EXPECT_EQ(a->m_iAvoidSide, b->m_iAvoidSide) << "the higher priority hands its side to the other";
    // Only b's avoid deadline is checked: three seconds from the frame in which avoiding began.
    EXPECT_NEAR(b->m_fAvoidUntil, Now() + 3.0f, 1e-4f);
    // 100 frames is 3.3 s, just over the 3 s avoid limit, so a unit still avoiding after the loop
    // has overrun it.
    for (int frame = 0; frame < 100 && (a->m_iState == CUnit::kAvoid || b->m_iState == CUnit::kAvoid); ++frame) {
        Tick();
        a->FollowPathStep(toA);
        b->FollowPathStep(toB);
    }
    EXPECT_NE(a->m_iState, CUnit::kAvoid) << "avoiding ends after 3 seconds at most";
    EXPECT_NE(b->m_iState, CUnit::kAvoid);
    EXPECT_TRUE(WalkUntilArrived({{a, toA}, {b, toB}}, 900)) << "timed out before both arrived";
}

TEST_F(WalkTest, AUnitInTheWayIsPushedAsideOrWalkedRound)
{
    struct Case {
        const char* name;
        bool push;
        bool walkerHasHigherPriority;
        bool pushed;
    };
    const Case cases[] = {
        {"push lower priority", true, true, true},
        {"push off", false, true, false},
        {"push a higher priority", true, false, false},
    };
    for (const Case& c : cases) {
        // Each case starts with new units and the clock at 0. Here units[1] is taken as the higher
        // priority, so the walker's priority follows the case.
        controller.reset();
        GetGlobalTimer()->SetTime(0.0f);
        std::vector<CUnit*> units = StartUnits(2);
        CUnit* walker = c.walkerHasHigherPriority ? units[1] : units[0];
        CUnit* other = c.walkerHasHigherPriority ? units[0] : units[1];
        Place(walker, 3.0f, 5.0f, 1.0f, 0.0f);
        // The other unit is half a unit ahead and slightly off the line, so the walker's first
        // real step meets it.
        Place(other, 3.5f, 5.05f, 0.0f, 1.0f);
        walker->m_bPushLowerPriority = c.push;
        const D3DXVECTOR3 target(9.0f, 5.0f, 0.0f);
        walker->FollowPathStep(target);
        Tick();
        const D3DXVECTOR3 otherBefore = other->m_vPosition;
        walker->FollowPathStep(target);
        if (c.pushed) {
            EXPECT_EQ(walker->m_iState, CUnit::kMoving) << c.name;
            EXPECT_GE(GroundDistance(walker, other), 1.0f * (walker->m_fRadius + other->m_fRadius)) << c.name;
            // A pushed unit waits half a second, and FLT_MAX in its destination makes it build a
            // fresh path afterwards.
            EXPECT_NEAR(other->m_fWaitUntil, Now() + 0.5f, 1e-4f) << c.name;
            EXPECT_EQ(other->m_vDestination.x, FLT_MAX) << c.name << ": the pushed unit builds a fresh path";
            EXPECT_EQ(other->m_iState, CUnit::kMoving) << c.name;
        } else {
            EXPECT_EQ(walker->m_iState, CUnit::kResolve) << c.name;
            EXPECT_EQ(other->m_vPosition, otherBefore) << c.name;
            // When it may not push, the walker goes round on an arc centred on the other unit,
            // which is left exactly where it was.
            EXPECT_EQ(walker->m_Path.m_Kind, kPathArc) << c.name;
            EXPECT_EQ(walker->m_Path.m_ArcCentre, other->m_vPosition) << c.name;
        }
    }
}

TEST_F(WalkTest, ResolveWalksRoundTheOtherUnitForABoundedTimeThenArrives)
{
    std::vector<CUnit*> units = StartUnits(2);
    CUnit* walker = units[0];
    CUnit* standing = units[1];
    Place(walker, 3.0f, 5.0f, 1.0f, 0.0f);
    Place(standing, 3.5f, 5.05f, 0.0f, 1.0f);
    const D3DXVECTOR3 target(9.0f, 5.0f, 0.0f);
    walker->FollowPathStep(target);
    Tick();
    walker->FollowPathStep(target);
    ASSERT_EQ(walker->m_iState, CUnit::kResolve);
    const float radius = walker->m_Path.m_ArcRadius, span = walker->m_Path.m_ArcSpan;
    EXPECT_GT(walker->m_fResolveTime, 0.0f);
    // The resolve lasts half the time the arc takes at the current speed. For example, radius 0.5
    // over pi at speed 1 gives 0.785 s.
    EXPECT_NEAR(walker->m_fResolveTime, radius * span / walker->m_fSpeed * 0.5f, 1e-5f);
    EXPECT_TRUE(WalkUntilArrived({{walker, target}}, 600)) << "timed out walking round the standing unit";
    EXPECT_GE(GroundDistance(walker, standing), walker->m_fRadius + standing->m_fRadius);

    // A unit that starts a resolve while standing (speed 0) leaves Resolve after a bounded time.
    Place(walker, 5.0f, 5.0f, 1.0f, 0.0f);
    Place(standing, 5.2f, 5.0f, 0.0f, 1.0f);
    // With speed 0 the formula above would divide by zero; the isfinite check shows a bounded time
    // is chosen instead.
    walker->m_fSpeed = 0.0f;
    walker->FollowPathStep(D3DXVECTOR3(1.0f, 8.0f, 0.0f));
    Tick();
    walker->FollowPathStep(D3DXVECTOR3(1.0f, 8.0f, 0.0f));
    ASSERT_EQ(walker->m_iState, CUnit::kResolve);
    EXPECT_TRUE(std::isfinite(walker->m_fResolveTime));
    // The obstacle is moved far away so that only the resolve timer can end Resolve; 400 frames is
    // about 13 s.
    Place(standing, 9.0f, 9.0f, 0.0f, 1.0f);
    int frames = 0;
    for (; frames < 400 && walker->m_iState == CUnit::kResolve; ++frames) {
        Tick();
        walker->FollowPathStep(D3DXVECTOR3(1.0f, 8.0f, 0.0f));
    }
    EXPECT_EQ(walker->m_iState, CUnit::kMoving) << "still resolving after " << frames << " frames";
}

TEST_F(WalkTest, WithPrioritiesTheLowerUnitStepsOutAndWaits)
{
    std::vector<CUnit*> units = StartUnits(2);
    CUnit* lower = units[0];
    CUnit* higher = units[1];
    Place(lower, 3.0f, 5.0f, 1.0f, 0.0f);
    Place(higher, 3.65f, 5.0f, 0.0f, 1.0f);
    lower->m_bAllowPriorityWhileResolving = true;
    const D3DXVECTOR3 target(9.0f, 5.0f, 0.0f);
    lower->FollowPathStep(target);
    Tick();
    lower->FollowPathStep(target);
    ASSERT_EQ(lower->m_iState, CUnit::kResolve);
    // 0.65 is the starting gap (3.65 - 3.0). The lower unit steps back to 1.01 times it, 0.6565.
    EXPECT_NEAR(GroundDistance(lower, higher), 1.01f * 0.65f, 1e-4f);
    EXPECT_NEAR(lower->m_fWaitUntil, Now() + 0.3f, 1e-4f);
    EXPECT_FALSE(lower->m_bCollisionAnimationActive);
    const D3DXVECTOR3 waiting = lower->m_vPosition;
    Tick();
    lower->FollowPathStep(target);
    // Exact equality: during the 0.3 s wait the unit takes no step at all.
    EXPECT_EQ(lower->m_vPosition, waiting) << "no step while it waits";
}

TEST_F(WalkTest, AUnitCrowdedForOverASecondSlowsDownUnlessANeighbourDid)
{
    // With neighbourSlowed the walker must never slow, since a neighbour already did; otherwise it
    // slows, and recovers once left alone.
    for (const bool neighbourSlowed : {false, true}) {
        controller.reset();
        GetGlobalTimer()->SetTime(0.0f);
        std::vector<CUnit*> units = StartUnits(2);
        CUnit* walker = units[0];
        CUnit* neighbour = units[1];
        Place(walker, 5.0f, 5.0f, 1.0f, 0.0f);
        // 0.9 apart along y, with the walker heading along x.
        Place(neighbour, 5.0f, 5.9f, 0.0f, 1.0f);  // near (within 2 x the radii), not touching
        neighbour->m_bSlowedDown = neighbourSlowed;
        walker->m_fSpeed = 0.01f;
        const D3DXVECTOR3 target(9.0f, 5.0f, 0.0f);
        float slowedAt = -1.0f;
        // Six seconds of frames, past the roughly 4.6 s at which slowing is expected.
        for (int frame = 0; frame < 30 * 6; ++frame) {
            walker->FollowPathStep(target);
            if (walker->m_bSlowedDown && slowedAt < 0.0f)
                slowedAt = Now();
            Tick();
        }
        if (neighbourSlowed) {
            EXPECT_FALSE(walker->m_bSlowedDown);
            EXPECT_EQ(walker->m_fSpeed, 0.01f);
            continue;
        }
        ASSERT_TRUE(walker->m_bSlowedDown);
        // 1 -> 0.1 at 0.25 a second, then a second of crowding.
        EXPECT_NEAR(slowedAt, 3.6f + 1.0f, 0.2f);
        // The slowed speed lies between half and three quarters of the 0.01 it had.
        EXPECT_GE(walker->m_fSpeed, 0.01f * 0.5f);
        EXPECT_LE(walker->m_fSpeed, 0.01f * 0.75f);
        Place(neighbour, 1.0f, 9.0f, 0.0f, 1.0f);
        // Up to four seconds with nobody near; the slow-down must end at least 3 s after it began
        // and restore 0.01 exactly.
        for (int frame = 0; frame < 30 * 4 && walker->m_bSlowedDown; ++frame) {
            walker->FollowPathStep(target);
            Tick();
        }
        EXPECT_FALSE(walker->m_bSlowedDown) << "the slow-down ends once nobody is near";
        EXPECT_GE(Now() - slowedAt, 3.0f);
        EXPECT_EQ(walker->m_fSpeed, 0.01f);
        EXPECT_EQ(walker->m_fCollisionRadiusScale, 1.0f);
    }
}

TEST_F(WalkTest, TheManagersDetourIsWalkedInResolveAndTheUnitStillArrives)
{
    Units::g_UseAltCollisionAlgorithm = 1.0f;
    CUnit* unit = StartUnits(1)[0];
    Place(unit, 2.0f, 5.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 target(9.0f, 5.0f, 0.0f);
    // Five frames of walking first, so the unit has a path and is moving when the detour is
    // forced.
    for (int frame = 0; frame < 5; ++frame, Tick())
        unit->FollowPathStep(target);
    unit->StartResolvePath(D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(unit->m_iState, CUnit::kResolve);
    EXPECT_TRUE(unit->m_bDetourActive);
    // A fresh detour gets 10 s of resolve on a spline path.
    EXPECT_EQ(unit->m_fResolveTime, 10.0f);
    EXPECT_EQ(unit->m_Path.m_Kind, kPathSpline);
    unit->m_fResolveTime = 5.0f;
    unit->StartResolvePath(D3DXVECTOR3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(unit->m_fResolveTime, 5.0f) << "a unit already on a detour keeps it";
    // 600 frames is 20 s, twice the detour's resolve time.
    EXPECT_TRUE(WalkUntilArrived({{unit, target}}, 30 * 20)) << "timed out: the unit never left its detour";
    EXPECT_EQ(unit->m_iState, CUnit::kMoving);

    // RestoreSpeed takes the speed from m_fSavedSpeed and clears both the detour and slowed-down
    // flags.
    unit->m_fSavedSpeed = 4.0f;
    unit->m_bSlowedDown = true;
    unit->RestoreSpeed();
    EXPECT_EQ(unit->m_fSpeed, 4.0f);
    EXPECT_FALSE(unit->m_bDetourActive);
    EXPECT_FALSE(unit->m_bSlowedDown);
}

}  // namespace
