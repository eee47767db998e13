// The pairwise collision handling on synthetic walkers along straight lines: which meetings are
// predicted, who slows down or steps aside, and when the speeds come back.

#include "scenery/people/SimpleCollision.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

struct LinePath {
    D3DXVECTOR3 start{0, 0, 0}, direction{1, 0, 0};
    float length = 100.0f;
    bool GetPoint(float& distance, D3DXVECTOR3& position) const
    {
        if (distance >= length)
            return false;
        position = start + direction * distance;
        return true;
    }
};

struct Walker {
    Walker(D3DXVECTOR3 from, D3DXVECTOR3 heading, float speed, float pathLength = 100.0f)
        : m_vPosition(from), m_vDirection(heading), m_fSpeed(speed)
    {
        m_Path = LinePath{from, heading, pathLength};
    }
    // One frame of walking along the path.
    void Walk(float dt)
    {
        m_fPathDistance += m_fSpeed * dt;
        m_Path.GetPoint(m_fPathDistance, m_vPosition);
    }
    void StartResolvePath(const D3DXVECTOR3& side)
    {
        sideStep = side;
        m_iState = 2;
        m_bDetourActive = true;
    }
    void RestoreSpeed()
    {
        if (!m_bSlowedDown)
            return;
        m_fSpeed = m_fSavedSpeed;
        m_bSlowedDown = false;
    }

    D3DXVECTOR3 m_vPosition, m_vDirection;
    float m_fRadius = 0.3f;
    LinePath m_Path;
    float m_fPathDistance = 0.0f;
    float m_fSpeed = 1.0f;
    int32_t m_iState = 1;
    float m_fSavedSpeed = 0.0f;
    bool m_bSlowedDown = false;
    bool m_bDetourActive = false;
    D3DXVECTOR3 sideStep{0, 0, 0};
};

using Walkers = std::vector<std::shared_ptr<Walker>>;
using Collisions = SimpleCollisions<Walker>;
const Collisions::Walkable kEverywhere = [](float, float) { return true; };

std::shared_ptr<Walker> Make(D3DXVECTOR3 from, D3DXVECTOR3 heading, float speed, float length = 100.0f)
{
    return std::make_shared<Walker>(from, heading, speed, length);
}

TEST(SimpleCollision, OnlyMeetingsWithinTheLookAheadAreRecorded)
{
    struct Case {
        const char* what;
        Walkers units;
        bool recorded;
    };
    const Case cases[] = {
        {"head-on, 2 apart", {Make({-1, 0, 0}, {1, 0, 0}, 1), Make({1, 0, 0}, {-1, 0, 0}, 1)}, true},
        // 25 radius sums apart: skipped before any path is walked, however fast they are
        {"far apart", {Make({-7.5f, 0, 0}, {1, 0, 0}, 50), Make({7.5f, 0, 0}, {-1, 0, 0}, 50)}, false},
        // they would meet after 1.7 s, beyond the 1.5 s look-ahead
        {"too late", {Make({-2, 0, 0}, {1, 0, 0}, 1), Make({2, 0, 0}, {-1, 0, 0}, 1)}, false},
        {"paths end first", {Make({-1, 0, 0}, {1, 0, 0}, 1, 0.2f), Make({1, 0, 0}, {-1, 0, 0}, 1, 0.2f)}, false},
        {"parallel, side by side", {Make({0, 0, 0}, {1, 0, 0}, 1), Make({0, 1, 0}, {1, 0, 0}, 1)}, false},
    };
    for (const Case& c : cases) {
        Collisions collisions;
        collisions.Update(c.units, 0.0, kEverywhere);
        EXPECT_EQ(collisions.GetRecords().size(), c.recorded ? 1u : 0u) << c.what;
    }
}

// Crossing at 90 degrees: the one that needs longer to the meeting point walks at half speed; the
// record holds for at least a second and both have their speeds once it is removed.
TEST(SimpleCollision, CrossingPathsSlowTheLaterUnitUntilTheMeetingIsPast)
{
    auto a = Make({-1, 0, 0}, {1, 0, 0}, 0.5f);
    auto b = Make({0, -1, 0}, {0, 1, 0}, 1.0f);
    const Walkers units{a, b};
    Collisions collisions;
    const float dt = 1.0f / 30.0f;
    collisions.Update(units, 0.0, kEverywhere);
    ASSERT_EQ(collisions.GetRecords().size(), 1u);
    const auto record = collisions.GetRecords().front();
    EXPECT_EQ(record->state, 1);
    EXPECT_FLOAT_EQ(a->m_fSpeed, 0.25f);
    EXPECT_FLOAT_EQ(b->m_fSpeed, 1.0f);
    EXPECT_GT(record->duration, 1.0f);
    EXPECT_LT(record->duration, 2.0f);
    double removedAt = -1.0;
    for (int frame = 1; frame <= 120 && removedAt < 0; ++frame) {
        a->Walk(dt);
        b->Walk(dt);
        collisions.Update(units, frame * dt, kEverywhere);
        if (collisions.GetRecords().empty() || collisions.GetRecords().front() != record)
            removedAt = frame * dt;
    }
    EXPECT_GT(removedAt, 1.0) << "released before a second had passed";
    EXPECT_LE(removedAt, record->duration + dt) << "kept beyond the expected time";
    EXPECT_FLOAT_EQ(a->m_fSpeed, 0.5f);
    EXPECT_FALSE(a->m_bSlowedDown);
}

