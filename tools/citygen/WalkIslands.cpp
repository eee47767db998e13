// The town's walk surface from a raster: a cell is walkable when it is off the roads, the
// buildings and the railway (but for the pavements beside the roads crossing it), or on a
// crosswalk; rows of walkable cells are merged into rectangles, and rectangles
// of equal rows below one another into one, so the mesh stays small.

#include "WalkIslands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "Layout.h"
#include "PackBounds.h"
#include "Roads.h"

namespace CityGen {

namespace {

// The people's zones North, Center and South: the street network and a margin around it.
constexpr float kWest = -204, kEast = 94, kSouth = -34, kNorth = 224;
constexpr float kStep = 2;
// People keep this far from the road's edge and from walls.
constexpr float kKerb = 0.5f;
// The track's bed is 4 m wide and runs from 0 to 240 degrees along the train's arc.
constexpr float kTrackHalfWidth = 2;
constexpr float kTrackEndAngle = 240 * kPi / 180;
// Beside a road the pavement runs on over the track: a strip this wide on either side of the asphalt.
constexpr float kCrossingPavement = 3;

// A band across a road: centre, unit axes, half extents.
struct Band {
    V3 centre, along, across;
    float halfAlong, halfAcross;
    bool Contains(float x, float y) const
    {
        const V3 d = {x - centre[0], y - centre[1], 0};
        return std::abs(d[0] * along[0] + d[1] * along[1]) <= halfAlong &&
               std::abs(d[0] * across[0] + d[1] * across[1]) <= halfAcross;
    }
};

const ScenePack::GeomObject* FindObject(const ScenePack::Scene& pack, const std::string& name)
{
    for (const auto& object : pack.geomobject())
        if (object.object().name() == name)
            return &object;
    return nullptr;
}

V3 PositionOf(const ScenePack::GeomObject& object)
{
    const auto& m = object.object().matrixframe(0).matrix().values();
    return {m[12], m[13], m[14]};
}

// Each crosswalk's lanes, from their end dummies, widened to one band over the road.
std::vector<Band> CrosswalkBands(const ScenePack::Scene& pack)
{
    std::vector<Band> bands;
    for (int n = 1; n <= 99; ++n) {
        std::vector<std::pair<V3, V3>> lanes;
        for (int lane = 1; lane <= 99; ++lane) {
            const std::string name = Numbered(Numbered("Crosswalk", n), lane);
            const ScenePack::GeomObject* in = FindObject(pack, name + "_in");
            const ScenePack::GeomObject* out = FindObject(pack, name + "_out");
            if (!in || !out)
                break;
            lanes.emplace_back(PositionOf(*in), PositionOf(*out));
        }
        if (lanes.empty())
            break;
        V3 centre = {0, 0, 0};
        for (const auto& [in, out] : lanes)
            centre = Add(centre, Mul(Add(in, out), 0.5f / float(lanes.size())));
        Band band{centre, {}, Normalize(Sub(lanes[0].second, lanes[0].first)), 0, 0};
        band.along = Cross({0, 0, 1}, band.across);
        for (const auto& [in, out] : lanes)
            for (const V3& end : {in, out}) {
                const V3 d = Sub(end, centre);
                // A raster step beyond the outer lanes' ends, so that the cells round each end
                // count as crosswalk and not as road.
                band.halfAlong = std::max(band.halfAlong, std::abs(d[0] * band.along[0] + d[1] * band.along[1]) + kStep);
                band.halfAcross = std::max(band.halfAcross, std::abs(d[0] * band.across[0] + d[1] * band.across[1]) + kStep);
            }
        bands.push_back(band);
    }
    return bands;
}

// Whether (x, y) lies on the track's bed or within a kerb of it.
bool OnTrack(float x, float y)
{
    const float dx = x - kTrainCentre[0], dy = y - kTrainCentre[1];
    if (std::abs(std::hypot(dx, dy) - kTrainRadius) > kTrackHalfWidth + kKerb)
        return false;
    // Angles from +y, clockwise, as the arc runs.
    float angle = std::atan2(dx, dy);
    if (angle < 0)
        angle += 2 * kPi;
    return angle <= kTrackEndAngle;
}

// Distance from the centre line of the nearest road.
float NearestRoad(float x, float y)
{
    float nearest = std::numeric_limits<float>::max();
    for (int piece = 1; piece <= kCarPathCount; ++piece)
        nearest = std::min(nearest, DistanceToRoad(x, y, piece));
    return nearest;
}

}  // namespace

struct TownWalk::Parts {
    std::vector<Bounds> buildings;
    std::vector<Band> crosswalks;
};

TownWalk::TownWalk(const City& city)
    : m_Parts(std::make_shared<const Parts>(Parts{BuildingBounds(city.main.Pack()), CrosswalkBands(city.main.Pack())}))
{
}

bool TownWalk::Walkable(float x, float y) const
{
    for (const Bounds& box : m_Parts->buildings)
        if (x >= box.low[0] - kKerb && x <= box.high[0] + kKerb && y >= box.low[1] - kKerb && y <= box.high[1] + kKerb)
            return false;
    for (const Band& band : m_Parts->crosswalks)
        if (band.Contains(x, y))
            return true;
    const float road = NearestRoad(x, y);
    if (road < kRoadWidth / 2 + kKerb)
        return false;
    // People cross the railway only where a road does, on the pavement beside it.
    return !OnTrack(x, y) || road < kRoadWidth / 2 + kCrossingPavement;
}

bool TownWalk::Covers(float x, float y, float half) const
{
    const int columns = int((kEast - kWest) / kStep), rows = int((kNorth - kSouth) / kStep);
    const int column0 = int(std::floor((x - half - kWest) / kStep)), column1 = int(std::floor((x + half - kWest) / kStep));
    const int row0 = int(std::floor((y - half - kSouth) / kStep)), row1 = int(std::floor((y + half - kSouth) / kStep));
    if (column0 < 0 || row0 < 0 || column1 >= columns || row1 >= rows)
        return false;
    for (int row = row0; row <= row1; ++row)
        for (int column = column0; column <= column1; ++column)
            if (!Walkable(kWest + kStep * (float(column) + 0.5f), kSouth + kStep * (float(row) + 0.5f)))
                return false;
    return true;
}

bool TownWalk::MoveOnto(V3& at, float half, float reach) const
{
    // Rings of 0.5 m steps outward; on each ring the points in a fixed order, so the result is
    // deterministic.
    constexpr float kRing = 0.5f;
    for (float r = 0; r <= reach; r += kRing) {
        const int points = r == 0 ? 1 : int(std::ceil(2 * kPi * r / kRing));
        for (int i = 0; i < points; ++i) {
            const float a = 2 * kPi * float(i) / float(points);
            const float x = at[0] + r * std::cos(a), y = at[1] + r * std::sin(a);
            if (Covers(x, y, half)) {
                at[0] = x, at[1] = y;
                return true;
            }
        }
    }
    return false;
}

MeshDesc TownWalkMesh(const City& city, const std::string& material)
{
    const TownWalk town(city);
    auto walkable = [&](float x, float y) { return town.Walkable(x, y); };

    const int columns = int((kEast - kWest) / kStep), rows = int((kNorth - kSouth) / kStep);
    const float z = kCityLevel - 0.02f;
    MeshDesc mesh;
    bool first = true;
    auto emit = [&](int column0, int column1, int row0, int row1) {
        const float x0 = kWest + kStep * float(column0), x1 = kWest + kStep * float(column1);
        const float y0 = kSouth + kStep * float(row0), y1 = kSouth + kStep * float(row1);
        const MeshDesc quad = FlatQuad(material, {(x0 + x1) / 2, (y0 + y1) / 2, z}, (x1 - x0) / 2, (y1 - y0) / 2, 8);
        if (first)
            mesh = quad;
        else
            Append(mesh, quad);
        first = false;
    };
    // Open rectangles by their column span, with the row they start at.
    std::map<std::pair<int, int>, int> open;
    for (int row = 0; row <= rows; ++row) {
        std::map<std::pair<int, int>, int> next;
        for (int column = 0; row < rows && column < columns;) {
            if (!walkable(kWest + kStep * (float(column) + 0.5f), kSouth + kStep * (float(row) + 0.5f))) {
                ++column;
                continue;
            }
            int end = column;
            while (end < columns && walkable(kWest + kStep * (float(end) + 0.5f), kSouth + kStep * (float(row) + 0.5f)))
                ++end;
            const auto span = std::make_pair(column, end);
            const auto found = open.find(span);
            next[span] = found != open.end() ? found->second : row;
            if (found != open.end())
                open.erase(found);
            column = end;
        }
        for (const auto& [span, startRow] : open)
            emit(span.first, span.second, startRow, row);
        open = std::move(next);
    }
    return mesh;
}

}  // namespace CityGen
