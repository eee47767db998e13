// Static vehicle groups: distinct models at distinct positions, counts within the bounds and the
// available count, clamps written back to the tuning, the switch counter, the first reshuffle's
// lower bound, random headings, and positions left clean when the group goes.

#include "scenery/vehicles/StaticVehicleGroup.h"

#include "scenery/vehicles/VehicleTestSupport.h"

#include <set>

namespace {

using vehicle_test::CodeScene;
using vehicle_test::FixedStepTest;

// Owns a tuning store, a code-built scene and one group under the prefix Vehicles.Balloons, and
// counts models shown through the group's callback.
class StaticGroups : public FixedStepTest {
protected:
    // Positions are named Dummy_Balloon_position_N and placed at x = 10 * N; models are named
    // Dummy_Balloon_N, matching the two patterns Init receives.
    void Populate(int positions, int models)
    {
        for (int i = 1; i <= positions; ++i)
            code.Add("Dummy_Balloon_position_" + std::to_string(i), static_cast<float>(i) * 10, 0, 0);
        for (int i = 1; i <= models; ++i)
            code.Add("Dummy_Balloon_" + std::to_string(i));
    }
    // Stores the four tuning values before Init reads them. m_ModelShown raises shown once for
    // every model the group shows, which lets the switch test tell that a reshuffle happened.
    void Init(float minVisible, float maxVisible, float interval = 1, float onStart = 0)
    {
        tuning.Get(kPrefix + ".MinVisible", minVisible);
        tuning.Get(kPrefix + ".MaxVisible", maxVisible);
        tuning.Get(kPrefix + ".UpdateInterval", interval);
        tuning.Get(kPrefix + ".MinVisibleOnStart", onStart);
        group.m_ModelShown = [this](GeomObject*) { ++shown; };
        group.Init(*code.scene, &tuning, kPrefix, "Dummy_Balloon_position_\\d+", "Dummy_Balloon_\\d+");
    }
    void Set(const std::string& key, float value)
    {
        // Get returns a reference to the stored value, so assigning through it overwrites any
        // earlier value. CallParameterLinks then runs the group's handlers, as a tuning change
        // would.
        tuning.Get(kPrefix + key, value) = value;
        tuning.CallParameterLinks(kPrefix + key);
    }
    // Gives -1 when the key was never stored.
    float Stored(const std::string& key) { return tuning.Get(kPrefix + key, -1); }
    // The shown models, each checked to be visible under a distinct position; hidden ones unlinked.
    std::vector<GeomObject*> CheckShown()
    {
        std::vector<GeomObject*> shownModels;
        std::set<Object*> positions;
        for (GeomObject* model : group.m_Models) {
            // A model without a parent is one the group left out; it must also be hidden.
            if (!model->GetParent()) {
                EXPECT_FALSE(model->m_bVisible) << model->GetName();
                continue;
            }
            EXPECT_TRUE(model->m_bVisible) << model->GetName();
            // insert reports false for a position already taken, so this fails when two shown
            // models share a parent.
            EXPECT_TRUE(positions.insert(model->GetParent()).second) << "two models at one position";
            // rfind with start 0 finds the prefix only at the front, so 0 means the parent's name
            // starts with the position prefix.
            EXPECT_EQ(model->GetParent()->GetName().rfind("Dummy_Balloon_position_", 0), 0u);
            shownModels.push_back(model);
        }
        return shownModels;
    }

