// The crowd of a surface: units made from models (copied when a model is in use), their coroutines
// stepped every frame, bad arguments answered with log lines, and units that end exactly once.

#include "PeopleTestSupport.h"

#include <algorithm>
#include <functional>
#include <cmath>

namespace {

using namespace PeopleTest;

// The 10 by 10 surface and empty proxy Init shared by these tests; each test adds its own Walk and
// UnitManager:Init.
const char* kHeader = "WidthCells = 10\nHeightCells = 10\nfunction lua_Proxy:Init() end\n";

class ManagerTest : public PeopleFixture {};

TEST_F(ManagerTest, AddUnitCopiesAModelInUseUnderNumberedNames)
{
    // The failed AddUnit calls must log their reasons; this catches them.
    LogWatch log;
    // The model M is already used by the first unit, so the second and third units get copies
    // named M_dummy_01, M_01 and so on. Their unit names take the same postfix. The fifth call
    // fails, because its name _X, numbered on from the failed fourth call, becomes _M_01, which is
    // already taken.
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
function Unit:Walk() while true do coroutine.yield() end end
function UnitManager:Init()
    a = self:AddUnit("M_dummy", "M", "_M", "Walk")
    b = self:AddUnit("M_dummy", "M", "_M", "Walk")
    c = self:AddUnit("M_dummy", "M", "_M", "Walk")
    missing = self:AddUnit("Nobody_dummy", "M", "_X", "Walk")
    d = self:AddUnit("M_dummy", "M", "_X", "Walk")
end
)"));
    EXPECT_EQ(RunLua(L(), R"(
        assert(a:GetName() == "_M" and b:GetName() == "_M_01" and c:GetName() == "_M_02")
        assert(_M == a and _M_01 == b and _M_02 == c and missing == nil)
        -- the failed call still moved the postfix of the name on: _X's second use is _M_01, taken
        assert(d == nil and type(_M_coroutine) == "thread")
        assert(getmetatable(a) == Unit and Manager:GetUnit("_M_02") == c)
    )"),
              "");
    EXPECT_TRUE(log.Has("Error while adding unit. Unit dummy name \"Nobody_dummy\" is incorrect\n"));
    EXPECT_TRUE(log.Has("Error while adding unit. Unit with name \"_M_01\" already exist.\n"));
    // Both copies of the dummy and of the mesh exist in the scene.
    for (const char* name : {"M_dummy_01", "M_01", "M_dummy_02", "M_02"})
        EXPECT_NE(scene->GetGeomObject(name), nullptr) << name;
    // A copied mesh hangs under its own copied dummy, not under the original dummy.
    EXPECT_EQ(scene->GetGeomObject("M_01")->GetParent(), scene->GetGeomObject("M_dummy_01"));
    const auto& units = controller->GetManager()->GetUnits();
    ASSERT_EQ(units.size(), 3u);
    // Priorities are given in the order the units were added: 1, 2, 3.
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(units[i]->m_iPriority, static_cast<int>(i) + 1);
}

