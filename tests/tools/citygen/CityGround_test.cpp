// The generated city's ground shows as drawn: the quay's top stands clear of the landscape under it,
// strips (roads, the railway bed) run on without gaps, along each road piece and from one piece
// into the next, the shore is sand or, on the cliffs, rock, and the sea floor seen through the
// water ends nowhere in sight.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Layout.h"
#include "Roads.h"
#include "TheCity.h"
#include "TuningValues.h"

namespace {

using CityGen::V3;
using Triangle = std::array<V3, 3>;

const ScenePack::GeomObject& FindObject(const std::string& name)
{
    for (const auto& object : TheCity().main.Pack().geomobject())
        if (object.object().name() == name)
            return object;
    ADD_FAILURE() << "no object " << name << " in the main pack";
    static const ScenePack::GeomObject none;
    return none;
}

// The triangles of the object's first mesh frame, placed by its first matrix, with their meshes'
// materials when asked for.
std::vector<Triangle> WorldTriangles(const ScenePack::GeomObject& object, std::vector<std::string>* materials = nullptr)
{
    std::vector<Triangle> triangles;
    if (object.meshframe_size() == 0 || object.object().matrixframe_size() == 0)
        return triangles;
    const auto& m = object.object().matrixframe(0).matrix().values();
    for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh()) {
        const std::string& vertices = mesh.vertices();
        const std::string& indices = mesh.indices();
        if (mesh.numvertices() <= 0)
            continue;
        const size_t stride = vertices.size() / size_t(mesh.numvertices());
        auto corner = [&](size_t i) {
            uint16_t index = 0;
            std::memcpy(&index, indices.data() + 2 * i, 2);
            V3 p;
            std::memcpy(p.data(), vertices.data() + size_t(index) * stride, sizeof p);
            return V3{p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
                      p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
        };
        for (size_t i = 0; i + 3 <= indices.size() / 2; i += 3) {
            triangles.push_back({corner(i), corner(i + 1), corner(i + 2)});
            if (materials)
                materials->push_back(mesh.materialname());
        }
    }
    return triangles;
}

// Whether a triangle covers (x, y) in the ground plane, edges included; its barycentric weights of
// the second and third corner go to b1 and b2.
bool TriangleCovers(const Triangle& t, float x, float y, float* b1, float* b2)
{
    const float d = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
    if (std::abs(d) < 1e-8f)
        return false;
    *b1 = ((x - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (y - t[0][1])) / d;
    *b2 = ((t[1][0] - t[0][0]) * (y - t[0][1]) - (x - t[0][0]) * (t[1][1] - t[0][1])) / d;
    constexpr float kEdge = -1e-4f;
    return *b1 >= kEdge && *b2 >= kEdge && *b1 + *b2 <= 1 - kEdge;
}

// Height of the highest of the triangles over (x, y), edges included; false when none lies there.
bool HeightAt(const std::vector<Triangle>& triangles, float x, float y, float* height)
{
    bool found = false;
    for (const Triangle& t : triangles) {
        float b1 = 0, b2 = 0;
        if (!TriangleCovers(t, x, y, &b1, &b2))
            continue;
        const float z = t[0][2] + b1 * (t[1][2] - t[0][2]) + b2 * (t[2][2] - t[0][2]);
        *height = found ? std::max(*height, z) : z;
        found = true;
    }
    return found;
}

TEST(CityGround, TheQuayTopStandsClearOfTheLandscapeUnderIt)
{
    // Within a few centimetres the depth buffer cannot tell the two surfaces apart from the
    // harbour's cameras, and the grass shows through the quay in streaks.
    constexpr float kClearance = 0.1f;
    const std::vector<Triangle> quay = WorldTriangles(FindObject("Harbour_01"));
    const std::vector<Triangle> ground = WorldTriangles(FindObject("Landscape_01"));
    ASSERT_FALSE(quay.empty());
    ASSERT_FALSE(ground.empty());
    float low[2] = {1e30f, 1e30f}, high[2] = {-1e30f, -1e30f}, top = -1e30f;
    for (const Triangle& t : quay)
        for (const V3& p : t) {
            for (int k = 0; k < 2; ++k)
                low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
            top = std::max(top, p[2]);
        }
    int reached = 0;
    for (float x = low[0]; x <= high[0] + 1e-3f; x += 0.5f)
        for (float y = low[1]; y <= high[1] + 1e-3f; y += 0.5f) {
            float height = 0;
            if (!HeightAt(ground, x, y, &height))
                continue;
            ++reached;
            ASSERT_LE(height, top - kClearance) << "the landscape at (" << x << ", " << y << ") reaches the quay's top " << top;
        }
    EXPECT_GT(reached, 100) << "the landscape does not reach under the quay";
    // The height lookup finds a triangle's inside and its edges.
    const std::vector<Triangle> slope = {{{{0, 0, 0}, {10, 0, 10}, {0, 10, 0}}}};
    float height = -1;
    EXPECT_TRUE(HeightAt(slope, 5, 5, &height));
    EXPECT_FLOAT_EQ(height, 5);
    EXPECT_TRUE(HeightAt(slope, 2, 1, &height));
    EXPECT_FLOAT_EQ(height, 2);
    EXPECT_FALSE(HeightAt(slope, 6, 6, &height));
}

// Triangles sorted into square cells of the ground plane, to find those over a point quickly.
class TriangleCells {
public:
    explicit TriangleCells(std::vector<Triangle> triangles) : m_Triangles(std::move(triangles))
    {
        for (size_t i = 0; i < m_Triangles.size(); ++i) {
            const Triangle& t = m_Triangles[i];
            const auto [x0, x1] = std::minmax({Cell(t[0][0]), Cell(t[1][0]), Cell(t[2][0])});
            const auto [y0, y1] = std::minmax({Cell(t[0][1]), Cell(t[1][1]), Cell(t[2][1])});
            for (int x = x0; x <= x1; ++x)
                for (int y = y0; y <= y1; ++y)
                    m_Cells[{x, y}].push_back(i);
        }
    }
    bool Covers(float x, float y) const
    {
        const auto found = m_Cells.find({Cell(x), Cell(y)});
        float b1 = 0, b2 = 0;
        return found != m_Cells.end() && std::any_of(found->second.begin(), found->second.end(), [&](size_t i) {
                   return TriangleCovers(m_Triangles[i], x, y, &b1, &b2);
               });
    }

private:
    static int Cell(float at) { return int(std::floor(at / 4)); }
    std::vector<Triangle> m_Triangles;
    std::map<std::pair<int, int>, std::vector<size_t>> m_Cells;
};

float Dot2(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1]; }

// Distance in the ground plane from the polyline.
float DistanceToLine(const std::vector<V3>& line, float x, float y)
{
    float best = 1e30f;
    for (size_t i = 1; i < line.size(); ++i) {
        const V3 d = CityGen::Sub(line[i], line[i - 1]), to = {x - line[i - 1][0], y - line[i - 1][1], 0};
        const float squared = Dot2(d, d);
        const float t = squared > 0 ? std::clamp(Dot2(to, d) / squared, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, std::hypot(to[0] - t * d[0], to[1] - t * d[1]));
    }
    return best;
}

// The spots of a strip along the line that the triangles leave open: a grid of spots within reach
// of the line, but for those beyond its two ends. The first open spot goes to firstOpen.
struct StripCheck {
    long spots = 0, open = 0;
    V3 firstOpen{};
};
StripCheck CheckStripCovered(const TriangleCells& cells, const std::vector<V3>& line, float reach, float step = 0.5f)
{
    StripCheck check;
    if (line.size() < 2)
        return check;
    const V3 startAlong = CityGen::Sub(line[1], line[0]), endAlong = CityGen::Sub(line.back(), line[line.size() - 2]);
    float low[2] = {1e30f, 1e30f}, high[2] = {-1e30f, -1e30f};
    for (const V3& p : line)
        for (int k = 0; k < 2; ++k)
            low[k] = std::min(low[k], p[k] - reach), high[k] = std::max(high[k], p[k] + reach);
    for (float x = low[0]; x <= high[0]; x += step)
        for (float y = low[1]; y <= high[1]; y += step) {
            const V3 p = {x, y, 0};
            // The round caps beyond the two ends are not the strip's.
            const V3 fromStart = CityGen::Sub(p, line.front()), fromEnd = CityGen::Sub(p, line.back());
            if (DistanceToLine(line, x, y) > reach || (Dot2(fromStart, startAlong) < 0 && Dot2(fromStart, fromStart) <= reach * reach) ||
                (Dot2(fromEnd, endAlong) > 0 && Dot2(fromEnd, fromEnd) <= reach * reach))
                continue;
            ++check.spots;
            if (!cells.Covers(x, y) && check.open++ == 0)
                check.firstOpen = p;
        }
    return check;
}

std::vector<Triangle> MeshTriangles(const PackWriter::MeshDesc& mesh)
{
    std::vector<Triangle> triangles;
    for (size_t i = 0; i + 3 <= mesh.indices.size(); i += 3)
        triangles.push_back({mesh.vertices[mesh.indices[i]].position, mesh.vertices[mesh.indices[i + 1]].position,
                             mesh.vertices[mesh.indices[i + 2]].position});
    return triangles;
}

TEST(CityGround, AStripCoversItsLineWithoutGapsWhereverItTurns)
{
    // Square-ended pieces per segment leave a wedge open on the outer side of every bend; the
    // strip's cross-sections are shared by the segments on both sides of them.
    struct Case {
        const char* line;
        std::vector<V3> points;
    } const cases[] = {
        {"straight", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}},
        {"gentle left", {{0, 0, 0}, {10, 0, 0}, {20, 2, 0}, {30, 6, 0}}},
        {"right angle", {{0, 0, 0}, {10, 0, 0}, {10, -10, 0}}},
        {"zigzag", {{0, 0, 0}, {4, 3, 0}, {8, 0, 0}, {12, 3, 0}, {16, 0, 0}}},
        {"tight arc", {{0, 0, 0}, {4, 0, 0}, {7.5f, 2, 0}, {9.5f, 5.5f, 0}, {9.5f, 9.5f, 0}}},
        {"repeated point, rising", {{0, 0, 0}, {5, 0, 1}, {5, 0, 1}, {10, 3, 2}}},
    };
    for (const Case& c : cases) {
        const PackWriter::MeshDesc strip = CityGen::Strip("", c.points, 4, 0.1f);
        const StripCheck check = CheckStripCovered(TriangleCells(MeshTriangles(strip)), c.points, 0.45f * 4, 0.1f);
        EXPECT_GT(check.spots, 100) << c.line;
        EXPECT_EQ(check.open, 0) << c.line << ": the first open spot at (" << check.firstOpen[0] << ", " << check.firstOpen[1] << ")";
        // As wide as asked: no corner lies farther from the line than a right angle's miter.
        for (const auto& vertex : strip.vertices)
            EXPECT_LE(DistanceToLine(c.points, vertex.position[0], vertex.position[1]), 2 * 1.415f) << c.line;
    }
}

