#pragma once
// The road network: 48 car-path pieces between 42 junction nodes, laid so that every piece starts
// where its predecessors in the junction table end.

#include <vector>

#include "Geometry.h"

namespace CityGen {

constexpr int kCarPathCount = 48;
// Width of the asphalt along every piece.
constexpr float kRoadWidth = 7;

// The piece that ends in the car park, and how far from its course the car park's barrier stands.
constexpr int kCarParkPiece = 48;
// Half the car park's asphalt each way about kCarPark.
constexpr float kCarParkHalfSize[2] = {22, 14};
constexpr float kBarrierSideOffset = 3.8f;

// Start and end of piece 1..48 on the ground: the junction nodes it joins.
V3 CarPathStart(int piece);
V3 CarPathEnd(int piece);
// The marker positions of the piece, in their name order: the first on its start node, the last
// on its end node (so a route's markers run on without a gap), evenly spaced along a line that
// leaves and reaches every node along that node's one heading and turns in arcs of kCurveRadius.
std::vector<V3> CarPathMarkers(int piece);
constexpr float kCurveRadius = 8;
// Traffic keeps right: the path runs in the right half of its road, whose centre line lies
// kLaneOffset to the path's left.
constexpr float kLaneOffset = kRoadWidth / 4;
std::vector<V3> RoadCentreLine(int piece);
// The asphalt of the piece's road, along its centre line, just above the ground.
MeshDesc RoadMesh(int piece);
// Distance in the ground plane from the centre line of the piece's road.
float DistanceToRoad(float x, float y, int piece);
// The middle of the piece's road (by length) and the road's direction there.
struct RoadPlace {
    V3 at;
    V3 along;
};
RoadPlace RoadMiddle(int piece);
// The place on the middle part of the piece's road farthest from every other road: where a
// crosswalk can lie without reaching into a junction.
RoadPlace RoadClearPlace(int piece);

}  // namespace CityGen
