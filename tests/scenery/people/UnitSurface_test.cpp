// Queries of a loaded walk surface: links and their costs, heights, nearest and start nodes, random
// draws, walkable cells and node collections.

#include "WalkSurfaceTestSupport.h"
#include "platform/system/CrtRand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace WalkTest;

std::set<Place> LinkedPlaces(const UnitSurface& surface, int row, int column)
{
    std::set<Place> places;
    for (const WalkLink link : surface.NodeAt(row, column)->Links())
        places.insert(PlacesOf(surface, {link.target}).front());
    return places;
}

TEST(UnitSurface, LinksFollowTheOrderAndNeverCutCorners)
{
    UnitSurface surface;
    Build(surface, GridArt{.rows = {
                               ".....",
                               ".....",
                               ".....",
                               "..#..",
                               ".....",
                           }});
    // Inside: 8 links in the fixed order (up, right, down, left, then the diagonals), each into a
    // node with 8 links of its own and so of cost 1.
    const WalkNode* centre = surface.NodeAt(1, 2);
    ASSERT_EQ(centre->Links().size(), 8u);
    const std::vector<Place> order = {{0, 2}, {1, 3}, {2, 2}, {1, 1}, {0, 1}, {0, 3}, {2, 1}, {2, 3}};
    std::vector<WalkNode*> targets;
    for (const WalkLink link : centre->Links())
        targets.push_back(link.target);
    EXPECT_EQ(PlacesOf(surface, targets), order);
    const WalkNode* open = surface.NodeAt(1, 1);
    for (const WalkNode* node : surface.GetNodeList())
        for (const WalkLink link : node->Links())
            if (link.target == open) {
                EXPECT_EQ(link.cost, 1.0f);
            }

    struct Case {
        Place place;
        std::size_t links;
    };
    const Case cases[] = {
        {{0, 2}, 5},  // a straight edge
        {{0, 0}, 3},  // a corner
        {{2, 2}, 5},  // above the hole: nothing below it, so no diagonal downward
        {{3, 1}, 5},  // beside the hole: no diagonal past it
        {{4, 4}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place.first << "," << c.place.second);
        const WalkNode* node = surface.NodeAt(c.place.first, c.place.second);
        ASSERT_EQ(node->Links().size(), c.links);
        for (const WalkLink link : node->Links()) {
            // Symmetric, and the cost is 9 minus the target's link count.
            EXPECT_EQ(link.cost, 9.0f - float(link.target->Links().size()));
            EXPECT_TRUE(std::any_of(link.target->Links().begin(), link.target->Links().end(),
                                    [&](const WalkLink back) { return back.target == node; }));
        }
    }
    // (3,1) and (3,3) exist diagonally below (2,2), but the hole (3,2) lies beside both diagonals.
    EXPECT_EQ(LinkedPlaces(surface, 2, 2), (std::set<Place>{{1, 2}, {2, 3}, {2, 1}, {1, 1}, {1, 3}}));
}

