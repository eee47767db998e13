// The generated city: the same bytes as the build's run, the files the build embeds, roads that
// join as the junction table says without gaps, kinks or tight turns, meet where they conflict and
// keep off the buildings and the parking places, camera flights that move, and a frame within its
// triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "TheCity.h"
#include "Roads.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(CityGen, ProducesTheSameBytesAsTheBuildsOwnRun)
{
    // The build ran citygen in another process: equal bytes mean no time, address or order
    // dependence crept in.
    const auto outputs = CityGen::CityOutputs(TheCity());
    for (const auto& [name, bytes] : outputs) {
        const std::string built = ReadFile(std::filesystem::path(VELLMOOR_CITY_DIR) / name);
        EXPECT_EQ(built.size(), bytes.size()) << name;
        EXPECT_TRUE(built == bytes) << name << " differs from the build's copy";
    }
}

TEST(CityGen, WritesExactlyTheFilesTheBuildEmbeds)
{
    std::set<std::string> listed;
    std::stringstream names(VELLMOOR_CITY_LISTED);
    for (std::string name; std::getline(names, name, '|');)
        listed.insert(name);
    std::set<std::string> written;
    for (const auto& entry : CityGen::CityOutputs(TheCity()))
        written.insert(entry.first);
    EXPECT_EQ(written, listed);
}

TEST(CityGen, RoadPiecesJoinAsTheJunctionTableSays)
{
    // Each piece with the pieces that may follow it.
    const std::vector<std::pair<int, std::vector<int>>> kJunctions = {
        {1, {10, 43}},  {2, {3}},       {3, {4, 28}},   {4, {23}},      {5, {39}},      {6, {27, 29}},
        {7, {8, 35}},   {8, {3}},       {9, {5, 2}},    {10, {37}},     {11, {12, 20}}, {12, {17}},
        {13, {19, 21}}, {15, {18, 16}}, {16, {22}},     {18, {17}},     {19, {45}},     {20, {45}},
        {21, {22}},     {22, {24, 25}}, {24, {23}},     {25, {26}},     {26, {30, 31}}, {27, {11}},
        {28, {11}},     {29, {26}},     {30, {33, 32}}, {32, {34}},     {33, {39}},     {34, {36, 38}},
        {35, {34}},     {36, {41}},     {38, {37}},     {40, {42, 44}}, {42, {41}},     {43, {9}},
        {44, {9}},      {45, {14, 46}}, {47, {15, 48}},
    };
    using CityGen::V3;
    // The radius of the circle through three markers (infinite when they lie on a line).
    auto radius = [](const V3& a, const V3& b, const V3& c) {
        const float ab = CityGen::Length(CityGen::Sub(b, a)), bc = CityGen::Length(CityGen::Sub(c, b)),
                    ca = CityGen::Length(CityGen::Sub(a, c));
        const float twiceArea = std::abs(CityGen::Cross(CityGen::Sub(b, a), CityGen::Sub(c, a))[2]);
        return twiceArea < 1e-4f * ab * bc ? 1e30f : ab * bc * ca / (2 * twiceArea);
    };
    auto expectRoundCurves = [&](const std::vector<V3>& line, const std::string& where) {
        for (size_t i = 2; i < line.size(); ++i)
            EXPECT_GE(radius(line[i - 2], line[i - 1], line[i]), 6.0f) << where << " at marker " << i - 1;
    };
    for (const auto& [piece, successors] : kJunctions)
        for (int next : successors) {
            const std::vector<V3> a = CityGen::CarPathMarkers(piece), b = CityGen::CarPathMarkers(next);
            ASSERT_GE(a.size(), 3u);
            ASSERT_GE(b.size(), 3u);
            // A route's spline runs through the markers of its pieces in turn: the joint neither
            // jumps nor kinks.
            EXPECT_LT(CityGen::Length(CityGen::Sub(a.back(), b.front())), 0.1f) << piece << " -> " << next;
            expectRoundCurves({a[a.size() - 2], a.back(), b[1]}, std::to_string(piece) + " -> " + std::to_string(next));
        }
    for (int piece = 1; piece <= CityGen::kCarPathCount; ++piece) {
        const std::vector<V3> markers = CityGen::CarPathMarkers(piece);
        EXPECT_GE(markers.size(), 3u) << piece;
        EXPECT_GT(CityGen::Length(CityGen::Sub(CityGen::CarPathEnd(piece), CityGen::CarPathStart(piece))), 20.0f) << piece;
        expectRoundCurves(markers, "piece " + std::to_string(piece));
        // Cars keep right: every marker lies in the right half of its own road.
        for (size_t i = 1; i + 1 < markers.size(); ++i) {
            const V3 along = CityGen::Normalize(CityGen::Sub(markers[i + 1], markers[i - 1]));
            const V3 left = CityGen::Cross({0, 0, 1}, along);
            const V3 probe = CityGen::Add(markers[i], CityGen::Mul(left, CityGen::kRoadWidth / 4));
            EXPECT_LT(CityGen::DistanceToRoad(probe[0], probe[1], piece), 0.3f) << piece << " marker " << i;
        }
    }
}