TEST(CityGround, TheRoadsAndTheRailwayBedAreCoveredWithoutGaps)
{
    // Every spot of a piece's road (near its centre line, not beyond its ends) lies on the drawn
    // asphalt, and every spot along the railway's arc on its bed.
    const TriangleCells asphalt(WorldTriangles(FindObject("Road_01")));
    long spots = 0;
    for (int piece = 1; piece <= CityGen::kCarPathCount; ++piece) {
        const StripCheck check = CheckStripCovered(asphalt, CityGen::RoadCentreLine(piece), 0.45f * CityGen::kRoadWidth);
        spots += check.spots;
        EXPECT_EQ(check.open, 0) << "piece " << piece << " has no asphalt at " << check.open << " spots, the first at ("
                                 << check.firstOpen[0] << ", " << check.firstOpen[1] << ")";
    }
    EXPECT_GT(spots, 10000);
    // The bed runs 4 m wide along the arc from 0 to 240 degrees; a finer line than its own keeps
    // off its chords' edges.
    std::vector<V3> arc;
    for (int degree = 0; degree <= 240; ++degree)
        arc.push_back(CityGen::TrainArcPoint(CityGen::kTrainRadius * CityGen::kPi / 180 * float(degree)));
    const StripCheck bed = CheckStripCovered(TriangleCells(WorldTriangles(FindObject("Railway_bed_01"))), arc, 0.4f * 4);
    EXPECT_GT(bed.spots, 5000);
    EXPECT_EQ(bed.open, 0) << "the railway bed is open at " << bed.open << " spots, the first at (" << bed.firstOpen[0] << ", "
                           << bed.firstOpen[1] << ")";
}

