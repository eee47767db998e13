// The palette of materials. Elements name materials on their meshes; FinishPacks copies the named
// ones, with their pictures, into each pack, so every pack stands on its own.

#include <set>
#include <stdexcept>

#include "City.h"

namespace CityGen {

namespace {

using PackWriter::MapDesc;
using PackWriter::MaterialDesc;
using PackWriter::Rgba;

MaterialDesc Textured(const std::string& name, const std::string& texture, Rgba diffuse = {1, 1, 1, 1})
{
    MaterialDesc material{.name = name, .diffuse = diffuse, .ambient = diffuse};
    material.maps.push_back(MapDesc{.type = "Diffuse", .textures = {texture}});
    return material;
}

void Define(City& city, MaterialDesc material) { city.materials[material.name] = std::move(material); }

}  // namespace

void AddMaterials(City& city)
{
    for (const char* name : {"Brick", "Roof", "Asphalt", "Grass", "Sand", "Rock", "Wood", "Metal", "Plaster", "Concrete",
                             "Canvas", "Awning"})
        Define(city, Textured(name, std::string(name) + ".dds"));
    Define(city, Textured("Window_01", "Window.dds"));
    // House fronts: a storey-high bay with its window on each wall panel.
    Define(city, Textured("Facade_brick_01", "FacadeBrick.dds"));
    Define(city, Textured("Facade_plaster_01", "FacadePlaster.dds"));
    Define(city, Textured("Facade_plaster_02", "FacadePlaster.dds", {1, 0.84f, 0.68f, 1}));
    // The sky shows its picture as painted: lit by itself alone.
    MaterialDesc sky = Textured("Sky", "Sky.dds", {0, 0, 0, 1});
    sky.emissive = {1, 1, 1, 1};
    Define(city, sky);
    Define(city, Textured("Road_asphalt", "Asphalt.dds"));
    Define(city, Textured("Crosswalk_paint", "Paint.dds"));

    // Ground: grass blended with sand (a multimaterial).
    MaterialDesc ground = Textured("Multi_Ground_01", "Grass.dds");
    // Both maps read the one texture-coordinate set the city's vertices carry.
    ground.maps.push_back(MapDesc{.type = "Diffuse2", .textures = {"Sand.dds"}});
    Define(city, ground);
    // Plaster and brick house fronts mixed: both pictures put their windows in the same places.
    MaterialDesc walls = Textured("Multi_Walls_01", "FacadePlaster.dds");
    walls.maps.push_back(MapDesc{.type = "Diffuse2", .textures = {"FacadeBrick.dds"}});
    Define(city, walls);
    // Rocks by the sea, moss where the vertex colours' alpha is low (their tops).
    MaterialDesc cliffs = Textured("Cliffs_01", "Rock.dds");
    cliffs.maps.push_back(MapDesc{.type = "Diffuse2", .textures = {"Grass.dds"}});
    cliffs.metadata = R"({"mixShaderMode": "VERTEXCOLOR_FACTOR"})";
    Define(city, cliffs);
    // The quay: concrete with patches of rock where its alpha map is clear.
    MaterialDesc quay = Textured("Multi_Quay_01", "Concrete.dds");
    quay.maps.push_back(MapDesc{.type = "Diffuse2", .textures = {"Rock.dds"}});
    quay.maps.push_back(MapDesc{.type = "Alpha", .textures = {"QuayMask.dds"}});
    Define(city, quay);

    MaterialDesc leaves = Textured("Leaves_01", "Leaves.dds");
    leaves.twoSided = true;
    leaves.alphaRef = 128;
    Define(city, leaves);
    // The far trees' cards: cut out where the crown's soft edge passes half.
    MaterialDesc cards = Textured("Tree_card_01", "TreeCards.dds");
    cards.twoSided = true;
    cards.alphaRef = 128;
    Define(city, cards);
    MaterialDesc flag = Textured("Flag_01", "Flag.dds");
    flag.twoSided = true;
    Define(city, flag);
    MaterialDesc circusFlag = Textured("Flag_circus_01", "Canvas.dds");
    circusFlag.twoSided = true;
    Define(city, circusFlag);

    // Glass and shiny things the glass and specular effects pick by name.
    MaterialDesc glass = Textured("Glass_01", "Window.dds", {0.6f, 0.7f, 0.8f, 0.5f});
    glass.specular = {1, 1, 1, 1};
    glass.power = 40;
    Define(city, glass);
    MaterialDesc trainGlass = glass;
    trainGlass.name = "Train_glass_01";
    Define(city, trainGlass);
    MaterialDesc carGlass = glass;
    carGlass.name = "Car_glass_01";
    Define(city, carGlass);
    MaterialDesc rails = Textured("Railway_01", "Metal.dds", {0.5f, 0.5f, 0.55f, 1});
    // Drawn with the rails effect from the start: the scene's material tuning chooses every
    // material's effect before the railway set-up gives the track the glass's surroundings.
    rails.maps.push_back(MapDesc{.type = "Environment", .textures = {"EnvironmentGlass.dds"}});
    rails.maps.push_back(MapDesc{.type = "EnvAlpha", .textures = {"Metal.dds"}});
    rails.metadata = R"({"effectTemplate": "Rails"})";
    Define(city, rails);
    MaterialDesc lamp = Textured("Lighthouse_lamp_01", "Glow.dds", {1, 0.95f, 0.7f, 1});
    lamp.emissive = {1, 0.9f, 0.6f, 1};
    Define(city, lamp);
    MaterialDesc bumpRoof = Textured("Bump_Roof_01", "Roof.dds");
    bumpRoof.maps.push_back(MapDesc{.type = "Bump", .textures = {"Bump.dds"}});
    Define(city, bumpRoof);
    MaterialDesc bumpMetal = Textured("Bump_Metal_01", "Metal.dds");
    bumpMetal.maps.push_back(MapDesc{.type = "Bump", .textures = {"Bump.dds"}});
    Define(city, bumpMetal);

    // Water, falls and foam.
    Define(city, Textured("Water_01", "Water.dds", {0.5f, 0.7f, 0.8f, 1}));
    Define(city, Textured("Waterfall_01", "Waterfall.dds", {0.9f, 0.95f, 1, 0.9f}));
    MaterialDesc foam = Textured("Foam_01", "Foam.dds");
    foam.twoSided = true;
    Define(city, foam);
    // The foam on the river's mouth has no fall above it: it takes another effect, so a material
    // of its own.
    foam.name = "Foam_low_01";
    Define(city, foam);

    // Lights and glows.
    for (const char* name : {"Halo_01", "Halo_red", "Halo_green", "Halo_yellow"}) {
        MaterialDesc halo = Textured(name, "Halo.dds");
        halo.emissive = {1, 1, 1, 1};
        halo.twoSided = true;
        Define(city, halo);
    }
    city.materials["Halo_red"].diffuse = {1, 0.15f, 0.1f, 1};
    city.materials["Halo_green"].diffuse = {0.2f, 1, 0.3f, 1};
    city.materials["Halo_yellow"].diffuse = {1, 0.8f, 0.1f, 1};
    // The vehicles' lamps: flat colours of one picture, each lamp on its own colour.
    MaterialDesc lamps = Textured("Car_light_01", "CarLamps.dds");
    lamps.emissive = {1, 1, 1, 1};
    Define(city, lamps);
    MaterialDesc beam = Textured("Car_beam_01", "Glow.dds", {1, 0.95f, 0.8f, 0.4f});
    beam.twoSided = true;
    Define(city, beam);
    Define(city, Textured("BlobShadow_01", "Shadow.dds", {0, 0, 0, 0.6f}));
    MaterialDesc moon{.name = "Moon_glow_01"};
    moon.maps.push_back(MapDesc{.type = "DiffuseAlpha", .textures = {"Glow.dds"}});
    Define(city, moon);
    Define(city, Textured("Sun_01", "Sun.dds"));

    // Vehicles: painted bodies, tyres.
    const std::pair<const char*, Rgba> paints[] = {
        {"Paint_red", {0.8f, 0.12f, 0.1f, 1}},   {"Paint_blue", {0.15f, 0.3f, 0.75f, 1}},
        {"Paint_yellow", {0.9f, 0.75f, 0.1f, 1}}, {"Paint_white", {0.95f, 0.95f, 0.95f, 1}},
        {"Paint_green", {0.15f, 0.55f, 0.25f, 1}}, {"Paint_black", {0.1f, 0.1f, 0.12f, 1}},
    };
    for (const auto& [name, colour] : paints) {
        MaterialDesc paint = Textured(name, "Paint.dds", colour);
        paint.specular = {1, 1, 1, 1};
        paint.power = 20;
        Define(city, paint);
    }

    // People: skin and clothes.
    Define(city, Textured("DiffuseSkin", "Paint.dds", {0.9f, 0.7f, 0.55f, 1}));
    const std::pair<const char*, Rgba> clothes[] = {
        {"Cloth_red", {0.7f, 0.15f, 0.15f, 1}}, {"Cloth_blue", {0.2f, 0.3f, 0.6f, 1}},
        {"Cloth_green", {0.2f, 0.5f, 0.3f, 1}}, {"Cloth_dark", {0.15f, 0.15f, 0.2f, 1}},
        {"Cloth_light", {0.85f, 0.8f, 0.7f, 1}},
    };
    for (const auto& [name, colour] : clothes)
        Define(city, Textured(name, "Canvas.dds", colour));
    Define(city, Textured("Walk_surface", "Concrete.dds"));
}

void FinishPacks(City& city)
{
    for (PackWriter::PackBuilder* pack : {&city.main, &city.cameras, &city.vehicles, &city.vehiclesAdd,
                                          &city.imposters, &city.skybox, &city.units}) {
        std::set<std::string> used;
        for (const auto& object : pack->Pack().geomobject())
            for (const auto& frame : object.meshframe())
                for (const auto& mesh : frame.mesh())
                    if (!mesh.materialname().empty())
                        used.insert(mesh.materialname());
        std::set<std::string> pictures;
        for (const std::string& name : used) {
            const auto found = city.materials.find(name);
            if (found == city.materials.end())
                throw std::runtime_error("no material \"" + name + "\" in the palette");
            pack->AddMaterial(found->second);
            for (const auto& map : found->second.maps)
                for (const std::string& texture : map.textures)
                    if (city.textures.count(texture))
                        pictures.insert(texture);
        }
        for (const std::string& picture : pictures)
            pack->AddTextureImage(picture, city.textures.at(picture));
    }
}

}  // namespace CityGen
