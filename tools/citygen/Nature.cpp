// Nature: trees and bushes (the instancing groups' sources), the waterfall on the western hill,
// its river to the southern shore, rocks and the grate at the river's mouth.

#include <array>
#include <cmath>
#include <iterator>
#include <cstdio>

#include "Layout.h"
#include "Random.h"
#include "Shapes.h"
#include "Trees.h"

namespace CityGen {

namespace {

std::string TreeName(const char* format, int number)
{
    char name[64];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

bool NearRoadOrRail(const V3& p);

void AddTrees(City& city)
{
    Random random(29);
    int pines = 0, firs = 0, birches = 0, bushes = 0;
    for (int attempt = 0; attempt < 3000 && pines + firs + birches + bushes < 90; ++attempt) {
        const V3 p = {random.Range(-400, 100), random.Range(-60, 300), 0};
        const V3 at = {p[0], p[1], GroundHeight(p[0], p[1])};
        const int kind = random.Below(4);
        if (at[2] < 3 || NearRoadOrRail(at))
            continue;
        const float size = random.Range(0.8f, 1.3f);
        const Matrix4 place = Multiply(Scale(size), Translate(at));
        if (kind == 0) {
            ++pines;
            AddGeom(city.main, TreeName("Pine_%02d_trunk", pines), place, TreeTrunk(TreeKind::Pine));
            AddGeom(city.main, TreeName("Pine_%02d_twig", pines), place, TreeCrown(TreeKind::Pine));
        } else if (kind == 1) {
            ++firs;
            AddGeom(city.main, TreeName("Fir_trunk_%02d", firs), place, TreeTrunk(TreeKind::Fir));
            AddGeom(city.main, TreeName("Fir_twig_%02d", firs), place, TreeCrown(TreeKind::Fir));
        } else if (kind == 2) {
            ++birches;
            AddGeom(city.main, TreeName("Waterbirch_%02d_trunk", birches), place, TreeTrunk(TreeKind::Birch));
            AddGeom(city.main, TreeName("Waterbirch_%02d_leaves", birches), place, TreeCrown(TreeKind::Birch));
        } else {
            ++bushes;
            AddGeom(city.main, TreeName("Bush_%02d", bushes), place, {Box("Leaves_01", {0, 0, 0.7f}, {1.2f, 1.0f, 0.7f})});
        }
    }
}

// The falling water: a sheet curving over the cliff's lip and down its face (x towards the open
// side), a second thinner sheet in front of it, the stream on the rock's top that feeds them and the
// pool at the foot; the picture's streaks run down the falls. One mesh.
MeshDesc FallingWater()
{
    MeshDesc water{.material = "Waterfall_01", .vertexFormat = ScenePack::kFvfPositionNormalTex1};
    constexpr float kProfile[][2] = {{-1, 19.02f}, {-0.4f, 18.7f}, {0.1f, 17.4f}, {0.5f, 13}, {0.75f, 7}, {0.9f, 0.2f}};
    for (const auto& [front, halfWidth, uOffset, vScale] : {std::array<float, 4>{0, 5, 0, 0.2f}, {0.3f, 4, 0.37f, 0.27f}}) {
        float v = 0;
        for (size_t i = 0; i + 1 < std::size(kProfile); ++i) {
            const float x0 = kProfile[i][0] + front, z0 = kProfile[i][1], x1 = kProfile[i + 1][0] + front, z1 = kProfile[i + 1][1];
            const float next = v + std::hypot(x1 - x0, z1 - z0) * vScale;
            AddPanel(water, {x1, -halfWidth, z1}, {x1, halfWidth, z1}, {x0, halfWidth, z0}, {x0, -halfWidth, z0}, uOffset,
                     v, uOffset + halfWidth / 2, next);
            v = next;
        }
    }
    AddPanel(water, {-1, -5, 19.02f}, {-1, 5, 19.02f}, {-11, 5, 19.04f}, {-11, -5, 19.04f}, 0, 0, 2.5f, 2);
    AddPanel(water, {-1, -7, 0.12f}, {9, -7, 0.12f}, {9, 7, 0.12f}, {-1, 7, 0.12f}, 0, 0, 3, 3.5f);
    return water;
}

void AddWaterfall(City& city)
{
    // The falls drop down the cliff at the valley's head (the ground is cut down to the town's level
    // in front of it) into a pool among boulders; the river runs south to the sea.
    const V3 foot = kWaterfall;
    AddGeom(city.main, "Waterfall_rocks_01", Translate(foot),
            {Box("Rock", {-6, 0, 9}, {5, 9, 10}), Box("Rock", {-3, -8.5f, 6}, {3, 2.5f, 7}), Box("Rock", {-3, 8.5f, 5}, {3, 2.5f, 6}),
             Box("Rock", {3, -7.5f, 0.6f}, {1.4f, 1.1f, 0.9f}), Box("Rock", {6.5f, 7, 0.4f}, {1.2f, 1.5f, 0.7f}),
             Box("Rock", {8.5f, -5.5f, 0.3f}, {0.9f, 0.8f, 0.5f})});
    AddGeom(city.main, "Waterfall_01", Translate(foot), {FallingWater()});
    // Foam on the pool and spray rising where the water lands.
    MeshDesc foam = FlatQuad("Foam_01", {2, 0, 0.3f}, 4, 5, 8);
    for (float y : {-3.0f, 0.0f, 3.0f})
        Append(foam, Transformed(Sprite("Foam_01", {0, 0, 1.6f}, 2.2f, 1.6f), Multiply(RotateZ(kPi / 2 + 0.3f * y), Translate({1.6f, y, 0}))));
    AddGeom(city.main, "Waterfall_foam_01", Translate(foot), {foam});
    AddGeom(city.main, "Underwater_high_01", Translate(foot), {Box("Rock", {-1.8f, 0, 8}, {0.5f, 5.5f, 8})});
    const std::vector<V3> river = {Add(foot, {2, 0, 0}), {-335, 60, kCityLevel}, {-325, 0, kCityLevel}, {-320, -60, 6},
                                   {-318, -110, 0}};
    AddGeom(city.main, "River_01", PackWriter::Identity(), {Strip("Waterfall_01", river, 8, 0.15f, 8)});
    AddGeom(city.main, "Water_low_foam_01", PackWriter::Identity(), {FlatQuad("Foam_low_01", {-319, -95, 0.1f}, 8, 8, 8)});
    AddGeom(city.main, "Grate_01", Translate({-320, -60, 6}), {Box("Metal", {0, 0, 0.3f}, {5, 0.1f, 0.6f})});
    AddDummy(city.main, "Dummy_sound_waterfall_01", Add(foot, {0, 0, 5}));
    AddDummy(city.main, "Dummy_sound_waterfall_02", Add(foot, {4, 6, 1}));
    AddDummy(city.main, "Dummy_sound_river_01", {-326, 20, kCityLevel});
}

bool NearRoadOrRail(const V3& p)
{
    // Keep trees off the streets' blocks near the centre, the river, the railway and the districts.
    const float fromTrain = std::hypot(p[0] - kTrainCentre[0], p[1] - kTrainCentre[1]);
    if (std::abs(fromTrain - kTrainRadius) < 8 || std::abs(p[0] + 325) < 10)
        return true;
    const V3 keepClear[] = {kCircus, kStage, kClockTower, kCarPark, kHeliport, kWaterfall};
    for (const V3& c : keepClear)
        if (std::hypot(p[0] - c[0], p[1] - c[1]) < 35)
            return true;
    return p[0] > -205 && p[0] < 95 && p[1] > -35 && p[1] < 225;  // the streets' quarter
}

}  // namespace

void AddNature(City& city)
{
    AddTrees(city);
    AddWaterfall(city);
}

}  // namespace CityGen