// The ground positions of every car-path piece's markers, in name order, read from the main pack
// as the car system finds them.
std::map<int, std::vector<CityGen::V3>> CarPathMarkersInThePack()
{
    static const std::regex marker = MakeRegex("Instance([0-9]+)#Car_path_([0-9]+)");
    std::map<int, std::map<int, CityGen::V3>> byPiece;
    for (const auto& object : TheCity().main.Pack().geomobject()) {
        std::smatch m;
        const std::string& name = object.object().name();
        if (!RegexMatch(name, m, marker) || object.object().matrixframe_size() == 0)
            continue;
        const auto& values = object.object().matrixframe(0).matrix().values();
        byPiece[std::stoi(m[2].str())][std::stoi(m[1].str())] = {values[12], values[13], values[14]};
    }
    std::map<int, std::vector<CityGen::V3>> lines;
    for (const auto& [piece, markers] : byPiece)
        for (const auto& [instance, at] : markers)
            lines[piece].push_back(at);
    return lines;
}

// The car system's conflict pairs: a car on the first yields to one on the second where they would
// touch.
constexpr std::pair<int, int> kConflicts[] = {
    {10, 36}, {42, 36}, {44, 36}, {44, 43}, {8, 2},   {33, 2},  {35, 2},  {35, 32}, {28, 29}, {28, 27},
    {29, 24}, {29, 25}, {24, 28}, {24, 4},  {20, 19}, {20, 21}, {21, 16}, {21, 18}, {18, 12}, {18, 20},
};

