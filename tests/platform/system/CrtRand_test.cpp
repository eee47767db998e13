/*
 * Checks CrtRand and CrtSrand: the sequence seed 1 yields, that every thread keeps its own state
 * and starts at seed 1, that reseeding restarts the sequence, and that values stay between 0 and
 * kCrtRandMax.
 */
#include "platform/system/CrtRand.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform::system;

namespace {

std::vector<int> Draw(int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(CrtRand());
    return values;
}

TEST(CrtRand, RuntimeSequencePerThreadAndSeedable)
{
    // The first five values of seed 1, used as the reference for every check below.
    const std::vector<int> seedOne = {41, 18467, 6334, 26500, 19169};
    std::vector<int> unseeded;
    std::thread([&] { unseeded = Draw(5); }).join();  // a fresh thread starts at seed 1
    EXPECT_EQ(unseeded, seedOne);

    CrtSrand(1);
    Draw(3);
    std::vector<int> other;
    std::thread([&] { other = Draw(5); }).join();  // another thread's draws leave ours alone
    EXPECT_EQ(other, seedOne);
    // Three values were drawn after reseeding, so the next two must be the fourth and fifth of
    // seedOne.
    EXPECT_EQ(Draw(2), (std::vector<int>{26500, 19169}));

    CrtSrand(1);
    EXPECT_EQ(Draw(5), seedOne);
    // Even the largest 32-bit seed has to keep every value inside the range.
    CrtSrand(0xffffffffu);
    for (int value : Draw(1000)) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, kCrtRandMax);
    }
}

}  // namespace
