// Every name and pattern the scene's set-up looks up finds its match in the generated city, in
// the pack it is looked up in, and every line of the generated lists names something that exists.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "TheCity.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

// Selects which of a pack's lists of names is searched.
enum class Kind { Geom, Camera, Light, Material };

// Collects the names of one kind from a single pack, in the pack's own order. Geometry, cameras
// and lights are named through their object; materials carry their own name.
std::vector<std::string> Names(const ScenePack::Scene& pack, Kind kind)
{
    std::vector<std::string> names;
    switch (kind) {
    case Kind::Geom:
        for (const auto& object : pack.geomobject())
            names.push_back(object.object().name());
        break;
    case Kind::Camera:
        for (const auto& camera : pack.camera())
            names.push_back(camera.object().name());
        break;
    case Kind::Light:
        for (const auto& light : pack.light())
            names.push_back(light.object().name());
        break;
    case Kind::Material:
        for (const auto& material : pack.material())
            names.push_back(material.name());
        break;
    }
    return names;
}

// The packs loaded into the main scene.
std::vector<const ScenePack::Scene*> MainScene()
{
    // The skybox pack is left out; tests that need it add it separately.
    const CityGen::City& c = TheCity();
    return {&c.main.Pack(), &c.cameras.Pack(), &c.vehicles.Pack(), &c.vehiclesAdd.Pack(), &c.imposters.Pack(), &c.units.Pack()};
}

// Counts the names matching the pattern over all the given packs, compiling the regex once. A name
// present in two packs counts twice.
int CountMatches(const std::vector<const ScenePack::Scene*>& packs, Kind kind, const std::string& pattern)
{
    const std::regex re = MakeRegex(pattern);
    int count = 0;
    for (const ScenePack::Scene* pack : packs)
        for (const std::string& name : Names(*pack, kind))
            count += RegexMatch(name, re) ? 1 : 0;
    return count;
}

// A name or regex together with the kind of list it is looked up in.
struct Lookup {
    const char* pattern;
    Kind kind;
};