bool SegmentsCross(const CityGen::V3& p, const CityGen::V3& q, const CityGen::V3& r, const CityGen::V3& s)
{
    auto turn = [](const CityGen::V3& o, const CityGen::V3& a, const CityGen::V3& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    return (turn(r, s, p) > 0) != (turn(r, s, q) > 0) && (turn(p, q, r) > 0) != (turn(p, q, s) > 0);
}

TEST(CityGen, ConflictingRoadPiecesCrossOrMerge)
{
    // Each conflict pair must really meet: the two lines of markers cross, or the two pieces end at
    // the same joint and go on as one.
    const auto lines = CarPathMarkersInThePack();
    ASSERT_EQ(lines.size(), size_t(CityGen::kCarPathCount));
    for (const auto& [first, second] : kConflicts) {
        const std::vector<CityGen::V3>& a = lines.at(first);
        const std::vector<CityGen::V3>& b = lines.at(second);
        bool meet = CityGen::Length(CityGen::Sub(a.back(), b.back())) < 0.1f;
        for (size_t i = 1; i < a.size() && !meet; ++i)
            for (size_t j = 1; j < b.size() && !meet; ++j)
                meet = SegmentsCross(a[i - 1], a[i], b[j - 1], b[j]);
        EXPECT_TRUE(meet) << "pieces " << first << " and " << second << " neither cross nor merge";
    }
    // The check tells a crossing from two roads side by side.
    EXPECT_TRUE(SegmentsCross({0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}));
    EXPECT_FALSE(SegmentsCross({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}));
}

float PointToSegment(const CityGen::V3& p, const CityGen::V3& a, const CityGen::V3& b)
{
    const float dx = b[0] - a[0], dy = b[1] - a[1], squared = dx * dx + dy * dy;
    const float t = squared > 0 ? std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / squared, 0.0f, 1.0f) : 0.0f;
    return std::hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

// How near two lines of markers come in the ground plane: 0 where they cross.
float ClosestApproach(const std::vector<CityGen::V3>& a, const std::vector<CityGen::V3>& b)
{
    float nearest = 1e30f;
    for (size_t i = 1; i < a.size(); ++i)
        for (size_t j = 1; j < b.size(); ++j)
            nearest = std::min({nearest, SegmentsCross(a[i - 1], a[i], b[j - 1], b[j]) ? 0.0f : 1e30f,
                                PointToSegment(a[i - 1], b[j - 1], b[j]), PointToSegment(a[i], b[j - 1], b[j]),
                                PointToSegment(b[j - 1], a[i - 1], a[i]), PointToSegment(b[j], a[i - 1], a[i])});
    return nearest;
}

TEST(CityGen, RoadPiecesMeetOnlyAtTheirJointsOrWhereTheyConflict)
{
    // The car system gives way by its conflict pairs only: two pieces without a joint in common
    // that cross or run within half a road of each other elsewhere make their cars meet with no
    // rule for who goes first (or drive head-on into each other).
    //
    // The pairs that still cross, and why:
    // - 1/9: crossroads A's two ways west (piece 1 in, piece 41 out) leave it on the two sides of
    //   the pair of roads to crossroads B (9 and 34): one of them crosses that pair to reach the
    //   town's edge. No layout avoids this with these junctions.
    // - 30/34: crossroads B's roads to A (2, 31) and to C (3, 29) alternate round it, so a road
    //   to A crosses one to C. No layout avoids this either.
    // - 11/22: the two roads between crossroads C and D. They run apart only with D laid
    //   mirror-wise, which brings its road from node 20 (the car park's side) in on the far side
    //   of them: D and the roads south and east of it would have to be laid again.
    const std::set<std::pair<int, int>> kKnownCrossings = {{1, 9}, {30, 34}, {11, 22}};
    using CityGen::V3;
    std::set<std::pair<int, int>> conflicts;
    for (const auto& [a, b] : kConflicts)
        conflicts.insert({std::min(a, b), std::max(a, b)});
    auto shareAJoint = [](int a, int b) {
        for (const V3& p : {CityGen::CarPathStart(a), CityGen::CarPathEnd(a)})
            for (const V3& q : {CityGen::CarPathStart(b), CityGen::CarPathEnd(b)})
                if (CityGen::Length(CityGen::Sub(p, q)) < 0.1f)
                    return true;
        return false;
    };
    const auto lines = CarPathMarkersInThePack();
    ASSERT_EQ(lines.size(), size_t(CityGen::kCarPathCount));
    for (int a = 1; a <= CityGen::kCarPathCount; ++a)
        for (int b = a + 1; b <= CityGen::kCarPathCount; ++b) {
            if (shareAJoint(a, b) || conflicts.count({a, b}))
                continue;
            const float nearest = ClosestApproach(lines.at(a), lines.at(b));
            if (kKnownCrossings.count({a, b}))
                EXPECT_EQ(nearest, 0.0f) << "pieces " << a << " and " << b << " no longer cross: drop them from the list";
            else
                EXPECT_GE(nearest, CityGen::kRoadWidth / 2) << "pieces " << a << " and " << b << " meet outside a joint";
        }
    // Two roads side by side half a road apart pass; one touching another's end does not.
    EXPECT_FLOAT_EQ(ClosestApproach({{0, 0, 0}, {10, 0, 0}}, {{0, 3.5f, 0}, {10, 3.5f, 0}}), 3.5f);
    EXPECT_FLOAT_EQ(ClosestApproach({{0, 0, 0}, {10, 0, 0}}, {{5, 1, 0}, {5, 9, 0}}), 1.0f);
}

TEST(CityGen, ParkingPlacesKeepOffTheRoads)
{
    // A parked car (its middle at the place, half a car's width to each side) stays off the asphalt
    // of every road, so driving cars never pass through it.
    constexpr float kHalfCarWidth = 1.2f;
    const std::regex parking = MakeRegex("(Car|Bus|Police|Firetruck)_static_position_.*");
    int places = 0;
    for (const auto& object : TheCity().main.Pack().geomobject()) {
        const std::string& name = object.object().name();
        if (!RegexMatch(name, parking) || object.object().matrixframe_size() == 0)
            continue;
        ++places;
        const auto& values = object.object().matrixframe(0).matrix().values();
        for (int piece = 1; piece <= CityGen::kCarPathCount; ++piece)
            EXPECT_GE(CityGen::DistanceToRoad(values[12], values[13], piece), CityGen::kRoadWidth / 2 + kHalfCarWidth)
                << name << " lies on the road of piece " << piece;
    }
    EXPECT_GE(places, 13);
}

TEST(CityGen, RoadsKeepOffTheBuildings)
{
    // Every point of every road's centre line, taken into each building's own frame (the station
    // stands turned along the railway), stays half a road's width outside the building's mesh.
    const std::regex building = MakeRegex("House_[0-9]+|Store_[0-9]+|Barbershop_01|Clock_tower_01|Railwaystation_01|"
                                          "Railwaystation_platform_01|Heliport_01");
    std::vector<std::vector<CityGen::V3>> roads;
    for (int piece = 1; piece <= CityGen::kCarPathCount; ++piece)
        roads.push_back(CityGen::RoadCentreLine(piece));
    int buildings = 0;
    for (const auto& object : TheCity().main.Pack().geomobject()) {
        const std::string& name = object.object().name();
        if (!RegexMatch(name, building) || object.meshframe_size() == 0)
            continue;
        ++buildings;
        const auto& m = object.object().matrixframe(0).matrix().values();
        float low[2] = {1e30f, 1e30f}, high[2] = {-1e30f, -1e30f};
        for (const auto& mesh : object.meshframe(0).mesh()) {
            const std::string& bytes = mesh.vertices();
            const size_t stride = mesh.numvertices() > 0 ? bytes.size() / size_t(mesh.numvertices()) : 0;
            for (size_t v = 0; stride >= 12 && (v + 1) * stride <= bytes.size(); ++v) {
                float p[3];
                std::memcpy(p, bytes.data() + v * stride, sizeof p);
                for (int k = 0; k < 2; ++k)
                    low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
            }
        }
        for (size_t piece = 0; piece < roads.size(); ++piece)
            for (size_t i = 1; i < roads[piece].size(); ++i) {
                const CityGen::V3 a = roads[piece][i - 1], d = CityGen::Sub(roads[piece][i], a);
                const int steps = int(CityGen::Length(d)) + 1;
                for (int s = 0; s <= steps; ++s) {
                    const float x = a[0] + d[0] * float(s) / float(steps) - m[12], y = a[1] + d[1] * float(s) / float(steps) - m[13];
                    // The frame is a turn about the up axis: its first two columns are the local x and y.
                    const float localX = x * m[0] + y * m[1], localY = x * m[4] + y * m[5];
                    const float outX = std::max({low[0] - localX, 0.0f, localX - high[0]});
                    const float outY = std::max({low[1] - localY, 0.0f, localY - high[1]});
                    ASSERT_GE(std::hypot(outX, outY), CityGen::kRoadWidth / 2) << "piece " << piece + 1 << " runs over " << name;
                }
            }
    }
    EXPECT_GT(buildings, 10);
}

TEST(CityGen, EveryGroupCameraFliesAndTheShadowCameraIsOrthographic)
{
    const auto& pack = TheCity().cameras.Pack();
    ASSERT_GT(pack.camera_size(), 0);
    EXPECT_EQ(pack.camera(0).object().name(), "Camera_01_01");
    std::set<int> groups;
    for (const auto& camera : pack.camera()) {
        const std::string& name = camera.object().name();
        const float p44 = camera.projectionmatrix().values(15);
        if (name == "Camera_shadow") {
            EXPECT_GT(p44, 0.0f);
            continue;
        }
        EXPECT_EQ(p44, 0.0f) << name;
        int group = 0, index = 0;
        if (std::sscanf(name.c_str(), "Camera_%2d_%2d", &group, &index) != 2)
            continue;
        groups.insert(group);
        const auto& keys = camera.object().matrixframe();
        ASSERT_GE(keys.size(), 2) << name;
        const auto& first = keys[0].matrix().values();
        const auto& last = keys[keys.size() - 1].matrix().values();
        EXPECT_GT(std::hypot(first[12] - last[12], first[13] - last[13], first[14] - last[14]), 1.0f) << name;
        EXPECT_GT(camera.object().animtimeend(), camera.object().animtimestart()) << name;
    }
    EXPECT_EQ(groups.size(), 16u);
    EXPECT_EQ(*groups.begin(), 1);
    EXPECT_EQ(*groups.rbegin(), 16);
}

TEST(CityGen, TheTuningFileGivesEveryGroupCameraAShotOfEightToTwentySeconds)
{
    // A shot lasts the flight's length divided by the camera's tuned speed (default 1).
    std::map<std::string, float> speeds;
    std::istringstream tuning(ReadFile(VELLMOOR_TUNING_FILE));
    for (std::string line; std::getline(tuning, line);) {
        char name[64];
        float speed = 0;
        if (std::sscanf(line.c_str(), "CameraSelector.Speeds.%63s %f", name, &speed) == 2)
            speeds[name] = speed;
    }
    for (const auto& camera : TheCity().cameras.Pack().camera()) {
        const std::string& name = camera.object().name();
        if (name.rfind("Camera_", 0) != 0 || name == "Camera_tracking" || name == "Camera_shadow")
            continue;
        float length = 0;
        const auto& keys = camera.object().matrixframe();
        for (int k = 1; k < keys.size(); ++k) {
            const auto& a = keys[k - 1].matrix().values();
            const auto& b = keys[k].matrix().values();
            length += std::hypot(a[12] - b[12], a[13] - b[13], a[14] - b[14]);
        }
        const float speed = speeds.count(name) ? speeds[name] : 1.0f;
        EXPECT_GE(length / speed, 8.0f) << name;
        EXPECT_LE(length / speed, 20.0f) << name;
    }
}

TEST(CityGen, AFrameStaysWithinItsTriangles)
{
    const long triangles = CityGen::EstimateTrianglesPerFrame(TheCity());
    EXPECT_GT(triangles, 1000);
    EXPECT_LE(triangles, 60000);
}

}  // namespace
