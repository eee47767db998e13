// The random selector: least-used first, no immediate repeat, the default for nothing to pick.

#include "platform/system/CrtRand.h"
#include "scenery/vehicles/RandomSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Calls Next the given number of times and keeps the picks in order, so a test can check
// neighbouring picks and each pass through the items.
std::vector<std::string> Picks(CRandomSelector<std::string>& selector, int count)
{
    std::vector<std::string> picks;
    for (int i = 0; i < count; ++i)
        picks.push_back(selector.Next());
    return picks;
}

// Adds the items in list order, so each item's index in m_Usage is its position in the list.
CRandomSelector<std::string> Of(std::initializer_list<const char*> items)
{
    CRandomSelector<std::string> selector;
    for (const char* item : items)
        selector.Add(item);
    return selector;
}

TEST(RandomSelector, NothingToPickGivesTheDefaultAndChangesNothing)
{
    CRandomSelector<std::string> fresh;
    // A selector that never saw Add holds 0 here; Add sets -1, as a later test checks.
    EXPECT_EQ(fresh.m_nLast, 0);  // never saw Add
    // With no items, Next returns a default string and changes neither the last index nor the
    // usage counts.
    EXPECT_EQ(fresh.Next(), "");
    EXPECT_EQ(fresh.m_nLast, 0);
    EXPECT_TRUE(fresh.m_Usage.empty());
}

TEST(RandomSelector, OneItemIsPickedEveryTimeAndCounted)
{
    auto selector = Of({"A"});
    EXPECT_EQ(Picks(selector, 3), (std::vector<std::string>{"A", "A", "A"}));
    // With one item the no-repeat rule cannot hold, so the one item is picked every time and its
    // single count reaches 3.
    EXPECT_EQ(selector.m_Usage, std::vector<int32_t>{3});
}

TEST(RandomSelector, PassesCoverEveryItemAndNeverRepeatAcrossTheirBorder)
{
    // The picks depend on the C runtime's random numbers, so each seed from 1 to 50 is a separate
    // sequence, reseeded before the selectors are built.
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        platform::system::CrtSrand(seed);
        auto two = Of({"A", "B"});
        const auto alternating = Picks(two, 6);
        for (std::size_t i = 1; i < alternating.size(); ++i)
            EXPECT_NE(alternating[i], alternating[i - 1]) << "seed " << seed;

        auto three = Of({"A", "B", "C"});
        const auto picks = Picks(three, 6);
        // Least-used first makes six picks of three items two passes: each group of three holds
        // every item, and the second pass cannot open with the last item of the first.
        EXPECT_EQ(std::set<std::string>(picks.begin(), picks.begin() + 3).size(), 3u) << "seed " << seed;
        EXPECT_EQ(std::set<std::string>(picks.begin() + 3, picks.end()).size(), 3u) << "seed " << seed;
        EXPECT_NE(picks[3], picks[2]) << "seed " << seed;
    }
}

TEST(RandomSelector, AddForgetsTheLastPickAndTheNewItemIsLeastUsed)
{
    auto selector = Of({"A"});
    selector.Next();
    selector.Add("B");
    // After Add nothing counts as the last pick, so B (used 0 times, A once) is chosen; then both
    // are at 1 and B was last, so A follows.
    EXPECT_EQ(selector.m_nLast, -1);
    EXPECT_EQ(selector.Next(), "B");
    EXPECT_EQ(selector.Next(), "A");  // not B twice in a row, and A's count is the same by now
}

TEST(RandomSelector, ResetUsageStillAvoidsTheLastPick)
{
    platform::system::CrtSrand(7);
    auto selector = Of({"A", "B"});
    const std::string last = Picks(selector, 3).back();
    // ResetUsage clears the counts but not the last index, so the next pick still differs from the
    // last one.
    selector.ResetUsage();
    EXPECT_NE(selector.Next(), last);
}

TEST(RandomSelector, EveryIndexExcludedFallsBackToAnyItem)
{
    auto selector = Of({"A", "B"});
    // When every index is excluded, Next still returns one of the items and records exactly one
    // use.
    selector.m_Excluded = {0, 1};
    const std::string pick = selector.Next();
    EXPECT_TRUE(pick == "A" || pick == "B");
    EXPECT_EQ(selector.m_Usage[0] + selector.m_Usage[1], 1);
}

}  // namespace