TEST_F(ManagerTest, BadArgumentsAreLoggedWithTheirFallbacks)
{
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
function Unit:Walk() while true do coroutine.yield() end end
function UnitManager:Init() u = self:AddUnit("M_dummy", "M", "_M", "Walk") end
)"));
    // One bad call to check: the log line it must write and the text its result turns into.
    struct Case {
        // The extra parentheses keep only the first result, and a call that returns nothing
        // becomes nil, so tostring gives "nil". Bad arguments are answered with a log line and a
        // fallback value, not a script error.
        const char* call;  // run as "result = tostring((<call>))"
        const char* line;
        const char* result;
        // False for the calls whose message does not name the unit, although they go through the
        // unit.
        bool namesUnit = true;  // a unit's line is followed by the unit-name line
    };
    const Case cases[] = {
        {"Manager:AddUnit('M_dummy', 'M', '_M')", "Units Error: bad parameters at function UnitManager::AddUnit\n", "nil"},
        {"Manager:GetUnit()", "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n", "nil"},
        {"Manager:GetUnit('_Q')", "Error at function UnitManager::GetUnit no unit with name _Q.\n", "nil"},
        {"Manager:OutputDebugInfo(1)", "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n", "nil"},
        {"Manager:SetCloneUnitMeshes('x')", "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n", "nil"},
        {"Manager:DeleteUnit('_Q')", "Error while deleting unit. No unit with name. \"_Q\"\n", "nil"},
        {"Manager:Clone('_M', '', 'Walk')",
         "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n", "false"},
        {"Manager:Clone('_M', '_c', '')",
         "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n", "false"},
        {"Manager:Clone('_Q', '_c', 'Walk')", "Error at function UnitManager::Clone no unit with name _Q.\n", "false"},
        {"Manager:Clone('_M', '_c')", "Error at function UnitManager::Clone() bad parameter 1 string expected.\n", "false"},
        {"Manager:SetUsageFrustumCulling(1)",
         "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n", "nil"},
        {"Manager:SetBoundingBoxScale('big')",
         "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n", "nil"},
        {"Manager:AddNodesToCollectionByBoundingBox('Area', 'Nowhere')",
         "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name Nowhere.\n", "nil"},
        {"Manager:AddNodesToCollectionByBoundingBox('Ground', 'Unit_walk_01')",
         "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n", "nil"},
        {"u:SetPosition(1, 2)", "Units Error: bad parameters at function Unit::SetPosition\n", "nil"},
        {"u:SetRadius('r')", "Units Error: bad parameters at function Unit::SetRadius \n", "nil"},
        {"u:SetVisible(1)", "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n", "nil"},
        {"u:GetDistanceToUnit(5)", "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n", "false"},
        {"u:SetVariable('k', {})", "Error at function CUnit::SetVariable bad parameter 2, expected string.\n", "nil"},
        {"u:SetVariable({}, 'v')", "Error at function CUnit::SetVariable bad parameter 1, expected string.\n", "nil"},
        {"u:GetVariable()", "Error at function CUnit::GetVariable bad parameter 1, expected string.\n", "nil"},
        {"u:AddCoroutine(true)", "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n", "nil"},
        {"u:AddDebugString()", "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n", "nil"},
        {"u:SetSpeed()", "Units Error: bad parameters at function Unit::SetSpeed \n", "nil"},
        {"u:SetMaxSpeed('x')", "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n", "nil"},
        {"u:SetAccelerationType('automatic')",
         "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, Manual).\n",
         "nil"},
        {"u:SetUseAcceleration(1)", "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n", "nil"},
        {"u:SetUseSmoothRotation()", "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n", "nil"},
        {"u:SetRotAccelerationDist('x')",
         "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n", "nil"},
        {"u:TurnToPosition(1, 2)", "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n", "nil"},
        {"u:c_TurnToUnit(3)", "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n", "false"},
        {"u:BuildPath(1, 2)", "Units Error: bad parameters at function Unit::BuildPath\n", "nil"},
        {"u:FollowPath(1, 2, 'z')", "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n", "nil"},
        {"u:MoveTo()", "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n", "nil"},
        {"u:FollowRoundPathPos(1, 2, 3, 4, 5, {})",
         "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n", "nil"},
        {"u:FollowRoundPathPos(1, 'y', 3, 4, 5, 6)",
         "Units Error: bad parameter(2) at function Unit::FollowRoundPathPos expected number\n", "nil"},
        {"u:TurnToPathDirection(1)", "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n", "false"},
        {"u:AllowAvoidingCollisions(1)",
         "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n", "nil"},
        {"u:SetAllowPriorityWhileResolving('yes')",
         "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n", "nil"},
        {"u:PushLowerPriorityFromPath()",
         "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n", "nil"},
        {"u:SetCustomPath({})", "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n", "nil"},
        {"u:SetPathLoop(0)", "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n", "nil"},
        {"u:SetUseSmoothPath('no')", "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n", "nil"},
        {"u:SetPositionOnPath('x')", "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n", "nil"},
        {"u:SetPositionOnPath(1)", "Warning unable to set new path position, failed to get position from path.\n", "false"},
        {"u:BuildIntermediatePath('Line')",
         "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n", "nil"},
        {"u:SetRandomPosition(1, 2, 3, 'r')",
         "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n", "false"},
        {"u:IsValidSurfacePosition(1, 'y', 3)", "Units Error: bad parameter(2) at function Unit::IsValidSurfacePosition\n",
         "false"},
        {"u:SetGetPositionFromSurface(1)", "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n", "nil"},
        {"u:GetDistanceToObject(5)", "Units Error: bad parameters at function Unit::GetDistanceToObject()\n", "false"},
        {"u:TurnToObject()", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n", "false"},
        {"u:BuildIntermediatePath({}, 2)",
         "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n", "nil"},
        {"u:Link()", "Units Error: bad parameters at function Unit::Link\n", "nil"},
        {"u:Unlink(5)", "Units Error: bad parameters at function Unit::UnLink\n", "nil"},
        {"u:Link(lua_Object())", "CUnit::Link lua_Object does not have attached Object\n", "nil", false},
        {"u:Unlink(lua_Object())", "CUnit::Unlink lua_Object does not have attached Object\n", "nil", false},
        {"u:Link(Proxy:GetScene():GetObject('M_dummy'))", "CUnit::Link cannot place \"M_dummy\" under \"M_dummy\"\n",
         "nil", false},
        {"u:AddSkeletalAnimation('W', 'Root', 'M', 0)", "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n", "nil"},
        {"u:AddMeshAnimation('W', 0)", "Units Error: bad parameters at function Unit::AddMeshAnimation\n", "nil"},
        {"u:AddMatrixAnimation({}, 0, 10)", "Units Error: bad parameters at function Unit::AddMatrixAnimation\n", "nil"},
        {"u:StartUnblockedAnimation('W', 1, true, 0)",
         "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n", "nil"},
        {"u:StartUnblockedAnimation('W', 1, 0, true)",
         "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n", "nil"},
        {"u:StartUnblockedAnimation('W', 'x', true, true)",
         "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n", "nil"},
        {"u:StartUnblockedAnimation({}, 1, true, true)",
         "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n", "nil"},
        {"u:StartUnblockedAnimationBlending('W', 1, 0.2, true, 0)",
         "Units Error: bad parameter 5 at function Unit::StartUnblockedAnimationBlending\n", "nil"},
        {"u:StartUnblockedAnimationBlending('W', 1, 'x', true, true)",
         "Units Error: bad parameter 3 at function Unit::StartUnblockedAnimationBlending\n", "nil"},
        {"u:GetAnimationLength()", "Units Error: bad parameters at function AnimationController::GetAnimationLength\n", "0",
         false},
        {"u:StopAnimation('W')", "Units Error: bad parameters at function Unit::StopAnimation\n", "nil"},
        {"u:SetAnimationSpeed('W')", "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n", "nil"},
        {"u:SetAnimationSpeed({}, 2)", "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n",
         "nil"},
        {"u:GetAnimationSpeed()", "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n", "nil"},
        {"u:SetUseAnimationSet(1)", "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n", "nil"},
        {"u:AddAnimationToSet()", "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n", "nil"},
        {"u:AddAnimationToSet('Nothing')", " animation with given name was not added to controller\n", "nil", false},
        {"u:SetAnimationSetLoop('x')", "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n", "nil"},
        {"u:GetNumAnimationsInSetName()", "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n",
         "nil"},
        {"u:AddSetAnimationParameters('W', 1, 'x')",
         "Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n", "nil"},
        {"u:AddSetAnimationParameters({}, 1, 2)",
         "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n", "nil"},
        {"u:AddSpeedDependentAnimation('W', 0)", "Failed to add speed dependent animation, unit speed must be > 0.\n", "nil", false},
        {"u:AddSpeedDependentAnimation('W', 1)",
         "Failed to add speed dependent animation, no animation with name W at unit _M.\n", "nil", false},
        {"u:SetCollisionExternalAnimation('Stand', -1, 0.3, true, 0)",
         "Units Error: bad parameter 5 at function Unit::SetCollisionExternalAnimation\n", "nil"},
        {"u:SetCollisionExternalAnimation(true, -1, 0.3, true, false)",
         "Units Error: bad parameter 1 at function Unit::SetCollisionExternalAnimation\n", "nil"},
        {"u:EnableCollisionExtarnalAnimation()",
         "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n", "nil"},
        {"u:SetUsageFrustumCulling(0)", "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
         "nil"},
        {"u:SetBoundingBoxScale('x')", "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n", "nil"},
        {"u:GetRandomSurfacePosition('x')",
         "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n", "nil"},
        {"u:GetRandomSurfacePositionEx(1, 2, 3, 4, 'x')",
         "Units Error: bad parameter(5) at function Unit::GetRandomSurfacePositionEx expected number \n", "nil"},
        {"u:GetRandomSurfacePositionEx('x', 2, 3, 4, 5)",
         "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePositionEx expected number \n", "nil"},
        {"u:GetRandomSurfacePositionCollection(nil)",
         "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n", "nil"},
        {"u:IsInFOV(3)", "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n", "false"},
        {"u:SetFOV('wide')", "Error at function CUnit::SetFOV bad parameter 1, expected number.\n", "nil"},
        {"u:SetScale()", "Error at function CUnit::SetScale bad parameter 1, expected float.\n", "nil"},
        {"u:SetUserAngles(1, 2)", "Units Error: bad parameters at function Unit::SetUserAngles\n", "nil"},
        {"u:SetUserAngleX('x')", "Units Error: bad parameters at function Unit::SetUserAngleX \n", "nil"},
        {"u:SetUserAngleZ()", "Units Error: bad parameters at function Unit::SetUserAngleZ \n", "nil"},
        {"u:TurnByAngle(true)", "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n", "nil"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_EQ(RunLua(L(), std::string("result = tostring((") + c.call + "))"), "") << c.call;
        EXPECT_TRUE(log.Has(c.line)) << c.call << "\n" << log.Text();
        // Only calls on u, whose text starts with 'u', can name the unit. The Manager calls must
        // not add the unit-name line.
        EXPECT_EQ(log.Has("\tUnit name: \"_M\"\n"), c.call[0] == 'u' && c.namesUnit) << c.call;
        EXPECT_EQ(GlobalString(L(), "result"), c.result) << c.call;
    }
    {
        LogWatch log;
        // A negative value is refused with a log line that does not name the unit.
        EXPECT_EQ(RunLua(L(), "u:SetZPosChangeSpeed(-1)"), "");
        EXPECT_TRUE(log.Has("Units Error: Unable to set ZPosChangeSpeed as negative value. \n"));
        EXPECT_FALSE(log.Has("Unit name")) << "this one line names no unit";
    }
    {
        LogWatch log;
        // Both calls fail but raise no script error, so the second still runs after the first and
        // both lines are logged.
        EXPECT_EQ(RunLua(L(), "u:TurnToPositionAtOnce(1, 2, 'z') u:FollowRoundPath(Proxy:GetScene():GetObject('M'), 2)"), "");
        EXPECT_TRUE(log.Has("Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n"));
        EXPECT_TRUE(log.Has(
            "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n"));
        EXPECT_FALSE(log.Has("Unit name"));
    }
    // The default rotation speed is 90. With SetSpeed(3), the current move speed reaches 3 in the
    // same call.
    EXPECT_EQ(RunLua(L(), R"(
        assert(u:GetRotationSpeed() > 89.999 and u:GetRotationSpeed() < 90.001)
        u:SetAccelerationDist(0) u:SetSpeed(3)
        assert(u:GetSpeed() == 3 and u:GetCurrentMoveSpeed() == 3)
    )"),
              "");
    // An acceleration distance of 0 is stored as 0.1.
    EXPECT_FLOAT_EQ(controller->GetManager()->GetUnits().front()->m_SpeedProfile.accelerationDist, 0.1f);
    // The Ground collection exists even though filling it from a bounding box was refused above.
    EXPECT_NE(controller->GetSurface().FindNodeCollection("Ground"), nullptr);
    // The clone copies speed 3 and maximum speed 4. A second clone with the same postfix fails,
    // because _M_c is already in use. Near takes the nodes within 6 of (5, 5).
    EXPECT_EQ(RunLua(L(), R"(
        u:SetMaxSpeed(4)
        assert(Manager:Clone('_M', '_c', 'Walk') and _M_c:GetSpeed() == 3)
        assert(not Manager:Clone('_M', '_c', 'Walk'))
        Manager:AddNodesToCollectionByPosition('Near', 5, 5, 0, 6)
    )"),
              "");
    EXPECT_NE(scene->GetGeomObject("M_dummy_c"), nullptr);
    EXPECT_FLOAT_EQ(controller->GetManager()->FindUnit("_M_c")->m_SpeedProfile.max, 4.0f);
    ASSERT_NE(controller->GetSurface().FindNodeCollection("Near"), nullptr);
    EXPECT_FALSE(controller->GetSurface().FindNodeCollection("Near")->GetNodes().empty());
    LogWatch quiet;
    // DeleteUnit with no argument writes nothing to the log.
    EXPECT_EQ(RunLua(L(), "Manager:DeleteUnit()"), "");
    EXPECT_EQ(quiet.Text(), "");
    // Calling a Unit method on the manager is a script error, not a logged fallback.
    EXPECT_NE(RunLua(L(), "Unit.GetName(Manager)").find("bad argument #1"), std::string::npos);
    // A handle of another class as an argument is the script's own error.
    for (const char* call : {"u:IsInFOV(Manager)", "u:SetPositionFromObject(u)", "u:Link(u)", "u:Unlink(Manager)"})
        EXPECT_NE(RunLua(L(), call).find(" expected, got userdata"), std::string::npos) << call;
    const CUnit& unit = *controller->GetManager()->FindUnit("_M");
    // None of the refused calls above left an animation set, a speed-dependent clip or a collision
    // animation on the unit.
    EXPECT_EQ(unit.m_AnimationSet.Size(), 0u);
    EXPECT_TRUE(unit.m_SpeedDependentAnimations.empty());
    EXPECT_FALSE(unit.m_bUseCollisionAnimation);
}

TEST_F(ManagerTest, CoroutinesRunEveryFrameAndAFinishedOneIsReportedOnce)
{
    // Walk runs in three resumptions: the first sets Group and yields, the second adds Extra and
    // yields, and the third counts and returns. Extra starts in the frame after it was added. Spin
    // never yields.
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
steps, extra = 0, 0
function Unit:Extra() while true do extra = extra + 1 coroutine.yield() end end
function Unit:Walk()
    steps = steps + 1
    self:SetVariable("Group", 2)
    coroutine.yield()
    self:AddCoroutine("Extra")
    extraAfterAdd = extra
    coroutine.yield()
    steps = steps + 1
end
function Unit:Spin() while true do end end
function UnitManager:Init()
    self:AddUnit("M_dummy", "M", "_M", "Walk")
end
)"));
    LogWatch log;
    // In six frames, Walk finishes in frame 3. Extra runs in frames 3 to 6, which gives 4. Frame 4
    // finds Walk finished and logs it. Frames 5 and 6 count silent failures, which gives 2.
    Frames(6);
    EXPECT_EQ(GlobalNumber(L(), "steps"), 2);
    EXPECT_EQ(GlobalNumber(L(), "extraAfterAdd"), 0) << "a coroutine added during the walk starts next frame";
    EXPECT_EQ(GlobalNumber(L(), "extra"), 4);
    // The number 2 passed to SetVariable reads back as the string '2'. Each added coroutine gets a
    // numbered global.
    EXPECT_EQ(RunLua(L(), "assert(_M:GetVariable('Group') == '2' and type(_M_coroutine2) == 'thread')"), "");
    const std::string once = "Error while updating units (coroutine _M_coroutine).\n";
    const std::string text = log.Text();
    EXPECT_NE(text.find(once), std::string::npos);
    EXPECT_EQ(text.find(once), text.rfind(once)) << text;
    EXPECT_EQ(controller->GetManager()->GetUnits().front()->m_Coroutines.front().silentFailures, 2);

    // A behaviour that never yields is stopped by the budget; the frame goes on.
    EXPECT_EQ(RunLua(L(), "_M:AddCoroutine('Spin')"), "");
    LogWatch spin;
    Frames(1);
    EXPECT_TRUE(spin.Has("Error while updating units (coroutine _M_coroutine3).\n"));
    EXPECT_TRUE(spin.Has("script ran too long"));
    // Spin is stopped by the budget, and Extra still runs in the same frame, so extra grows from 4
    // to 5.
    EXPECT_EQ(GlobalNumber(L(), "extra"), 5);
}

