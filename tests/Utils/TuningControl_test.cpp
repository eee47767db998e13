/*
 * Tests TuningControl, a tree of parameters whose names split on dots into branches and a leaf.
 * Get creates a leaf with a default, or returns a reference to the value already stored. Links are
 * callbacks filed under one or more names: each runs once when filed, and again when
 * CallParameterLinks is called for any of its names, after an optional change handler. Redirects
 * move existing single links to regex-rewritten names, and handles unlink. Further tests cover
 * clamping, integer display and reference stability across array edits and reloads.
 */
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <vector>

namespace {

using Calls = std::vector<std::vector<float>>;

TEST(TuningControl, GetCreatesWithDefaultAndKeepsExistingValue)
{
    TuningControl tuning;
    EXPECT_FALSE(tuning.HasParameter("A.b"));
    EXPECT_EQ(tuning.Get("A.b", 5.0f), 5.0f);
    EXPECT_TRUE(tuning.HasParameter("A.b"));
    EXPECT_EQ(tuning.Get("A.b", 7.0f), 5.0f);
    const TuningControl::CLeaf* leaf = tuning.FindLeaf("A.b");
    ASSERT_NE(leaf, nullptr);
    // The default is not recorded as fileValue, which stays 0, but the value is marked as used.
    EXPECT_EQ(leaf->GetValue(0).fileValue, 0.0f);
    EXPECT_TRUE(leaf->GetValue(0).used);
    ASSERT_NE(tuning.GetRoot().FindBranch("A"), nullptr);
}

TEST(TuningControl, NamesWithEmptyPartsMakeOddPaths)
{
    TuningControl tuning;
    // Names split at every dot: a trailing dot gives a leaf with an empty name, and a double dot
    // gives an empty-named branch.
    tuning.Get("A.", 1.0f);
    tuning.Get("B..c", 2.0f);
    tuning.Get("plain", 3.0f);
    EXPECT_NE(tuning.GetRoot().FindBranch("A")->FindLeaf(""), nullptr);
    EXPECT_NE(tuning.GetRoot().FindBranch("B")->FindBranch("")->FindLeaf("c"), nullptr);
    EXPECT_NE(tuning.GetRoot().FindLeaf("plain"), nullptr);
}

TEST(TuningControl, FindOrCreateLeafMarksNothingButRegistrationDoes)
{
    TuningControl tuning;
    TuningControl::CLeaf* leaf = tuning.FindOrCreateLeaf("X.y");
    // Looking up an existing leaf again leaves its unused mark alone; only Get marks it used
    // again.
    leaf->MarkUnused();
    tuning.FindOrCreateLeaf("X.y");
    EXPECT_TRUE(leaf->IsUnused());
    EXPECT_FALSE(leaf->GetValue(0).used);
    tuning.Get("X.y", 0.0f);
    EXPECT_FALSE(leaf->IsUnused());
    EXPECT_TRUE(leaf->GetValue(0).used);
}

TEST(TuningControl, SetValueClampsAndMakesBooleansZeroOrOne)
{
    TuningControl::CParameterInfo info;
    TuningControl::CValue value;
    value.settings = &info;
    struct Case {
        int type;
        bool ranged;
        float input;
        float expected;
    };
    const Case cases[] = {
        {TuningControl::kTypeBool, false, 0.3f, 1.0f},   {TuningControl::kTypeBool, false, -1e-11f, 0.0f},
        {TuningControl::kTypeFloat, true, 2.0f, 1.0f},   {TuningControl::kTypeFloat, true, -3.0f, 0.0f},
        {TuningControl::kTypeInt, false, 2.5f, 2.5f},    // integers are not rounded, only displayed so
    };
    for (const Case& c : cases) {
        info.type = c.type;
        // Both limits are switched on or off together in each case; unranged values are kept as
        // given.
        info.hasMinimum = info.hasMaximum = c.ranged;
        info.minimum = 0.0f;
        info.maximum = 1.0f;
        value.SetValue(c.input);
        EXPECT_EQ(value.currentValue, c.expected) << c.input;
    }
}

TEST(TuningControl, IntegerValuesShowTruncatedWhateverTheirSize)
{
    TuningControl::CParameterInfo info;
    info.type = TuningControl::kTypeInt;
    TuningControl::CValue value;
    value.settings = &info;
    const std::pair<float, const char*> cases[] = {
        {7.9f, "7"}, {-7.9f, "-7"}, {-0.5f, "0"}, {3e9f, "3000000000"}, {-1e10f, "-10000000000"}};
    for (const auto& [number, text] : cases) {
        value.currentValue = number;
        EXPECT_EQ(value.GetValueText(), text) << number;
    }
}

TEST(TuningControl, LinksRunAtOnceAndOnEveryChange)
{
    TuningControl tuning;
    Calls single, pair;
    tuning.Get("x", 3.0f);
    // Links run once at filing with the current values: x is 3, and y, which did not exist before,
    // is created by the filing and reads 0.
    tuning.AddParameterLink("x", [&](float v) { single.push_back({v}); });
    tuning.AddParameterLink2("x", "y", [&](float a, float b) { pair.push_back({a, b}); });
    EXPECT_EQ(single, (Calls{{3.0f}}));
    EXPECT_EQ(pair, (Calls{{3.0f, 0.0f}}));
    EXPECT_TRUE(tuning.HasParameter("y"));

    tuning.FindLeaf("y")->GetValue(0).currentValue = 4.0f;
    // A change to y reaches only links filed under y. The pair link reads the stored values of
    // both parameters, so y's 4 is stored first.
    tuning.CallParameterLinks("y", 4.0f);
    EXPECT_EQ(single.size(), 1u);  // x's single link is not concerned
    EXPECT_EQ(pair.back(), (std::vector<float>{3.0f, 4.0f}));

    tuning.CallParameterLinks("x", 9.0f);
    EXPECT_EQ(single.back(), std::vector<float>{9.0f});  // the edited value, as passed

    pair.clear();
    tuning.CallAllParameterLinks();
    EXPECT_EQ(pair.size(), 2u);  // once per filing
}

TEST(TuningControl, MultiNameLinkNamingOneParameterTwiceRunsTwicePerEdit)
{
    TuningControl tuning;
    int calls = 0;
    // Filed twice under p, the link runs once at filing and twice on each edit of p: 1 + 2 = 3.
    tuning.AddParameterLink2("p", "p", [&](float, float) { ++calls; });
    EXPECT_EQ(calls, 1);
    tuning.CallParameterLinks("p", 1.0f);
    EXPECT_EQ(calls, 3);
}

TEST(TuningControl, FiveNameLinkReceivesValuesInRegistrationOrder)
{
    TuningControl tuning;
    for (int i = 0; i < 5; ++i)
        tuning.Get(std::string("v") + std::to_string(i), static_cast<float>(i + 1));
    std::vector<float> seen;
    tuning.AddParameterLink5("v0", "v1", "v2", "v3", "v4",
                             [&](float a, float b, float c, float d, float e) { seen = {a, b, c, d, e}; });
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 5}));
}

