#pragma once
// Where the districts lie. The land is a plateau at kCityLevel between the hills in the west and
// the sea in the east and south; the railway's arc and the boats' arcs follow the tuning file.

#include "Geometry.h"

namespace CityGen {

constexpr float kCityLevel = 12.5f;
// The town's land reaches east to kLandEast (the harbour's quay) and south to kLandSouth (the
// beach); the island's shore wanders about those lines and round the hills in the west and north
// (GroundHeight), and everywhere runs down under the sea before the ground's edge.
constexpr float kLandEast = 110, kLandSouth = -70;

// The train runs on an arc of this radius about this centre, from 0 to 240 degrees (0 is +y,
// clockwise); the station stop lies 297.3 along it.
constexpr V3 kTrainCentre = {-165, 88, 12.54f};
constexpr float kTrainRadius = 140;
constexpr float kStationDistance = 297.3f;

// The liner's and yachts' arcs are centred kBoatArcOffset from "Boats_center_01", with radii from
// 400 m up, between -120 and 50 degrees (from +x toward +y): out at sea east and south.
constexpr V3 kBoatArcCentre = {-100, 100, 0};
constexpr V3 kBoatArcOffset = {-244.45f, 216.51f, 0};

// Height of the ground at (x, y).
float GroundHeight(float x, float y);
// Height of the sea floor seen through the water ("Underwater_01"): the ground, falling on beyond
// the shore's foot to kSeaFloorDeep below the water, deep enough that the water's murk hides it.
float SeaFloorHeight(float x, float y);
constexpr float kSeaFloorDeep = 10;
// The water clips its reflection this far below its level: ground lower than that never shows.
constexpr float kReflectionClipDepth = 0.3f;
// Point of the railway arc at the distance along it.
V3 TrainArcPoint(float distance);

// Places of the districts.
constexpr V3 kHarbour = {112, 40, 0};          // quay on the east shore
constexpr V3 kLighthouse = {150, -60, 0};
constexpr V3 kClockTower = {-60, 80, kCityLevel};
constexpr V3 kCircus = {-240, 150, kCityLevel};
constexpr V3 kStage = {-250, 70, kCityLevel};
constexpr V3 kHeliport = {-20, 250, kCityLevel};
constexpr V3 kWaterfall = {-345, 110, kCityLevel};  // foot of the falls, on the western hill
constexpr V3 kCarPark = {40, 150, kCityLevel};
constexpr V3 kBeach = {100, -60, 0};

}  // namespace CityGen
