// The animation controller: look-ups and their messages, the own-window sentinels (plain starts
// only), mesh-frame entries, speeds and lengths, skinning bindings, and the script forms.

#include "Scene/AnimationController.h"
#include "Scene/SkeletalAnimationModifierSSE.h"
#include "SceneTestSupport.h"

#include <functional>

namespace {

using namespace SceneTest;

// Each test gets a fresh controller and a scene with three objects. "Walker" and its child
// "Walker_Arm" share 31 keys (0 to 3000 ms in steps of 100 ms) and the authored window of 300 to
// 1500 ms. "Crate" is a plain box.
class ControllerFixture : public SceneFixture {
protected:
    ControllerFixture()
    {
        PackBuilder pack;
        // Keys every 100 ms over 3 s; the authored animation runs from 300 to 1500 ms.
        ObjectDesc walker{.name = "Walker", .animTimeStart = 300, .animTimeEnd = 1500};
        // The key list is emptied first, so the object carries only the 31 keys the loop adds.
        walker.keys.clear();
        // x grows by 0.1 per key, reaching 3 at 3000 ms.
        for (int t = 0; t <= 3000; t += 100)
            walker.keys.push_back(Key{t, Translation(float(t) / 1000, 0, 0)});
        pack.AddGeomObject(GeomObjectDesc{.object = walker});
        // The arm is a copy of the walker, so it gets the same keys and window before it is
        // renamed and parented.
        ObjectDesc arm = walker;
        arm.name = "Walker_Arm";
        arm.parent = "Walker";
        pack.AddGeomObject(GeomObjectDesc{.object = arm});
        pack.AddGeomObject(Box(At("Crate", 0, 0, 0), "Wood"));
        Load("Walk.sss", pack);
        // The look-ups use kAny, so any kind of object with that name is returned.
        walkerObject = scene->GetObject("Walker", Object::kAny);
        armObject = scene->GetObject("Walker_Arm", Object::kAny);
        crate = scene->GetGeomObject("Crate");
    }
    // Returns only the log text written after a position taken earlier from g_Log.Position().
    std::string LogSince(size_t start) { return g_Log.TextSince(start); }

