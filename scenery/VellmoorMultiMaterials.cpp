// Set-ups of the city's multimaterials and bump information. Multimaterials take the effect family
// their maps and metadata name, and their colour ramps from "ColorRamp.txt", a tuning fragment
// kept in a tree of its own; bump information gives tangent frames, once, to every mesh whose
// chosen effect reads them.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Foundation/StringsFile.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "scenery/environment/MultiMaterials.h"

void Vellmoor::InitMultiMaterials()
{
    TuningControl& ramps = *m_pColorRampTuning;
    std::vector<std::string> lines;
    ReadStringsFile("ColorRamp.txt", lines);  // a missing file is logged by the reader
    for (size_t i = 0; i < lines.size(); ++i) {
        if (ramps.GetLoader().ParseLine(lines[i]))
            continue;
        // The lines before it keep their values; the ramps of the rest stay at (0, 1).
        LogPrintf(g_Log, "Error: ColorRamp.txt line %d is not a tuning line; the lines after it are not read\n",
                  static_cast<int>(i + 1));
        break;
    }
    ramps.GetRoot().SetExpanded(true);
    ramps.SelectPath(ramps.GetLoader().GetSelectedPath(), -1);

    for (const auto& [name, object] : m_pMainScene->m_Objects) {
        if (!object || !object->IsGeomObject())
            continue;
        for (Mesh* mesh : static_cast<GeomObject*>(object)->m_Meshes) {
            Material* material = mesh ? mesh->GetMaterial() : nullptr;
            if (!material)
                continue;
            const std::optional<std::string> family = environment::MultiMaterialTemplate(*material);
            if (!family)
                continue;
            material->SetEffectNameTemplate(*family);
            Technique* technique = material->GetTechnique();
            if (!technique || !technique->IsVariableUsed("ColorRamp"))
                continue;
            // A material shared by several meshes links again: every link writes the same values.
            const std::string keys = "MultiMaterials." + material->GetName() + ".ColorRamp.";
            ramps.Get(keys + "Min", 0.0f);
            ramps.Get(keys + "Max", 1.0f);
            m_TuningLinks.emplace_back(ramps.AddParameterLink2(
                keys + "Min", keys + "Max",
                [material](float min, float max) { environment::SetMaterialColorRamp(*material, min, max); }));
        }
    }
}

void Vellmoor::InitBumpInformation()
{
    // Last of the set-ups: the templates the others chose decide which meshes need the frames.
    for (const auto& [name, object] : m_pMainScene->m_Objects) {
        if (!object || !object->IsGeomObject())
            continue;
        for (Mesh* mesh : static_cast<GeomObject*>(object)->m_Meshes) {
            if (!mesh || mesh->m_TangentStream)
                continue;
            Material* material = mesh->GetMaterial();
            if (material && material->GetTechnique() && material->NeedsTangents())
                mesh->PrepareTangentFrames();
        }
    }
}
