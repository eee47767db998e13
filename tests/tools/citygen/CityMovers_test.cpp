// The harbour's, sky's and railway's movers in the generated city: the boats' arcs and paths lie
// over water, the plane's path is a closed loop round the city, the static groups have their
// models and places, and the station's platform is centred where the train stops.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Layout.h"
#include "Shapes.h"
#include "TheCity.h"
#include "TuningValues.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

using CityGen::V3;

// Gathers every geometry object from the main, vehicles and vehiclesAdd packs and keys its
// position by name. Cameras and lights are not included. If a name appears in more than one pack,
// the later pack in this order overwrites the earlier entry.
std::map<std::string, V3> Places()
{
    std::map<std::string, V3> places;
    const CityGen::City& c = TheCity();
    for (const auto* pack : {&c.main.Pack(), &c.vehicles.Pack(), &c.vehiclesAdd.Pack()})
        for (const auto& object : pack->geomobject()) {
            // The position is elements 12 to 14 of the first matrix frame, which is the
            // translation row of the 4 x 4 matrix. An object with several frames is therefore
            // placed where its first frame puts it.
            const auto& m = object.object().matrixframe(0).matrix().values();
            places[object.object().name()] = {m[12], m[13], m[14]};
        }
    return places;
}

// Returns the positions whose names match the pattern. They come in std::map order, which sorts
// the names lexicographically as strings. An empty result is returned as-is, so each caller
// asserts its own minimum count.
std::vector<V3> Matching(const std::map<std::string, V3>& places, const std::string& pattern)
{
    const std::regex re = MakeRegex(pattern);
    std::vector<V3> found;  // in name order, which is path order
    for (const auto& [name, at] : places)
        if (RegexMatch(name, re))
            found.push_back(at);
    return found;
}

// Only x and y are used: the point counts as water when the ground below it lies deeper than -0.2.
// Height in the air does not matter.
bool OverWater(const V3& p) { return CityGen::GroundHeight(p[0], p[1]) < -0.2f; }

TEST(CityMovers, BoatArcsPathsAndBerthsLieOverWater)
{
    const auto places = Places();
    auto tuning = TuningValues();
    // The boat arcs are centred on this object, shifted per group below, so the test cannot go on
    // without it.
    ASSERT_TRUE(places.count("Boats_center_01"));
    const V3 center = places.at("Boats_center_01");
    for (const std::string group : {"Liner", "Yachts"}) {
        SCOPED_TRACE(group);
        const std::string p = "Vehicles." + group + ".Path.";
        // Only MinRadius and PathCount are checked as present. The other keys read below are
        // assumed to exist alongside them.
        ASSERT_TRUE(tuning.count(p + "MinRadius") && tuning.count(p + "PathCount"));
        // The arc centre is the boats' centre moved by the group's x and y Displacement. z is set
        // to 0 because OverWater ignores it.
        const V3 c = {center[0] + tuning[p + "Displacement.x"], center[1] + tuning[p + "Displacement.y"], 0};
        for (int path = 0; path < int(tuning[p + "PathCount"]); ++path) {
            // Each successive path lies one RadiusStep further out. For example, MinRadius 100 and
            // RadiusStep 20 put path 2 at 100 + 2 * 20 = 140.
            const float r = tuning[p + "MinRadius"] + float(path) * tuning[p + "RadiusStep"];
            // Samples the arc every 2 degrees from StartAngle up to EndAngle. EndAngle itself is
            // reached only when the span is a multiple of 2. The ASSERT stops at the first sample
            // that lies on land.
            for (float deg = tuning[p + "StartAngle"]; deg <= tuning[p + "EndAngle"]; deg += 2) {
                const float a = deg * CityGen::kPi / 180;
                const V3 at = {c[0] + r * std::cos(a), c[1] + r * std::sin(a), 0};
                ASSERT_TRUE(OverWater(at)) << "path " << path << " at " << deg << " degrees: " << at[0] << ", " << at[1];
            }
        }
    }
    // Path nodes are instanced objects named "Instance<number>#<path name>". At least two nodes
    // are needed to make a path.
    const auto boatPath = Matching(places, "Instance[0-9]+#Boat_path_01");
    ASSERT_GE(boatPath.size(), 2u);
    for (const V3& at : boatPath)
        EXPECT_TRUE(OverWater(at)) << at[0] << ", " << at[1];
    // Yachts moored at their static positions must also float.
    const auto berths = Matching(places, "Dummy_Yacht_static_[0-9]+_position");
    ASSERT_GE(berths.size(), 1u);
    for (const V3& at : berths)
        EXPECT_TRUE(OverWater(at)) << at[0] << ", " << at[1];
}