TEST(CityNames, EveryLookedUpNameOfTheMainSceneIsThere)
{
    // Groups of lookups are kept together by the part of the scene set-up that uses them. Several
    // are broad patterns that only need one hit anywhere in the main scene.
    const Lookup kLookups[] = {
        // Listener, sky, set-up
        {"Dummy_meter01", Kind::Geom}, {"Dummy_meter02", Kind::Geom}, {"Moon_glow_01", Kind::Geom},
        {"Sun_billboard_01", Kind::Geom}, {"Dummy_sun01", Kind::Geom}, {"Unit_walk_shadow_01", Kind::Geom},
        {"Ferris_wheel_.*", Kind::Geom}, {"Heliport_rotor_01", Kind::Geom}, {".*", Kind::Light},
        // Doors
        {"Lift_Barrier_01", Kind::Geom}, {"Store_slide_door_01_01", Kind::Geom}, {"Store_slide_door_01_02", Kind::Geom},
        {"Store_slide_door_02_01", Kind::Geom}, {"Railwaystation_slide_door_03_02", Kind::Geom},
        // Cameras
        {"Camera_tracking", Kind::Camera}, {"Camera_shadow", Kind::Camera}, {"Camera_07_01", Kind::Camera},
        {"Camera_07_02", Kind::Camera}, {"Camera_13_01", Kind::Camera}, {"Camera_13_02", Kind::Camera},
        {"Camera_10_.*", Kind::Camera}, {"Camera_12_.*", Kind::Camera}, {"Camera_16_.*", Kind::Camera},
        // Multimaterials, leaves, glass, bump
        {"Multi_.*", Kind::Material}, {"Flags_01", Kind::Geom}, {"Flags_circus_01", Kind::Geom},
        {".*_glass.*", Kind::Geom}, {"Heliport_glass_01", Kind::Geom}, {"Window.*", Kind::Material},
        {"Railway_01.*", Kind::Material}, {"Lighthouse_lamp.*", Kind::Material}, {"Bump_Roof.*", Kind::Material},
        {"Bump_Metal.*", Kind::Material}, {"Train_glass_01", Kind::Material}, {"DiffuseSkin", Kind::Material},
        // Traffic
        {"(Pickup|Sedan|Police|Bus)_[0-9]+(_[0-9]+)?", Kind::Geom}, {"Pickup_03_02", Kind::Geom},
        {"Pickup_03_02_FA", Kind::Geom}, {"Police_.*_FA", Kind::Geom}, {"Bus_.*_FA", Kind::Geom},
        {"Sedan_01_01_RA", Kind::Geom}, {"Sedan_01_01_wheel_FL", Kind::Geom}, {"Sedan_01_01_wheel_RR", Kind::Geom},
        {"bb2_.*?_Halo_back.*", Kind::Geom}, {".*shadow.*", Kind::Geom}, {".*light.*", Kind::Geom},
        {".*beam.*", Kind::Geom}, {"Sedan.*_driver_position", Kind::Geom}, {"Pickup.*_driver_position", Kind::Geom},
        {"Bus.*_driver_position", Kind::Geom}, {"Police_01_01_driver_01_0[1-3]_position", Kind::Geom},
        {"Car_static_position_01_[0-9]+", Kind::Geom}, {"Car_static_position_02_[0-9]+", Kind::Geom},
        {"Bus_static_position_[0-9]+", Kind::Geom}, {"Firetruck_static_position_[0-9]+", Kind::Geom},
        {"Police_static_position_[0-9]+", Kind::Geom}, {"Road_01", Kind::Geom}, {"Road_crosswalk_01", Kind::Geom},
        {"Traffic_light_[0-9]+", Kind::Geom}, {"Traffic_light_1_(red|yellow|green)", Kind::Geom},
        {"Pedestrian_light_1_(green|red)", Kind::Geom}, {"Crosswalk_0[1-4]", Kind::Geom},
        // Water
        {"Water_01", Kind::Geom}, {"Waterfall_01", Kind::Geom}, {"Waterfall_foam_01", Kind::Geom},
        {"Water_low_foam_01", Kind::Geom}, {"Underwater_high.*", Kind::Geom}, {"Underwater.*", Kind::Geom},
        {"Abovewater_.*", Kind::Geom}, {"Grate_01", Kind::Geom}, {"Emitter01_main01", Kind::Geom},
        {"Emitter01_vector01_01", Kind::Geom}, {"Emitter01_vector02_01", Kind::Geom}, {"Emitter02_main01", Kind::Geom},
        // Halos, clock
        {"bb2?_.*[Hh]alo.*", Kind::Geom}, {"bb2_.*traffic.*", Kind::Geom}, {"Halo_[a-z]+_[0-9]+", Kind::Geom},
        {"Clock_Arrow_hour.*", Kind::Geom}, {"Clock_Arrow_min.*", Kind::Geom},
        // Shadows, impostors, groups, rotation
        {"Tunnel_shadow_car.*", Kind::Geom}, {"Tunnel_shadow_train_01", Kind::Geom}, {"Tunnel_shadow_train_02", Kind::Geom},
        {"In_Dummy.*", Kind::Geom}, {"Above.*_Imposter", Kind::Geom}, {".*_Imposter", Kind::Geom}, {"Bush.*", Kind::Geom},
        {"Pine_.*_twig.*", Kind::Geom}, {"Pine_.*_trunk.*", Kind::Geom}, {"Fir_twig.*", Kind::Geom},
        {"Fir_trunk.*", Kind::Geom}, {"Waterbirch_.*_leaves.*", Kind::Geom}, {"Waterbirch_.*_trunk.*", Kind::Geom},
        {"Barbershop_rotor_01", Kind::Geom}, {"Carousel_rotation_01_export", Kind::Geom},
        {"Ferris_wheel_rotation_01", Kind::Geom}, {"Ferris_wheel_cab_rotation_01.*", Kind::Geom},
        {"Plane_rotation_01", Kind::Geom}, {"Carousel_horse_01", Kind::Geom}, {".*rotor.*|.*(R|r)otation.*", Kind::Geom},
        // Vehicle groups
        {"Boats_center_01", Kind::Geom}, {"Dummy_Liner_01", Kind::Geom}, {"Dummy_Yacht_01", Kind::Geom},
        {"Dummy_Yacht_02", Kind::Geom}, {"Dummy_Boat_01", Kind::Geom}, {"Dummy_Plane_01", Kind::Geom},
        {"Boat_emitter_01", Kind::Geom}, {"Boat.*", Kind::Geom}, {"Boat.*sails.*", Kind::Geom},
        {"Boat.*_driver_position_.*", Kind::Geom}, {"Dummy_Yacht_static_1", Kind::Geom},
        {"Dummy_Yacht_static_1_position", Kind::Geom}, {"Dummy_Balloon_1", Kind::Geom},
        {"Dummy_Balloon_position_1", Kind::Geom}, {"Dummy_helicopter_1", Kind::Geom},
        {"Dummy_helicopter_position_1", Kind::Geom},
        // Train
        {"Dummy_Loco_01_01", Kind::Geom}, {"Dummy_Loco_01_01_back", Kind::Geom}, {"Loco_01_01_cart_01", Kind::Geom},
        {"Loco_01_01_cart_02", Kind::Geom}, {"Loco_01_01_wheel_01", Kind::Geom}, {"Loco_01_01_bigwheel_01", Kind::Geom},
        {"Dummy_train_smoke_01_01", Kind::Geom}, {"Dummy_train_smoke_01_02", Kind::Geom}, {"Loco.*_driver_position_.*", Kind::Geom},
        {"Dummy_Tender_01_01_front", Kind::Geom}, {"Dummy_Tender_01_01_back", Kind::Geom},
        {"Tender_01_01_cart_02", Kind::Geom}, {"Tender_01_01_wheel_01", Kind::Geom},
        {"Dummy_Passcarriage_01_01_front", Kind::Geom}, {"Dummy_Passcarriage_01_01_back", Kind::Geom},
        {"Passcarriage_01_01", Kind::Geom}, {"Passcarriage_01_01_cart_01", Kind::Geom},
        {"Passcarriage_01_01_wheel_01", Kind::Geom},
        // Band and sound places
        {"Unit_band_.*_dummy", Kind::Geom}, {"Dummy_music_stage_01", Kind::Geom}, {"Dummy_music_circus_01", Kind::Geom},
        {"Dummy_sound_clock_01", Kind::Geom}, {"Dummy_sound_waterfall_01", Kind::Geom},
        {"Dummy_sound_waterfall_02", Kind::Geom}, {"Dummy_sound_river_01", Kind::Geom},
        {"Dummy_sound_ambient_01", Kind::Geom}, {"Dummy_sound_seashore_.*", Kind::Geom},
        // People (from "Units.SSS")
        {"Unit_walk_01", Kind::Geom}, {"Unit_walk_park_01", Kind::Geom}, {"Unit_walk_helipad_01", Kind::Geom},
        {"Unit_walk_station_06", Kind::Geom}, {"Unit_teen_m_summer_01_01", Kind::Geom},
        {"Unit_young_m_police_01_03_dummy", Kind::Geom}, {"Unit_child_f_summer_01_02_armature#Unit_Pelvis", Kind::Geom},
        {".*viewdirection_dummy.*", Kind::Geom}, {".*UnitTarget.*", Kind::Geom}, {"Unit_(static|phone)_position_[0-9]+", Kind::Geom},
        {"Unit_sit_position_[0-9]+", Kind::Geom}, {"Unit_permanent_position_[0-9]+", Kind::Geom},
        {"Policeman_static_position_[0-9]+", Kind::Geom}, {"Unit_heliport_position_01", Kind::Geom},
        {"Unit_ticketbooth_position_01", Kind::Geom}, {"Unit_icetruck_position_01", Kind::Geom},
        {"Unit_backerystall_position_01", Kind::Geom}, {"Unit_tacotruck_position_01", Kind::Geom},
        {"Unit_coffeecar_sit_position_01", Kind::Geom}, {"Carousel_child_position_08", Kind::Geom},
        {"Ferris_wheel_cab_position_.*", Kind::Geom}, {"Poi_north_01", Kind::Geom}, {"Poi_center_01", Kind::Geom},
        {"Poi_south_01", Kind::Geom}, {"Door_01", Kind::Geom}, {"Out_Dummy01", Kind::Geom},
        {"Unit_teen_m_summer_01_01_01", Kind::Material},
    };
    // Each lookup must find at least one match of its kind in the main scene's packs; the number
    // of matches is not checked.
    for (const Lookup& lookup : kLookups)
        EXPECT_GT(CountMatches(MainScene(), lookup.kind, lookup.pattern), 0) << lookup.pattern;
    // The skybox scene holds only its own pack.
    EXPECT_GT(CountMatches({&TheCity().skybox.Pack()}, Kind::Geom, "Skybox.*"), 0);
}