TEST(CityGround, JoinedRoadPiecesAsphaltEndsMeet)
{
    // Where a piece ends and the next starts, the corners across the one's end lie on those across
    // the other's start (within 1 cm): no seam opens at the joint.
    auto endCorners = [](const PackWriter::MeshDesc& mesh, const V3& centre) {
        std::vector<V3> corners;
        for (const auto& vertex : mesh.vertices)
            if (CityGen::Length(CityGen::Sub(vertex.position, centre)) <= CityGen::kRoadWidth / 2 + 0.01f)
                corners.push_back(vertex.position);
        return corners;
    };
    auto allNear = [](const std::vector<V3>& these, const std::vector<V3>& those) {
        return std::all_of(these.begin(), these.end(), [&](const V3& p) {
            return std::any_of(those.begin(), those.end(), [&](const V3& q) { return CityGen::Length(CityGen::Sub(p, q)) <= 0.01f; });
        });
    };
    int joints = 0;
    for (int a = 1; a <= CityGen::kCarPathCount; ++a)
        for (int b = 1; b <= CityGen::kCarPathCount; ++b) {
            if (CityGen::Length(CityGen::Sub(CityGen::CarPathEnd(a), CityGen::CarPathStart(b))) > 0.1f)
                continue;
            ++joints;
            const std::vector<V3> ending = endCorners(CityGen::RoadMesh(a), CityGen::RoadCentreLine(a).back());
            const std::vector<V3> starting = endCorners(CityGen::RoadMesh(b), CityGen::RoadCentreLine(b).front());
            EXPECT_EQ(ending.size(), 2u) << "piece " << a;
            EXPECT_EQ(starting.size(), 2u) << "piece " << b;
            EXPECT_TRUE(allNear(ending, starting) && allNear(starting, ending)) << "pieces " << a << " -> " << b;
        }
    EXPECT_GE(joints, 40);
}

