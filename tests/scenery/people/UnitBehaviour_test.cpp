// A unit's animations, animation sets, collision animation and queries, driven through the script
// methods on a small scene: a model whose dummy has a 3 s key animation, a flat walk surface.

#include "PeopleTestSupport.h"
#include "Utils/Timer.h"
#include "scenery/people/AnimationSetQueue.h"

#include <cmath>

namespace {

using namespace PeopleTest;

// Script prefix for every test in this file: a 10 by 10 cell surface, an empty proxy Init, and a
// Walk behaviour that yields forever, so each unit's coroutine stays alive without acting on the
// unit.
const char* kBehaviourHeader = "WidthCells = 10\nHeightCells = 10\nfunction lua_Proxy:Init() end\n"
                               "function Unit:Walk() while true do coroutine.yield() end end\n";

// Scene time advances a fixed step per frame; the objects made after this read it.
struct SteppedClock {
    // SteppedClock is a base listed before PeopleFixture, and C++ constructs bases in declaration
    // order, so the timer is in stepped mode before the fixture builds the scene and its objects.
    SteppedClock()
    {
        SetTimerMode(1);
        // With this speed each GlobalTimer Update moves scene time by 0.5 s, the step that the
        // frame counts in the tests below rely on.
        GetGlobalTimer()->SetSpeed(0.5f);
        // Scene time starts at 0, so the first Step samples the key animation at 0.5 s.
        GetGlobalTimer()->SetTime(0.0f);
    }
    // Bases are destroyed in reverse order, so the timer goes back to its normal mode only after
    // the fixture has torn down its scene.
    ~SteppedClock() { SetTimerMode(0); }
};

// Both bases are needed: the clock must exist before the fixture, and the fixture supplies scene,
// controller, Start and RunLua.
class BehaviourTest : public SteppedClock, public PeopleFixture {
protected:
    BehaviourTest()
    {
        // "A_dummy" moves along x over 3 s (keys every 100 ms); "A" is its mesh.
        PackBuilder pack;
        ObjectDesc dummy{.name = "A_dummy"};
        // Drops any keys the descriptor starts with, so the dummy has only the 31 keys added
        // below.
        dummy.keys.clear();
        // Keys at t = 0, 100, ..., 3000 ms put x at 2.0 + t/1000, so x runs from 2.0 to 5.0 with y
        // fixed at 2; for example t = 1500 gives x = 3.5.
        for (int t = 0; t <= 3000; t += 100)
            dummy.keys.push_back(Key{t, Translation(2.0f + float(t) / 1000, 2, 0)});
        pack.AddGeomObject(GeomObjectDesc{.object = dummy});
        // The mesh "A" is parented to "A_dummy", so it follows the dummy's key animation; it uses
        // the Cloth material registered on the next line.
        pack.AddGeomObject(Box(At("A", 0, 0, 0.9f, "A_dummy"), "Cloth", 0.3f));
        pack.AddMaterial({.name = "Cloth"});
        Load("Animated.sss", pack);
    }