// Head-on at equal speeds: the first unit steps to its right, else its left, else the second one
// steps aside (to its right, or without a test to its left); a faster second unit goes itself.
TEST(SimpleCollision, HeadOnOneUnitStepsAside)
{
    using Cells = std::set<std::pair<int, int>>;  // cells that are not walkable (rounded x, y)
    struct Case {
        const char* what;
        float speedB;
        Cells blocked;
        bool aSteps;
        D3DXVECTOR3 side;
    };
    // A walks +x from (-1, 0): its right is -y. B walks -x from (1, 0): its right is +y.
    const Case cases[] = {
        {"A to its right", 1.0f, {}, true, {0, -1, 0}},
        {"A to its left", 1.0f, {{-1, -1}}, true, {0, 1, 0}},
        {"B to its right", 1.0f, {{-1, -1}, {-1, 1}}, false, {0, 1, 0}},
        {"B to its left untested", 1.0f, {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}, false, {0, -1, 0}},
        {"faster B", 1.2f, {}, false, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        auto a = Make({-1, 0, 0}, {1, 0, 0}, 1.0f);
        auto b = Make({1, 0, 0}, {-1, 0, 0}, c.speedB);
        Collisions collisions;
        const Collisions::Walkable walkable = [&](float x, float y) {
            return !c.blocked.count({int(std::lround(x)), int(std::lround(y))});
        };
        collisions.Update({a, b}, 0.0, walkable);
        Walker& stepping = c.aSteps ? *a : *b;
        Walker& staying = c.aSteps ? *b : *a;
        EXPECT_EQ(stepping.m_iState, 2) << c.what;
        EXPECT_EQ(stepping.sideStep, c.side) << c.what;
        EXPECT_EQ(staying.m_iState, 1) << c.what;
        EXPECT_FALSE(a->m_bSlowedDown || b->m_bSlowedDown) << c.what;
    }
}

// A meeting with a unit on a detour stops the other one until the detour ends and no meeting is
// predicted any more.
TEST(SimpleCollision, AUnitOnADetourMakesTheOtherWait)
{
    auto a = Make({-1, 0, 0}, {1, 0, 0}, 1.0f);
    auto b = Make({1, 0, 0}, {-1, 0, 0}, 1.0f);
    b->m_iState = 2;
    Collisions collisions;
    collisions.Update({a, b}, 0.0, kEverywhere);
    ASSERT_EQ(collisions.GetRecords().size(), 1u);
    EXPECT_EQ(collisions.GetRecords().front()->state, 2);
    EXPECT_EQ(a->m_fSpeed, 0.0f);
    EXPECT_EQ(b->m_fSpeed, 1.0f) << "the unit on its detour walks on";
    collisions.Update({a, b}, 0.5, kEverywhere);
    EXPECT_EQ(collisions.GetRecords().size(), 1u) << "waits while the detour lasts";
    b->m_iState = 1;
    b->m_Path = LinePath{{1, 3, 0}, {-1, 0, 0}};  // the detour took b off the line
    b->m_fPathDistance = 0;
    collisions.Update({a, b}, 1.0, kEverywhere);
    EXPECT_TRUE(collisions.GetRecords().empty());
    EXPECT_EQ(a->m_fSpeed, 1.0f);
}

TEST(SimpleCollision, AUnitThatLeavesTakesItsRecords)
{
    auto a = Make({-1, 0, 0}, {1, 0, 0}, 1.0f);
    auto b = Make({1, 0, 0}, {-1, 0, 0}, 1.0f);
    auto c = Make({0, -1, 0}, {0, 1, 0}, 1.0f);
    Collisions collisions;
    collisions.Update({a, b, c}, 0.0, kEverywhere);
    ASSERT_FALSE(collisions.GetRecords().empty());
    collisions.DropUnit(b.get());
    for (const auto& record : collisions.GetRecords())
        EXPECT_TRUE(record->unitA != b.get() && record->unitB != b.get());
}

}  // namespace