// Each series builds its names with snprintf and checks every number from 1 up to the last.
TEST(CityNames, NumberedSeriesRunWithoutGaps)
{
    // Numbered look-ups stop at the first missing number: every number up to the last must exist.
    const struct {
        const char* format;
        int last;
        Kind kind;
    } kSeries[] = {
        {"Instance[0-9]+#Car_path_%02d", 48, Kind::Geom},    {"Camera_%02d_01", 16, Kind::Camera},
        {"Crosswalk_%02d", 4, Kind::Geom},                   {"Crosswalk_01_%02d_in", 4, Kind::Geom},
        {"Crosswalk_04_%02d_out", 4, Kind::Geom},            {"Carousel_horse_%02d", 8, Kind::Geom},
        {"Railwaystation_slide_door_%02d_01", 3, Kind::Geom}, {"Unit_walk_station_%02d", 6, Kind::Geom},
        {"carengine%02d_mono.ogg", 7, Kind::Geom},           {"carbeep%02d_mono.ogg", 4, Kind::Geom},
    };
    for (const auto& series : kSeries)
        for (int n = 1; n <= series.last; ++n) {
            char name[96];
            // The format is filled with %02d. For example, "Camera_%02d_01" with 7 gives
            // "Camera_07_01", and the car path with 48 gives "Instance[0-9]+#Car_path_48", which
            // is still a regex.
            std::snprintf(name, sizeof name, series.format, n);
            // Sound names are checked against the generated files, not the scene, so their Kind is
            // not used.
            if (std::string(name).ends_with(".ogg")) {
                EXPECT_EQ(TheCity().files.count(name), 1u) << name;
                continue;
            }
            const int count = CountMatches(MainScene(), series.kind, name);
            // Instanced path series need at least two matching nodes per number; every other
            // series needs one.
            EXPECT_GE(count, std::string(name).starts_with("Instance") ? 2 : 1) << name;
        }
}