struct DoublingHandler : TuningControl::CChangeHandler {
    std::vector<std::string> names;
    void OnParameterChanged(const std::string& name, float& value) override
    {
        names.push_back(name);
        // The value arrives by reference, so doubling it changes what the single links are passed.
        value *= 2.0f;
    }
};

TEST(TuningControl, ChangeHandlerRunsFirstAndMayChangeWhatSingleLinksReceive)
{
    TuningControl tuning;
    DoublingHandler handler;
    tuning.SetChangeHandler(&handler);
    float single = 0.0f, fromPair = 0.0f;
    float& stored = tuning.Get("a", 0.0f);
    tuning.AddParameterLink("a", [&](float v) { single = v; });
    tuning.AddParameterLink2("a", "b", [&](float a, float) { fromPair = a; });
    stored = 5.0f;
    // The handler turns 5 into 10 and the single link receives 10. The pair link reads the stored
    // 5, and the stored value itself does not change.
    tuning.CallParameterLinks("a", 5.0f);
    EXPECT_EQ(handler.names, std::vector<std::string>{"a"});
    EXPECT_EQ(single, 10.0f);
    EXPECT_EQ(fromPair, 5.0f);  // multi-name links read the parameter itself
    EXPECT_EQ(stored, 5.0f);
}

TEST(TuningControl, EmptyCallableIsRefusedBeforeFiling)
{
    TuningControl tuning;
    // An empty callable makes AddParameterLink throw, and nothing stays filed, so later calls for
    // e do not throw.
    EXPECT_THROW(tuning.AddParameterLink("e", TuningControl::Link1{}), std::bad_function_call);
    EXPECT_NO_THROW(tuning.CallParameterLinks("e", 1.0f));
    EXPECT_NO_THROW(tuning.CallAllParameterLinks());
}