    // Starts with units u (model M) and a (the animated model); the extra script runs in Init.
    void StartWith(const std::string& init)
    {
        // The init text is pasted inside UnitManager:Init after the two AddUnit calls, so it runs
        // once at start with the globals u and a already set; the unit names are _M and _A.
        ASSERT_TRUE(Start(std::string(kBehaviourHeader) + "function UnitManager:Init()\n"
                                                 "u = self:AddUnit('M_dummy', 'M', '_M', 'Walk')\n"
                                                 "a = self:AddUnit('A_dummy', 'A', '_A', 'Walk')\n" +
                          init + "\nend\n"));
    }
    // Dereferences the FindUnit result without a check, so callers must pass the name of a unit
    // that exists.
    CUnit& Unit(const char* name) { return *controller->GetManager()->FindUnit(name); }
    // One frame: scene time moves on, the objects sample their animations, the units update.
    void Step()
    {
        // The order matters: time moves first, then the scene samples animations at the new time,
        // and only then do the units update from what was sampled.
        GetGlobalTimer()->Update();
        scene->Update();
        controller->Update();
    }
};

// The queue keeps a current position; Next drops the current entry unless looping, and returns the
// entry that becomes current.
TEST(AnimationSetQueue, PlaysThroughOrLoops)
{
    AnimationSetQueue once;
    for (const char* name : {"A", "A", "B"})
        once.Add(name);
    // Counting starts at the current entry, which is the first A, so both A entries are counted
    // and B is not.
    EXPECT_EQ(once.CountFromCurrent("A"), 2u);
    EXPECT_EQ(once.CountFromCurrent("B"), 0u);
    // Trace: [A, A, B] becomes [A, B] and returns A; then [B] returns B; then [] returns the empty
    // string.
    EXPECT_EQ(once.Next(), "A");  // the first A is consumed
    EXPECT_EQ(once.Size(), 2u);
    EXPECT_EQ(once.Next(), "B");
    EXPECT_EQ(once.Next(), "");
    EXPECT_TRUE(once.Empty());
    EXPECT_EQ(once.Next(), "") << "an empty set stays empty";

    AnimationSetQueue looped;
    looped.Add("A");
    looped.Add("B");
    // When looping, Next moves the position round the entries without removing any, so from A the
    // order is B, A, B, A and the size stays 2.
    looped.SetLoop(true);
    const char* expected[] = {"B", "A", "B", "A"};
    for (const char* name : expected)
        EXPECT_EQ(looped.Next(), name);
    EXPECT_EQ(looped.Size(), 2u);
    // This moves the position to B, so the reset made by Add on the next line is visible.
    looped.Next();
    looped.Add("C");  // adding puts the position back on the first entry
    EXPECT_EQ(looped.Current(), "A");
    looped.Clear();
    EXPECT_EQ(looped.Current(), "");
}

// Two clips of one object: a clip counts as running while its object animates, whichever clip it
// plays.
TEST_F(BehaviourTest, ScriptStartsAreRecordedAndRestoredAfterACollision)
{
    // Catches log lines for the length of the test, so the failed start of Jump below can be
    // checked.
    LogWatch log;
    // Walk spans frames 0 to 60 and Stand spans frames 60 to 90. The start arguments are the clip,
    // the cycle count, the child flag and the reset-on-end flag. 1.7 cycles is recorded as 1
    // cycle. The third argument of the collision animation is its blend time.
    StartWith(R"(
        a:AddMatrixAnimation('Walk', 0, 60)
        a:AddMatrixAnimation('Stand', 60, 90)
        before = a:IsAnimationStarted()
        a:StartUnblockedAnimation('Walk', 1.7, true, false)
        after = a:IsAnimationStarted() and a:IsAnimationStarted('Walk')
        a:StartUnblockedAnimation('Jump', 1, true, false)
        a:SetCollisionExternalAnimation('Stand', -1, 0.3, true, false)
    )");
    EXPECT_EQ(RunLua(L(), "assert(before == false, 'before') assert(after == true, 'after')"), "");
    // Jump was never added as a clip, so starting it fails and writes this line, naming the unit.
    EXPECT_TRUE(log.Has("\tFailed to start animation \"Jump\" for unit \"_A\"\n"));
    CUnit& unit = Unit("_A");
    EXPECT_EQ(unit.m_LastAnimation.m_Name, "Walk") << "a failed start leaves the record";
    // The recorded cycle count is whole, so the 1.7 passed in is stored as 1.
    EXPECT_EQ(unit.m_LastAnimation.m_Cycles, 1);
    EXPECT_FALSE(unit.m_LastAnimation.m_ResetOnEnd);
    EXPECT_TRUE(unit.m_bUseCollisionAnimation);
    EXPECT_FLOAT_EQ(unit.m_CollisionAnimation.m_BlendTime, 0.3f);
    // Five steps of 0.5 s make 2.5 s, which passes the 2 s of one Walk cycle, so the clip has
    // stopped by the check below.
    for (int frame = 0; frame < 5; ++frame)
        Step();  // the one cycle of Walk (2 s) ends
    EXPECT_EQ(RunLua(L(), "assert(a:IsAnimationStarted() == false)"), "");

    // Setting the flag by hand lets the next Step play the collision clip Stand instead of the
    // recorded one.
    unit.m_bCollisionAnimationActive = true;  // a collision holds the unit
    Step();
    EXPECT_EQ(unit.Animations()->GetCurrent()->m_Name, "Stand");
    unit.m_bCollisionAnimationActive = false;
    // With the restore flag set, the next Step restarts the recorded Walk and clears the flag, so
    // the restore happens only once.
    unit.m_bRestoreAnimation = true;  // and lets it go
    Step();
    EXPECT_EQ(unit.Animations()->GetCurrent()->m_Name, "Walk");
    EXPECT_FALSE(unit.m_bRestoreAnimation) << "restored once";

    // A clip that was never added reports speed 0, while a known clip keeps its default speed of
    // 1. Turning the animation set on afterwards clears the collision flag that the new
    // SetCollisionExternalAnimation call had set, but it leaves the clip name in place.
    EXPECT_EQ(RunLua(L(), R"(
        a:EnableCollisionExtarnalAnimation(false)
        a:StopAnimation('Walk', true)
        assert(a:GetAnimationSpeed('Walk') == 1 and a:GetAnimationSpeed('Run') == 0)
        a:SetCollisionExternalAnimation('Stand', -1, 0, true, false)
        a:SetUseAnimationSet(true)
    )"),
              "");
    EXPECT_FALSE(unit.m_bUseCollisionAnimation) << "the animation set switches the collision animation off";
    EXPECT_EQ(unit.m_CollisionAnimation.m_Name, "Stand");
}

TEST_F(BehaviourTest, SpeedDependentClipsFollowTheWalkingSpeedAndScale)
{
    // The clip speed appears to be unit speed / (base speed × scale). Speed 2.8 and scale 2
    // against base 1.4 give 2.8 / 2.8 = 1.0.
    StartWith(R"(
        a:AddMatrixAnimation('Walk', 0, 60)
        a:AddSpeedDependentAnimation('Walk', 0.0005)
        low = a:GetAnimationSpeed('Walk')
        a:AddSpeedDependentAnimation('Walk', 1.4)
        a:StartUnblockedAnimation('Walk', -1, true, false)
        a:SetSpeed(2.8)
        a:SetScale(2)
    )");
    CUnit& unit = Unit("_A");
    // The 0.0005 entry is not kept as a second entry; calling again for the same clip overwrites
    // its base speed.
    ASSERT_EQ(unit.m_SpeedDependentAnimations.size(), 1u) << "a second call replaces the base speed";
    EXPECT_FLOAT_EQ(unit.m_SpeedDependentAnimations[0].baseSpeed, 1.4f);
    Step();
    EXPECT_FLOAT_EQ(unit.Animations()->FindAnimation("Walk")->m_Speed, 1.0f);
    EXPECT_FLOAT_EQ(unit.m_pModelDummy->m_AnimTimer.GetSpeed(), 1.0f) << "the running clip takes it at once";
    // Scale 1 and speed 0.7 against base 1.4 give 0.7 / 1.4 = 0.5.
    EXPECT_EQ(RunLua(L(), "a:SetScale(1) a:SetSpeed(0.7)"), "");
    Step();
    EXPECT_FLOAT_EQ(unit.Animations()->FindAnimation("Walk")->m_Speed, 0.5f);
}

// A set of Walk (2 s) and Stand (1 s) at 0.5 s per frame: each clip starts when the last ends, the
// speed blends over a clip from its start to its end speed, and the set empties unless it loops.
TEST_F(BehaviourTest, AnimationSetsPlayThroughOrLoop)
{
    // Each pass builds a new controller. Resetting the name counts lets the second pass's units be
    // named _M and _A again, which is the name Unit("_A") looks up.
    for (bool loop : {false, true}) {
        controller.reset();
        UnitManager::ResetNameUseCounts();
        // Walk gets a speed range of 1 to 3 while it plays. Stand has no parameters, so the unit
        // stands still during it.
        StartWith(std::string(R"(
            a:AddMatrixAnimation('Walk', 0, 60)
            a:AddMatrixAnimation('Stand', 60, 90)
            a:AddAnimationToSet('Walk')
            a:AddAnimationToSet('Stand')
            a:AddSetAnimationParameters('Walk', 1, 3)
            a:SetAnimationSetLoop()") + (loop ? "true" : "false") + R"()
            a:SetUseAnimationSet(true)
        )");
        CUnit& unit = Unit("_A");
        std::vector<std::string> played;
        bool speedInRange = true;
        // Fourteen frames of 0.5 s make 7 s. One round of Walk (2 s) and Stand (1 s) takes 3 s, so
        // a looping set goes round more than twice, and a set that does not loop is empty after 3
        // s.
        for (int frame = 0; frame < 14; ++frame) {
            Step();
            const std::string current = unit.GetCurrentSetAnimationName();
            // Records only changes of the current clip, so played holds the sequence of clips and
            // not one entry per frame.
            if (played.empty() || played.back() != current)
                played.push_back(current);
            if (current == "Walk")
                speedInRange = speedInRange && unit.m_fSpeed >= 1.0f && unit.m_fSpeed <= 3.0f;
            else if (current == "Stand")
                speedInRange = speedInRange && unit.m_fSpeed == 0.0f;  // no parameters: standing
        }
        EXPECT_TRUE(speedInRange) << loop;
        if (loop) {
            EXPECT_GE(played.size(), 4u);
            EXPECT_EQ(played[0], "Walk");
            EXPECT_EQ(played[1], "Stand");
            EXPECT_EQ(played[2], "Walk");
            // A looping set keeps both entries, because looping never removes any.
            EXPECT_EQ(unit.m_AnimationSet.Size(), 2u);
        } else {
            // Without looping the set ends with the empty name once Stand has finished.
            EXPECT_EQ(played, (std::vector<std::string>{"Walk", "Stand", ""}));
            EXPECT_EQ(RunLua(L(), "assert(a:GetNumAnimationsInSet() == 0 and a:GetCurrentSetAnimation() == '')"), "");
        }
    }
}

TEST_F(BehaviourTest, FieldOfView)
{
    StartWith("");
    CUnit& self = Unit("_M");
    CUnit& other = Unit("_A");
    // The observer stands at the origin facing +x. The other unit is then put 5 units away at each
    // test angle.
    self.m_vPosition = D3DXVECTOR3(0, 0, 0);
    self.m_vDirection = D3DXVECTOR3(1, 0, 0);
    struct Case {
        float degrees;
        bool seen;
    };
    // 44 degrees is seen and 46 degrees is not, so the default view reaches between 44 and 46
    // degrees to each side. A unit straight behind is not seen.
    for (const Case& c : {Case{0, true}, Case{44, true}, Case{46, false}, Case{-46, false}, Case{180, false}}) {
        // Degrees to radians: 0.017453293 is pi/180.
        const float a = c.degrees * 0.017453293f;
        other.m_vPosition = D3DXVECTOR3(5 * std::cos(a), 5 * std::sin(a), 0);
        EXPECT_EQ(RunLua(L(), "seen = tostring(u:IsInFOV(a))"), "");
        EXPECT_EQ(GlobalString(L(), "seen"), c.seen ? "true" : "false") << c.degrees;
    }
    // A unit is never in its own view. After SetFOV(pi) the other unit is still at 180 degrees
    // from the last case, so it stays unseen.
    EXPECT_EQ(RunLua(L(), "assert(u:IsInFOV(u) == false) u:SetFOV(math.pi) assert(u:IsInFOV(a) == false)"), "");
    other.m_vPosition = D3DXVECTOR3(0, 5, 0);
    EXPECT_EQ(RunLua(L(), "assert(u:IsInFOV(a) == true)"), "") << "a wider view sees 90 degrees to the side";
}

TEST_F(BehaviourTest, AnglesScaleAndTurning)
{
    StartWith("");
    CUnit& unit = Unit("_M");
    // Angles are given in degrees and stored in radians. SetUserAngleZ replaces only z, so x and y
    // keep 10 and 20.
    EXPECT_EQ(RunLua(L(), "u:SetUserAngles(10, 20, 30) u:SetUserAngleZ(180)"), "");
    EXPECT_FLOAT_EQ(unit.m_vUserAngles.x, 10 * 0.017453294f);
    EXPECT_FLOAT_EQ(unit.m_vUserAngles.y, 20 * 0.017453294f);
    EXPECT_FLOAT_EQ(unit.m_vUserAngles.z, 180 * 0.017453294f);
    EXPECT_EQ(RunLua(L(), "u:SetUserAngles(0, 0, 180)"), "");
    // Setting all three at once also clears the x and y left by the calls above.
    EXPECT_EQ(unit.m_vUserAngles, D3DXVECTOR3(0, 0, 180 * 0.017453294f));

    unit.m_vDirection = D3DXVECTOR3(0.6f, 0.8f, 0);
    // A half turn reverses the heading: (0.6, 0.8) becomes (-0.6, -0.8).
    EXPECT_EQ(RunLua(L(), "u:SetUserAngles(0, 0, 0) u:TurnByAngle(3.14159)"), "");
    EXPECT_NEAR(unit.m_vDirection.x, -0.6f, 1e-4f);
    EXPECT_NEAR(unit.m_vDirection.y, -0.8f, 1e-4f);
    // A quarter turn maps (x, y) to (-y, x), so (-0.6, -0.8) becomes (0.8, -0.6).
    EXPECT_EQ(RunLua(L(), "u:TurnByAngle(1.5707963)"), "");  // +x turns toward +y
    EXPECT_NEAR(unit.m_vDirection.x, 0.8f, 1e-4f);
    EXPECT_NEAR(unit.m_vDirection.y, -0.6f, 1e-4f);

    // before is a copy. after, on the next lines, is a reference, so it reads the matrix as
    // SetScale left it.
    const D3DXMATRIX before = unit.m_pModelDummy->m_LocalMatrix;
    EXPECT_EQ(RunLua(L(), "u:SetScale(2) assert(u:GetScale() == 2)"), "");
    const D3DXMATRIX& after = unit.m_pModelDummy->m_LocalMatrix;
    // The length of the first matrix row is the scale along the local x axis. Scale 2 must double
    // it without waiting for a frame.
    const float lengthBefore = std::hypot(before._11, before._12, before._13);
    EXPECT_NEAR(std::hypot(after._11, after._12, after._13), 2 * lengthBefore, 1e-4f) << "resized at once";
    EXPECT_EQ(RunLua(L(), "assert(u:GetGeomObjectName() == 'M' and u:GetRootDummyName() == 'M_dummy')"), "");
}

TEST_F(BehaviourTest, NearestUnitAndSurfacePositions)
{
    StartWith("");
    CUnit& u = Unit("_M");
    // A collection name that does not exist gives the zero Vector. Corner takes the nodes within
    // 1.5 of (1, 1), so its positions stay within 2.5. The Ex form picks a point between radius 1
    // and radius 2 of (5, 5), checked with 0.01 of slack.
    EXPECT_EQ(RunLua(L(), R"(
        assert(u:GetNearestUnit() == a and a:GetNearestUnit() == u)
        local p = u:GetRandomSurfacePositionCollection('Nowhere')
        assert(p[1] == 0 and p[2] == 0 and p[3] == 0 and getmetatable(p) == Vector)
        Manager:AddNodesToCollectionByPosition('Corner', 1, 1, 0, 1.5)
        p = u:GetRandomSurfacePositionCollection('Corner')
        assert(p[1] <= 2.5 and p[2] <= 2.5)
        p = u:GetRandomSurfacePositionEx(5, 5, 0, 1, 2)
        local d = math.sqrt((p[1] - 5)^2 + (p[2] - 5)^2)
        assert(d >= 0.99 and d <= 2.01, d)
        assert(u:GetRandomSurfacePosition() ~= nil and u:GetRandomSurfacePosition(3) ~= nil)
    )"),
              "");
    // The other unit covers the whole surface: five tries find nothing.
    Unit("_A").m_fRadius = 100;
    // Radius 100 makes _A cover the whole 10 by 10 surface, so no free position is found.
    EXPECT_EQ(RunLua(L(), "assert(u:GetRandomSurfacePosition() == nil)"), "");
    // After _A is deleted, u has no other unit left, so no nearest unit is found.
    EXPECT_EQ(RunLua(L(), "Manager:DeleteUnit('_A') assert(u:GetNearestUnit() == nil)"), "");
    (void)u;
}

TEST_F(BehaviourTest, FrustumCullingHidesAndShowsTheModel)
{
    StartWith("");
    CUnit& unit = Unit("_M");
    GeomObject* mesh = unit.m_pGeomObject;
    // With a zero normal and d = 1, each plane evaluates to 1 at any point, so every point passes.
    for (D3DXPLANE& plane : g_FrustumPlanes)
        plane = D3DXPLANE(0, 0, 0, 1);  // every point passes
    EXPECT_EQ(RunLua(L(), "assert(u:LyingInFrustum() == true) u:SetUsageFrustumCulling(true)"), "");
    // This plane evaluates to x - 100, so only points beyond x = 100 pass, and the units on the 10
    // by 10 surface do not.
    g_FrustumPlanes[2] = D3DXPLANE(1, 0, 0, -100);  // only x > 100 passes
    EXPECT_EQ(RunLua(L(), "assert(u:LyingInFrustum() == true)"), "") << "the last frame's result until the next frame";
    // The culling result is refreshed in the frame update. Only after it does the unit count as
    // outside and its mesh get hidden.
    Step();
    EXPECT_FALSE(unit.m_bInFrustum);
    EXPECT_FALSE(mesh->IsVisible());
    EXPECT_EQ(RunLua(L(), "assert(u:LyingInFrustum() == false) u:SetUsageFrustumCulling(false)"), "");
    EXPECT_TRUE(mesh->IsVisible()) << "switching culling off shows the model in the same call";
    EXPECT_EQ(RunLua(L(), "assert(u:LyingInFrustum() == false)"), "") << "tested at once without culling";
    // Scaling the box by 1000 makes it reach past x = 100, so the test passes again.
    EXPECT_EQ(RunLua(L(), "u:SetBoundingBoxScale(1000) assert(u:LyingInFrustum() == true)"), "")
        << "a grown box reaches the plane";
}

}  // namespace

namespace {

using namespace PeopleTest;

// The pairwise handling inside the manager's frame: a predicted meeting is recorded, and the record
// leaves with a deleted unit (it must not name freed units in later frames).
TEST_F(BehaviourTest, PairwiseCollisionRecordsLeaveWithTheirUnits)
{
    StartWith("");
    CUnit& u = Unit("_M");
    CUnit& a = Unit("_A");
    // The units are 4 apart on y = 5 and head toward each other at speed 2 each, so their paths
    // would cross within the next second.
    u.m_vPosition = D3DXVECTOR3(3, 5, 0);
    a.m_vPosition = D3DXVECTOR3(7, 5, 0);
    // Each path is a straight line from the unit's position that runs past the other unit.
    ASSERT_TRUE(u.m_Path.SetLine(u.m_vPosition, D3DXVECTOR3(9, 5, 0)));
    ASSERT_TRUE(a.m_Path.SetLine(a.m_vPosition, D3DXVECTOR3(1, 5, 0)));
    u.m_fPathDistance = a.m_fPathDistance = 0;
    u.m_vDirection = D3DXVECTOR3(1, 0, 0);
    a.m_vDirection = D3DXVECTOR3(-1, 0, 0);
    u.m_fSpeed = a.m_fSpeed = 2;
    const auto& records = controller->GetManager()->GetCollisions().GetRecords();
    // With the global at its default of 0, a frame records no pairwise meeting.
    Step();
    EXPECT_TRUE(records.empty()) << "off unless switched on";
    Units::g_UseAltCollisionAlgorithm = 1;
    Step();
    EXPECT_EQ(records.size(), 1u);
    // The pair is handled by stepping aside, which is a Resolve state, and not by reporting a
    // collision.
    EXPECT_EQ(RunLua(L(), "state = u:GetUnitState() .. a:GetUnitState() hit = tostring(u:WasCollisionDetected())"), "");
    EXPECT_NE(GlobalString(L(), "state").find("Resolve"), std::string::npos) << "one of them steps aside";
    EXPECT_EQ(GlobalString(L(), "hit"), "false");
    // Deleting one of the pair removes the record at once, before any further frame.
    EXPECT_EQ(RunLua(L(), "Manager:DeleteUnit('_A')"), "");
    EXPECT_TRUE(records.empty());
    // A frame with only one unit left must run without the removed record. The global is then set
    // back to 0, so later tests start with it off.
    Step();
    Units::g_UseAltCollisionAlgorithm = 0;
}

}  // namespace
