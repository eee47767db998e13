// The ground (plateau, hills, beach slope) and the sea.

#include <algorithm>
#include <cmath>

#include "City.h"
#include "Images.h"
#include "Layout.h"

namespace CityGen {

namespace {

float Smooth(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float Hill(float x, float y, float cx, float cy, float radius, float height)
{
    const float d = std::hypot(x - cx, y - cy) / radius;
    return height * Smooth(1 - d);
}

// Extent of the ground mesh and its grid.
constexpr float kGroundWest = -420, kGroundSouth = -140, kGroundStep = 10;
constexpr int kGroundCellsX = 58, kGroundCellsY = 48;

// The sea: fog is worked out per corner, so the cells are small (50 m) where the cameras look and
// grow further out, up to the horizon at 1500 m. Cells that lie wholly under the land are left out.
MeshDesc Sea()
{
    std::vector<float> lines = {-1500, -1100, -800, -600};
    for (float at = -500; at <= 600; at += 50)
        lines.push_back(at);
    for (float at : {750, 950, 1200, 1500})
        lines.push_back(at);
    auto underLand = [&](size_t i, size_t j) {
        const float x0 = lines[i], x1 = lines[i + 1], y0 = lines[j], y1 = lines[j + 1];
        if (x0 < kGroundWest || x1 > kGroundWest + kGroundStep * kGroundCellsX || y0 < kGroundSouth ||
            y1 > kGroundSouth + kGroundStep * kGroundCellsY)
            return false;
        // The ground is flat between its grid points: all of them above the water, all of it is.
        for (float x = x0; x <= x1; x += kGroundStep)
            for (float y = y0; y <= y1; y += kGroundStep)
                if (GroundHeight(x, y) < 0.5f)
                    return false;
        return true;
    };
    return FlatGrid("Water_01", lines, lines, 0, 20, [&](size_t i, size_t j) { return !underLand(i, j); });
}

float DistanceToSegment(float x, float y, float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0, dy = y1 - y0;
    const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - x0 - t * dx, y - y0 - t * dy);
}

}  // namespace

namespace {

// Smooth noise in [-1, 1] along a coast, about one wave every wavelength metres.
float CoastWiggle(float along, float wavelength, uint32_t seed)
{
    return 2 * TileNoise(along / wavelength / 1024, 0.5f, 1024, seed) - 1;
}

// How far beyond the top of the shore's slope (x, y) lies on one side, and over what width the
// land runs down to the sea there: the island's outline wanders about the land's rectangle (but
// along the harbour's quay), the beaches slope gently, the hills' sides in the west and north end
// in steep cliffs, the south-west in a rocky stretch.
struct ShoreSide {
    float out, width;
};

ShoreSide EastShore(float x, float y)
{
    const float quay = Smooth((std::abs(y - 40) - 55) / 30);
    return {x - (kLandEast + 10 * quay * CoastWiggle(y, 70, 3)), 30 - 6 * quay};
}

ShoreSide SouthShore(float x, float y)
{
    const float rocky = Smooth((-120 - x) / 40);
    return {kLandSouth + 10 * CoastWiggle(x, 60, 5) - y, 30 - 18 * rocky};
}

ShoreSide WestShore(float x, float y) { return {-392 + 10 * CoastWiggle(y, 55, 7) - x, 10}; }

ShoreSide NorthShore(float x, float y) { return {y - (300 + 10 * CoastWiggle(x, 65, 11)), x < -150 ? 12.0f : 20.0f}; }

// How far (x, y) lies out to sea beyond the foot of the shore's slope (negative on land).
float BeyondShore(float x, float y)
{
    float beyond = -1e9f;
    for (const ShoreSide side : {EastShore(x, y), SouthShore(x, y), WestShore(x, y), NorthShore(x, y)})
        beyond = std::max(beyond, side.out - side.width);
    return beyond;
}

}  // namespace

float GroundHeight(float x, float y)
{
    // The part of the way down the shore's slope, and below the water's edge the sea floor falling
    // away quickly, so that the ground's edge lies deep under the sea on every side.
    float down = 0;
    for (const ShoreSide side : {EastShore(x, y), SouthShore(x, y), WestShore(x, y), NorthShore(x, y)})
        down = std::max(down, Smooth(side.out / side.width));
    const float under = Smooth(BeyondShore(x, y) / 15);
    const float hills = Hill(x, y, -360, 250, 90, 35) + Hill(x, y, -380, 120, 70, 25) + Hill(x, y, -250, 300, 80, 30);
    // The waterfall's valley: in front of the cliff and along the river's first stretch the hills are
    // cut away down to the town's level; the cliff's rock hides the step at its head.
    const float fromRiver = DistanceToSegment(x, y, kWaterfall[0] + 4, kWaterfall[1], -335, 50);
    const float valley = x > kWaterfall[0] - 6 ? 1 - Smooth((fromRiver - 22) / 12) : 0;
    return (kCityLevel + hills * (1 - valley)) * (1 - down) - 3 * under;
}

float SeaFloorHeight(float x, float y)
{
    // Beyond the shore's foot the floor goes on down to where the water hides it whole (the
    // surface's murk is full from about 7 m down), so the floor seen through the water fades into
    // the open sea instead of ending at an edge.
    return GroundHeight(x, y) - (kSeaFloorDeep + 3) * Smooth((BeyondShore(x, y) - 5) / 30);
}

V3 TrainArcPoint(float distance)
{
    const float angle = distance / kTrainRadius;
    return {kTrainCentre[0] + kTrainRadius * std::sin(angle), kTrainCentre[1] + kTrainRadius * std::cos(angle),
            kTrainCentre[2]};
}

namespace {

// The sea floor round the island, seen only through the water (the refraction and its depth):
// coarse cells from the shore out to where the floor lies too deep to show.
MeshDesc SeaFloor()
{
    constexpr float x0 = -480, y0 = -220, step = 25;
    constexpr int nx = 29, ny = 25;
    MeshDesc floor{.material = "Sand", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    auto at = [&](int i, int j) {
        const float x = x0 + step * float(i), y = y0 + step * float(j);
        return V3{x, y, SeaFloorHeight(x, y)};
    };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const V3 corners[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            float low = corners[0][2], high = low;
            for (const V3& c : corners)
                low = std::min(low, c[2]), high = std::max(high, c[2]);
            // Dry all over (the land hides it) or deeper than the water lets through.
            if (low > 0 || high < -kSeaFloorDeep + 0.5f)
                continue;
            AddQuad(floor, corners[0], corners[1], corners[2], corners[3], 8);
        }
    return floor;
}

}  // namespace

void AddTerrain(City& city)
{
    constexpr float x0 = kGroundWest, y0 = kGroundSouth, step = kGroundStep;
    constexpr int nx = kGroundCellsX, ny = kGroundCellsY;
    MeshDesc ground{.material = "Multi_Ground_01", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    auto at = [&](int i, int j) { return V3{x0 + step * float(i), y0 + step * float(j), GroundHeight(x0 + step * float(i), y0 + step * float(j))}; };
    // The ground's effect mixes its second map (sand) in only on steep faces, by the surface's
    // slope, so the gentle shore would come out grass: the cells where the ground runs down to the
    // sea are drawn in sand of their own, or in rock where it falls steeply (the cliffs).
    MeshDesc beach = ground;
    beach.material = "Sand";
    MeshDesc cliffs = ground;
    cliffs.material = "Rock";
    auto shoreOf = [&](int i, int j) -> MeshDesc* {
        const V3 corners[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
        float low = corners[0][2], high = low;
        for (const V3& c : corners)
            low = std::min(low, c[2]), high = std::max(high, c[2]);
        // Only the shore lies below the town's level.
        if (low >= kCityLevel - 0.5f)
            return nullptr;
        return high - low > 0.8f * step ? &cliffs : &beach;
    };
    // Split in bands so no mesh needs more than 16-bit indices.
    std::vector<MeshDesc> bands;
    for (int j = 0; j < ny; ++j) {
        if (j % 12 == 0)
            bands.push_back(ground);
        for (int i = 0; i < nx; ++i) {
            // Cells under the water all over are hidden by its surface and lie below the plane
            // that clips the reflection: the sea floor (Underwater_01) stands for them.
            if (std::max({at(i, j)[2], at(i + 1, j)[2], at(i + 1, j + 1)[2], at(i, j + 1)[2]}) < -kReflectionClipDepth)
                continue;
            MeshDesc* shore = shoreOf(i, j);
            AddQuad(shore ? *shore : bands.back(), at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), 8);
        }
    }
    bands.push_back(std::move(beach));
    bands.push_back(std::move(cliffs));
    city.main.AddGeomObject(Geom("Landscape_01", "", PackWriter::Identity(), std::move(bands)));

    city.main.AddGeomObject(Geom("Water_01", "", PackWriter::Identity(), {Sea()}));
    city.main.AddGeomObject(Geom("Underwater_01", "", PackWriter::Identity(), {SeaFloor()}));
}

}  // namespace CityGen