TEST(TuningControl, RedirectMovesExistingSingleLinks)
{
    TuningControl tuning;
    tuning.Get("BumpMaterials.stone.Power", 8.0f);
    Calls moved, late;
    tuning.AddParameterLink("Scene.Materials.Bump_stone_01.Power", [&](float v) { moved.push_back({v}); });
    tuning.AddParameterLink("Scene.Materials.Bump_wood_02.Gloss", [&](float v) { moved.push_back({v}); });
    // A name of a hostile length (names come from files) stays instead of reaching the matcher.
    const std::string longName = "Scene.Materials.Bump_s_" + std::string(200000, '_') + ".Power";
    tuning.AddParameterLink(longName, [&](float v) { moved.push_back({v}); });

    // The pattern captures the text between Bump_ and the next underscore, plus the last dotted
    // part. For example, Scene.Materials.Bump_stone_01.Power becomes BumpMaterials.stone.Power.
    tuning.AddRedirect(R"(.*Materials\.[Bb]ump_(.+?)_.+\.(.+))", R"(BumpMaterials.\1.\2)");
    // At filing, the three links each read 0 from a new leaf. The two moved links then run under
    // their new names: stone reads the existing 8, and wood reads a new leaf's 0.
    EXPECT_EQ(moved, (Calls{{0.0f}, {0.0f}, {0.0f}, {8.0f}, {0.0f}}));  // link time, then each new name in order
    // The old leaf stays but is marked unused, while the unmatched long name keeps its used mark.
    EXPECT_TRUE(tuning.FindLeaf("Scene.Materials.Bump_stone_01.Power")->IsUnused());
    EXPECT_FALSE(tuning.FindLeaf(longName)->IsUnused());
    EXPECT_TRUE(tuning.HasParameter("BumpMaterials.wood.Gloss"));

    moved.clear();
    tuning.CallParameterLinks("BumpMaterials.stone.Power", 2.0f);
    // The old name has no links left, so only the first call reaches the callback.
    tuning.CallParameterLinks("Scene.Materials.Bump_stone_01.Power", 3.0f);
    EXPECT_EQ(moved, (Calls{{2.0f}}));

    tuning.AddParameterLink("Scene.Materials.Bump_late_1.Power", [&](float v) { late.push_back({v}); });
    tuning.CallParameterLinks("Scene.Materials.Bump_late_1.Power", 4.0f);
    EXPECT_EQ(late.back(), std::vector<float>{4.0f});  // registered after the redirect: stays

    // An invalid pattern throws std::regex_error from AddRedirect.
    EXPECT_THROW(tuning.AddRedirect("(", "x"), std::regex_error);
}

