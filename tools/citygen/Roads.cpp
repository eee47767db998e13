// Roads: car-path markers, the road surface, crosswalks with their lanes, traffic and pedestrian
// lights, parking places and the car park's barrier.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "City.h"
#include "Layout.h"
#include "Roads.h"

namespace CityGen {

namespace {

// Junction nodes: where they lie and the one heading (degrees from +x toward +y) every piece
// leaving or reaching the node has there, so a car passing the node drives straight through it
// whichever pieces it takes. The comment names the piece starts (S) and ends (E) that meet there.
// The pieces that may conflict meet at four crossroads, each six nodes evenly round a circle of
// radius 22: the in-nodes head to its middle, the out-nodes away from it, and their order
// round the circle makes every conflicting pair cross or merge and few other pairs cross.
constexpr float kNodes[][3] = {
    {-205.0f, 95.0f, 348.99f},  // 0: S1
    {-134.31f, 81.25f, 255.0f},  // 1: E1 S10 S43; crossroads A, in
    {-129.05f, 139.0f, 30.0f},  // 2: E9 S2 S5; crossroads B, in
    {-90.95f, 161.0f, 30.0f},  // 3: E2 E8 S3; crossroads B, out
    {-30.56f, 205.56f, 315.0f},  // 4: E3 S4 S28; crossroads C, in
    {-9.31f, 211.25f, 75.0f},  // 5: E4 E24 S23; crossroads C, out
    {-129.05f, 161.0f, 150.0f},  // 6: E5 E33 S39; crossroads B, out
    {60.0f, 228.0f, 211.01f},  // 7: S6
    {6.25f, 195.69f, 195.0f},  // 8: E6 S27 S29; crossroads C, in
    {-165.0f, 198.0f, 345.0f},  // 9: S7
    {-110.0f, 172.0f, 270.0f},  // 10: E7 S8 S35; crossroads B, in
    {-155.56f, 75.56f, 135.0f},  // 11: E43 E44 S9; crossroads A, out
    {-124.44f, 44.44f, 315.0f},  // 12: E10 E38 S37; crossroads A, out
    {0.56f, 174.44f, 315.0f},  // 13: E27 E28 S11; crossroads C, out
    {-11.25f, 105.69f, 345.0f},  // 14: E11 S12 S20; crossroads D, in
    {-5.56f, 84.44f, 225.0f},  // 15: E12 E18 S17; crossroads D, out
    {15.0f, -38.0f, 89.66f},  // 16: S13
    {15.69f, 78.75f, 105.0f},  // 17: E13 S19 S21; crossroads D, in
    {45.0f, 30.0f, 265.79f},  // 18: E45 S14 S46
    {40.0f, -38.0f, 265.79f},  // 19: E14
    {85.0f, 100.0f, 108.23f},  // 20: E47 S15 S48
    {25.56f, 115.56f, 225.0f},  // 21: E15 S16 S18; crossroads D, in
    {4.31f, 121.25f, 105.0f},  // 22: E16 E21 S22; crossroads D, out
    {-5.0f, -38.0f, 270.26f},  // 23: E17
    {31.25f, 94.31f, 345.0f},  // 24: E19 E20 S45; crossroads D, out
    {-20.69f, 168.75f, 75.0f},  // 25: E22 S24 S25; crossroads C, in
    {-70.0f, 228.0f, 164.57f},  // 26: E23
    {-36.25f, 184.31f, 195.0f},  // 27: E25 E29 S26; crossroads C, out
    {-75.0f, 120.0f, 238.93f},  // 28: E26 S30 S31
    {-110.0f, 128.0f, 90.0f},  // 29: E30 S32 S33; crossroads B, in
    {-55.0f, 135.0f, 36.87f},  // 30: E31
    {-90.95f, 139.0f, 330.0f},  // 31: E32 E35 S34; crossroads B, out
    {-118.75f, 65.69f, 195.0f},  // 32: E34 S36 S38; crossroads A, in
    {-161.25f, 54.31f, 195.0f},  // 33: E36 E42 S41; crossroads A, out
    {-135.0f, 15.0f, 250.28f},  // 34: E37
    {-175.0f, 190.0f, 150.0f},  // 35: E39
    {-150.0f, 15.0f, 79.72f},  // 36: S40
    {-145.69f, 38.75f, 75.0f},  // 37: E40 S42 S44; crossroads A, in
    {-205.0f, 40.0f, 198.11f},  // 38: E41
    {60.0f, 2.0f, 298.18f},  // 39: E46
    {80.0f, -30.0f, 85.21f},  // 40: S47
    {44.0f, 151.75f, 180.0f},  // 41: E48; in the car park's middle aisle
};

// Start and end node of each piece 1..48.
constexpr std::array<int, 2> kPieces[kCarPathCount] = {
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

namespace {

// Markers lie at most this far apart; every piece leaves and reaches its nodes straight for
// kLeadLength, longer than a marker step, so the markers around a joint lie on one line and the
// route's spline runs on through the joint without a kink.
constexpr float kMarkerSpacing = 4;
constexpr float kLeadLength = 5;

using P2 = std::array<float, 2>;

P2 Direction(float heading) { return {std::cos(heading), std::sin(heading)}; }
P2 LeftOf(float heading) { return {-std::sin(heading), std::cos(heading)}; }
P2 Plus(const P2& a, const P2& b, float s) { return {a[0] + b[0] * s, a[1] + b[1] * s}; }
float Distance(const P2& a, const P2& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }
float WrapAngle(float a)
{
    a = std::fmod(a, 2 * kPi);
    if (a < 0)
        a += 2 * kPi;
    // A turn a rounding error short of a full circle is no turn.
    return a > 2 * kPi - 1e-3f ? 0 : a;
}

float NodeHeading(int node) { return kNodes[node][2] * kPi / 180; }

// The shortest turn - straight - turn line from one heading to another with arcs of kCurveRadius.
struct TurnLine {
    float length = 1e30f;
    float side[2] = {1, 1};  // +1 turns left
    float turn[2] = {0, 0};  // angles turned by the two arcs
    float heading = 0;       // of the straight between them
    P2 tangent0{}, tangent1{};
};

TurnLine ShortestTurnLine(const P2& from, float heading0, const P2& to, float heading1)
{
    constexpr float r = kCurveRadius;
    TurnLine best;
    for (float side0 : {1.0f, -1.0f})
        for (float side1 : {1.0f, -1.0f}) {
            const P2 c0 = Plus(from, LeftOf(heading0), r * side0), c1 = Plus(to, LeftOf(heading1), r * side1);
            const float d = Distance(c0, c1);
            float heading = std::atan2(c1[1] - c0[1], c1[0] - c0[0]);
            if (side0 != side1) {
                if (d <= 2 * r)
                    continue;
                heading += side0 * std::atan2(2 * r, std::sqrt(d * d - 4 * r * r));
            }
            const P2 t0 = Plus(c0, LeftOf(heading), -r * side0), t1 = Plus(c1, LeftOf(heading), -r * side1);
            const float turn0 = WrapAngle(side0 * (heading - heading0)), turn1 = WrapAngle(side1 * (heading1 - heading));
            const float length = r * (turn0 + turn1) + Distance(t0, t1);
            if (length < best.length)
                best = {length, {side0, side1}, {turn0, turn1}, heading, t0, t1};
        }
    return best;
}

// Points along an arc from a point with the heading, turning by angle to the side.
void AppendArc(std::vector<P2>& line, const P2& at, float heading, float side, float angle)
{
    const P2 centre = Plus(at, LeftOf(heading), kCurveRadius * side);
    const int steps = std::max(1, int(std::ceil(angle * kCurveRadius / 0.25f)));
    for (int i = 1; i <= steps; ++i) {
        const float h = heading + side * angle * float(i) / float(steps);
        line.push_back(Plus(centre, LeftOf(h), -kCurveRadius * side));
    }
}

// A fine polyline of the piece from its start node to its end node.
std::vector<P2> PieceLine(int piece)
{
    const int a = kPieces[piece - 1][0], b = kPieces[piece - 1][1];
    const float headingA = NodeHeading(a), headingB = NodeHeading(b);
    const P2 start{kNodes[a][0], kNodes[a][1]}, end{kNodes[b][0], kNodes[b][1]};
    const P2 from = Plus(start, Direction(headingA), kLeadLength), to = Plus(end, Direction(headingB), -kLeadLength);
    const TurnLine turn = ShortestTurnLine(from, headingA, to, headingB);
    std::vector<P2> line{start, from};
    AppendArc(line, from, headingA, turn.side[0], turn.turn[0]);
    line.push_back(turn.tangent1);
    AppendArc(line, turn.tangent1, turn.heading, turn.side[1], turn.turn[1]);
    line.push_back(end);
    return line;
}

}  // namespace

std::vector<V3> CarPathMarkers(int piece)
{
    const std::vector<P2> line = PieceLine(piece);
    std::vector<float> at{0};
    for (size_t i = 1; i < line.size(); ++i)
        at.push_back(at.back() + Distance(line[i - 1], line[i]));
    const int steps = std::max(2, int(std::ceil(at.back() / kMarkerSpacing)));
    std::vector<V3> markers;
    size_t i = 1;
    for (int k = 0; k <= steps; ++k) {
        const float want = at.back() * float(k) / float(steps);
        while (i + 1 < line.size() && at[i] < want)
            ++i;
        const float span = at[i] - at[i - 1];
        const float t = span > 0 ? std::clamp((want - at[i - 1]) / span, 0.0f, 1.0f) : 0.0f;
        markers.push_back({line[i - 1][0] + (line[i][0] - line[i - 1][0]) * t,
                           line[i - 1][1] + (line[i][1] - line[i - 1][1]) * t, kCityLevel});
    }
    markers.front() = CarPathStart(piece);
    markers.back() = CarPathEnd(piece);
    return markers;
}

std::vector<V3> RoadCentreLine(int piece)
{
    const std::vector<V3> markers = CarPathMarkers(piece);
    std::vector<V3> centre;
    for (size_t i = 0; i < markers.size(); ++i) {
        const V3 along = Normalize(Sub(markers[std::min(i + 1, markers.size() - 1)], markers[i == 0 ? 0 : i - 1]));
        centre.push_back(Add(markers[i], Mul(Cross({0, 0, 1}, along), kLaneOffset)));
    }
    return centre;
}

MeshDesc RoadMesh(int piece) { return Strip("Road_asphalt", RoadCentreLine(piece), kRoadWidth, kRoadLift); }

float DistanceToRoad(float x, float y, int piece)
{
    // The houses and the walk islands ask this for every spot they try: the lines are made once.
    static const std::vector<std::vector<V3>> kLines = [] {
        std::vector<std::vector<V3>> lines;
        for (int p = 1; p <= kCarPathCount; ++p)
            lines.push_back(RoadCentreLine(p));
        return lines;
    }();
    const std::vector<V3>& line = kLines[size_t(piece - 1)];
    float best = 1e30f;
    for (size_t i = 1; i < line.size(); ++i) {
        const V3& a = line[i - 1];
        const float dx = line[i][0] - a[0], dy = line[i][1] - a[1];
        const float squared = dx * dx + dy * dy;
        const float t = squared > 0 ? std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / squared, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, std::hypot(x - a[0] - t * dx, y - a[1] - t * dy));
    }
    return best;
}

namespace {

// The place at a share of the way along the piece's road.
RoadPlace RoadAt(int piece, float share)
{
    const std::vector<V3> line = RoadCentreLine(piece);
    float total = 0;
    for (size_t i = 1; i < line.size(); ++i)
        total += Length(Sub(line[i], line[i - 1]));
    float walked = 0;
    for (size_t i = 1; i < line.size(); ++i) {
        const float step = Length(Sub(line[i], line[i - 1]));
        if (walked + step >= total * share && step > 0)
            return {Add(line[i - 1], Mul(Sub(line[i], line[i - 1]), (total * share - walked) / step)), Normalize(Sub(line[i], line[i - 1]))};
        walked += step;
    }
    return {line.back(), Normalize(Sub(line.back(), line.front()))};
}

}  // namespace

RoadPlace RoadMiddle(int piece) { return RoadAt(piece, 0.5f); }

RoadPlace RoadClearPlace(int piece)
{
    // How near the place comes to a road that crosses it (roads alongside, one-way streets side by
    // side, do not count).
    auto crossingDistance = [piece](const RoadPlace& place) {
        float nearest = 1e30f;
        for (int other = 1; other <= kCarPathCount; ++other) {
            if (other == piece)
                continue;
            const std::vector<V3> line = RoadCentreLine(other);
            for (size_t i = 1; i < line.size(); ++i) {
                const V3 d = Sub(line[i], line[i - 1]);
                const float squared = d[0] * d[0] + d[1] * d[1];
                if (squared <= 0)
                    continue;
                const float cosine = (d[0] * place.along[0] + d[1] * place.along[1]) / std::sqrt(squared);
                if (std::abs(cosine) > 0.87f)
                    continue;
                const V3 to = Sub(place.at, line[i - 1]);
                const float t = std::clamp((to[0] * d[0] + to[1] * d[1]) / squared, 0.0f, 1.0f);
                nearest = std::min(nearest, std::hypot(to[0] - t * d[0], to[1] - t * d[1]));
            }
        }
        return nearest;
    };
    RoadPlace best = RoadMiddle(piece);
    float clearance = -1;
    for (int step = 0; step <= 20; ++step) {
        const RoadPlace place = RoadAt(piece, 0.3f + 0.02f * float(step));
        const float distance = crossingDistance(place);
        if (distance > clearance + 0.01f)
            best = place, clearance = distance;
    }
    return best;
}

namespace {

void AddCarPaths(City& city)
{
    MeshDesc road{.material = "Road_asphalt", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    for (int piece = 1; piece <= kCarPathCount; ++piece) {
        const std::vector<V3> markers = CarPathMarkers(piece);
        for (size_t i = 0; i < markers.size(); ++i)
            city.main.AddGeomObject(Dummy(MarkerName(int(i) + 1, piece), "", Translate(markers[i])));
        Append(road, RoadMesh(piece));
    }
    city.main.AddGeomObject(Geom("Road_01", "", PackWriter::Identity(), {road}));
}

// Crosswalks across the middle of these pieces; the first two share the traffic light.
constexpr int kCrosswalkPieces[4] = {26, 30, 22, 45};

void AddCrosswalks(City& city)
{
    MeshDesc stripes{.material = "Crosswalk_paint", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    for (int n = 1; n <= 4; ++n) {
        const RoadPlace place = RoadClearPlace(kCrosswalkPieces[n - 1]);
        const V3 along = place.along, middle = place.at;
        const V3 across = Cross({0, 0, 1}, along);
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
        // The lamp's glow, faded by the angle it is seen at: its +y is the way the lamp shines.
        city.main.AddGeomObject(Geom("bb2_traffic_halo_" + name + "_" + colour, name + "_" + colour,
                                     Multiply(RotateZ(kPi), Translate({0, -0.02f, 0})), {Sprite(material, {0, 0, 0}, 0.5f, 0.5f)}));
    }
}

void AddTrafficLights(City& city)
{
    for (int n = 1; n <= 2; ++n) {
        const RoadPlace place = RoadClearPlace(kCrosswalkPieces[n - 1]);
        const V3 across = Cross({0, 0, 1}, place.along);
        AddLight(city, "Traffic_light_" + std::to_string(n), Add(place.at, Mul(across, 5.5f)), {"red", "yellow", "green"});
        AddLight(city, "Pedestrian_light_" + std::to_string(n), Add(place.at, Mul(across, -5.5f)), {"green", "red"});
    }
}

bool OnCarPark(const V3& p)
{
    return std::abs(p[0] - kCarPark[0]) <= kCarParkHalfSize[0] && std::abs(p[1] - kCarPark[1]) <= kCarParkHalfSize[1];
}

void AddParking(City& city)
{
    const V3 park = kCarPark;
    city.main.AddGeomObject(
        Geom("Car_park_01", "", Translate(park), {FlatQuad("Asphalt", {0, 0, 0.03f}, kCarParkHalfSize[0], kCarParkHalfSize[1])}));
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

// The car park's lift barrier where the path into the car park reaches the asphalt, its arm across
// the lane: down (closed) at frames 0 and 39, lifted at frame 19. The path ends well beyond it, so
// a car stopping there stands clear of the arm.
void AddBarrier(City& city)
{
    const std::vector<V3> markers = CarPathMarkers(kCarParkPiece);
    size_t inside = markers.size() - 1;
    for (size_t i = 1; i < markers.size(); ++i)
        if (OnCarPark(markers[i])) {
            inside = i;
            break;
        }
    const V3 before = markers[inside - 1];
    const V3 along = Normalize(Sub(markers[inside], before));
    // The edge of the asphalt between the last marker outside and the first inside.
    float out = 0, in = Length(Sub(markers[inside], before));
    for (int step = 0; step < 20; ++step) {
        const float middle = (out + in) / 2;
        (OnCarPark(Add(before, Mul(along, middle))) ? in : out) = middle;
    }
    const V3 right = {along[1], -along[0], 0};
    const V3 at = Add(Add(before, Mul(along, out)), Mul(right, kBarrierSideOffset));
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