TEST(CityGround, TheShoreDownToTheSeaIsSandAndTheTownGrass)
{
    // The ground's own material mixes sand in by the slope only, which the gentle shore never
    // reaches: the shore's triangles are sand of their own, or rock where the cliffs fall steeply.
    // The town's level ground (short of the shore's top) stays grass, and the beach umbrellas stand
    // on sand.
    std::vector<std::string> materials;
    const std::vector<Triangle> ground = WorldTriangles(FindObject("Landscape_01"), &materials);
    ASSERT_EQ(ground.size(), materials.size());
    int shore = 0, town = 0, cliffs = 0;
    for (size_t i = 0; i < ground.size(); ++i) {
        const Triangle& t = ground[i];
        const float top = std::max({t[0][2], t[1][2], t[2][2]}), bottom = std::min({t[0][2], t[1][2], t[2][2]});
        if (top < CityGen::kCityLevel - 0.5f) {
            ++shore;
            cliffs += materials[i] == "Rock" ? 1 : 0;
            EXPECT_TRUE(materials[i] == "Sand" || materials[i] == "Rock") << "shore triangle at (" << t[0][0] << ", " << t[0][1] << ")";
        } else if (bottom == CityGen::kCityLevel && top == CityGen::kCityLevel && t[0][0] > -300 && t[0][0] < 100 &&
                   t[0][1] > -60 && t[0][1] < 250) {
            ++town;
            EXPECT_EQ(materials[i], "Multi_Ground_01") << "town triangle at (" << t[0][0] << ", " << t[0][1] << ")";
        }
    }
    EXPECT_GT(shore, 100);
    EXPECT_GT(cliffs, 20);
    EXPECT_GT(shore - cliffs, 100);
    EXPECT_GT(town, 1000);
    int umbrellas = 0;
    for (const auto& object : TheCity().main.Pack().geomobject()) {
        const std::string& name = object.object().name();
        if (name.rfind("Beach_umbrella_", 0) != 0)
            continue;
        ++umbrellas;
        const auto& m = object.object().matrixframe(0).matrix().values();
        bool onSand = false;
        for (size_t i = 0; i < ground.size() && !onSand; ++i) {
            float b1 = 0, b2 = 0;
            onSand = TriangleCovers(ground[i], m[12], m[13], &b1, &b2) && materials[i] == "Sand";
        }
        EXPECT_TRUE(onSand) << name << " does not stand on sand";
    }
    EXPECT_GT(umbrellas, 0);
}

