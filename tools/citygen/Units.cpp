// People: the walk surfaces, the person models the scripts name (People.cpp), and the places
// where people stand, sit, look and go.

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "Layout.h"
#include "People.h"
#include "Shapes.h"
#include "WalkIslands.h"

namespace CityGen {

namespace {

// A walk surface: a flat grid just under the ground it covers, so only the people see it. Its
// points of interest "Poi_<surface>_NN" (the enclosed people's script walks between them) lie
// well inside it, at the given offsets from its centre.
void AddSurface(City& city, const std::string& name, const V3& center, float halfX, float halfY,
                const std::vector<V3>& pointsOfInterest)
{
    AddGeom(city.units, name, PackWriter::Identity(), {FlatQuad("Walk_surface", Add(center, {0, 0, -0.02f}), halfX, halfY, 8)});
    for (size_t i = 0; i < pointsOfInterest.size(); ++i)
        AddDummy(city.units, Numbered("Poi_" + name, int(i) + 1), Add(center, pointsOfInterest[i]));
}

void AddPlaces(City& city)
{
    auto& pack = city.units;
    const V3 c = kClockTower;
    char name[64];
    for (int i = 1; i <= 4; ++i) {
        std::snprintf(name, sizeof name, "Unit_static_position_%d", i);
        AddDummy(pack, name, Add(c, {-10.0f + 5 * float(i), -14, 0}));
        std::snprintf(name, sizeof name, "Unit_sit_position_%d", i);
        AddDummy(pack, name, Add(c, {-8.0f + 4 * float(i), -20, 0.45f}));
    }
    AddDummy(pack, "Unit_phone_position_1", Add(c, {12, -8, 0}));
    AddDummy(pack, "Unit_permanent_position_1", Add(c, {-14, -9, 0}));
    AddDummy(pack, "Policeman_static_position_1", Add(c, {6, -2, 0}));
    AddDummy(pack, "Unit_heliport_position_01", Add(kHeliport, {-5, -5, 5.05f}));
    // The zones' points of interest, each moved onto the town's walk surface if it is off.
    const TownWalk walk(city);
    auto addOnWalk = [&](const std::string& name, V3 at) {
        if (!walk.MoveOnto(at, 1.0f, 20.0f))
            throw std::runtime_error("no walkable place near " + name);
        AddDummy(pack, name, at);
    };
    for (int i = 1; i <= 3; ++i) {
        addOnWalk(Numbered("Poi_north", i), {-120.0f + 40 * float(i), 190, kCityLevel});
        addOnWalk(Numbered("Poi_center", i), Add(c, {-15.0f + 10 * float(i), -12, 0}));
        addOnWalk(Numbered("Poi_south", i), {-120.0f + 40 * float(i), -10, kCityLevel});
    }
    AddDummy(pack, "Clock_UnitTarget_01", Add(c, {3.7f, 0, 18}));
    AddDummy(pack, "Carousel_UnitTarget_01", Add(kCircus, {5, -40, 3}));
}

}  // namespace

void AddUnits(City& city)
{
    AddGeom(city.units, "Unit_walk_01", PackWriter::Identity(), {TownWalkMesh(city, "Walk_surface")});
    AddSurface(city, "Unit_walk_park_01", Add(kCircus, {0, -20, 0}), 45, 45, {{-10, -5, 0}, {0, -5, 0}, {10, -5, 0}});
    // The helipad's waiting passenger stands at one corner; its walker goes between the others.
    AddSurface(city, "Unit_walk_helipad_01", Add(kHeliport, {0, 0, 5.05f}), 10, 10, {{5, 5, 0}, {-5, 5, 0}, {5, -5, 0}});
    // The station's platform in six parts along the track.
    for (int part = 1; part <= 6; ++part) {
        const V3 at = TrainArcPoint(kStationDistance - 25 + 10 * float(part - 1));
        const V3 out = Normalize({at[0] - kTrainCentre[0], at[1] - kTrainCentre[1], 0});
        AddSurface(city, Numbered("Unit_walk_station", part), Add(Add(at, Mul(out, 5)), {0, 0, 1.0f}), 4.5f, 4.5f,
                   {{-2, -2, 0}, {2, 2, 0}});
    }
    // The models wait in a row behind the station; the people's controllers place them.
    for (size_t i = 0; i < PersonModels().size(); ++i)
        AddPersonModel(city, PersonModels()[i], {-80.0f + 1.5f * float(i), -20, kCityLevel});
    AddPlaces(city);
}

}  // namespace CityGen
