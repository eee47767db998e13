// The city's glass and shiny materials: glass objects drawn from their own sorted list with a glass
// effect that reflects the glass surroundings, and a few groups of shiny materials (windows, rails,
// the lighthouse lamp, bumpy roofs and metal) tuned together.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "scenery/environment/PackedColor.h"
#include "scenery/environment/ShinySurroundings.h"

#include <algorithm>
#include <set>

namespace {

// The shiny groups' name prefixes, in the order a material's name is tried against them.
constexpr const char* kEnvSpecPrefixes[] = {"Window", "Railway_01", "Lighthouse_lamp", "Bump_Roof", "Bump_Metal"};

}  // namespace

void Vellmoor::InitGlass()
{
    std::set<Material*> handled;
    m_pMainScene->MatchGeomObjects(".*_glass.*", [&](GeomObject* glass) {
        RemoveObjectPartsFromList(m_pMainScene->m_RenderQueue, *glass);
        AddObjectPartsToList(m_GlassList, *glass);
        Mesh* mesh = glass->GetMesh(0);
        Material* material = mesh ? mesh->GetMaterial() : nullptr;
        if (!material) {
            LogPrintf(g_Log, "  glass object %s has no mesh with a material: left as it is\n", glass->GetName().c_str());
            return;
        }
        // The road traffic dressed its car glass already.
        if (m_CarGlassMaterials.count(material) || !handled.insert(material).second)
            return;
        environment::GiveGlassSurroundings(*material, m_pEnvironmentGlass);
        material->SetEffectNameTemplate(".*Glass");
        if (material->GetTechnique())
            material->RegisterTuning(m_TuningControl, "Glass." + material->GetName() + ".");
    });
    InitEnvSpecMaterials();
}

void Vellmoor::InitEnvSpecMaterials()
{
    for (const auto& [name, material] : m_pMainScene->m_Materials) {
        if (!material)
            continue;
        const auto prefix = std::find_if(std::begin(kEnvSpecPrefixes), std::end(kEnvSpecPrefixes),
                                         [&name](const char* p) { return name.rfind(p, 0) == 0; });
        if (prefix == std::end(kEnvSpecPrefixes))
            continue;
        m_EnvSpecMaterials[*prefix].insert(material);
        // Bumpy materials keep their own surroundings state.
        if (name.rfind("Bump_", 0) != 0)
            environment::GiveShinySurroundings(*material, m_pEnvironmentGlass);
    }
    for (const char* prefix : kEnvSpecPrefixes) {
        auto group = m_EnvSpecMaterials.find(prefix);
        if (group == m_EnvSpecMaterials.end())
            continue;
        const std::string keys = std::string("EnvSpecMaterials.") + prefix + ".";
        for (const char* variable : {"EnvironmentFactor", "SpecularFactor", "SpecularPower"})
            m_TuningLinks.emplace_back(m_TuningControl.AddParameterLink(
                keys + variable, [this, variable, prefix](float value) { SetEnvSpecVariable(variable, prefix, value); }));
        for (Material* material : group->second)
            if (material->GetTechnique())
                material->RegisterTuning(m_TuningControl, keys);
    }
}

void Vellmoor::SetEnvSpecVariable(const std::string& variable, const std::string& prefix, float value)
{
    auto group = m_EnvSpecMaterials.find(prefix);
    if (group == m_EnvSpecMaterials.end())
        return;
    for (Material* material : group->second) {
        Technique* technique = material->GetTechnique();
        if (!technique)
            continue;
        const bool present = technique->GetVariables().count(variable) != 0;
        if (m_bNoPixelShader14) {
            // The fixed-function effects read the value as a colour: every channel the same byte.
            if (!present) {
                LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", variable.c_str(),
                          technique->GetEffectName().c_str());
                continue;
            }
            const uint32_t byte = environment::ColorByte(value);
            technique->GetVariable(variable)->SetInt(byte << 24 | byte << 16 | byte << 8 | byte);
        } else if (present) {
            technique->SetVector(variable, value, value, value, value);
        }
    }
}
