// The text lists that name the city's objects and materials, written from the same names the
// elements use. Lines end in CR LF; a line is a whole-name regular expression, followed by its
// options where the list has them.

#include <cstdio>

#include "City.h"

namespace CityGen {

namespace {

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

}  // namespace

void AddLists(City& city)
{
    auto& f = city.files;
    f["alphablend_enable.txt"] = Lines({".*_glass.*", "Boat_Yacht_[0-9]+_sails", "Waterfall_01", "Waterfall_foam_01",
                                        "Water_low_foam_01", "River_01", "Flags_01", "Flags_circus_01", "Moon_glow_01",
                                        "Sun_billboard_01", ".*_shadow_01", "Unit_walk_shadow_01", ".*_Imposter"});
    f["blendadd_enable.txt"] = Lines({"bb2?_.*[Hh]alo.*", "Halo_[a-z]+_[0-9]+", "Lighthouse_lamp_01", ".*_beam_01", ".*_light_01"});
    f["custom_fog.txt"] = Lines({"Water_01", "Above_hills_01_Imposter"});
    f["fog_disable.txt"] = Lines({"Skybox_01", "Sun_billboard_01", "Moon_glow_01"});
    f["Leaves.txt"] = Lines({"[Flags]", "Flags_01", "[Flags_circus]", "Flags_circus_01"});
    f["Shadows_ToUnits_Casters.txt"] =
        Lines({"House_[0-9]+ static", "Store_[0-9]+ static", "Clock_tower_01 static", "Railwaystation_01 static",
               "Pine_[0-9]+_(twig|trunk) static", "Fir_(twig|trunk)_[0-9]+ static", "Waterbirch_[0-9]+_(leaves|trunk) static",
               "Ferris_wheel_rotation_01", "Carousel_rotation_01_export"});
    // The fairground's moving parts, the rotor and the barrier lie close to what shades them: each gets
    // its own depth bias.
    f["Shadows_FromUnits_Receivers.txt"] = Lines({"Landscape_01 clone_material", "Road_01 clone_material custom_depthbias",
                                                  "Square_01 clone_material", "Railwaystation_platform_01 clone_material",
                                                  "Heliport_01 clone_material custom_threshold", "House_[0-9]+",
                                                  "Store_[0-9]+", "Clock_tower_01", "Railwaystation_01",
                                                  "Ferris_wheel_.* custom_depthbias", "Carousel_.* custom_depthbias",
                                                  "Heliport_rotor_01 custom_depthbias", "Lift_Barrier_01 custom_depthbias"});
    f["Shadows_ToUnits_Receivers.txt"] = Lines({"Unit_(teen|adult|young|child)_[a-z]+_[a-z]+_[0-9]+_[0-9]+"});
    f["Shadows_FromUnits_Casters.txt"] = Lines({"Unit_(teen|adult|young|child)_[a-z]+_[a-z]+_[0-9]+_[0-9]+",
                                                "(Loco|Tender|Passcarriage)_01_01.*", "Boat_(Liner|Yacht)_[0-9]+",
                                                "Helicopter_01"});
    // Seen through the falls: their rocks. Not the river, whose water is drawn with the falls'
    // pictures, nor the landscape: drawn twice more every frame a fall or the river is in view, it
    // would cost a renderer on the processor more than the whole frame (the river then shows its
    // water colour).
    f["Underwater_high.txt"] = Lines({"Underwater_high_[0-9]+", "Waterfall_rocks_01"});
    f["UnderwaterObjects.txt"] = Lines({"Grate_01"});
    f["AbovewaterObjects.txt"] = Lines({"Abovewater_.*", "Landscape_01", "Harbour_01", "Pier_01", "Lighthouse_.*", "Beach_umbrella_[0-9]+",
                                        "Boat_.*", "House_[0-9]+", "Clock_tower_01", "Circus_tent_01", "Ferris_wheel_.*"});

    // Colour ramps of the multimaterials: the palette's materials with a second diffuse map.
    std::vector<std::string> ramps;
    for (const auto& [name, material] : city.materials) {
        bool multi = false;
        for (const auto& map : material.maps)
            multi = multi || map.type == "Diffuse2";
        if (!multi)
            continue;
        ramps.push_back("MultiMaterials." + name + ".ColorRamp.Min 0.6000000238");
        ramps.push_back("MultiMaterials." + name + ".ColorRamp.Max 0.8000000119");
    }
    f["ColorRamp.txt"] = Lines(ramps);
}

}  // namespace CityGen
