#pragma once
// The generated city: seven scene packs and the side files (textures, sounds, object lists) that
// the renderer takes as named resources. Each district or element adds itself in its own file.

#include <map>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace CityGen {

struct City {
    PackWriter::PackBuilder main;         // "vellmoor.sss", beside the renderer
    PackWriter::PackBuilder cameras;      // "Cameras.SSS"
    PackWriter::PackBuilder vehicles;     // "Vehicles.SSS"
    PackWriter::PackBuilder vehiclesAdd;  // "Vehicles_add.SSS"
    PackWriter::PackBuilder imposters;    // "Imposters.SSS"
    PackWriter::PackBuilder skybox;       // "Skybox.sss"
    PackWriter::PackBuilder units;        // "Units.SSS"
    std::map<std::string, std::string> files;  // side file name -> bytes

    // The palette: every pack gets the materials its meshes name, and the pictures those use.
    std::map<std::string, PackWriter::MaterialDesc> materials;
    std::map<std::string, std::string> textures;  // pack texture name -> DDS bytes
};

// Defines the materials and pack textures of the palette.
void AddMaterials(City& city);
// Adds to each pack the palette materials its meshes use and their pictures. Throws
// std::runtime_error naming a material the palette lacks.
void FinishPacks(City& city);

// Builds the whole city. Deterministic: the same bytes on every run.
City GenerateCity();

// Every output file, packs first, as name -> bytes.
std::map<std::string, std::string> CityOutputs(const City& city);

// Triangles of every mesh in the packs drawn in the main scene (the first frame of animated
// meshes), with car and people models counted as often as the traffic and crowds clone them:
// an upper bound on what any one view draws.
long EstimateTrianglesPerFrame(const City& city);

// What in the city the scene's readers would trip on, one line each; empty when none.
std::vector<std::string> ContentFaults(const City& city);
// Adds what keeps the city's doors and barrier from working: keys, the barrier's place, the
// station doors' reach (checked on the whole city, beside ContentFaults).
void AddDoorFaults(const City& city, std::vector<std::string>& faults);

// Renames the materials vehicle meshes share with the rest of the city to "Vehicle_<name>" (copies
// in the palette), so that vehicles and city objects never share one material. Run after every
// element is added, before FinishPacks.
void OwnVehicleMaterials(City& city);
std::string VehicleMaterialName(const std::string& material);
// Materials a vehicle mesh shares with a mesh of another pack, sorted; empty when none.
std::vector<std::string> SharedVehicleMaterials(const City& city);

// Element builders, one file each.
void AddTextures(City& city);
void AddTerrain(City& city);
void AddRoads(City& city);
void AddRailway(City& city);
void AddHarbour(City& city);
void AddBuildings(City& city);
void AddDoors(City& city);
void AddFairground(City& city);
void AddNature(City& city);
void AddEffects(City& city);
void AddCars(City& city);
void AddVehicles(City& city);
void AddTrain(City& city);
void AddSky(City& city);
void AddCameras(City& city);
// After the cameras: the far cards keep clear of their flights.
void AddImpostors(City& city);
void AddUnits(City& city);
void AddSounds(City& city);
void AddLists(City& city);

}  // namespace CityGen