    const std::string kPrefix = "Vehicles.Balloons";
    TuningControl tuning;
    CodeScene code;
    CStaticVehicleGroup group;
    int shown = 0;
};

TEST_F(StaticGroups, EveryReshuffleShowsDistinctModelsAtDistinctPositionsWithinTheBounds)
{
    Populate(7, 9);
    Init(5, 7);
    // Seven positions and nine models leave seven models that can be shown at once: the smaller of
    // the two counts.
    EXPECT_EQ(group.GetAvailable(), 7u);
    std::set<std::size_t> counts;
    for (int i = 0; i < 60; ++i) {
        group.Reshuffle();
        const std::size_t count = CheckShown().size();
        EXPECT_GE(count, 5u);
        EXPECT_LE(count, 7u);
        counts.insert(count);
    }
    // With bounds 5 to 7, sixty reshuffles are expected to produce every count in the range.
    EXPECT_EQ(counts.size(), 3u) << "5, 6 and 7 all occur";
}

TEST_F(StaticGroups, OneModelNeverReturnsToTheSamePositionTwiceInARow)
{
    // Two positions and one model: each reshuffle must move the model to the other position.
    Populate(2, 1);
    Init(1, 1);
    Object* last = nullptr;
    for (int i = 0; i < 20; ++i) {
        group.Reshuffle();
        const std::vector<GeomObject*> models = CheckShown();
        ASSERT_EQ(models.size(), 1u);
        EXPECT_NE(models[0]->GetParent(), last);
        last = models[0]->GetParent();
    }
}

TEST_F(StaticGroups, OutOfRangeValuesAreClampedInTheStoreAndIgnored)
{
    Populate(4, 9);
    // A maximum of 10 exceeds the four positions available.
    Init(1, 10);
    EXPECT_EQ(group.m_MaxVisible, 4u) << "Init sets the available count";
    EXPECT_EQ(Stored(".MaxVisible"), 4) << "10 written back as the available count";
    for (int i = 0; i < 20; ++i) {
        group.Reshuffle();
        EXPECT_LE(CheckShown().size(), 4u);
    }
    struct Case {
        const char* key;
        float value;
        float stored;
    };
    // Out-of-range values are clamped when stored: 9 and 12 become 4 (the available count), and -3
    // and -1 become 0. In every case the group's bounds keep their earlier values.
    const Case cases[] = {{".MinVisible", 9, 4}, {".MinVisible", -3, 0}, {".MaxVisible", 12, 4}, {".MaxVisible", -1, 0}};
    for (const Case& c : cases) {
        const uint64_t minBefore = group.m_MinVisible, maxBefore = group.m_MaxVisible;
        Set(c.key, c.value);
        EXPECT_EQ(Stored(c.key), c.stored) << c.key << " " << c.value;
        EXPECT_EQ(group.m_MinVisible, minBefore);
        EXPECT_EQ(group.m_MaxVisible, maxBefore);
    }

    // With the bounds back at 1 and 4, a maximum of 2 is in range and takes effect. A minimum of 3
    // then exceeds it, so the maximum is raised to 3 and written back, and the next reshuffle
    // shows exactly 3.
    Set(".MaxVisible", 2);
    Set(".MinVisible", 3);
    EXPECT_EQ(group.m_MaxVisible, 3u) << "raised with the minimum";
    EXPECT_EQ(Stored(".MaxVisible"), 3);
    group.Reshuffle();
    EXPECT_EQ(CheckShown().size(), 3u);
    // Going the other way, a maximum of 1 below the minimum of 3 pulls the minimum down to 1.
    Set(".MaxVisible", 1);
    EXPECT_EQ(group.m_MinVisible, 1u) << "lowered with the maximum";
    EXPECT_EQ(Stored(".MinVisible"), 1);
}

TEST_F(StaticGroups, SwitchesReshuffleOnEveryIntervalthOne)
{
    Populate(3, 3);
    // Interval 5: switches 1, 6 and 11 reshuffle, so the first switch counts and every fifth one
    // after it.
    Init(1, 1, 5);
    std::vector<int> reshuffled;
    for (int i = 1; i <= 12; ++i) {
        const int before = shown;
        group.OnCameraSwitch();
        if (shown != before)
            reshuffled.push_back(i);
    }
    EXPECT_EQ(reshuffled, (std::vector<int>{1, 6, 11}));

    // Setting interval 0 after twelve switches stops reshuffles entirely.
    Set(".UpdateInterval", 0);
    const int before = shown;
    for (int i = 0; i < 3; ++i)
        group.OnCameraSwitch();
    EXPECT_EQ(shown, before) << "interval 0 after some switches: none reshuffles";

    CodeScene fresh;
    CStaticVehicleGroup other;
    int otherShown = 0;
    other.m_ModelShown = [&](GeomObject*) { ++otherShown; };
    fresh.Add("Dummy_Balloon_position_1");
    fresh.Add("Dummy_Balloon_1");
    TuningControl zero;
    zero.Get(kPrefix + ".MinVisible", 1);
    zero.Get(kPrefix + ".UpdateInterval", 0);
    // The same interval 0 set before Init and before any switch instead makes every switch
    // reshuffle.
    other.Init(*fresh.scene, &zero, kPrefix, "Dummy_Balloon_position_\\d+", "Dummy_Balloon_\\d+");
    // Shows made by Init's own reshuffle are taken off, so only switches are counted.
    const int afterInit = otherShown;
    for (int i = 0; i < 3; ++i)
        other.OnCameraSwitch();
    EXPECT_EQ(otherShown - afterInit, 3) << "interval 0 before any switch: every switch reshuffles";
}

TEST_F(StaticGroups, TheFirstReshuffleAfterInitHonoursMinVisibleOnStart)
{
    struct Case {
        float onStart;
        std::size_t fewest;
        std::size_t most;
    };
    // A negative value counts as 0; a value above the available count as that count.
    for (const Case c : {Case{3, 3, 3}, Case{20, 5, 5}, Case{-4, 0, 1}}) {
        CodeScene scene;
        for (int i = 1; i <= 5; ++i) {
            scene.Add("Dummy_Balloon_position_" + std::to_string(i));
            scene.Add("Dummy_Balloon_" + std::to_string(i));
        }
        TuningControl t;
        // Minimum and maximum both start at 0, so only MinVisibleOnStart shapes the reshuffle made
        // in Init.
        t.Get(kPrefix + ".MinVisible", 0);
        t.Get(kPrefix + ".MaxVisible", 0);
        t.Get(kPrefix + ".MinVisibleOnStart", c.onStart);
        CStaticVehicleGroup g;
        g.Init(*scene.scene, &t, kPrefix, "Dummy_Balloon_position_\\d+", "Dummy_Balloon_\\d+");
        // Raising MaxVisible to 1 after Init must keep the models Init showed; visible is checked
        // against the start-up bounds after this change.
        t.Get(kPrefix + ".MaxVisible", 0) = 1;
        t.CallParameterLinks(kPrefix + ".MaxVisible");
        // Counts the models that have a parent, which are the shown ones.
        auto visible = [&] {
            std::size_t n = 0;
            for (GeomObject* model : g.m_Models)
                n += model->GetParent() != nullptr;
            return n;
        };
        EXPECT_GE(visible(), c.fewest) << "on start " << c.onStart;
        EXPECT_LE(visible(), c.most) << "on start " << c.onStart;
        // The stored start-up minimum is the clamped value: 3, 5 (all available) or 0.
        EXPECT_EQ(g.m_MinVisibleOnStart, c.fewest);
        for (int i = 0; i < 10; ++i) {
            // Later reshuffles follow the ordinary bounds, now at most 1.
            g.Reshuffle();
            EXPECT_LE(visible(), 1u);
        }
    }
}

TEST_F(StaticGroups, HelicopterHeadingsChangeAndPositionsAreLeftCleanWhenTheGroupGoes)
{
    Populate(2, 1);
    {
        CStaticVehicleGroup helicopter;
        std::set<float> headings;
        // Each showing turns the model to a random heading and records one element of its local
        // matrix. Five reshuffles must give five distinct values.
        helicopter.m_ModelShown = [&](GeomObject* model) {
            TurnToRandomHeading(model);
            headings.insert(model->m_LocalMatrix._12);
        };
        helicopter.Init(*code.scene, &tuning, "Vehicles.Helicopter", "Dummy_Balloon_position_\\d+", "Dummy_Balloon_\\d+");
        for (int i = 0; i < 5; ++i)
            helicopter.Reshuffle();
        EXPECT_GE(headings.size(), 5u);
        Object* position = code.scene->GetObject("Dummy_Balloon_position_1", Object::kAny);
        // The position holds two modifiers from the group, counted whether still pending or
        // already running.
        EXPECT_EQ(position->m_PendingModifiers.size() + position->m_Modifiers.size(), 2u);
    }
    // The group went out of scope above, so both positions must have lost every modifier it added.
    for (int i = 1; i <= 2; ++i) {
        Object* position = code.scene->GetObject("Dummy_Balloon_position_" + std::to_string(i), Object::kAny);
        EXPECT_TRUE(position->m_PendingModifiers.empty());
        EXPECT_TRUE(position->m_Modifiers.empty());
        position->Update();  // no modifier left to call
    }
}

}  // namespace
