// Set-ups of the city's multimaterials and bump information. The multimaterial effect families are
// not built yet, so that step only says so; bump information gives tangent frames, once, to every
// mesh whose chosen effect reads them.
#include "scenery/Vellmoor.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

void Vellmoor::InitMultiMaterials() { LogNotBuilt("multimaterials"); }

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
                mesh->UpdateLightingMode();
        }
    }
}
