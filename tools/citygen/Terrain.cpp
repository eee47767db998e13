// The ground (plateau, hills, beach slope) and the sea.

#include <algorithm>
#include <cmath>

#include "City.h"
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

}  // namespace

float GroundHeight(float x, float y)
{
    // Distance outside the land rectangle, towards the sea in the east and south.
    const float out = std::max({x - kLandEast, kLandSouth - y, 0.0f});
    float h = kCityLevel * (1 - Smooth(out / kShoreWidth)) - 2 * Smooth((out - kShoreWidth) / 40);
    h += Hill(x, y, -360, 250, 90, 35) + Hill(x, y, -380, 120, 70, 25) + Hill(x, y, -250, 300, 80, 30);
    return h;
}

V3 TrainArcPoint(float distance)
{
    const float angle = distance / kTrainRadius;
    return {kTrainCentre[0] + kTrainRadius * std::sin(angle), kTrainCentre[1] + kTrainRadius * std::cos(angle),
            kTrainCentre[2]};
}

void AddTerrain(City& city)
{
    constexpr float x0 = -420, y0 = -140, step = 10;
    constexpr int nx = 58, ny = 48;
    MeshDesc ground{.material = "Multi_Ground_01", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    auto at = [&](int i, int j) { return V3{x0 + step * float(i), y0 + step * float(j), GroundHeight(x0 + step * float(i), y0 + step * float(j))}; };
    // Split in bands so no mesh needs more than 16-bit indices.
    std::vector<MeshDesc> bands;
    for (int j = 0; j < ny; ++j) {
        if (j % 12 == 0)
            bands.push_back(ground);
        for (int i = 0; i < nx; ++i)
            AddQuad(bands.back(), at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), 8);
    }
    // Sand where the ground runs down to the sea: the second map's weight rides in uv2.
    for (MeshDesc& band : bands)
        for (auto& vertex : band.vertices) {
            vertex.uv2 = {vertex.position[0] / 8, vertex.position[1] / 8};
            vertex.normal = Normalize(vertex.normal);
        }
    city.main.AddGeomObject(Geom("Landscape_01", "", PackWriter::Identity(), std::move(bands)));

    MeshDesc sea = FlatQuad("Water_01", {0, 0, 0}, 1500, 1500, 20);
    city.main.AddGeomObject(Geom("Water_01", "", PackWriter::Identity(), {sea}));
    // The sea floor near the shore, seen through the water.
    city.main.AddGeomObject(
        Geom("Underwater_01", "", PackWriter::Identity(), {FlatQuad("Sand", {150, 0, -3}, 120, 250, 8)}));
}

}  // namespace CityGen