TEST(CityMovers, ThePlanesPathIsALoopRoundTheCity)
{
    const auto loop = Matching(Places(), "Instance[0-9]+#Plane_path_01");
    ASSERT_GE(loop.size(), 3u);
    // The loop winds once round the clock tower, in the air above everything.
    float turned = 0;
    // The index wraps from the last node back to the first, so the closing segment is counted and
    // the path is treated as a loop.
    for (size_t i = 0; i < loop.size(); ++i) {
        const V3& a = loop[i];
        const V3& b = loop[(i + 1) % loop.size()];
        const float from = std::atan2(a[1] - CityGen::kClockTower[1], a[0] - CityGen::kClockTower[0]);
        const float to = std::atan2(b[1] - CityGen::kClockTower[1], b[0] - CityGen::kClockTower[0]);
        // std::remainder folds each raw difference into [-pi, pi], giving the shorter signed turn.
        // For example, going from 3.0 to -3.0 rad is a raw -6.0, which folds to about +0.283. The
        // sum is then 2 pi times the number of turns.
        turned += std::remainder(to - from, 2 * CityGen::kPi);
        // Every node must lie more than 100 above the ground plane, not only on average.
        EXPECT_GT(a[2], 100.0f);
    }
    // The absolute value accepts either direction of travel. The tight tolerance demands exactly
    // one full turn, not zero turns and not two.
    EXPECT_NEAR(std::abs(turned), 2 * CityGen::kPi, 1e-3f);
}

TEST(CityMovers, StaticGroupsHaveTheirModelsAndPlaces)
{
    const auto places = Places();
    const struct {
        const char* models;
        const char* positions;
        size_t modelCount, positionCount;
    } groups[] = {
        {"Dummy_Balloon_[0-9]+", "Dummy_Balloon_position_[0-9]+", 9, 7},
        {"Dummy_Yacht_static_[0-9]+", "Dummy_Yacht_static_[0-9]+_position", 3, 3},
        {"Dummy_helicopter_[0-9]+", "Dummy_helicopter_position_[0-9]+", 1, 1},
    };
    for (const auto& g : groups) {
        // The counts are exact, so extra models or extra places fail just as missing ones do.
        EXPECT_EQ(Matching(places, g.models).size(), g.modelCount) << g.models;
        EXPECT_EQ(Matching(places, g.positions).size(), g.positionCount) << g.positions;
    }
    for (const V3& at : Matching(places, "Dummy_Balloon_position_[0-9]+"))
        EXPECT_GT(at[2], 60.0f);
    const V3 heli = places.at("Dummy_helicopter_position_1");
    // Only the horizontal distance to the heliport is compared; the helicopter's height is
    // ignored.
    EXPECT_LT(std::hypot(heli[0] - CityGen::kHeliport[0], heli[1] - CityGen::kHeliport[1]), 10.0f);
}