    AnimationController controller;
    Object* walkerObject = nullptr;
    Object* armObject = nullptr;
    GeomObject* crate = nullptr;
};

// Every call names an animation that was never added. Each must log its own message and give
// false, 0 or nothing.
TEST_F(ControllerFixture, UnknownNamesAreLoggedWithNeutralResults)
{
    struct Case {
        std::function<void()> call;
        const char* logged;
    };
    const Case cases[] = {
        {[&] { EXPECT_FALSE(controller.Start("Run", 1, 0, false, false)); },
         "Error at function AnimationController::Start no animation with given name \"Run\".\n"},
        {[&] { EXPECT_FALSE(controller.StartBlended("Run", 1, 0.5f, 0, false, false)); },
         "Error at function AnimationController::StartBlended no animation with given name \"Run\".\n"},
        {[&] { controller.Stop("Run"); },
         "Error at function AnimationController::Stop no animation with given name \"Run\".\n"},
        {[&] { controller.SetAnimationSpeed("Run", 2); },
         "Error at function AnimationController::SetAnimationSpeed no animation with given name \"Run\".\n"},
        {[&] { EXPECT_EQ(controller.GetAnimationLength("Run"), 0.0f); },
         "Error at function AnimationController::GetAnimationLength no animation with name \"Run\".\n"},
        {[&] { EXPECT_FALSE(controller.IsAnimationStarted("Run")); },
         "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown animation "
         "\"Run\".\n"},
        {[&] {
             // A default request carries no name, so it fails the parameter check rather than the
             // name look-up.
             AnimationRequest request;
             EXPECT_FALSE(controller.Start(request));
         },
         "Error at function AnimationController::Start wrong animation parameters.\n"},
        {[&] { controller.AddSkeletalAnimation("Run", 0, 10, scene.get(), "Walker", "Nobody"); },
         "Error while adding animation no GeomObject with name \"Nobody\"\n"},
    };
    for (const Case& c : cases) {
        // The position is taken anew for each case, so a message from an earlier case cannot
        // satisfy a later one.
        const size_t start = g_Log.Position();
        c.call();
        // find is used rather than equality, so other lines in the same span do not fail the case.
        EXPECT_NE(LogSince(start).find(c.logged), std::string::npos) << c.logged;
    }
    // After all the failed calls there is still no current entry, and the phase of an unknown name
    // is 0.
    EXPECT_EQ(controller.GetAnimationPhase("Run"), 0.0f);
    EXPECT_EQ(controller.GetCurrent(), nullptr);
}

TEST_F(ControllerFixture, FirstEntryOfANameWinsAndNothingCountsBeforeAStart)
{
    controller.AddObjectAnimation("Walk", walkerObject, 0, 30);
    // A second entry under the same name, on another object with a longer range. The checks below
    // show that it is never used.
    controller.AddObjectAnimation("Walk", armObject, 0, 60);
    // The walker is started directly on the object, not through the controller.
    walkerObject->StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    // The object animates from elsewhere; this controller started nothing.
    EXPECT_FALSE(controller.IsAnimationStarted("Walk"));
    EXPECT_EQ(controller.GetAnimationPhase("Walk"), 0.0f);
    // 30 frames give 1 s, and frames 3 to 12 give 0.3 s in the next test, so entries run at 30
    // frames per second. At speed 2 the length halves: 30 / 30 / 2 = 0.5 s.
    EXPECT_FLOAT_EQ(controller.GetAnimationLength("Walk"), 1.0f);
    controller.SetAnimationSpeed("Walk", 2);
    EXPECT_FLOAT_EQ(controller.GetAnimationLength("Walk"), 0.5f);
    EXPECT_TRUE(controller.Start("Walk", 1, 0, false, false));
    EXPECT_EQ(controller.GetCurrent()->m_pObject, walkerObject);
    // The arm stays still, which shows the first "Walk" entry (the walker's) was the one started.
    EXPECT_FALSE(armObject->IsAnimationStarted(false));
}

TEST_F(ControllerFixture, SentinelsStandForTheObjectsOwnWindowOnlyInPlainStarts)
{
    controller.AddObjectAnimation("Whole", walkerObject, kAnimationOwnStart, kAnimationOwnEnd);
    controller.AddObjectAnimation("Part", walkerObject, 3, 12);
    controller.AddObjectAnimation("FromOwnStart", walkerObject, kAnimationOwnStart, 12);
    struct Case {
        const char* name;
        bool blended;
        float start;
        float duration;
        // This holds the expected value of m_bBlending on the object.
        bool blending;  // whether this start changed the animation (a blended one then blends)
    };
    // A blended start takes the sentinels as the frames they are: before the timeline, so 0 ms.
    // "Whole" blended is then a window of no length and leaves the running animation as it was.
    const Case cases[] = {{"Whole", false, 0.3f, 1.2f, false}, {"Whole", true, 0.3f, 1.2f, false},
                          {"Part", false, 0.1f, 0.3f, false},  {"Part", true, 0.1f, 0.3f, true},
                          {"FromOwnStart", false, 0.3f, 0.1f, false}, {"FromOwnStart", true, 0.0f, 0.4f, true}};
    // The cases run one after another on the same object, so each blended start follows a plain
    // start of the same entry. "Part" plain gives 3 / 30 = 0.1 s and (12 - 3) / 30 = 0.3 s.
    // "FromOwnStart" plain runs from the authored 300 ms to 12 / 30 = 0.4 s, a length of 0.1 s.
    // Blended, its start becomes 0 ms, so the length is 0.4 s.
    for (const Case& c : cases) {
        // The blend time is 0.25 s in every blended case.
        EXPECT_TRUE(c.blended ? controller.StartBlended(c.name, 1, 0.25f, 0, false, false)
                              : controller.Start(c.name, 1, 0, false, false));
        EXPECT_NEAR(walkerObject->m_AnimStart, c.start, 1e-6f) << c.name << c.blended;
        EXPECT_NEAR(walkerObject->m_AnimDuration, c.duration, 1e-6f) << c.name << c.blended;
        EXPECT_EQ(walkerObject->m_bBlending, c.blending) << c.name << c.blended;
        // A start counts as started even when, as with "Whole" blended, it changed nothing on the
        // object.
        EXPECT_TRUE(controller.IsAnimationStarted(c.name));
    }
}

TEST_F(ControllerFixture, RequestsSpeedsAndStops)
{
    controller.AddObjectAnimation("Walk", walkerObject, 0, 30);
    controller.AddObjectAnimation("Wave", armObject, 0, 30);
    // m_ForChildren also starts the walker's child. The arm therefore runs under "Walk", although
    // its own entry is "Wave".
    AnimationRequest request{.m_Name = "Walk", .m_Cycles = -1, .m_ForChildren = true};
    EXPECT_TRUE(controller.Start(request));
    EXPECT_FALSE(walkerObject->m_bBlending);
    EXPECT_TRUE(armObject->IsAnimationStarted(false));

    // Not the current entry: only the stored speed changes.
    controller.SetAnimationSpeed("Wave", 3);
    EXPECT_EQ(armObject->m_AnimTimer.GetSpeed(), 1.0f);
    // The new speed reaches the arm as well, because "Walk" was started for the children.
    controller.SetAnimationSpeed("Walk", 2);
    EXPECT_EQ(walkerObject->m_AnimTimer.GetSpeed(), 2.0f);
    EXPECT_EQ(armObject->m_AnimTimer.GetSpeed(), 2.0f);

    // Stop sets the timer speeds to 0. The entry stays current, as the last check shows.
    controller.Stop("Walk");
    EXPECT_EQ(walkerObject->m_AnimTimer.GetSpeed(), 0.0f);
    EXPECT_EQ(armObject->m_AnimTimer.GetSpeed(), 0.0f);
    EXPECT_EQ(controller.GetCurrent()->m_Name, "Walk");
}

TEST_F(ControllerFixture, MeshFrameEntries)
{
    // The entry spans frames 0 to 30 of the crate's mesh frames.
    controller.AddMeshAnimation("Spin", crate, 0, 30);
    // One stored frame: started, nothing changes.
    EXPECT_TRUE(controller.Start("Spin", 1, 0, false, false));
    EXPECT_FALSE(crate->m_MeshAnimation.running);

    // Three frame times are set directly, spanning 0 to 1 s.
    crate->m_MeshAnimation.frameTimes = {0.0f, 0.5f, 1.0f};
    // The expected duration is 1.0 s, the span of the frame times. The loop count takes the 2
    // cycles.
    EXPECT_TRUE(controller.Start("Spin", 2, 0.25f, false, true));
    EXPECT_TRUE(crate->m_MeshAnimation.running);
    EXPECT_NEAR(crate->m_MeshAnimation.duration, 1.0f, 1e-6f);
    EXPECT_EQ(crate->m_MeshAnimation.loopCount, 2);
    EXPECT_TRUE(crate->GetMesh(0)->m_VertexBuffer->GetUsage() & D3DUSAGE_DYNAMIC);
    EXPECT_TRUE(controller.IsAnimationStarted("Spin"));

    const size_t start = g_Log.Position();
    // A reversed range on the same crate. Its blended start fails, yet the entry becomes the
    // current one.
    controller.AddMeshAnimation("Backwards", crate, 30, 0);
    EXPECT_FALSE(controller.StartBlended("Backwards", 1, 0.5f, 0, false, false));
    EXPECT_NE(LogSince(start).find("impossible to start mesh animation with blending.\n"), std::string::npos);
    EXPECT_EQ(controller.GetCurrent()->m_Name, "Backwards");

    // Stop freezes the mesh frames too.
    controller.Stop("Spin");
    // Stop is called by name, so it freezes "Spin" even though "Backwards" is current.
    EXPECT_EQ(crate->m_MeshAnimation.timer.GetSpeed(), 0.0f);
}

TEST_F(ControllerFixture, SkeletalBindingsOncePerObjectAndNoneForHardwareSkinning)
{
    {
        // The controller is scoped so that its destructor runs before the checks after the block.
        AnimationController skinning;
        skinning.AddSkeletalAnimation("Walk", 0, 30, scene.get(), "Walker", "Crate");
        // A second animation on the same skin and armature adds no second binding or modifier.
        skinning.AddSkeletalAnimation("Run", 0, 30, scene.get(), "Walker", "Crate");
        EXPECT_EQ(skinning.GetSkinningBindingCount(), 1u);
        // The modifier may still be in the pending list, so both lists are counted.
        const size_t modifiers = crate->m_Modifiers.size() + crate->m_PendingModifiers.size();
        EXPECT_EQ(modifiers, 1u);
        EXPECT_FALSE(crate->GetMesh(0)->m_bCullTest);
        EXPECT_TRUE(skinning.Start("Run", 1, 0, false, false));
        EXPECT_EQ(skinning.GetCurrent()->m_Kind, AnimationKind::Skeletal);
        const size_t start = g_Log.Position();
        // An unknown armature name fails with its own message, distinct from the unknown-mesh
        // message in the first test.
        skinning.AddSkeletalAnimation("Fly", 0, 30, scene.get(), "Nowhere", "Crate");
        EXPECT_NE(LogSince(start).find("Error while adding animation no object with name \"Nowhere\"\n"),
                  std::string::npos);
    }
    // The controller's end takes its modifier off and culling back on.
    EXPECT_EQ(crate->m_Modifiers.size() + crate->m_PendingModifiers.size(), 0u);
    EXPECT_TRUE(crate->GetMesh(0)->m_bCullTest);

    crate->GetMesh(0)->SetEnableHardwareSkinning(true);
    // The culling flag is reset to true here, so the check below shows this add left it alone.
    crate->GetMesh(0)->m_bCullTest = true;
    controller.AddSkeletalAnimation("Walk", 0, 30, scene.get(), "Walker", "Crate");
    // With hardware skinning there is no binding, but the entry is still added.
    EXPECT_EQ(controller.GetSkinningBindingCount(), 0u);
    EXPECT_TRUE(crate->GetMesh(0)->m_bCullTest);
    EXPECT_NE(controller.FindAnimation("Walk"), nullptr);
}

TEST_F(ControllerFixture, ScriptFormsCheckEachArgument)
{
    // lua_close is the deleter, so the state is closed even when an ASSERT leaves the test early.
    std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    lua_State* L = state.get();
    struct Case {
        const char* script;  // pushes the arguments
        int form;            // 0 AddAnimation, 1 Start, 2 Stop
        const char* logged;  // empty: no message
    };
    // The forms shown take these arguments. AddAnimation takes a name and two numbers. Start takes
    // a name, a number and two booleans, so three arguments fail. Stop takes a name and a boolean.
    const Case cases[] = {
        {"return 'Walk', 0, 30", 0, ""},
        {"return 'Walk', 0, 'x'", 0, "Units Error: bad parameters at function AnimationController::AddAnimation\n"},
        {"return 'Walk', 0", 0, "Units Error: bad parameters at function AnimationController::AddAnimation\n"},
        {"return 'Walk', 2, true", 1, "Units Error: bad parameters at function AnimationController::Start\n"},
        {"return 'Walk', 2, true, false", 1, ""},
        {"return 'Walk', 1", 2, "Units Error: bad parameters at function AnimationController::Stop\n"},
        {"return 'Walk', false", 2, ""},
    };
    for (const Case& c : cases) {
        // The stack is emptied, so it holds only this script's returned values.
        lua_settop(L, 0);
        // Because of ||, lua_pcall runs only when luaL_loadstring returned 0.
        ASSERT_EQ(luaL_loadstring(L, c.script) || lua_pcall(L, 0, LUA_MULTRET, 0), 0) << c.script;
        // This is the number of arguments the form sees on the stack.
        const int before = lua_gettop(L);
        const size_t start = g_Log.Position();
        if (c.form == 0)
            controller.AddAnimation(L, walkerObject);
        else if (c.form == 1)
            controller.Start(L);
        else
            controller.Stop(L);
        const std::string log = LogSince(start);
        if (*c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.script << ": " << log;
        else
            EXPECT_EQ(log, "") << c.script;
        EXPECT_LE(lua_gettop(L), before) << c.script;  // only arguments that passed their test are gone
    }
    // Only the good calls took effect: one entry, started with 2 cycles, then frozen.
    ASSERT_NE(controller.FindAnimation("Walk"), nullptr);
    // 2 cycles comes from the one good Start. Speed 0 comes from the good Stop that follows it.
    EXPECT_EQ(walkerObject->m_LoopCount, 2);
    EXPECT_EQ(walkerObject->m_AnimTimer.GetSpeed(), 0.0f);
}

}  // namespace
