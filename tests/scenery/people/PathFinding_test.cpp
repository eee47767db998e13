// The wave search on the 10 x 10 fixture (a wall with a gap, an island): golden node chains for the
// raw, thinned and straightened results, and the search's edge cases.

#include "WalkSurfaceTestSupport.h"
#include "scenery/people/PathFindingSwitch.h"

#include <gtest/gtest.h>

namespace {

using namespace WalkTest;

class PathFinding : public ::testing::Test {
protected:
    PathFinding() { Build(surface, WallWithGap()); }
    ~PathFinding() override { Units::g_UseAltPathFindingAlgorithm = m_SwitchBefore; }

    std::vector<Place> Find(Place from, Place to, bool smooth, bool straighten)
    {
        Units::g_UseAltPathFindingAlgorithm = straighten ? 1.0f : 0.0f;
        std::vector<WalkNode*> chain;
        EXPECT_TRUE(surface.FindPath(At(from), At(to), chain, smooth));
        return PlacesOf(surface, chain);
    }
    WalkNode* At(Place place) { return surface.NodeAt(place.first, place.second); }
    const float m_SwitchBefore = Units::g_UseAltPathFindingAlgorithm;

    UnitSurface surface;
};

TEST_F(PathFinding, GoldenChainsThroughTheGap)
{
    struct Case {
        const char* what;
        Place from, to;
        bool smooth, straighten;
        std::vector<Place> chain;
    };
    const Case cases[] = {
        {"raw", {0, 0}, {5, 0}, false, false, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 7}, {3, 7}, {4, 7}, {5, 6}, {5, 5}, {5, 4}, {5, 3}, {5, 2}, {5, 1}, {5, 0}}},
        {"thinned", {0, 0}, {5, 0}, true, false, {{0, 0}, {1, 2}, {1, 4}, {1, 6}, {3, 7}, {5, 5}, {5, 3}, {5, 1}, {5, 0}}},
        {"straightened", {0, 0}, {5, 0}, true, true, {{0, 0}, {1, 6}, {2, 7}, {3, 7}, {4, 7}, {5, 6}, {5, 0}}},
        {"raw, long way", {9, 3}, {0, 9}, false, false, {{9, 3}, {8, 4}, {7, 5}, {6, 6}, {5, 7}, {4, 7}, {3, 7}, {2, 7}, {1, 8}, {0, 9}}},
        {"thinned, long way", {9, 3}, {0, 9}, true, false, {{9, 3}, {7, 5}, {5, 7}, {3, 7}, {1, 8}, {0, 9}}},
        {"straightened, long way", {9, 3}, {0, 9}, true, true, {{9, 3}, {4, 7}, {3, 7}, {2, 7}, {1, 8}, {0, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Find(c.from, c.to, c.smooth, c.straighten), c.chain);
    }
    // The raw chains step 16 and 9 times: the shortest counts through the gap. Straightening the
    // long way meets the wall two nodes before the end and still ends with (0,9) once.
}

TEST_F(PathFinding, EdgeCases)
{
    std::vector<WalkNode*> chain{At({0, 0})};
    // Same node, a missing node, or a goal on the island: false, the result untouched.
    EXPECT_FALSE(surface.FindPath(At({1, 1}), At({1, 1}), chain, false));
    EXPECT_FALSE(surface.FindPath(nullptr, At({1, 1}), chain, false));
    EXPECT_FALSE(surface.FindPath(At({1, 1}), nullptr, chain, false));
    EXPECT_FALSE(surface.FindPath(At({1, 1}), At({9, 0}), chain, true));
    EXPECT_FALSE(surface.FindPath(At({8, 1}), At({1, 1}), chain, true));
    EXPECT_EQ(chain.size(), 1u);

    // Neighbours: start, goal, whatever the smoothing.
    for (bool smooth : {false, true}) {
        EXPECT_EQ(Find({1, 1}, {2, 2}, smooth, false), (std::vector<Place>{{1, 1}, {2, 2}}));
        EXPECT_EQ(Find({1, 1}, {2, 2}, smooth, true), (std::vector<Place>{{1, 1}, {2, 2}}));
    }
    // Inside the island, the search works as anywhere.
    EXPECT_EQ(Find({8, 0}, {9, 1}, false, false), (std::vector<Place>{{8, 0}, {9, 1}}));

    // A position whose corner toward the goal is the goal itself: the one-node chain. A position
    // exactly on the goal has no start node (the goal lies at the point), so no chain.
    chain.clear();
    EXPECT_TRUE(surface.FindPathFromPosition(D3DXVECTOR3(0.5f, 0.5f, 0.0f), At({1, 1}), chain, true));
    EXPECT_EQ(PlacesOf(surface, chain), (std::vector<Place>{{1, 1}}));
    chain.clear();
    EXPECT_FALSE(surface.FindPathFromPosition(At({4, 4})->Position(), At({4, 4}), chain, true));
    EXPECT_TRUE(chain.empty());
    // From a free position the corner toward the goal starts the chain, which keeps off the wall's
    // edge: (1,2) is entered by a link of cost 1, (2,2) beside the wall by one of cost 3.
    EXPECT_TRUE(surface.FindPathFromPosition(D3DXVECTOR3(0.5f, 0.5f, 0.0f), At({2, 3}), chain, false));
    EXPECT_EQ(PlacesOf(surface, chain), (std::vector<Place>{{1, 1}, {1, 2}, {2, 3}}));
    // Searches are independent: the same search again gives the same chain.
    EXPECT_EQ(Find({0, 0}, {5, 0}, false, false), Find({0, 0}, {5, 0}, false, false));
}

TEST(PathSmoothing, TheTraceBackPrefersCheapLinksAndTheFirstOfEquals)
{
    // From (0,0) to (0,2) on an open 3 x 3 grid, (0,1) and (1,1) both carry mark 1; the link into
    // (1,1) (8 links of its own) costs 1, into (0,1) (5 links) 4.
    UnitSurface open;
    Build(open, GridArt{.rows = {"...", "...", "..."}});
    std::vector<WalkNode*> chain;
    ASSERT_TRUE(open.FindPath(open.NodeAt(0, 0), open.NodeAt(2, 2), chain, false));
    EXPECT_EQ(PlacesOf(open, chain), (std::vector<Place>{{0, 0}, {1, 1}, {2, 2}}));
    chain.clear();
    ASSERT_TRUE(open.FindPath(open.NodeAt(0, 0), open.NodeAt(0, 2), chain, false));
    EXPECT_EQ(PlacesOf(open, chain), (std::vector<Place>{{0, 0}, {1, 1}, {0, 2}}));
    // On a strip two nodes wide every inner node has 5 links, so predecessors tie: the first in
    // link order (left before the diagonal) is taken and the chain stays on its row.
    UnitSurface corridor;
    Build(corridor, GridArt{.rows = {"....", "....", "####"}});
    chain.clear();
    ASSERT_TRUE(corridor.FindPath(corridor.NodeAt(0, 0), corridor.NodeAt(0, 3), chain, false));
    EXPECT_EQ(PlacesOf(corridor, chain), (std::vector<Place>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
}

TEST(PathSmoothing, StraighteningKeepsClimbsAndAppendsTheEndOnce)
{
    // Straightening is the smoothing while the switch is on; put back as found.
    struct StraighteningOn {
        const float before = Units::g_UseAltPathFindingAlgorithm;
        StraighteningOn() { Units::g_UseAltPathFindingAlgorithm = 1.0f; }
        ~StraighteningOn() { Units::g_UseAltPathFindingAlgorithm = before; }
    } straightening;
    // A ramp along a corridor: the line from the start climbs more than 5 degrees to every node
    // beyond the step, so they are kept though the line is walkable.
    UnitSurface ramp;
    Build(ramp, GridArt{.rows = {"..........", ".....12345", ".........."}});
    std::vector<WalkNode*> chain;
    ASSERT_TRUE(ramp.FindPath(ramp.NodeAt(1, 0), ramp.NodeAt(1, 9), chain, true));
    EXPECT_EQ(PlacesOf(ramp, chain), (std::vector<Place>{{1, 0}, {1, 5}, {1, 7}, {1, 9}}));

    // Along an edge no cell is walkable, so every line is blocked; the last block lies two nodes
    // before the end, whose node still appears once.
    UnitSurface bend;
    Build(bend, GridArt{.rows = {".......", "######.", "......."}});
    chain.clear();
    ASSERT_TRUE(bend.FindPath(bend.NodeAt(0, 0), bend.NodeAt(2, 6), chain, true));
    EXPECT_EQ(PlacesOf(bend, chain),
              (std::vector<Place>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {1, 6}, {2, 6}}));
}

}  // namespace