// Sitting people find seats in the train, the bus and the boat, and drivers in the movers.
TEST(CityMovers, MoversCarryTheirPassengerAndDriverPlaces)
{
    // Maps each geometry object's name to its parent's name across the same three packs that
    // Places reads.
    std::map<std::string, std::string> parents;
    const CityGen::City& c = TheCity();
    for (const auto* pack : {&c.main.Pack(), &c.vehicles.Pack(), &c.vehiclesAdd.Pack()})
        for (const auto& object : pack->geomobject())
            parents[object.object().name()] = object.object().parentname();
    const struct {
        const char* pattern;
        const char* parent;
    } places[] = {
        {"Passcarriage_01_01_passenger_position_[0-9]+", "Passcarriage_01_01"},
        {"Bus_01_01_passenger_position_[0-9]+", "Bus_01_01"},
        {"Boat.*_passenger_position_[0-9]+", "Dummy_Boat_01"},
        {"Boat.*_driver_position_.*", "Dummy_Boat_01"},
        {"Loco.*_driver_position_.*", "Dummy_Loco_01_01"},
        {"Police_01_01_driver_01_0[1-3]_position", "Police_01_01"},
    };
    // Each pattern must match at least one object, and every object it matches must hang under the
    // listed parent.
    for (const auto& p : places) {
        const std::regex re = MakeRegex(p.pattern);
        int found = 0;
        for (const auto& [name, parent] : parents)
            if (RegexMatch(name, re)) {
                ++found;
                EXPECT_EQ(parent, p.parent) << name;
            }
        EXPECT_GT(found, 0) << p.pattern;
    }
}

TEST(CityMovers, ThePlatformIsCentredWhereTheTrainStops)
{
    const auto places = Places();
    ASSERT_TRUE(places.count("Railwaystation_platform_01") && places.count("Dummy_Loco_01_01"));
    const V3 platform = places.at("Railwaystation_platform_01");
    const V3& c = CityGen::kTrainCentre;
    // Clockwise from +y, as the track runs.
    const float along = std::atan2(platform[0] - c[0], platform[1] - c[1]) * CityGen::kTrainRadius;
    EXPECT_NEAR(along, 297.3f, 0.5f);
    const V3 loco = places.at("Dummy_Loco_01_01");
    // The locomotive's distance from the centre must equal the track radius, which puts it on the
    // rails.
    EXPECT_NEAR(std::hypot(loco[0] - c[0], loco[1] - c[1]), CityGen::kTrainRadius, 0.5f);
}

}  // namespace

