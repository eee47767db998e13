#pragma once
// The road network: 48 car-path pieces between 42 junction nodes, laid so that every piece starts
// where its predecessors in the junction table end.

#include <vector>

#include "Geometry.h"

namespace CityGen {

constexpr int kCarPathCount = 48;
// Width of the asphalt along every piece.
constexpr float kRoadWidth = 7;

// The piece that ends at the car park, and how far from its course the car park's barrier stands.
constexpr int kCarParkPiece = 48;
constexpr float kBarrierSideOffset = 3.8f;

// Start and end of piece 1..48 on the ground.
V3 CarPathStart(int piece);
V3 CarPathEnd(int piece);
// The marker positions of the piece, in their name order.
std::vector<V3> CarPathMarkers(int piece);

}  // namespace CityGen