TEST(UnitSurface, HeightComesFromTheTriangleOfTheCellThePointLiesIn)
{
    // One cell of 2 x 1 with corner heights A(0,0) = 0, B(0,1) = 2, C(1,1) = 4, D(1,0) = 8, split
    // along A-C: triangle A, B, C holds z = x + 2y, triangle A, D, C holds z = 8y - 2x.
    UnitSurface surface;
    Build(surface, GridArt{.rows = {"02", "84"}, .cellWidth = 2.0f, .cellHeight = 1.0f});
    struct Case {
        float x, y, z;
    };
    const Case cases[] = {{1.0f, 0.25f, 1.5f}, {1.5f, 0.5f, 2.5f}, {1.9f, 0.9f, 3.7f},
                          {0.5f, 0.5f, 3.0f},  {0.25f, 0.75f, 5.5f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        D3DXVECTOR3 position(9, 9, 9);
        ASSERT_TRUE(surface.GetHeight(position, c.x, c.y));
        EXPECT_NEAR(position.z, c.z, 1e-5f);
        EXPECT_EQ(position.x, c.x);
        EXPECT_EQ(position.y, c.y);
    }
    // Points whose cell lacks a corner, the table's last row and column included: false, untouched.
    for (auto [x, y] : {std::pair{-2.5f, 0.5f}, {2.0f, 0.5f}, {0.5f, 1.0f}, {4.1f, 0.5f}, {1e30f, -1e30f}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        D3DXVECTOR3 position(9, 9, 9);
        EXPECT_FALSE(surface.GetHeight(position, x, y));
        EXPECT_EQ(position, D3DXVECTOR3(9, 9, 9));
    }
    // Not ready: true, untouched.
    UnitSurface empty;
    D3DXVECTOR3 position(9, 9, 9);
    EXPECT_TRUE(empty.GetHeight(position, 0.5f, 0.5f));
    EXPECT_EQ(position, D3DXVECTOR3(9, 9, 9));
}

TEST(UnitSurface, ValidPositionsNeedACellOrANodeWithinReach)
{
    UnitSurface surface;
    Build(surface, GridArt{.rows = {"...#", "...#", "####"}});
    struct Case {
        float x, y;
        bool valid;
    };
    const Case cases[] = {
        {1.5f, 0.5f, true},     // a whole cell
        {2.5f, 0.5f, true},     // a corner missing; its node (0,2) lies 0.71 away
        {3.5f, 0.5f, true},     // the ring finds (1,2), 1.58 away
        {3.9f, 0.0f, false},    // the ring finds (1,2) first, 2.15 away (beyond 1 + 1)
        {-1.5f, -1.5f, false},  // (0,0) is 2.12 away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        D3DXVECTOR3 position(c.x, c.y, 0.0f);
        EXPECT_EQ(surface.IsValidPosition(position, c.x, c.y), c.valid);
    }
    EXPECT_TRUE(surface.IsCellWalkable(0.5f, 0.5f));
    EXPECT_TRUE(surface.IsCellWalkable(-0.5f, 0.5f));  // just left of the origin counts as column 0
    EXPECT_FALSE(surface.IsCellWalkable(2.5f, 0.5f));
    EXPECT_FALSE(surface.IsCellWalkable(-1.5f, 0.5f));
}

TEST(UnitSurface, NearestNodeSearchesRingsAndScansFarOutside)
{
    UnitSurface surface;
    Build(surface, GridArt{.rows = {
                               "#######",
                               "#######",
                               "##.####",
                               "#######",
                               "#####..",
                               "#######",
                               "#######",
                           }});
    struct Case {
        float x, y;
        Place nearest;
    };
    const Case cases[] = {
        {2.2f, 2.9f, {2, 2}},   // the node of its own cell
        {3.0f, 3.0f, {2, 2}},   // ring 1 around (3,3): its first place
        {4.5f, 3.5f, {4, 5}},   // ring 1 around (3,4): on the ring's last row
        {0.5f, 0.5f, {2, 2}},   // ring 2
        {-0.5f, 2.5f, {2, 2}},  // just left of the origin counts as column 0; ring 2
        {-2.5f, 2.5f, {2, 2}},  // 2 columns outside, 2 x 2 >= 3 nodes: the whole list is scanned
        {30.0f, 4.0f, {4, 6}},  // far outside: the nearest by distance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        WalkNode* node = surface.FindNearestNode(D3DXVECTOR3(c.x, c.y, 0.0f));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PlacesOf(surface, {node}).front(), c.nearest);
    }
    UnitSurface empty;
    Build(empty, GridArt{.rows = {"##", "##"}});
    EXPECT_EQ(empty.FindNearestNode(D3DXVECTOR3(0.5f, 0.5f, 0.0f)), nullptr);
    EXPECT_EQ(empty.FindNearestNode(D3DXVECTOR3(50.0f, 0.5f, 0.0f)), nullptr);
    EXPECT_EQ(empty.GetRandomNode(), nullptr);
}

TEST(UnitSurface, StartNodePointsTowardTheGoalAndLaterCornersWinTies)
{
    UnitSurface surface;
    Build(surface, GridArt{.rows = {"...", "...", "..."}});
    struct Case {
        D3DXVECTOR3 position;
        Place goal;
        Place start;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.0f}, {2, 2}, {1, 1}},
        {{0.5f, 0.5f, 0.0f}, {2, 0}, {1, 0}},
        {{0.5f, 0.5f, 0.0f}, {0, 2}, {0, 1}},
        {{1.0f, 0.0f, 0.0f}, {2, 2}, {0, 1}},   // exactly on a node: that node
        {{-5.0f, 0.5f, 0.0f}, {2, 2}, {0, 0}},  // no corners: the nearest node, the first of equals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.y);
        WalkNode* start = surface.FindStartNode(c.position, surface.NodeAt(c.goal.first, c.goal.second));
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(PlacesOf(surface, {start}).front(), c.start);
    }
    // (0,1) and (1,0) both lie at right angles to the goal (cosine 0); the later corner wins.
    UnitSurface holed;
    Build(holed, GridArt{.rows = {"...", ".#.", "..."}});
    WalkNode* start = holed.FindStartNode(D3DXVECTOR3(0.5f, 0.5f, 0.0f), holed.NodeAt(2, 2));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(PlacesOf(holed, {start}).front(), (Place{1, 0}));
    // The goal on the point itself: none.
    WalkNode* goal = surface.NodeAt(2, 2);
    EXPECT_EQ(surface.FindStartNode(goal->Position(), goal), nullptr);
}

