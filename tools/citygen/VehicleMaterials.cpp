// Vehicles wear materials of their own. The scene keeps one material per name across its packs,
// so a vehicle mesh naming "Metal" or "Paint_blue" would share that material with the houses and
// every change to it (car colours, clone passes, vehicle tuning) would show on both.

#include <set>
#include <stdexcept>

#include "City.h"

namespace CityGen {

namespace {

// Names the scene looks up on the vehicles: they stay as they are.
bool KeepsItsName(const std::string& material) { return material.rfind("Train_glass_", 0) == 0; }

std::vector<PackWriter::PackBuilder*> VehiclePacks(City& city) { return {&city.vehicles, &city.vehiclesAdd}; }

std::vector<const ScenePack::Scene*> OtherPacks(const City& city)
{
    return {&city.main.Pack(), &city.cameras.Pack(), &city.imposters.Pack(), &city.skybox.Pack(), &city.units.Pack()};
}

std::set<std::string> UsedMaterials(const ScenePack::Scene& pack)
{
    std::set<std::string> used;
    for (const auto& object : pack.geomobject())
        for (const auto& frame : object.meshframe())
            for (const auto& mesh : frame.mesh())
                if (!mesh.materialname().empty())
                    used.insert(mesh.materialname());
    return used;
}

std::set<std::string> MaterialsOutsideVehicles(const City& city)
{
    std::set<std::string> used;
    for (const ScenePack::Scene* pack : OtherPacks(city))
        used.merge(UsedMaterials(*pack));
    return used;
}

}  // namespace

std::string VehicleMaterialName(const std::string& material) { return "Vehicle_" + material; }

void OwnVehicleMaterials(City& city)
{
    const std::set<std::string> elsewhere = MaterialsOutsideVehicles(city);
    for (PackWriter::PackBuilder* pack : VehiclePacks(city))
        for (auto& object : *pack->Pack().mutable_geomobject())
            for (auto& frame : *object.mutable_meshframe())
                for (auto& mesh : *frame.mutable_mesh()) {
                    const std::string name = mesh.materialname();
                    if (!elsewhere.count(name) || KeepsItsName(name))
                        continue;
                    const std::string own = VehicleMaterialName(name);
                    if (!city.materials.count(own)) {
                        const auto found = city.materials.find(name);
                        if (found == city.materials.end())
                            throw std::runtime_error("no material \"" + name + "\" in the palette");
                        PackWriter::MaterialDesc copy = found->second;
                        copy.name = own;
                        city.materials[own] = std::move(copy);
                    }
                    mesh.set_materialname(own);
                }
}

std::vector<std::string> SharedVehicleMaterials(const City& city)
{
    const std::set<std::string> elsewhere = MaterialsOutsideVehicles(city);
    std::set<std::string> shared;
    for (const ScenePack::Scene* pack : {&city.vehicles.Pack(), &city.vehiclesAdd.Pack()})
        for (const std::string& name : UsedMaterials(*pack))
            if (elsewhere.count(name))
                shared.insert(name);
    return {shared.begin(), shared.end()};
}

}  // namespace CityGen