TEST_F(ManagerTest, BehavioursThatCatchTheBudgetErrorAreStoppedToo)
{
    std::string script = std::string(kHeader) + "ticks = 0\n"
                         "function Unit:Tick() while true do ticks = ticks + 1 coroutine.yield() end end\n";
    // Each escape becomes its own Unit method, so it can be added as a coroutine beside Tick.
    for (size_t i = 0; i < std::size(kBudgetEscapes); ++i)
        script += "function Unit:Escape" + std::to_string(i) + "() " + kBudgetEscapes[i] + " end\n";
    script += "function UnitManager:Init() self:AddUnit('M_dummy', 'M', '_M', 'Tick') end\n";
    ASSERT_TRUE(Start(script));
    Frames(1);
    for (size_t i = 0; i < std::size(kBudgetEscapes); ++i) {
        const double ticks = GlobalNumber(L(), "ticks");
        EXPECT_EQ(RunLua(L(), "_M:AddCoroutine('Escape" + std::to_string(i) + "')"), "");
        LogWatch log;
        // Across two frames the escape is reported once. Tick runs in both frames, so ticks grows
        // by 2.
        Frames(2);
        EXPECT_EQ(log.Count("Error while updating units"), 1u) << kBudgetEscapes[i] << "\n" << log.Text();
        EXPECT_EQ(log.Count("script ran too long"), 1u) << kBudgetEscapes[i] << "\n" << log.Text();
        EXPECT_EQ(GlobalNumber(L(), "ticks"), ticks + 2) << "the unit's other behaviour goes on";
    }
}