namespace {

// Returns the material of the first mesh in the first frame of the first object with this name.
// When no object has the name, it records a failure and returns an empty string.
std::string FirstMaterial(const ScenePack::Scene& pack, const std::string& object)
{
    for (const auto& o : pack.geomobject())
        if (o.object().name() == object)
            return o.meshframe(0).mesh(0).materialname();
    ADD_FAILURE() << "no object " << object;
    return {};
}

// A material a vehicle shares with a city object is copied under a vehicle name; names the scene
// looks up on vehicles and materials only vehicles use stay; the city's generated vehicles share
// nothing (the generator refuses that, see the refusal table).
TEST(CityMovers, TheTrainSmokeRegionIsTheTunnelMouthOnTheTrack)
{
    auto tuning = TuningValues();
    const auto places = Places();
    ASSERT_TRUE(places.count("Tunnel_01"));
    // The tunnel object's position stands for its mouth.
    const V3 mouth = places.at("Tunnel_01");
    const V3 centre = {tuning["Vehicles.Train.Smoke.Center.x"], tuning["Vehicles.Train.Smoke.Center.y"],
                       tuning["Vehicles.Train.Smoke.Center.z"]};
    const float inner = tuning["Vehicles.Train.Smoke.InnerRadius"];
    ASSERT_GT(inner, 0.0f);
    // The smoke region is a ring between the inner and outer radius, and the ring may be at most
    // 20 wide.
    EXPECT_LT(tuning["Vehicles.Train.Smoke.OuterRadius"] - inner, 20.0f);
    // This is the signed distance from the smoke centre to the track circle. For example, a centre
    // 205 from the track's centre on a track of radius 200 gives 5, which must be under the inner
    // radius.
    const float fromTrack = std::hypot(centre[0] - tuning["Vehicles.Train.Path.Center.x"],
                                       centre[1] - tuning["Vehicles.Train.Path.Center.y"]) -
                            tuning["Vehicles.Train.Path.Radius"];
    EXPECT_LT(std::fabs(fromTrack), inner) << "the region lies on the track";
    EXPECT_LT(std::hypot(centre[0] - mouth[0], centre[1] - mouth[1]), inner) << "at the tunnel's mouth";
    // The chimney's height above the rails, where the smoke leaves the locomotive.
    EXPECT_NEAR(centre[2], tuning["Vehicles.Train.Path.Center.z"] + 4, 1.0f);
}

TEST(CityMovers, VehiclesWearMaterialsOfTheirOwn)
{
    // The city is built by hand rather than taken from TheCity, so each case of the renaming rule
    // can be set up on its own.
    CityGen::City city;
    // The materials must exist before the geometry refers to them; the copy check below also reads
    // Metal from this table.
    CityGen::AddMaterials(city);
    CityGen::AddGeom(city.main, "Lamp_post", PackWriter::Identity(), {CityGen::Box("Metal", {0, 0, 0}, {1, 1, 1})});
    CityGen::AddGeom(city.main, "Station_roof", PackWriter::Identity(), {CityGen::Box("Train_glass_01", {0, 0, 0}, {1, 1, 1})});
    CityGen::AddGeom(city.vehicles, "Mast", PackWriter::Identity(), {CityGen::Box("Metal", {0, 0, 0}, {1, 1, 1})});
    CityGen::AddGeom(city.vehicles, "Hull", PackWriter::Identity(), {CityGen::Box("Paint_blue", {0, 0, 0}, {1, 1, 1})});
    CityGen::AddGeom(city.vehicles, "Train_window", PackWriter::Identity(), {CityGen::Box("Train_glass_01", {0, 0, 0}, {1, 1, 1})});
    CityGen::AddGeom(city.vehiclesAdd, "Balloon_cloth", PackWriter::Identity(), {CityGen::Box("Metal", {0, 0, 0}, {1, 1, 1})});
    // This runs after all geometry has been added, because it decides by which packs use each
    // material. Metal is used by both the city and the vehicles, Paint_blue by vehicles only, and
    // Train_glass_01 is a name the scene looks up.
    CityGen::OwnVehicleMaterials(city);

    EXPECT_EQ(FirstMaterial(city.main.Pack(), "Lamp_post"), "Metal");
    EXPECT_EQ(FirstMaterial(city.vehicles.Pack(), "Mast"), "Vehicle_Metal");
    EXPECT_EQ(FirstMaterial(city.vehiclesAdd.Pack(), "Balloon_cloth"), "Vehicle_Metal");
    EXPECT_EQ(FirstMaterial(city.vehicles.Pack(), "Hull"), "Paint_blue");
    EXPECT_EQ(FirstMaterial(city.vehicles.Pack(), "Train_window"), "Train_glass_01");
    ASSERT_TRUE(city.materials.count("Vehicle_Metal"));
    // The vehicle copy keeps the first map's textures of the material it was copied from.
    EXPECT_EQ(city.materials.at("Vehicle_Metal").maps.at(0).textures, city.materials.at("Metal").maps.at(0).textures);
    // The kept name is still shared, and the check says so.
    EXPECT_EQ(CityGen::SharedVehicleMaterials(city), std::vector<std::string>{"Train_glass_01"});

    // The generated city must come out with no material shared between its vehicles and the city.
    EXPECT_EQ(CityGen::SharedVehicleMaterials(TheCity()), std::vector<std::string>{});
    // The yacht's white hull is the lighthouse's paint.
    EXPECT_EQ(FirstMaterial(TheCity().vehicles.Pack(), "Boat_Yacht_01"), "Vehicle_Paint_white");
}

}  // namespace
