// Scene objects: the key timeline, sampling (cycles, wrap, loops, blend, time events), hierarchy,
// the frame walk, copies, metadata and billboard flags.

#include "Foundation/Log.h"
#include "Scene/Object.h"
#include "Scene/Scene.pb.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keys that move along x: key j at (xs[j], 0, 0).
ScenePack::ObjectProperties MakeProperties(const std::string& name, const std::vector<int32_t>& timesMs,
                                           const std::vector<float>& xs, int32_t animTimeEnd)
{
    ScenePack::ObjectProperties properties;
    properties.set_name(name);
    properties.set_animtimeend(animTimeEnd);
    for (size_t j = 0; j < timesMs.size(); ++j) {
        auto* frame = properties.add_matrixframe();
        frame->set_time(timesMs[j]);
        for (int i = 0; i < 16; ++i)
            frame->mutable_matrix()->add_values(i % 5 == 0 ? 1.0f : 0.0f);
        frame->mutable_matrix()->set_values(12, xs[j]);
    }
    return properties;
}

std::vector<int32_t> EvenTimes(int count, int32_t stepMs)
{
    std::vector<int32_t> times;
    for (int j = 0; j < count; ++j)
        times.push_back(j * stepMs);
    return times;
}

std::vector<float> Ramp(int count, float step)
{
    std::vector<float> xs;
    for (int j = 0; j < count; ++j)
        xs.push_back(static_cast<float>(j) * step);
    return xs;
}

void SetSceneTime(double seconds)
{
    GetGlobalTimer()->SetTime(static_cast<float>(seconds));
}

// Samples the object at scene time t (seconds after its animation started at time 0).
float SampleX(Object& object, double t)
{
    SetSceneTime(t);
    object.SampleMatrixAnimation();
    return object.m_LocalMatrix._41;
}