TEST_F(ManagerTest, DeletedUnitEndsOnceAndItsHandleIsRefused)
{
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
function Unit:Walk() while true do coroutine.yield() end end
function Unit:Quit() Manager:DeleteUnit(self:GetName()) coroutine.yield() end
function UnitManager:Init()
    a = self:AddUnit("M_dummy", "M", "_M", "Walk")
    b = self:AddUnit("M_dummy", "M", "_M", "Quit")
    c = self:AddUnit("M_dummy", "M", "_M", "Walk")
end
)"));
    // A weak pointer does not keep the unit alive, so expired() shows when the last owner is gone.
    std::weak_ptr<CUnit> first = controller->GetManager()->GetUnits().front();
    EXPECT_EQ(RunLua(L(), "Manager:DeleteUnit('_M')"), "");
    // Deleting a unit hides its model at once.
    EXPECT_FALSE(scene->GetGeomObject("M_dummy")->IsVisible());
    // Both the local handle and the global named after the unit refuse calls once the unit is
    // deleted.
    EXPECT_NE(RunLua(L(), "a:GetName()").find("Unit: the object is gone"), std::string::npos);
    EXPECT_NE(RunLua(L(), "_M:GetName()").find("Unit: the object is gone"), std::string::npos);
    // Once the scripts drop both handles and collect, the unit is freed.
    EXPECT_EQ(RunLua(L(), "a, _M = nil, nil collectgarbage() collectgarbage()"), "");
    EXPECT_TRUE(first.expired());

    // _M_01 runs Quit and deletes itself from inside its own coroutine. Two frames later only
    // _M_02 remains.
    Frames(2);  // _M_01 deletes itself from inside its own coroutine
    ASSERT_EQ(controller->GetManager()->GetUnits().size(), 1u);
    EXPECT_EQ(controller->GetManager()->GetUnits().front()->m_Name, "_M_02");
    EXPECT_NE(RunLua(L(), "b:GetName()").find("the object is gone"), std::string::npos);

    // Teardown with live handles, including one the scripts still keep: units, manager, state.
    std::weak_ptr<CUnit> last = controller->GetManager()->GetUnits().front();
    LogWatch log;
    // Tearing down the controller frees the last unit, although the script global c still holds a
    // handle to it.
    controller.reset();
    EXPECT_TRUE(last.expired());
    EXPECT_TRUE(log.Has("Unit manager deleted. \n"));
}

