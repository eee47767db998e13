// The waterfall's objects as the scene's set-up takes them: each fall and foam object draws its
// first mesh with a material of its own, with no maps that would keep the falls' effects from
// being found, and nothing seen through the falls is drawn with their pictures itself.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "TheCity.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

const ScenePack::GeomObject* FindGeom(const ScenePack::Scene& pack, const std::string& name)
{
    for (const auto& object : pack.geomobject())
        if (object.object().name() == name)
            return &object;
    return nullptr;
}

std::string FirstMaterial(const ScenePack::GeomObject& object)
{
    if (object.meshframe_size() == 0 || object.meshframe(0).mesh_size() == 0)
        return {};
    return object.meshframe(0).mesh(0).materialname();
}

TEST(CityWaterfall, FallsAndFoamHaveMaterialsOfTheirOwnThatTheirEffectsFit)
{
    const ScenePack::Scene& pack = TheCity().main.Pack();
    std::map<std::string, const ScenePack::Material*> materials;
    for (const auto& material : pack.material())
        materials[material.name()] = &material;

    std::set<std::string> seen;
    std::string waterfallMaterial;
    for (const char* name : {"Waterfall_01", "Waterfall_foam_01", "Water_low_foam_01"}) {
        SCOPED_TRACE(name);
        const ScenePack::GeomObject* object = FindGeom(pack, name);
        ASSERT_NE(object, nullptr);
        const std::string material = FirstMaterial(*object);
        ASSERT_EQ(materials.count(material), 1u) << "first mesh's material \"" << material << "\"";
        // One fall or foam per material: the set-up gives each its own effect and tuning.
        EXPECT_TRUE(seen.insert(material).second) << material << " is shared";
        // The set-up adds the maps its effect needs; any other map than the picture would make
        // the material's set of maps one that no effect of the falls takes.
        for (const auto& map : materials[material]->texturemap())
            EXPECT_EQ(map.typename_(), "Diffuse") << material;
        if (waterfallMaterial.empty())
            waterfallMaterial = material;
    }

    // Drawn into the falls' pictures: so never drawn with the fall's material, whose effect reads them.
    const auto list = TheCity().files.find("Underwater_high.txt");
    ASSERT_NE(list, TheCity().files.end());
    std::istringstream lines(list->second);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::regex re = MakeRegex(line);
        for (const auto& object : pack.geomobject()) {
            if (!RegexMatch(object.object().name(), re))
                continue;
            for (const auto& frame : object.meshframe())
                for (const auto& mesh : frame.mesh())
                    EXPECT_NE(mesh.materialname(), waterfallMaterial) << object.object().name() << " by \"" << line << "\"";
        }
    }
}

}  // namespace