TEST(ObjectTimeline, KeyTimesFollowTheGrid)
{
    struct Case {
        const char* what;
        std::vector<int32_t> times;
        int32_t animTimeEnd;
        float step;
        std::vector<float> keyTimes;
        size_t positions;
    };
    const Case cases[] = {
        {"30 per second stays on the 1/30 s grid", EvenTimes(4, 33), 1000, 33.333332f, {0, 0.033f, 0.067f, 0.1f}, 4},
        {"40 ms frames stretch to the end", EvenTimes(26, 40), 2000, 80.0f, {}, 26},
        {"uneven frames share the smallest step", {0, 100, 300}, 300, 100.0f, {0, 0.1f, 0.3f}, 4},
        {"a single key", {0}, 0, 0.0f, {0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object object(MakeProperties("A", c.times, Ramp(static_cast<int>(c.times.size()), 1), c.animTimeEnd));
        EXPECT_FLOAT_EQ(object.m_TimelineStep, c.step);
        EXPECT_EQ(object.m_PositionToKey.size(), c.positions);
        ASSERT_EQ(object.GetKeyCount(), c.times.size());
        if (c.keyTimes.empty()) {
            for (size_t j = 0; j < c.times.size(); ++j)
                EXPECT_NEAR(object.GetKeyframe(static_cast<uint32_t>(j))->time, 0.08f * j, 1e-5f) << j;
        } else {
            for (size_t j = 0; j < c.keyTimes.size(); ++j)
                EXPECT_NEAR(object.GetKeyframe(static_cast<uint32_t>(j))->time, c.keyTimes[j], 1e-6f) << j;
        }
    }
}

TEST(ObjectTimeline, SamplingTable)
{
    // Keys at 0, 1 and 2 s with x = 0, 10, 20.
    struct Case {
        const char* what;
        uint32_t startMs, endMs;
        int32_t loops;
        bool resetAtEnd;
        double t;
        float x;
        bool animating;
    };
    const Case cases[] = {
        {"inside the first interval", 0, 2000, -1, false, 0.5, 5, true},
        {"inside the second interval", 0, 2000, -1, false, 1.5, 15, true},
        {"endless cycles wrap", 0, 2000, -1, false, 4.5, 5, true},
        {"a part cycle", 500, 1500, -1, false, 0.25, 7.5, true},
        {"after the last loop it stays at the end", 0, 1000, 2, false, 2.5, 10, false},
        {"after the last loop it resets to the start", 0, 1000, 2, true, 2.5, 0, false},
        {"start after end wraps from the last key", 1500, 500, -1, false, 0.25, 17.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object object(MakeProperties("A", {0, 1000, 2000}, {0, 10, 20}, 2000));
        SetSceneTime(0);
        object.m_AnimTimer = CLocalTimer();
        object.StartMatrixAnimation(c.startMs, c.endMs, 0, 1, c.loops, false, c.resetAtEnd);
        EXPECT_NEAR(SampleX(object, c.t), c.x, 1e-4f);
        EXPECT_EQ(object.IsAnimationStarted(false), c.animating);
    }
}

TEST(ObjectTimeline, PositionsPastTheTableClampToTheLastKey)
{
    // 33 ms frames keep the 1/30 s grid even when animTimeEnd lies far beyond the last key.
    Object object(MakeProperties("A", EvenTimes(3, 33), {0, 1, 2}, 5000));
    SetSceneTime(0);
    object.m_AnimTimer = CLocalTimer();
    object.StartMatrixAnimation(0, 5000, 0, 1, -1, false, false);
    EXPECT_FLOAT_EQ(SampleX(object, 3.0), 2.0f);
}

TEST(ObjectTimeline, StartsThatChangeNothing)
{
    Object single(MakeProperties("S", {0}, {3}, 0));
    single.StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    EXPECT_FALSE(single.IsAnimationStarted(false));

    Object object(MakeProperties("A", {0, 1000}, {0, 10}, 1000));
    object.StartMatrixAnimation(500, 500, 0, 1, -1, false, false);
    EXPECT_FALSE(object.IsAnimationStarted(false));
    // A blend shorter than 5 ms is a plain start.
    object.StartBlendedMatrixAnimation(0, 1000, 0, 1, 0.004f, -1, false, false);
    EXPECT_TRUE(object.IsAnimationStarted(false));
    EXPECT_FALSE(object.m_bBlending);
}

TEST(ObjectTimeline, BlendedStartMovesFromThePoseToTheNextKey)
{
    Object object(MakeProperties("A", {0, 1000, 2000}, {0, 10, 20}, 2000));
    object.m_LocalMatrix._41 = 100;
    SetSceneTime(0);
    object.m_AnimTimer = CLocalTimer();
    object.StartBlendedMatrixAnimation(0, 2000, 0, 1, 1.0f, -1, false, false);
    EXPECT_NEAR(SampleX(object, 0.25), 0.75f * 100 + 0.25f * 10, 1e-3f);
    // Past the blend the timer is rewound by its length and the cycle runs from its start.
    EXPECT_NEAR(SampleX(object, 1.5), 5.0f, 1e-3f);
    EXPECT_FALSE(object.m_bBlending);
}

TEST(ObjectTimeline, TimeEventsFireWhenPassed)
{
    Object object(MakeProperties("A", {0, 1000, 2000}, {0, 10, 20}, 2000));
    std::vector<float> fired;
    auto record = [&fired](void*, Object*, float t) { fired.push_back(t); };
    object.AddTimeEvent(0.5f, record);
    object.AddTimeEvent(0.0f, record);  // at the cycle start
    object.AddTimeEvent(1.5f, record);  // outside the cycle: never
    SetSceneTime(0);
    object.m_AnimTimer = CLocalTimer();
    object.StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    SampleX(object, 0.25);
    EXPECT_TRUE(fired.empty());
    SampleX(object, 0.75);
    ASSERT_EQ(fired.size(), 1u);
    SampleX(object, 1.25);  // wraps into the next cycle: the start event fires, 0.5 not yet
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NEAR(fired[1], 0.25f, 1e-4f);
}

class CountingModifier : public ObjectModifier {
public:
    void Apply(Object*) override { ++applied; }
    int applied = 0;
};

TEST(ObjectHierarchy, UpdateOrderLinksAndModifiers)
{
    Object a("A"), b("B"), c("C"), d("D"), e("E");
    a.Link(&b), a.Link(&c), b.Link(&d), c.Link(&e);
    std::vector<std::string> visited;
    a.ForEachDescendant([&](Object* o) { visited.push_back(o->GetName()); });
    EXPECT_EQ(visited, (std::vector<std::string>{"B", "C", "D", "E"}));

    a.Link(&b);  // already a child: moves to the end
    EXPECT_EQ(a.GetChildren(), (std::vector<Object*>{&c, &b}));
    a.RemoveChild(&d);  // not a child
    EXPECT_EQ(a.GetChildren().size(), 2u);
    EXPECT_TRUE(a.m_bHasChildren);

    // A loop is refused: the frame update would never end.
    EXPECT_FALSE(d.Link(&a));
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_FALSE(d.Link(&d));

    b.m_LocalMatrix._41 = 2;
    d.m_LocalMatrix._41 = 3;
    CountingModifier modifier;
    d.AddModifier(&modifier);
    a.Update();
    EXPECT_FLOAT_EQ(d.m_WorldMatrix._41, 5.0f);
    EXPECT_EQ(modifier.applied, 0);  // pending modifiers start in the next frame
    a.Update();
    EXPECT_EQ(modifier.applied, 1);
}

// Moves its object's world up by one on every Apply; repeatable or stepping, as declared.
class LiftingModifier : public ObjectModifier {
public:
    explicit LiftingModifier(bool repeatable) : m_bRepeatable(repeatable) {}
    void Apply(Object* object) override
    {
        ++applied;
        object->m_WorldMatrix._42 += 1.0f;
    }
    bool IsRepeatable() const override { return m_bRepeatable; }
    int applied = 0;

private:
    bool m_bRepeatable;
};

TEST(ObjectHierarchy, FrameWalkNotesTheSubtreesASecondPassCanChange)
{
    Object root("Root"), plain("Plain"), leaf("Leaf"), fresh("Fresh"), board("Board"), camera("Camera"),
        stepper("Stepper"), stepperChild("StepperChild"), nestedBoard("NestedBoard"), noisy("Noisy");
    root.Link(&plain), plain.Link(&leaf), plain.Link(&fresh), root.Link(&board), root.Link(&camera);
    root.Link(&stepper), stepper.Link(&stepperChild), stepperChild.Link(&nestedBoard), root.Link(&noisy);
    board.m_bBillboard = nestedBoard.m_bBillboard = true;
    camera.m_bAimedAfterWalk = true;
    LiftingModifier stepping(false), repeatable(true), added(true);
    stepper.AddModifier(&stepping);
    noisy.AddModifier(&repeatable);
    root.Update();
    fresh.AddModifier(&added);  // taken on by the next walk, first applied by the pass after it

    std::vector<Object*> secondPass;
    root.UpdateFrame(secondPass);
    // In walk order; a subtree passed again as a whole is not looked into.
    EXPECT_EQ(secondPass, (std::vector<Object*>{&fresh, &board, &camera, &stepper}));
    EXPECT_EQ(stepping.applied, 1);
    EXPECT_EQ(repeatable.applied, 1);
    EXPECT_EQ(added.applied, 0);
    // The child follows the world its parent's modifiers left.
    EXPECT_FLOAT_EQ(stepperChild.m_WorldMatrix._42, 1.0f);

    // Next frame: the added modifier is repeatable now, so Fresh needs no second pass.
    secondPass.clear();
    root.UpdateFrame(secondPass);
    EXPECT_EQ(secondPass, (std::vector<Object*>{&board, &camera, &stepper}));
    EXPECT_EQ(added.applied, 1);
}

TEST(ObjectHierarchy, FrameWalksFollowMovesAndKeepTheLastPose)
{
    Object root("Root"), parent("Parent");
    Object child(MakeProperties("Child", {0, 1000}, {0, 10}, 1000));
    root.Link(&parent), parent.Link(&child);
    SetSceneTime(0);
    child.m_AnimTimer = CLocalTimer();
    child.StartMatrixAnimation(0, 1000, 0, 1, 1, false, false);
    std::vector<Object*> secondPass;
    auto frame = [&](double t) {
        SetSceneTime(t);
        secondPass.clear();
        root.UpdateFrame(secondPass);
        return child.m_WorldMatrix._41;
    };
    EXPECT_NEAR(frame(0.5), 5.0f, 1e-4f);
    // The animation ends on its last key and stays there while the parent stands still...
    EXPECT_NEAR(frame(1.5), 10.0f, 1e-4f);
    EXPECT_FALSE(child.IsAnimationStarted(false));
    EXPECT_NEAR(frame(2.0), 10.0f, 1e-4f);
    EXPECT_NEAR(frame(2.5), 10.0f, 1e-4f);
    // ...and follows the parent when it moves again.
    parent.m_LocalMatrix._41 = 7;
    EXPECT_NEAR(frame(3.0), 17.0f, 1e-4f);
    EXPECT_TRUE(secondPass.empty());
}

TEST(ObjectHierarchy, CopiesShareKeysAndJoinTheSourceParent)
{
    Object parent("P");
    Object source(MakeProperties("S", {0, 1000}, {0, 10}, 1000));
    parent.Link(&source);
    Object copy(source, "S2");
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_EQ(parent.GetChildren().back(), &copy);
    EXPECT_EQ(copy.m_Keyframes.data(), source.m_Keyframes.data());

    // A source without parent gives an unlinked copy.
    Object loose(MakeProperties("L", {0}, {0}, 0));
    Object looseCopy(loose, "L2");
    EXPECT_EQ(looseCopy.GetParent(), nullptr);
}

TEST(ObjectProperties, NamesMetadataKeyframesAndDistance)
{
    EXPECT_TRUE(Object(MakeProperties("bb3_tree", {0}, {0}, 0)).m_bBillboardCameraUp);
    EXPECT_FALSE(Object(MakeProperties("bb", {0}, {0}, 0)).m_bBillboard);

    auto properties = MakeProperties("Cam", {0}, {0}, 0);
    properties.set_metadata(R"({"camera_fov_start": 40})");
    EXPECT_EQ(Object(properties).GetMetadata()["camera_fov_start"], 40);
    properties.set_metadata("{not json");
    Object bad(properties);
    EXPECT_TRUE(bad.GetMetadata().is_null());
    EXPECT_NE(g_Log.GetText().find("ERROR: invalid metadata of object Cam"), std::string::npos);

    Object object(MakeProperties("K", {0, 1000}, {0, 10}, 1000));
    const KeyframeRecord* past = object.GetKeyframe(2);
    EXPECT_EQ(past->time, 0.0f);
    EXPECT_EQ(past->matrix._41, 0.0f);
    EXPECT_EQ(past->matrix._11, 1.0f);

    object.m_WorldMatrix._41 = 3;
    object.m_WorldMatrix._42 = 4;
    EXPECT_NEAR(object.GetDistanceTo(0, 0, 0), 5.0f, 1e-3f);
    EXPECT_EQ(object.GetDistanceTo(3, 4, 0), 0.0f);
}

}  // namespace