TEST(TuningControl, RedirectFormatSyntax)
{
    TuningControl tuning;
    tuning.AddParameterLink("ab.cd", [](float) {});
    tuning.AddRedirect(R"((\w+)\.(\w+))", R"(&.\2\\\9.x\)");
    EXPECT_TRUE(tuning.HasParameter("ab.cd.cd\\.x"));
}

TEST(TuningControl, GetReferenceSurvivesArrayEditsAndReload)
{
    TuningControl tuning;
    float& first = tuning.Get("Arr", 1.0f);
    TuningControl::CLeaf* leaf = tuning.FindLeaf("Arr");
    // After 20 insertions and one removal at index 0, value 0 is still at the address Get
    // returned.
    leaf->GetInfo().array = true;
    for (int i = 0; i < 20; ++i)
        leaf->InsertValue(0);
    EXPECT_EQ(&first, &leaf->GetValue(0).currentValue);
    leaf->GetValue(0).currentValue = 4.0f;
    leaf->RemoveValue(0);
    EXPECT_EQ(&first, &leaf->GetValue(0).currentValue);
    // The reload writes the file's first array value, 7, through that same storage.
    ASSERT_TRUE(tuning.LoadFromText("Arr[] 7; 8\n"));
    EXPECT_EQ(first, 7.0f);
}

TEST(TuningControl, ScopedLinkUnlinksWithItsOwner)
{
    auto tuning = std::make_unique<TuningControl>();
    int calls = 0;
    {
        // CScopedLink unlinks when it leaves scope. The count is 2: one call at filing and one for
        // the edit.
        TuningControl::CScopedLink link = tuning->AddParameterLink("s", [&](float) { ++calls; });
        tuning->CallParameterLinks("s", 1.0f);
        EXPECT_EQ(calls, 2);
    }
    // Once the scope has ended, the link runs neither for its name nor for all links.
    tuning->CallParameterLinks("s", 1.0f);
    tuning->CallAllParameterLinks();
    EXPECT_EQ(calls, 2);

    // Unlinking one of two links filed under the same names leaves the other (each is called once
    // when it is filed).
    {
        int first = 0, second = 0;
        TuningControl::CLinkHandle one = tuning->AddParameterLink2("p", "q", [&](float, float) { ++first; });
        TuningControl::CScopedLink two = tuning->AddParameterLink2("p", "q", [&](float, float) { ++second; });
        // The second filing under p and q stays: it got 1 at filing plus 1 for the edit of q.
        one.Unlink();
        tuning->CallParameterLinks("q", 2.0f);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
    }

    // A handle that outlives its control does nothing.
    TuningControl::CScopedLink survivor = tuning->AddParameterLink("s", [](float) {});
    TuningControl::CLinkHandle handle = tuning->AddParameterLink2("s", "t", [](float, float) {});
    EXPECT_TRUE(handle.IsLinked());
    // Once the control is gone, the handle reports itself unlinked. Its Unlink, and survivor's
    // destructor at the end of the test, run with no control left.
    tuning.reset();
    EXPECT_FALSE(handle.IsLinked());
    handle.Unlink();
}

TEST(TuningControl, LinkMayDestroyAnotherLinksOwnerWhileCalled)
{
    TuningControl tuning;
    struct Owner {
        TuningControl::CScopedLink link;
        int calls = 0;
    };
    auto victim = std::make_unique<Owner>();
    Owner* raw = victim.get();
    // At filing this link gets 0 and does nothing. On the edit with 1 it destroys the Owner, whose
    // CScopedLink unlinks the second link while CallParameterLinks is still running.
    tuning.AddParameterLink("k", [&](float v) {
        if (v > 0.0f)
            victim.reset();
    });
    // Captures a raw pointer, so running this link after its Owner is gone would touch freed
    // memory.
    victim->link = tuning.AddParameterLink("k", [raw](float) { ++raw->calls; });
    tuning.CallParameterLinks("k", 1.0f);  // ASan reports the call into the destroyed owner, if any
    EXPECT_EQ(victim, nullptr);
}

}  // namespace
