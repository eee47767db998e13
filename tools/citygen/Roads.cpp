// Roads: car-path markers, the road surface, crosswalks with their lanes, traffic and pedestrian
// lights, parking places and the car park's barrier.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "City.h"
#include "Layout.h"
#include "Roads.h"

namespace CityGen {

namespace {

// Junction nodes; the comment names the piece starts (S) and ends (E) that meet there.
constexpr float kNodes[][2] = {
    {-150, 220},  // 0: S1
    {-195, 181},  // 1: E1 S10 S43
    {-158, 14},   // 2: E9 S2 S5
    {-164, 65},   // 3: E2 E8 S3
    {-105, 162},  // 4: E3 S28 S4
    {-119, 120},  // 5: E24 E4 S23
    {-67, -25},   // 6: E33 E5 S39
    {60, 220},    // 7: S6
    {85, 215},    // 8: E6 S27 S29
    {-195, -25},  // 9: S7
    {-154, -25},  // 10: E7 S35 S8
    {-195, 88},   // 11: E43 E44 S9
    {-187, 128},  // 12: E10 E38 S37
    {-8, 215},    // 13: E27 E28 S11
    {-46, 215},   // 14: E11 S12 S20
    {-97, 215},   // 15: E12 E18 S17
    {-200, -10},  // 16: S13
    {-116, 80},   // 17: E13 S19 S21
    {39, 31},     // 18: E45 S14 S46
    {40, -30},    // 19: E14
    {85, 100},    // 20: E47 S15 S48
    {4, 180},     // 21: E15 S16 S18
    {-55, 154},   // 22: E16 E21 S22
    {-200, 200},  // 23: E17
    {-33, 111},   // 24: E19 E20 S45
    {-10, 145},   // 25: E22 S24 S25
    {-200, 40},   // 26: E23
    {85, 133},    // 27: E25 E29 S26
    {85, 33},     // 28: E26 S30 S31
    {-1, -25},    // 29: E30 S32 S33
    {88, 60},     // 30: E31
    {-83, -25},   // 31: E32 E35 S34
    {-92, 63},    // 32: E34 S36 S38
    {-11, 97},    // 33: E36 E42 S41
    {-195, 166},  // 34: E37
    {-113, -25},  // 35: E39
    {-179, -25},  // 36: S40
    {-121, 41},   // 37: E40 S42 S44
    {90, 190},    // 38: E41
    {85, -4},     // 39: E46
    {80, -30},    // 40: S47
    {70, 170},    // 41: E48
};

// Start and end node of each piece 1..48.
constexpr int kPieces[kCarPathCount][2] = {
    {0, 1},   {2, 3},   {3, 4},   {4, 5},   {2, 6},   {7, 8},   {9, 10},  {10, 3},  {11, 2},  {1, 12},
    {13, 14}, {14, 15}, {16, 17}, {18, 19}, {20, 21}, {21, 22}, {15, 23}, {21, 15}, {17, 24}, {14, 24},
    {17, 22}, {22, 25}, {5, 26},  {25, 5},  {25, 27}, {27, 28}, {8, 13},  {4, 13},  {8, 27},  {28, 29},
    {28, 30}, {29, 31}, {29, 6},  {31, 32}, {10, 31}, {32, 33}, {12, 34}, {32, 12}, {6, 35},  {36, 37},
    {33, 38}, {37, 33}, {1, 11},  {37, 11}, {24, 18}, {18, 39}, {40, 20}, {20, 41},
};

V3 NodePoint(int node) { return {kNodes[node][0], kNodes[node][1], kCityLevel}; }

std::string MarkerName(int instance, int piece)
{
    char name[48];
    std::snprintf(name, sizeof name, "Instance%03d#Car_path_%02d", instance, piece);
    return name;
}

constexpr float kRoadLift = 0.05f;

}  // namespace

V3 CarPathStart(int piece) { return NodePoint(kPieces[piece - 1][0]); }
V3 CarPathEnd(int piece) { return NodePoint(kPieces[piece - 1][1]); }

std::vector<V3> CarPathMarkers(int piece)
{
    // Markers stop short of the nodes, so consecutive pieces never repeat a control point.
    const V3 a = CarPathStart(piece), b = CarPathEnd(piece);
    const int count = std::max(2, int(Length(Sub(b, a)) / 12));
    std::vector<V3> markers;
    for (int i = 0; i < count; ++i)
        markers.push_back(Add(a, Mul(Sub(b, a), (float(i) + 0.5f) / float(count))));
    return markers;
}

namespace {

void AddCarPaths(City& city)
{
    MeshDesc road{.material = "Road_asphalt", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    for (int piece = 1; piece <= kCarPathCount; ++piece) {
        const std::vector<V3> markers = CarPathMarkers(piece);
        for (size_t i = 0; i < markers.size(); ++i)
            city.main.AddGeomObject(Dummy(MarkerName(int(i) + 1, piece), "", Translate(markers[i])));
        Append(road, Strip("Road_asphalt", {CarPathStart(piece), CarPathEnd(piece)}, kRoadWidth, kRoadLift));
    }
    city.main.AddGeomObject(Geom("Road_01", "", PackWriter::Identity(), {road}));
}

// Crosswalks across the middle of these pieces; the first two share the traffic light.
constexpr int kCrosswalkPieces[4] = {26, 30, 22, 45};

void AddCrosswalks(City& city)
{
    MeshDesc stripes{.material = "Crosswalk_paint", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    for (int n = 1; n <= 4; ++n) {
        const int piece = kCrosswalkPieces[n - 1];
        const V3 a = CarPathStart(piece), b = CarPathEnd(piece);
        const V3 along = Normalize(Sub(b, a));
        const V3 across = Cross({0, 0, 1}, along);
        const V3 middle = Mul(Add(a, b), 0.5f);
        const float yaw = std::atan2(along[1], along[0]);
        const std::string name = Numbered("Crosswalk", n);
        city.main.AddGeomObject(Dummy(name, "", Place(middle, yaw)));
        // Lanes 1 and 2 lead across one way, 3 and 4 back; each in-out line crosses the road.
        for (int lane = 1; lane <= 4; ++lane) {
            const float offset = -2.25f + 1.5f * float(lane - 1);
            const float side = lane <= 2 ? 1.0f : -1.0f;
            const V3 base = Add(middle, Mul(along, offset));
            const V3 in = Add(base, Mul(across, side * (kRoadWidth / 2 + 1.5f)));
            const V3 out = Add(base, Mul(across, -side * (kRoadWidth / 2 + 1.5f)));
            city.main.AddGeomObject(Dummy(Numbered(name, lane) + "_in", "", Translate(in)));
            city.main.AddGeomObject(Dummy(Numbered(name, lane) + "_out", "", Translate(out)));
        }
        // Painted bars across the road.
        for (int bar = -3; bar <= 3; ++bar) {
            const V3 c = Add(Add(middle, Mul(across, float(bar))), {0, 0, kRoadLift + 0.02f});
            Append(stripes, Transformed(FlatQuad("Crosswalk_paint", {0, 0, 0}, 2.0f, 0.35f), Place(c, yaw)));
        }
    }
    city.main.AddGeomObject(Geom("Road_crosswalk_01", "", PackWriter::Identity(), {stripes}));
}

// A post with lamps; lamp names are the light's name plus the colour.
void AddLight(City& city, const std::string& name, const V3& at, const std::vector<std::string>& colours)
{
    city.main.AddGeomObject(Geom(name, "", Translate(at),
                                 {Cylinder("Metal", {0, 0, 0}, 0.1f, 3.0f, 6), Box("Paint_black", {0, 0, 3.6f}, {0.2f, 0.2f, 0.6f})}));
    for (size_t i = 0; i < colours.size(); ++i) {
        const std::string& colour = colours[i];
        const std::string material = colour == "red" ? "Halo_red" : colour == "green" ? "Halo_green" : "Halo_yellow";
        city.main.AddGeomObject(
            Geom(name + "_" + colour, name, Translate({0, -0.22f, 4.0f - 0.4f * float(i)}), {Sprite(material, {0, 0, 0}, 0.15f, 0.15f)}));
    }
}

void AddTrafficLights(City& city)
{
    const V3 a = CarPathStart(kCrosswalkPieces[0]), b = CarPathEnd(kCrosswalkPieces[0]);
    const V3 middle = Mul(Add(a, b), 0.5f);
    const V3 across = Cross({0, 0, 1}, Normalize(Sub(b, a)));
    AddLight(city, "Traffic_light_1", Add(middle, Mul(across, 5.5f)), {"red", "yellow", "green"});
    AddLight(city, "Pedestrian_light_1", Add(middle, Mul(across, -5.5f)), {"green", "red"});
    const V3 c = CarPathStart(kCrosswalkPieces[1]), d = CarPathEnd(kCrosswalkPieces[1]);
    const V3 middle2 = Mul(Add(c, d), 0.5f);
    const V3 across2 = Cross({0, 0, 1}, Normalize(Sub(d, c)));
    AddLight(city, "Traffic_light_2", Add(middle2, Mul(across2, 5.5f)), {"red", "yellow", "green"});
    AddLight(city, "Pedestrian_light_2", Add(middle2, Mul(across2, -5.5f)), {"green", "red"});
}

void AddParking(City& city)
{
    const V3 park = kCarPark;
    city.main.AddGeomObject(Geom("Car_park_01", "", Translate(park), {FlatQuad("Asphalt", {0, 0, 0.03f}, 22, 14)}));
    for (int group = 1; group <= 2; ++group)
        for (int place = 1; place <= 5; ++place) {
            char name[64];
            std::snprintf(name, sizeof name, "Car_static_position_%02d_%d", group, place);
            const V3 at = Add(park, {-16 + 6.5f * float(place - 1), group == 1 ? -7.0f : 7.0f, 0});
            city.main.AddGeomObject(Dummy(name, "", Place(at, kPi / 2)));
        }
    city.main.AddGeomObject(Dummy("Bus_static_position_1", "", Place(Add(park, {-30, 0, 0}), 0)));
    city.main.AddGeomObject(Dummy("Firetruck_static_position_1", "", Place({-40, 100, kCityLevel}, kPi / 2)));
    city.main.AddGeomObject(Dummy("Police_static_position_1", "", Place({-75, 60, kCityLevel}, 0)));
}

// The car park's lift barrier beside the last marker of the path into the car park, its arm across
// the lane: down (closed) at frames 0 and 39, lifted at frame 19.
void AddBarrier(City& city)
{
    const std::vector<V3> markers = CarPathMarkers(kCarParkPiece);
    const V3 last = markers.back(), before = markers[markers.size() - 2];
    const V3 along = Normalize(Sub(last, before));
    const V3 right = {along[1], -along[0], 0};
    const V3 at = Add(Add(last, Mul(along, -2.0f)), Mul(right, kBarrierSideOffset));
    // The arm runs along the barrier's local x, pointed from the kerb across the lane.
    const Matrix4 closed = Place(at, std::atan2(-right[1], -right[0]));
    const Matrix4 lifted = Multiply(RotateY(-1.2f), closed);
    GeomObjectDesc barrier = Geom("Lift_Barrier_01", "", closed, {Box("Paint_red", {2.5f, 0, 1.0f}, {2.5f, 0.08f, 0.08f})});
    barrier.object.keys = {{0, closed}, {633, lifted}, {1300, closed}};
    barrier.object.animTimeStart = 0;
    barrier.object.animTimeEnd = 1300;
    city.main.AddGeomObject(barrier);
}

}  // namespace

void AddRoads(City& city)
{
    AddCarPaths(city);
    AddCrosswalks(city);
    AddTrafficLights(city);
    AddParking(city);
    AddBarrier(city);
}

}  // namespace CityGen
