// The road network built from marker chains: routes, kinds, linked and conflicting pieces, the
// free flags of exits, distances along a route, and where routes cross the crosswalks.

#include "CarTestSupport.h"

#include <map>

namespace {

using namespace car_test;

// Lays marker pieces into the fixture's pack and reads back the CarSystem built from them.
class CarNetworkTest : public CarFixture {
protected:
    // Every piece of the table, three markers each, laid side by side.
    void AllPieces(const std::string& except = {})
    {
        // Rows are 10 apart in y so that no two pieces touch. y advances even for the skipped
        // piece, so the others keep their places.
        float y = 0.0f;
        for (const CarPathPiece& piece : CarSystem::JunctionTable()) {
            if (piece.name != except)
                Piece(piece.name, StraightX(0.0f, y, 3));
            y += 10.0f;
        }
    }

    // substr(9) drops the "Car_path_" prefix, so Car_path_01, Car_path_43 and Car_path_09 print as
    // "01-43-09".
    static std::string Route(const CarPath& path)
    {
        std::string text;
        for (const CarPathSegment* segment : path.m_Segments)
            text += (text.empty() ? "" : "-") + segment->m_Name.substr(9);
        return text;
    }

    CarSystem cars;
};

TEST_F(CarNetworkTest, AllPiecesGiveTheThirtyNineRoutesInOrder)
{
    AllPieces();
    LoadPack();
    cars.Init(scene.get());

    // The 48 pieces of the junction table give 39 routes.
    ASSERT_EQ(cars.m_Segments.size(), 48u);
    ASSERT_EQ(cars.m_Paths.size(), 39u);
    // Ids run consecutively from the first route's id, in list order.
    for (std::size_t i = 1; i < cars.m_Paths.size(); ++i)
        EXPECT_EQ(cars.m_Paths[i]->m_nId, cars.m_Paths[0]->m_nId + i);
    const std::vector<std::string> fromFirst = {"01-10-37", "01-43-09-05-39", "01-43-09-02-03-04-23",
                                                "01-43-09-02-03-28-11-12-17", "01-43-09-02-03-28-11-20-45-14",
                                                "01-43-09-02-03-28-11-20-45-46"};
    for (std::size_t i = 0; i < fromFirst.size(); ++i)
        EXPECT_EQ(Route(*cars.m_Paths[i]), fromFirst[i]);
    EXPECT_EQ(Route(*cars.m_Paths.back()), "47-48");

    // Routes per entry piece: 6 + 7 + 6 + 7 + 6 + 7 = 39, so each route is counted once.
    std::map<std::string, int> perEntry;
    for (const auto& path : cars.m_Paths) {
        ++perEntry[path->m_Segments.front()->m_Name];
        const std::string& exit = path->m_Segments.back()->m_Name;
        // Only routes ending in 46 are limited, to Bus, and only those ending in 48, to Firetruck;
        // every other route has an empty kind set.
        const std::set<std::string> expected = exit == "Car_path_46"   ? std::set<std::string>{"Bus"}
                                               : exit == "Car_path_48" ? std::set<std::string>{"Firetruck"}
                                                                       : std::set<std::string>{};
        EXPECT_EQ(path->m_Kinds, expected) << Route(*path);
    }
    EXPECT_EQ(perEntry, (std::map<std::string, int>{{"Car_path_01", 6}, {"Car_path_06", 7}, {"Car_path_07", 6},
                                                    {"Car_path_13", 7}, {"Car_path_40", 6}, {"Car_path_47", 7}}));
    // Linked exits and one-directional conflicts.
    EXPECT_EQ(cars.m_Segments["Car_path_07"].m_Linked, std::vector<CarPathSegment*>{&cars.m_Segments["Car_path_39"]});
    EXPECT_EQ(cars.m_Segments["Car_path_40"].m_Linked, std::vector<CarPathSegment*>{&cars.m_Segments["Car_path_37"]});
    // 44 lists 36 and 43 as conflicts while 36 lists nothing back, so a conflict is held on one
    // side only.
    EXPECT_EQ(cars.m_Segments["Car_path_44"].m_Conflicts,
              (std::vector<CarPathSegment*>{&cars.m_Segments["Car_path_36"], &cars.m_Segments["Car_path_43"]}));
    EXPECT_TRUE(cars.m_Segments["Car_path_36"].m_Conflicts.empty());
}

TEST_F(CarNetworkTest, AMissingPieceDropsEveryRouteThroughIt)
{
    AllPieces("Car_path_46");
    LoadPack();
    cars.Init(scene.get());

    // The route through 46 is dropped with the piece, and with it every Bus route of this table.
    EXPECT_EQ(cars.m_Segments.count("Car_path_46"), 0u);
    for (const auto& path : cars.m_Paths) {
        EXPECT_NE(path->m_Segments.back()->m_Name, "Car_path_46");
        EXPECT_EQ(path->m_Kinds.count("Bus"), 0u);
    }
    // Names that are not pieces change nothing.
    cars.LinkPaths("Car_path_46", "Car_path_01");
    cars.AddConflict("Car_path_01", "nothing");
    EXPECT_TRUE(cars.m_Segments["Car_path_01"].m_Linked.empty());
    EXPECT_TRUE(cars.m_Segments["Car_path_01"].m_Conflicts.empty());
}

TEST_F(CarNetworkTest, MarkersGoInByteWiseNameOrderAndDistancesClamp)
{
    // Byte-wise, "Instance10" sorts before "Instance2" and "Instance3", so the points run x 0, 10,
    // 20; numeric order would give 10, 20, 0.
    pack.AddGeomObject(Marker("Instance2#Car_path_14", {10, 0, 0}));
    pack.AddGeomObject(Marker("Instance10#Car_path_14", {0, 0, 0}));
    pack.AddGeomObject(Marker("Instance3#Car_path_14", {20, 0, 0}));
    LoadPack();
    CarPathSegment segment(*scene, "Instance[0-9]+#Car_path_14");
    ASSERT_EQ(segment.m_Points.size(), 3u);
    EXPECT_EQ(segment.m_Points[0]->GetName(), "Instance10#Car_path_14");

    CarPathSegment second = segment;
    CarPath path;
    path.Build({&segment, &second});
    const float length = path.GetLength();
    ASSERT_GT(length, 40.0f);
    // A distance below 0 gives the first segment, and a distance past the end gives the last.
    EXPECT_EQ(path.SegmentAt(-1.0f), &segment);
    EXPECT_EQ(path.SegmentAt(length + 5.0f), &second);
    EXPECT_FLOAT_EQ(path.SegmentStart(&second), path.m_SegmentStarts[1]);
    EXPECT_EQ(path.SegmentStart(nullptr), 0.0f);
    // A point past the end is the end of the last segment, at x 20 facing +X.
    const CarPathPoint end = path.GetPoint(length + 100.0f);
    EXPECT_NEAR(end.position.x, 20.0f, 1e-3f);
    EXPECT_NEAR(end.tangent.x, 1.0f, 1e-3f);

    // A path with no segments gives a null segment and a zero point.
    CarPath empty;
    EXPECT_EQ(empty.SegmentAt(3.0f), nullptr);
    const CarPathPoint nothing = empty.GetPoint(3.0f);
    EXPECT_EQ(nothing.position, D3DXVECTOR3(0, 0, 0));
}

TEST_F(CarNetworkTest, OnlyAClosedExitIsHeldByTheCarsBoundForIt)
{
    // A default segment is closed; only open has m_bOpenEnd set.
    CarPathSegment closed, open;
    open.m_bOpenEnd = true;
    CarPath toClosed, toOpen;
    toClosed.Build({&closed});
    toOpen.Build({&open});
    auto a = std::make_shared<Car>();
    auto b = std::make_shared<Car>();

    toClosed.AddCar(a);
    toClosed.AddCar(b);
    // Adding b twice still counts two cars, so the car set keeps each car once.
    toClosed.AddCar(b);
    EXPECT_EQ(toClosed.m_Cars.size(), 2u);
    // While b is still bound for it the closed exit stays taken; it is free only once its last car
    // is removed.
    toClosed.RemoveCar(a.get());
    EXPECT_FALSE(closed.m_bFree);
    toClosed.RemoveCar(b.get());
    EXPECT_TRUE(closed.m_bFree);

    // An open exit is never marked taken, however many cars head for it.
    toOpen.AddCar(a);
    toOpen.AddCar(b);
    EXPECT_TRUE(open.m_bFree);
}

TEST_F(CarNetworkTest, RoutesRecordTheFirstCrossingOfEachCrosswalk)
{
    // A route along +X through (0..15, 0); lanes across it at x = 7 and x = 12, one lane parallel.
    Piece("Car_path_14", StraightX(0.0f, 0.0f, 4));
    // Crosswalk 01 has lanes at x 7 and x 12, and 02 one lane at x 6. 03 runs from x 1 to 14 at y
    // 0.5, beside the route without crossing it.
    pack.AddGeomObject(Marker("Crosswalk_01_01_in", {7, -3, 0}));
    pack.AddGeomObject(Marker("Crosswalk_01_01_out", {7, 3, 0}));
    pack.AddGeomObject(Marker("Crosswalk_01_02_in", {12, -3, 0}));
    pack.AddGeomObject(Marker("Crosswalk_01_02_out", {12, 3, 0}));
    pack.AddGeomObject(Marker("Crosswalk_02_01_in", {6, -3, 0}));
    pack.AddGeomObject(Marker("Crosswalk_02_01_out", {6, 3, 0}));
    pack.AddGeomObject(Marker("Crosswalk_03_01_in", {1, 0.5f, 0}));
    pack.AddGeomObject(Marker("Crosswalk_03_01_out", {14, 0.5f, 0}));
    LoadPack();
    CarPathSegment segment(*scene, "Instance[0-9]+#Car_path_14");
    CarPath path;
    path.Build({&segment});
    auto first = std::make_shared<Crosswalk>(scene.get(), nullptr, "Crosswalk_01");
    auto second = std::make_shared<Crosswalk>(scene.get(), nullptr, "Crosswalk_02");
    auto parallel = std::make_shared<Crosswalk>(scene.get(), nullptr, "Crosswalk_03");
    ASSERT_EQ(first->m_Lanes.size(), 2u);

    // The list order first, second, parallel decides which crosswalk wins where one polyline piece
    // crosses two.
    path.AddCrosswalkCrossings({first, second, parallel});

    // The polyline segment 5..10 crosses both 01 (x 7) and 02 (x 6): only the first in list order
    // counts there; 01 again at x 12 is not recorded twice; 02 never gets another chance.
    ASSERT_EQ(path.m_Crossings.size(), 1u);
    EXPECT_EQ(path.m_Crossings[0].crosswalk, first);
    // The route starts at x 0 along +X, so the crossing at x 7 lies about 7 along it.
    EXPECT_NEAR(path.m_Crossings[0].distance, 7.0f, 0.05f);
}

}  // namespace