TEST(CityGround, TheSeaFloorEndsOnlyAshoreOrWhereTheWatersMurkHidesIt)
{
    // The water shows what lies under it by depth, fading to its murk: a floor that ended in the
    // shallows would show its edge through the sea as a lighter patch. Its outline (edges of one
    // triangle only) lies on dry land, hidden by the ground, or as deep as the murk is full from
    // straight above.
    const auto tuning = TuningValues();
    EXPECT_GE(CityGen::kSeaFloorDeep * tuning.at("Water.Refraction.DepthFactor") * tuning.at("Water.Refraction.Attenuation"), 1.0f);
    const std::vector<Triangle> floor = WorldTriangles(FindObject("Underwater_01"));
    ASSERT_GT(floor.size(), 100u);
    std::map<std::array<long, 4>, int> edges;
    auto key = [](const V3& p) { return std::array<long, 2>{std::lround(p[0] * 10), std::lround(p[1] * 10)}; };
    for (const Triangle& t : floor)
        for (int k = 0; k < 3; ++k) {
            auto a = key(t[size_t(k)]), b = key(t[size_t((k + 1) % 3)]);
            if (b < a)
                std::swap(a, b);
            ++edges[{a[0], a[1], b[0], b[1]}];
        }
    int outline = 0, deep = 0;
    for (const Triangle& t : floor)
        for (int k = 0; k < 3; ++k) {
            const V3 &p = t[size_t(k)], &q = t[size_t((k + 1) % 3)];
            auto a = key(p), b = key(q);
            if (b < a)
                std::swap(a, b);
            if (edges[{a[0], a[1], b[0], b[1]}] != 1)
                continue;
            ++outline;
            for (const V3& end : {p, q}) {
                const bool ashore = end[2] > 0, hidden = end[2] <= 1 - CityGen::kSeaFloorDeep;
                deep += hidden ? 1 : 0;
                EXPECT_TRUE(ashore || hidden) << "the floor ends " << -end[2] << " m down at (" << end[0] << ", " << end[1] << ")";
            }
        }
    EXPECT_GT(deep, 100);
    EXPECT_GT(outline, deep / 2);
    // The ground left under the water lies above the plane that clips the reflection: the ground
    // cells below it are left out, hidden by the surface.
    EXPECT_LE(CityGen::kReflectionClipDepth, tuning.at("Water.ClipPlaneShift"));
}

}  // namespace
