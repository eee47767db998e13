// The railway: ballast and rails along the arc, the tunnel at its far end with the shadow volumes
// that darken trains and cars inside.

#include <cmath>

#include "Layout.h"
#include "Shapes.h"

namespace CityGen {

void AddRailway(City& city)
{
    // 0 to 240 degrees in steps of 5.
    std::vector<V3> line;
    for (int step = 0; step <= 48; ++step)
        line.push_back(TrainArcPoint(kTrainRadius * kPi / 180 * 5 * float(step)));
    std::vector<V3> ground = line;
    for (V3& p : ground)
        p[2] = kCityLevel;
    AddGeom(city.main, "Railway_bed_01", PackWriter::Identity(), {Strip("Concrete", ground, 4.0f, 0.06f, 4)});
    // Two rails a gauge apart, as offset copies of the arc.
    MeshDesc rails{.material = "Railway_01", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    for (float offset : {-0.72f, 0.72f}) {
        std::vector<V3> rail;
        for (int step = 0; step <= 48; ++step)
            rail.push_back(TrainArcPoint(kTrainRadius * kPi / 180 * 5 * float(step)));
        for (V3& p : rail) {
            const V3 radial = Normalize({p[0] - kTrainCentre[0], p[1] - kTrainCentre[1], 0});
            p = Add(p, Mul(radial, offset));
        }
        Append(rails, Strip("Railway_01", rail, 0.12f, 0.12f, 2));
    }
    AddGeom(city.main, "Railway_01", PackWriter::Identity(), {rails});

    // The tunnel mouth at the end of the arc, and the volumes in which trains are in shadow.
    const float endAngle = 240 * kPi / 180;
    const V3 end = TrainArcPoint(kTrainRadius * endAngle);
    const float yaw = std::atan2(-std::sin(endAngle), std::cos(endAngle));
    // The portal (its opening towards -x, the tunnel running on along +x) is a stepped stone face
    // set into a grassy hill that rises behind it; the opening is dark inside.
    constexpr float kOpeningHalf = 3, kOpeningTop = 7;
    const std::vector<std::array<float, 2>> hill = {{0, 16}, {4, 14.5f}, {8, 10.5f}, {10.5f, 5.5f}, {11.3f, 0}};
    MeshDesc face = Box("Rock", {0, 0, kOpeningTop + 0.5f}, {1.5f, kOpeningHalf, 0.5f}, 4, kAllFaces & ~kBottom);
    for (size_t step = 0; step + 1 < hill.size() - 1; ++step) {
        const float low = hill[step][0], high = hill[step + 1][0], half = hill[step][1];
        for (float side : {-1.0f, 1.0f}) {
            // Beside the opening, from its edge out to the hill's width at that height.
            const float inner = low < kOpeningTop ? kOpeningHalf : 0;
            Append(face, Box("Rock", {0, side * (inner + half) / 2, (low + high) / 2}, {1.5f, (half - inner) / 2, (high - low) / 2}, 4,
                             kAllFaces & ~kBottom));
        }
    }
    AddGeom(city.main, "Tunnel_01", Place(end, yaw),
            {face, Box("Paint_black", {3, 0, kOpeningTop / 2}, {1.5f, kOpeningHalf, kOpeningTop / 2}, 4, kMinusX),
             Lathe("Grass", {1.4f, 0, 0}, hill, 8, 4, -kPi / 2, kPi)});
    // The volumes are places only (nothing to draw): six metres in from the mouth, three up.
    auto inside = [](const V3& mouth, float heading) {
        return Add(mouth, {-6 * std::cos(heading), -6 * std::sin(heading), 3});
    };
    AddDummy(city.main, "Tunnel_shadow_train_01", inside(end, yaw));
    AddDummy(city.main, "Tunnel_shadow_train_02", inside(TrainArcPoint(0), kPi));
    AddDummy(city.main, "Tunnel_shadow_car_01", {-200, -10, kCityLevel + 3});
}

}  // namespace CityGen