TEST_F(ManagerTest, ADeletedUnitWithDebugOutputSaysSoOnce)
{
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
function Unit:Walk() while true do coroutine.yield() end end
function UnitManager:Init()
    a = self:AddUnit("M_dummy", "M", "_M", "Walk")
    b = self:AddUnit("M_dummy", "M", "_M", "Walk")
    c = self:AddUnit("M_dummy", "M", "_M", "Walk")
    a:OutputDebugInfo(true)
    c:OutputDebugInfo(true)
end
)"));
    // Only units with debug output on log their deletion, and each logs it once.
    LogWatch log;
    EXPECT_EQ(RunLua(L(), "Manager:DeleteUnit('_M') Manager:DeleteUnit('_M_01')"), "");
    EXPECT_EQ(RunLua(L(), "a, b, _M, _M_01 = nil, nil, nil, nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(log.Count("\tUnit \"_M\" deleted.\n"), 1u) << log.Text();
    EXPECT_FALSE(log.Has("\"_M_01\" deleted")) << "no debug output, no line";
    controller.reset();
    // Units that are still alive when the controller goes log their deletion in the manager's
    // teardown.
    EXPECT_EQ(log.Count("\tUnit \"_M_02\" deleted.\n"), 1u) << "the manager's own teardown says it too";
}

