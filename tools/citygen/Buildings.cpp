// Town buildings: houses along the streets, shops with sliding doors, the barbershop, the clock
// tower, the railway station and the heliport.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Layout.h"
#include "Random.h"
#include "Roads.h"
#include "Shapes.h"
#include "WalkIslands.h"

namespace CityGen {

namespace {

float DistanceToSegment(const V3& p, const V3& a, const V3& b)
{
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const float t = std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

bool ClearOfWindingRoads(const V3& p)
{
    for (int piece = 1; piece <= kCarPathCount; ++piece)
        if (DistanceToRoad(p[0], p[1], piece) < 13)
            return false;
    return true;
}

// Spots kept free of houses: districts with their radii.
struct Spot {
    V3 at;
    float radius;
};
const Spot kReserved[] = {
    {kClockTower, 16}, {kCircus, 45},  {kStage, 25},      {kHeliport, 22}, {kCarPark, 30}, {kWaterfall, 30},
    {{-46, 14, 0}, 30}, {{-300, 20, 0}, 30},
    {{95, 0, 0}, 32},  // the low flights along the east shore
};

// Camera flights over the town lower than the tallest roofs: houses keep off their tracks.
struct Track {
    V3 from, to;
};
const Track kLowFlights[] = {
    {{-140, 0, 0}, {-80, -30, 0}},   // along the railway
    {{-200, 110, 0}, {-190, 190, 0}},  // past the circus
};

bool FreeForHouse(const V3& p)
{
    for (const Track& flight : kLowFlights)
        if (DistanceToSegment(p, flight.from, flight.to) < 14)
            return false;
    for (int piece = 1; piece <= kCarPathCount; ++piece)
        if (DistanceToSegment(p, CarPathStart(piece), CarPathEnd(piece)) < 13)
            return false;
    const float fromTrain = std::hypot(p[0] - kTrainCentre[0], p[1] - kTrainCentre[1]);
    if (std::abs(fromTrain - kTrainRadius) < 14)
        return false;
    for (const Spot& spot : kReserved)
        if (std::hypot(p[0] - spot.at[0], p[1] - spot.at[1]) < spot.radius)
            return false;
    return true;
}

void AddHouses(City& city)
{
    Random random(23);
    const char* walls[] = {"Facade_plaster_02", "Facade_brick_01", "Multi_Walls_01", "Facade_plaster_01"};
    const char* roofs[] = {"Roof", "Bump_Roof_01"};
    std::vector<V3> placed;
    for (int attempt = 0, number = 1; attempt < 4000 && number <= 48; ++attempt) {
        const V3 p = {random.Range(-210, 95), random.Range(-40, 235), kCityLevel};
        bool clear = FreeForHouse(p);
        for (const V3& other : placed)
            clear = clear && std::hypot(p[0] - other[0], p[1] - other[1]) > 16;
        if (!clear)
            continue;
        placed.push_back(p);
        const float halfX = random.Range(4, 7), halfY = random.Range(4, 6), height = random.Range(6, 14);
        const float yaw = float(random.Below(4)) * kPi / 2;
        const char* wall = walls[random.Below(4)];
        const char* roof = roofs[random.Below(2)];
        // Where a road winds off the straight line between its junctions the house is left out; it
        // took its draws all the same, so the houses before it stay where they were.
        if (!ClearOfWindingRoads(p))
            continue;
        AddGeom(city.main, Numbered("House", number), Place(p, yaw), Home(wall, roof, halfX, halfY, height, number));
        ++number;
    }
}

void AddShops(City& city)
{
    // Two shops on the square by the clock tower, each with a two-leaf sliding door where the people
    // pass: the second's in its front; the first's front faces the road, so its door is in the east
    // wall by the front corner, on the pavement.
    for (int shop = 1; shop <= 2; ++shop) {
        const V3 at = Add(kClockTower, {shop == 1 ? -24.0f : 24.0f, -4, 0});
        AddGeom(city.main, Numbered("Store", shop), Translate(at), House("Window_01", "Roof", 7, 5, 6));
        AddGeom(city.main, Numbered("Store_awning", shop), Translate(at), {Box("Awning", {0, -5.8f, 3.2f}, {6, 0.8f, 0.1f})});
        const bool eastWall = shop == 1;
        const V3 middle = eastWall ? V3{7.05f, -1.9f, 1.2f} : V3{0, -5.05f, 1.2f};
        const V3 along = eastWall ? V3{0, 1, 0} : V3{1, 0, 0};
        const V3 half = eastWall ? V3{0.05f, 0.75f, 1.2f} : V3{0.75f, 0.05f, 1.2f};
        for (int leaf = 1; leaf <= 2; ++leaf) {
            const float side = leaf == 1 ? -1.0f : 1.0f;
            const Matrix4 closed = Translate(Add(at, Add(middle, Mul(along, side * 0.75f))));
            GeomObjectDesc door = Geom(Numbered(Numbered("Store_slide_door", shop), leaf), "", closed,
                                       {Box("Glass_01", {0, 0, 0}, half)});
            door.object.keys = DoorKeys(closed, Mul(along, side * 1.4f));
            door.object.animTimeEnd = 1300;
            city.main.AddGeomObject(door);
        }
    }
    // The door the people use to go in and out of the first shop: the road runs along its front,
    // so on its east wall near the back, where the pavement is; outside on the walk surface with
    // room round it.
    const Matrix4 doorClosed = Translate(Add(kClockTower, {-16.95f, -1, 1.1f}));
    GeomObjectDesc door = Geom("Door_01", "", doorClosed, {Box("Wood", {0, 0, 0}, {0.05f, 0.5f, 1.1f})});
    door.object.keys = DoorKeys(doorClosed, {0, -0.95f, 0});
    door.object.animTimeEnd = 1300;
    city.main.AddGeomObject(door);
    AddDummy(city.main, "In_Dummy01", Add(kClockTower, {-18.5f, -1, 0}));
    V3 outside = Add(kClockTower, {-14.9f, -1, 0});
    if (!TownWalk(city).MoveOnto(outside, 1.0f, 3.0f) || outside[0] < kClockTower[0] - 15.9f)
        throw std::runtime_error("no pavement beside Door_01");
    AddDummy(city.main, "Out_Dummy01", outside);

    const V3 barber = Add(kClockTower, {0, -26, 0});
    AddGeom(city.main, "Barbershop_01", Translate(barber), House("Plaster", "Roof", 5, 4, 5));
    AddSpinning(city.main, "Barbershop_rotor_01", Add(barber, {3, -4.3f, 1}), {Cylinder("Canvas", {0, 0, 0}, 0.15f, 1.2f, 6)}, 2000);
}

void AddClockTower(City& city)
{
    const V3 at = kClockTower;
    AddGeom(city.main, "Clock_tower_01", Translate(at),
            {Box("Brick", {0, 0, 11}, {3.5f, 3.5f, 11}), Cone("Bump_Roof_01", {0, 0, 22}, 5, 8, 4),
             Box("Plaster", {3.55f, 0, 18}, {0.05f, 2.2f, 2.2f})});
    // The hands turn about their local x axis, which points out of the clock face (+x).
    const Matrix4 face = Translate(Add(at, {3.7f, 0, 18}));
    AddGeom(city.main, "Clock_Arrow_hour_01", face, {Box("Paint_black", {0, 0, 0.6f}, {0.04f, 0.1f, 0.7f})});
    AddGeom(city.main, "Clock_Arrow_min_01", Multiply(Translate({0.05f, 0, 0}), face),
            {Box("Paint_black", {0, 0, 0.9f}, {0.04f, 0.07f, 1.0f})});
    AddDummy(city.main, "Dummy_sound_clock_01", Add(at, {0, 0, 18}));
    AddGeom(city.main, "Square_01", Translate(at), {FlatQuad("Concrete", {0, -10, 0.04f}, 34, 14)});
}

void AddStation(City& city)
{
    // The station stands on the arc by the stop, its platform along the track. The hall reaches back
    // along the platform so that its three sliding doors face the first part of the platform's walk
    // surface ("Unit_walk_station_01", 25 m before the stop), whose people open them.
    const V3 stop = TrainArcPoint(kStationDistance);
    const float angle = kStationDistance / kTrainRadius;
    const V3 tangent = {std::cos(angle), -std::sin(angle), 0};
    const V3 outward = {std::sin(angle), std::cos(angle), 0};
    const float yaw = std::atan2(tangent[1], tangent[0]);
    const V3 platform = Add(stop, Mul(outward, 5));
    AddGeom(city.main, "Railwaystation_platform_01", Place(Sub(platform, {0, 0, 0.0f}), yaw),
            {Box("Concrete", {0, 0, 0.5f}, {30, 2.5f, 0.5f})});
    // The hall follows the arc where it stands, so its front keeps its distance from the track.
    constexpr float kHallShift = -14, kDoorsCentre = -25, kDoorSpacing = 3.2f;
    const float hallAngle = (kStationDistance + kHallShift) / kTrainRadius;
    const V3 hallOutward = {std::sin(hallAngle), std::cos(hallAngle), 0};
    const float hallYaw = std::atan2(-std::sin(hallAngle), std::cos(hallAngle));
    const V3 hall = Add(TrainArcPoint(kStationDistance + kHallShift), Mul(hallOutward, 14));
    AddGeom(city.main, "Railwaystation_01", Place(hall, hallYaw), House("Brick", "Bump_Roof_01", 16, 6, 9));
    for (int door = 1; door <= 3; ++door)
        for (int leaf = 1; leaf <= 2; ++leaf) {
            const float side = leaf == 1 ? -1.0f : 1.0f;
            const float middle = kDoorsCentre - kHallShift + kDoorSpacing * float(door - 2);
            const V3 local = {middle + side * 0.7f, -6.05f, 1.3f};
            const Matrix4 closed = Multiply(Translate(local), Place(hall, hallYaw));
            GeomObjectDesc part = Geom(Numbered(Numbered("Railwaystation_slide_door", door), leaf), "", closed,
                                       {Box("Glass_01", {0, 0, 0}, {0.7f, 0.05f, 1.3f})});
            part.object.keys = DoorKeys(closed, {side * 1.3f, 0, 0});
            part.object.animTimeEnd = 1300;
            city.main.AddGeomObject(part);
        }
}

void AddHeliport(City& city)
{
    const V3 at = kHeliport;
    // A low building with a band of windows, the landing pad on its roof: a dark circle with a
    // yellow ring and a white "H", white edge lines round the roof.
    MeshDesc white = Box("Paint_white", {-1.6f, 0, 5.03f}, {0.35f, 2.2f, 0.03f}, 4, kTop);
    Append(white, Box("Paint_white", {1.6f, 0, 5.03f}, {0.35f, 2.2f, 0.03f}, 4, kTop));
    Append(white, Box("Paint_white", {0, 0, 5.03f}, {1.3f, 0.3f, 0.03f}, 4, kTop));
    for (int side = 0; side < 4; ++side)
        Append(white, Transformed(Box("Paint_white", {0, 11.4f, 5.01f}, {11.6f, 0.2f, 0.01f}, 4, kTop), RotateZ(kPi / 2 * float(side))));
    AddGeom(city.main, "Heliport_01", Translate(at),
            {Box("Concrete", {0, 0, 2.5f}, {12, 12, 2.5f}, 4, kAllFaces & ~kBottom),
             Box("Window_01", {0, 0, 2.4f}, {12.03f, 12.03f, 1.1f}, 4.4f, kMinusY | kPlusX | kPlusY | kMinusX),
             Cylinder("Asphalt", {0, 0, 5.0f}, 8, 0.01f, 16, 4, kTop),
             Lathe("Paint_yellow", {0, 0, 5.02f}, {{0, 7.2f}, {0, 6.6f}}, 16), white});
    AddGeom(city.main, "Heliport_glass_01", Translate(Add(at, {-9, -9, 5})), {Box("Glass_01", {0, 0, 1.5f}, {2.5f, 2.5f, 1.5f})});
    AddSpinning(city.main, "Heliport_rotor_01", Add(at, {-9, -9, 8}), {Box("Metal", {0, 0, 0}, {1.2f, 0.1f, 0.1f})}, 1500);
}

}  // namespace

void AddBuildings(City& city)
{
    AddHouses(city);
    AddShops(city);
    AddClockTower(city);
    AddStation(city);
    AddHeliport(city);
}

}  // namespace CityGen
