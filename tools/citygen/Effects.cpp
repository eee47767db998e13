// Lights, halos and particle emitters; the places of the city's ambient sounds; the listener's
// scale.

#include <cmath>
#include <cstdio>

#include "Layout.h"
#include "Roads.h"
#include "Shapes.h"

namespace CityGen {

namespace {

// A marker "Halo_<kind>_NN" of the instanced halos (drawn as one batch; the marker leaves the scene).
void AddHaloMarker(City& city, const std::string& kind, int number, const V3& at)
{
    AddGeom(city.main, Numbered("Halo_" + kind, number), Translate(at), {Sprite("Halo_01", {0, 0, 0}, 0.2f, 0.2f)});
}

// Instanced halos of the ten kinds: a glow at every street lamp's head, the heliport's red
// obstruction lights and its pad's ring, the lighthouse, and lit places around the landmarks.
void AddInstancedHalos(City& city)
{
    for (int piece = 1, lamp = 1; piece <= kCarPathCount; piece += 2, ++lamp) {
        const RoadPlace middle = RoadMiddle(piece);
        const V3 at = Add(middle.at, Mul(Cross({0, 0, 1}, middle.along), 5));
        AddHaloMarker(city, "road", lamp, Add(at, {0, 0, 4.9f}));
        AddHaloMarker(city, "sidewalk", lamp, Add(at, Add(Mul(middle.along, 2), {0, 0, 0.6f})));
    }
    for (int i = 1; i <= 4; ++i) {
        AddHaloMarker(city, "red", i, Add(kHeliport, {-12.0f + 8 * float(i - 1), -12, 5.2f}));
        AddHaloMarker(city, "lighthouse", i, Add(kLighthouse, {0, 0, 22.5f + 0.1f * float(i)}));
    }
    auto ring = [&city](const std::string& kind, const V3& centre, float radius, int count) {
        for (int i = 1; i <= count; ++i) {
            const float a = 2 * kPi * float(i - 1) / float(count);
            AddHaloMarker(city, kind, i, Add(centre, {radius * std::cos(a), radius * std::sin(a), 0}));
        }
    };
    ring("helipad", Add(kHeliport, {0, 0, 0.2f}), 6, 12);
    ring("center", Add(kClockTower, {0, 0, 6}), 5, 8);
    ring("park", Add(kCircus, {0, 0, 3}), 22, 16);
    ring("icerink", Add(kCircus, {40, -60, 2.5f}), 9, 10);
    ring("station", Add(kTrainCentre, {kTrainRadius, 0, 4}), 6, 8);
    ring("back", Add(kHarbour, {-10, 0, kCityLevel + 3}), 8, 8);
}

void AddStreetLamps(City& city)
{
    // A lamp at the middle of every other road piece, its halo a billboard above it.
    for (int piece = 1, lamp = 1; piece <= kCarPathCount; piece += 2, ++lamp) {
        const RoadPlace middle = RoadMiddle(piece);
        const V3 at = Add(middle.at, Mul(Cross({0, 0, 1}, middle.along), 5));
        const std::string name = Numbered("Street_lamp", lamp);
        AddGeom(city.main, name, Translate(at), {Cylinder("Metal", {0, 0, 0}, 0.08f, 5, 4), Box("Metal", {0, 0, 5.1f}, {0.3f, 0.3f, 0.1f})});
        AddGeom(city.main, "bb2_" + name + "_halo", Translate(Add(at, {0, 0, 4.9f})), {Sprite("Halo_01", {0, 0, 0}, 0.8f, 0.8f)});
    }
    AddGeom(city.main, "bb2_traffic_halo_01", Translate({0, 0, -40}), {Sprite("Halo_yellow", {0, 0, 0}, 0.3f, 0.3f)});
    AddInstancedHalos(city);
}

void AddEmitters(City& city)
{
    // Emitter 01: spray across the falls' face (the curtain is 10 m wide), 6.5 m up, so that it falls
    // in front of the water to the pool within its life (its colour heights, 18 and 13, span that
    // drop); 02: the river's mouth. Each point a main point and two direction points.
    struct Curtain {
        V3 first;
        int points;
        float spacing;
    };
    const Curtain curtains[2] = {{Add(kWaterfall, {1.2f, -4, 6.5f}), 3, 4}, {{-318, -100, 0.5f}, 2, 3}};
    for (int emitter = 1; emitter <= 2; ++emitter) {
        char name[48];
        const Curtain& curtain = curtains[emitter - 1];
        for (int point = 1; point <= curtain.points; ++point) {
            const V3 at = Add(curtain.first, {0, curtain.spacing * float(point - 1), 0});
            std::snprintf(name, sizeof name, "Emitter%02d_main%02d", emitter, point);
            AddDummy(city.main, name, at);
            std::snprintf(name, sizeof name, "Emitter%02d_vector01_%02d", emitter, point);
            AddDummy(city.main, name, Add(at, {1, 0, 1.5f}));
            std::snprintf(name, sizeof name, "Emitter%02d_vector02_%02d", emitter, point);
            AddDummy(city.main, name, Add(at, {2, 0.5f, 0.5f}));
        }
    }
}

}  // namespace

void AddEffects(City& city)
{
    AddStreetLamps(city);
    AddEmitters(city);
    // The listener's scale: one metre apart.
    AddDummy(city.main, "Dummy_meter01", {0, 0, kCityLevel});
    AddDummy(city.main, "Dummy_meter02", {1, 0, kCityLevel});
    AddDummy(city.main, "Dummy_sound_ambient_01", {-60, 100, kCityLevel + 10});
    AddGeom(city.main, "Unit_walk_shadow_01", PackWriter::Identity(), {FlatQuad("BlobShadow_01", {0, 0, -30}, 0.5f, 0.5f)});
}

}  // namespace CityGen