// One field of a unit: how a test sets it and how it reads back as text.
struct UnitField {
    // Used in the failure messages to say which field differs.
    const char* name;
    std::function<void(CUnit&)> set;
    // Reads the field as printed text, so values of any printable type compare the same way.
    std::function<std::string(const CUnit&)> read;
};

// The member pointer and the value are captured by value, so the returned lambdas stay valid after
// Field returns.
template <class T>
UnitField Field(const char* name, T CUnit::*member, T value)
{
    return {name, [=](CUnit& unit) { unit.*member = value; },
            [=](const CUnit& unit) { return ::testing::PrintToString(unit.*member); }};
}

// Reaches one float inside a profile member, such as the max of m_SpeedProfile, through two member
// pointers.
UnitField ProfileField(const char* name, UnitProfile CUnit::*profile, float UnitProfile::*part, float value)
{
    return {name, [=](CUnit& unit) { (unit.*profile).*part = value; },
            [=](const CUnit& unit) { return ::testing::PrintToString((unit.*profile).*part); }};
}

TEST_F(ManagerTest, CloneTakesItsSourcesSettingsAndKeepsItsOwnAccelerationTypeAndTargetSpeed)
{
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
function Unit:Walk() while true do coroutine.yield() end end
function UnitManager:Init() u = self:AddUnit("M_dummy", "M", "_M", "Walk") end
)"));
    // Every value differs from a new unit's.
    const UnitField copied[] = {
        Field("m_fSpeed", &CUnit::m_fSpeed, 3.25f),
        Field("m_fResolveTime", &CUnit::m_fResolveTime, 1.5f),
        Field("m_fWaitUntil", &CUnit::m_fWaitUntil, 7.75f),
        Field("m_fAngle", &CUnit::m_fAngle, 2.5f),
        Field("m_fRotationSpeed", &CUnit::m_fRotationSpeed, 0.75f),
        Field("m_fZPosChangeSpeed", &CUnit::m_fZPosChangeSpeed, 1.3f),
        Field("m_iState", &CUnit::m_iState, int32_t{CUnit::kAvoid}),
        Field("m_iAvoidSide", &CUnit::m_iAvoidSide, int32_t{2}),
        Field("m_bUseSurfaceHeight", &CUnit::m_bUseSurfaceHeight, false),
        Field("m_bAllowPriorityWhileResolving", &CUnit::m_bAllowPriorityWhileResolving, true),
        Field("m_bOutputDebugInfo", &CUnit::m_bOutputDebugInfo, true),
        Field("m_bAllowAvoiding", &CUnit::m_bAllowAvoiding, true),
        Field("m_fAvoidUntil", &CUnit::m_fAvoidUntil, 9.5f),
        Field("m_bUseAcceleration", &CUnit::m_bUseAcceleration, true),
        ProfileField("max speed", &CUnit::m_SpeedProfile, &UnitProfile::max, 4.5f),
        ProfileField("min speed", &CUnit::m_SpeedProfile, &UnitProfile::min, 0.5f),
        ProfileField("acceleration distance", &CUnit::m_SpeedProfile, &UnitProfile::accelerationDist, 2.5f),
        ProfileField("deceleration distance", &CUnit::m_SpeedProfile, &UnitProfile::decelerationDist, 3.5f),
        Field("m_bUseRotAcceleration", &CUnit::m_bUseRotAcceleration, true),
        ProfileField("max turning rate", &CUnit::m_RotationProfile, &UnitProfile::max, 3.0f),
        ProfileField("min turning rate", &CUnit::m_RotationProfile, &UnitProfile::min, 0.25f),
        ProfileField("turn acceleration angle", &CUnit::m_RotationProfile, &UnitProfile::accelerationDist, 0.5f),
        ProfileField("turn deceleration angle", &CUnit::m_RotationProfile, &UnitProfile::decelerationDist, 0.625f),
        Field("m_bPushLowerPriority", &CUnit::m_bPushLowerPriority, true),
        Field("m_bUseFrustumCulling", &CUnit::m_bUseFrustumCulling, true),
        Field("m_fBoundingBoxScale", &CUnit::m_fBoundingBoxScale, 1.75f),
        Field("m_fScale", &CUnit::m_fScale, 1.25f),
    };
    // Fields that the clone does not take from its source. The acceleration type and target speed
    // keep a new unit's defaults.
    const UnitField kept[] = {
        Field("m_iAccelerationType", &CUnit::m_iAccelerationType, int32_t{2}),
        Field("m_fDestSpeed", &CUnit::m_fDestSpeed, 3.5f),
        Field("m_bSmoothRotation", &CUnit::m_bSmoothRotation, false),
        Field("m_vPosition", &CUnit::m_vPosition, D3DXVECTOR3(4, 6, 0.5f)),
    };
    CUnit& source = *controller->GetManager()->FindUnit("_M");
    // A default-constructed unit gives the values a new unit starts with.
    const CUnit fresh;
    for (const UnitField& field : copied)
        field.set(source);
    for (const UnitField& field : kept)
        field.set(source);

    EXPECT_EQ(RunLua(L(), "assert(Manager:Clone('_M', '_c', 'Walk'))"), "");
    const CUnit* clone = controller->GetManager()->FindUnit("_M_c");
    ASSERT_NE(clone, nullptr);
    for (const UnitField& field : copied) {
        // Guards the test itself: if a value equalled the default, an equal clone would prove
        // nothing about copying.
        EXPECT_NE(field.read(source), field.read(fresh)) << field.name << ": the test must change it";
        EXPECT_EQ(field.read(*clone), field.read(source)) << field.name;
    }
    for (const UnitField& field : kept)
        EXPECT_NE(field.read(*clone), field.read(source)) << field.name << " is the clone's own";
    EXPECT_EQ(clone->m_iAccelerationType, fresh.m_iAccelerationType);
    EXPECT_EQ(clone->m_fDestSpeed, fresh.m_fDestSpeed);
}