TEST(UnitSurface, RandomDrawsReachEveryNode)
{
    // 300 x 200 cells: 60,501 nodes, more than one rand() can address.
    GridArt art;
    art.rows.assign(201, std::string(301, '.'));
    UnitSurface surface;
    Build(surface, art);
    const std::vector<WalkNode*>& nodes = surface.GetNodeList();
    ASSERT_EQ(nodes.size(), 60501u);
    platform::system::CrtSrand(5);
    bool beyond = false;
    for (int i = 0; i < 200 && !beyond; ++i)
        beyond = std::find(nodes.begin(), nodes.end(), surface.GetRandomNode()) - nodes.begin() > 32767;
    EXPECT_TRUE(beyond);

    // Ring draws reach the last row and column.
    UnitSurface small;
    Build(small, GridArt{.rows = {"...", "...", "..."}});
    std::set<Place> drawn;
    platform::system::CrtSrand(1);
    for (int i = 0; i < 200; ++i)
        if (WalkNode* node = small.GetRandomNodeInRing(2.0f, 2.0f, 0.5f, 1.0f))
            drawn.insert(PlacesOf(small, {node}).front());
    EXPECT_EQ(drawn, (std::set<Place>{{1, 2}, {2, 1}}));
    EXPECT_EQ(small.GetRandomNodeInRing(2.0f, 2.0f, 5.0f, 6.0f), nullptr);
    // Seeded draws repeat.
    platform::system::CrtSrand(9);
    WalkNode* first = surface.GetRandomNode();
    platform::system::CrtSrand(9);
    EXPECT_EQ(surface.GetRandomNode(), first);
}

TEST(UnitSurface, NodeNearAndCollections)
{
    UnitSurface surface;
    Build(surface, GridArt{.rows = {"#..", "#.#", "..."}});
    struct Case {
        float x, y;
        Place near;
    };
    const Case cases[] = {{1.5f, 0.5f, {0, 1}}, {0.5f, 0.5f, {1, 1}}, {0.5f, 1.5f, {2, 0}}, {2.5f, 1.5f, {2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        WalkNode* node = surface.GetNodeNear(c.x, c.y);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PlacesOf(surface, {node}).front(), c.near);
    }
    EXPECT_EQ(surface.GetNodeNear(9.5f, 9.5f), nullptr);
    EXPECT_EQ(UnitSurface().GetNodeNear(0.5f, 0.5f), nullptr);

    NodeCollection* pois = surface.AddNodeCollection("Pois");
    pois->AddNodes(D3DXVECTOR3(1.0f, 1.0f, 0.0f), 1.0f);
    pois->AddNodes(D3DXVECTOR3(1.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(PlacesOf(surface, pois->GetNodes()), (std::vector<Place>{{0, 1}, {1, 1}, {2, 1}, {0, 1}}));
    EXPECT_EQ(surface.FindNodeCollection("Pois"), pois);
    EXPECT_EQ(surface.FindNodeCollection("pois"), nullptr);
}

}  // namespace
