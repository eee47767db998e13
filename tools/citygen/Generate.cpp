// The order in which the city is put together, and what it writes.

#include "City.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace CityGen {

City GenerateCity()
{
    City city;
    AddTextures(city);
    AddMaterials(city);
    AddTerrain(city);
    AddRoads(city);
    AddRailway(city);
    AddHarbour(city);
    AddBuildings(city);
    AddDoors(city);
    AddFairground(city);
    AddNature(city);
    AddEffects(city);
    AddCars(city);
    AddVehicles(city);
    AddTrain(city);
    AddSky(city);
    AddCameras(city);
    AddImpostors(city);
    AddUnits(city);
    AddSounds(city);
    AddLists(city);
    OwnVehicleMaterials(city);
    FinishPacks(city);
    return city;
}

std::map<std::string, std::string> CityOutputs(const City& city)
{
    std::map<std::string, std::string> outputs = city.files;
    outputs["vellmoor.sss"] = city.main.Serialize();
    outputs["Cameras.SSS"] = city.cameras.Serialize();
    outputs["Vehicles.SSS"] = city.vehicles.Serialize();
    outputs["Vehicles_add.SSS"] = city.vehiclesAdd.Serialize();
    outputs["Imposters.SSS"] = city.imposters.Serialize();
    outputs["Skybox.sss"] = city.skybox.Serialize();
    outputs["Units.SSS"] = city.units.Serialize();
    return outputs;
}

namespace {

long PackTriangles(const ScenePack::Scene& pack, const std::regex& only)
{
    long triangles = 0;
    for (const auto& object : pack.geomobject()) {
        if (object.meshframe_size() == 0 || !RegexMatch(object.object().name(), only))
            continue;
        for (const auto& mesh : object.meshframe(0).mesh())
            triangles += mesh.numindices() / 3;
    }
    return triangles;
}

}  // namespace

long EstimateTrianglesPerFrame(const City& city)
{
    const std::regex all = MakeRegex(".*");
    // Traffic clones the car models (at most 30 moving and the parked ones); the crowds clone
    // each person model a few times.
    constexpr long kCarClones = 30 + 14;
    constexpr long kPeopleClones = 4;
    const std::regex body = MakeRegex("(Pickup|Sedan|Police|Bus)_[0-9]+_[0-9]+");
    const std::regex carPart = MakeRegex("(Pickup|Sedan|Police|Bus)_[0-9]+_[0-9]+.*|bb2_(Pickup|Sedan|Police|Bus)_.*");
    long carModels = 0;
    for (const auto& object : city.vehicles.Pack().geomobject())
        carModels += RegexMatch(object.object().name(), body) ? 1 : 0;
    const long carTriangles = PackTriangles(city.vehicles.Pack(), carPart);
    const long perCar = carModels > 0 ? (carTriangles + carModels - 1) / carModels : 0;
    return PackTriangles(city.main.Pack(), all) + PackTriangles(city.vehicles.Pack(), all) - carTriangles +
           perCar * kCarClones + PackTriangles(city.vehiclesAdd.Pack(), all) + PackTriangles(city.imposters.Pack(), all) +
           PackTriangles(city.skybox.Pack(), all) + PackTriangles(city.units.Pack(), all) * kPeopleClones;
}

}  // namespace CityGen