TEST(CityNames, EveryListLineNamesSomethingInTheCity)
{
    const char* kLists[] = {"alphablend_enable.txt",       "blendadd_enable.txt",          "custom_fog.txt",
                            "fog_disable.txt",             "Shadows_ToUnits_Casters.txt",  "Shadows_FromUnits_Receivers.txt",
                            "Shadows_ToUnits_Receivers.txt", "Shadows_FromUnits_Casters.txt", "Underwater_high.txt",
                            "UnderwaterObjects.txt",       "AbovewaterObjects.txt",        "3DSoundCameras.txt"};
    // The skybox pack is added here because list lines may name its objects as well.
    std::vector<const ScenePack::Scene*> packs = MainScene();
    packs.push_back(&TheCity().skybox.Pack());
    for (const char* list : kLists) {
        std::istringstream lines(TheCity().files.at(list));
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            // getline strips only the '\n', so a CR LF line keeps its '\r'. The ASSERT stops
            // reading this list at the first bare LF line.
            ASSERT_TRUE(line.ends_with('\r')) << list << ": lines end in CR LF";
            // The pattern is the text before the first space or CR. For example, "Water_01 0.5\r"
            // gives "Water_01".
            const std::string pattern = line.substr(0, line.find_first_of(" \r"));
            // A line is satisfied by a match either among geometry or among cameras.
            EXPECT_GT(CountMatches(packs, Kind::Geom, pattern) + CountMatches(packs, Kind::Camera, pattern), 0)
                << list << ": " << pattern;
            ++count;
        }
        // An empty list fails as well.
        EXPECT_GT(count, 0) << list;
    }
    // Colour ramps name multimaterials of the main scene.
    std::istringstream ramps(TheCity().files.at("ColorRamp.txt"));
    // Each line must read, for example, "MultiMaterials.Multi_Roof.ColorRamp.Min 0.25\r". Group 1,
    // "Multi_Roof" here, is then used as a pattern against the main scene's materials.
    for (std::string line; std::getline(ramps, line);) {
        std::smatch match;
        ASSERT_TRUE(RegexMatch(line, match, MakeRegex("MultiMaterials\\.(.+)\\.ColorRamp\\.(Min|Max) [0-9.]+\r")))
            << line;
        EXPECT_GT(CountMatches(MainScene(), Kind::Material, match[1].str()), 0) << line;
    }
}

}  // namespace