TEST_F(ManagerTest, DroppingTheManagerEndsItsUnitsAndTheControllerGoesOn)
{
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
function Unit:Walk() while true do coroutine.yield() end end
function UnitManager:Init() u = self:AddUnit("M_dummy", "M", "_M", "Walk") end
)"));
    // Dropping the manager's last script reference ends its units. Frames then go on without
    // error, and handles to the units refuse calls.
    EXPECT_EQ(RunLua(L(), "Manager = nil collectgarbage() collectgarbage()"), "");
    Frames(2);
    EXPECT_NE(RunLua(L(), "u:GetName()").find("the object is gone"), std::string::npos);
}

}  // namespace

namespace {

using namespace PeopleTest;

TEST_F(ManagerTest, CustomPathsAreBuiltByKindAndTheirFaultsLogged)
{
    ASSERT_TRUE(Start(std::string(kHeader) + "function UnitManager:Init() end\n"));
    // Polyline: (0, 0, 0) to (3, 4, 0) is 5, and then 12 up, for 17. Points: the two points,
    // reversed, are sqrt(9 + 16 + 144) = 13 apart. The pending points are used up by each build.
    EXPECT_EQ(RunLua(L(), R"(
        Manager:AddCustomPathPoint(0, 0, 0) Manager:AddCustomPathPoint(3, 4, 0) Manager:AddCustomPathPoint(3, 4, 12)
        Manager:BuildCustomPath("line", "Polyline")
        polyline = Manager:GetCustomPathLength("line")
        Manager:AddCustomPathPoint(3, 4, 12) Manager:AddCustomPathPoint(0, 0, 0) Manager:ReversePathPoints()
        Manager:BuildCustomPath("two", "Points")
        points = Manager:GetCustomPathLength("two")
        Manager:AddCustomPathPoint(0, 0, 0) Manager:AddCustomPathPoint(10, 0, 0) Manager:AddCustomPathPoint(2, 5, 0)
        Manager:BuildCustomPath("stadium", "FilletRect")
        Manager:SetPathLoop("stadium", true)
        stadium = Manager:GetCustomPathLength("stadium")
    )"),
              "");
    EXPECT_NEAR(GlobalNumber(L(), "polyline"), 17.0, 1e-4);
    EXPECT_NEAR(GlobalNumber(L(), "points"), 13.0, 1e-4);
    // two sides of 10 and two half circles of radius 2, a little shortened by the sampling
    EXPECT_NEAR(GlobalNumber(L(), "stadium"), 20.0 + 4.0 * 3.14159, 1.5);
    EXPECT_TRUE(controller->GetManager()->FindCustomPath("stadium")->m_bLoop);

    struct Case {
        const char* code;
        const char* line;
    };
    // Each case must log its line. The fifth case gets past the check for added points, so the
    // points added by the earlier failing cases are still pending when it runs. After the sixth
    // case nothing is pending.
    const Case cases[] = {
        {"Manager:BuildCustomPath('fresh', 'Points')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.\n"},
        {"Manager:AddCustomPathPoint(1, 1, 1) Manager:BuildCustomPath('line', 'Points')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, path with name line already exist.\n"},
        {"Manager:AddCustomPathPoint(1, 1, 1) Manager:BuildCustomPath('', 'Points')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty string.\n"},
        {"Manager:AddCustomPathPoint(1, 1, 1) Manager:BuildCustomPath('x', 'Spiral')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n"},
        {"Manager:BuildCustomPath('x', 'Points')", "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n"},
        {"Manager:AddCustomPathPoint(1, 1, 1) Manager:AddCustomPathPoint(1, 1, 1) Manager:AddCustomPathPoint(2, 5, 0) "
         "Manager:RebuildCustomPath('flat', 'FilletRect')",
         "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path"},
        {"Manager:AddCustomPathPoint(1, 1)", "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n"},
        {"Manager:AddCustomPathPoint(1, 1, 'z')",
         "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n"},
        {"Manager:BuildCustomPath('y', {})", "Error at function UnitManager::BuildCustomPath bad parameter 2, string expected. \n"},
        {"Manager:SetPathLoop('line')", "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n"},
        {"x = Manager:GetCustomPathLength('none')", "Error at function UnitManager::GetCustomPathLength no path with name none\n"},
    };
    // Every failure is logged, not raised, so each chunk returns no script error.
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_EQ(RunLua(L(), c.code), "") << c.code;
        EXPECT_TRUE(log.Has(c.line)) << c.code << "\n" << log.Text();
    }
    // A failed FilletRect build leaves no path under the name it was given.
    EXPECT_EQ(controller->GetManager()->FindCustomPath("flat"), nullptr);
    EXPECT_TRUE(controller->GetManager()->GetPendingPoints().empty());
}

}  // namespace

namespace {

using namespace PeopleTest;

TEST_F(ManagerTest, UnitClassKeepsNativeMethodsAndScriptFieldsApart)
{
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
function Unit:Walk() while true do coroutine.yield() end end
function UnitManager:Init() u = self:AddUnit("M_dummy", "M", "_M", "Walk") end
)"));
    // Script fields like Speed live apart from native methods: assigning u.Speed or u.GetSpeed
    // does not change GetSpeed, which stays at the default of 10. Unit(1, 2) builds a unit with no
    // model and an empty name. Methods that scripts add to Unit can call native ones.
    const char* cases[] = {
        "assert(getmetatable(u) == Unit)",
        "u.Speed = 3 assert(u.Speed == 3 and u:GetSpeed() == 10)",
        "u.GetSpeed = 5 assert(type(u.GetSpeed) == 'function' and u:GetSpeed() == 10)",
        "assert(tostring(Manager):match('^UnitManager %(' .. string.rep('%x', 16) .. '%)$'))",
        "local v = Unit(1, 2) assert(getmetatable(v) == Unit and v:GetSpeed() == 10 and v:GetName() == '')",
        "assert(not pcall(Unit.GetSpeed, nil))",
        "function Unit:Twice() return 2 * self:GetSpeed() end assert(u:Twice() == 20)",
        // the scene faces measure to a unit through its position interface
        "local o = Proxy:GetScene():GetObject('Unit_walk_01') "
        "assert(math.abs(o:GetDistanceToUnit(u) - math.sqrt(32.25)) < 1e-3)",
    };
    for (const char* code : cases)
        EXPECT_EQ(RunLua(L(), code), "") << code;
}

// An object handed to a person moves under its model without moving in the world, then follows the
// person; taken back, it goes under the scene root, still in place.
class LinkTest : public PeopleFixture {
protected:
    // The scene holds the person model M and a second model B to hand over.
    LinkTest() : PeopleFixture({"M", "B"}) {}
    // Compares all 16 elements within 1e-4: i / 4 picks the row and i % 4 the column.
    static bool SamePlace(const D3DXMATRIX& a, const D3DXMATRIX& b)
    {
        for (int i = 0; i < 16; ++i)
            if (std::fabs(a.m[i / 4][i % 4] - b.m[i / 4][i % 4]) > 1e-4f)
                return false;
        return true;
    }
};

TEST_F(LinkTest, LinkHandsAnObjectToThePersonAndUnlinkTakesItBack)
{
    ASSERT_TRUE(Start(std::string(kHeader) + R"(
function Unit:Walk() while true do coroutine.yield() end end
function UnitManager:Init() u = self:AddUnit("M_dummy", "M", "_M", "Walk") end
)"));
    // The person stands turned (its first heading is drawn), away from the object.
    ASSERT_EQ(RunLua(L(), "u:ForceSetPosition(3, 4, 0.5) box = Proxy:GetScene():GetObject('B')"), "");
    // The update places the person's dummy, so box's world matrix is read in the final state of
    // the frame.
    scene->Update();
    Object* person = scene->GetGeomObject("M_dummy");
    Object* box = scene->GetGeomObject("B");
    const D3DXMATRIX before = box->m_WorldMatrix;

    ASSERT_EQ(RunLua(L(), "u:Link(box)"), "");
    EXPECT_EQ(box->GetParent(), person);
    scene->Update();
    // Linking puts box under the person, adjusted so its world place is unchanged after the next
    // update.
    EXPECT_TRUE(SamePlace(box->m_WorldMatrix, before));
    // Moving the person 2 along x moves box 2 along x and not along y.
    ASSERT_EQ(RunLua(L(), "u:ForceSetPosition(5, 4, 0.5)"), "");
    scene->Update();
    EXPECT_NEAR(box->m_WorldMatrix._41, before._41 + 2.0f, 1e-4f) << "the object walks with the person";
    EXPECT_NEAR(box->m_WorldMatrix._42, before._42, 1e-4f);
    const D3DXMATRIX carried = box->m_WorldMatrix;

    // Unlinking puts box under the scene root and takes it out of the person's children.
    ASSERT_EQ(RunLua(L(), "u:Unlink(box)"), "");
    EXPECT_EQ(box->GetParent(), scene->m_pRoot);
    EXPECT_TRUE(std::find(person->GetChildren().begin(), person->GetChildren().end(), box) == person->GetChildren().end());
    scene->Update();
    EXPECT_TRUE(SamePlace(box->m_WorldMatrix, carried));
    // Box is no longer under the person, so the move to (8, 8) leaves it where it was set down.
    ASSERT_EQ(RunLua(L(), "u:ForceSetPosition(8, 8, 0.5)"), "");
    scene->Update();
    EXPECT_TRUE(SamePlace(box->m_WorldMatrix, carried)) << "set down, it stays";
}

}  // namespace
