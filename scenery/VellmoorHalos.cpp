// The city's halos: light billboards drawn in their own sorted list and faded by the angle they are
// seen at, and the lamps' halo markers drawn as one instanced batch.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"

void Vellmoor::InitHalos()
{
    ForEachMatchingGeomObject(*m_pMainScene, "bb2?_.*[Hh]alo.*", [this](GeomObject* billboard) {
        RemoveObjectPartsFromList(m_pMainScene->m_RenderQueue, *billboard);
        AddObjectPartsToList(m_HaloRenderers, *billboard);
        Mesh* mesh = billboard->GetMesh(0);
        if (Material* material = mesh ? mesh->GetMaterial() : nullptr) {
            material->SetEffectNameTemplate("Halo_MatDiffMix");
            if (material->GetTechnique())
                material->RegisterTuning(m_TuningControl, "Halo.");
        } else {
            LogPrintf(g_Log, "  halo billboard %s has no mesh with a material: drawn as it is\n",
                      billboard->GetName().c_str());
        }
        billboard->m_bAmbientOverride = true;
        billboard->m_AmbientColor = 0x00FFFFFF;
    });
    m_InstancedHalos.AddObjects(*m_pMainScene, m_TuningControl, "Halo");
    // The car clones' lamps exist by now (the road traffic is set up before the halos).
    environment::AddHaloGroupObjects(m_HaloGroups, "CarLights", *m_pMainScene, "bb2_.*_CarClone(Static)?_[0-9]+");
    environment::AddHaloGroupObjects(m_HaloGroups, "TrafficLights", *m_pMainScene, "bb2_.*traffic.*");
    for (auto& link : environment::RegisterHaloGroupTuning(m_HaloGroups, m_TuningControl, "Halo"))
        m_TuningLinks.push_back(std::move(link));
}

void Vellmoor::UpdateHaloFading()
{
    for (auto& [name, group] : m_HaloGroups) {
        if (group.startDisappearAngle >= 3.1415927f || group.endDisappearAngle <= group.startDisappearAngle)
            continue;
        for (auto& [halo, parent] : group.objects) {
            if (!parent)
                continue;
            D3DXMATRIX lamp;
            D3DXMatrixMultiply(&lamp, &halo->m_LocalMatrix, &parent->m_WorldMatrix);
            halo->m_ExtraRenderStates[D3DRS_TEXTUREFACTOR] = environment::HaloFadeColor(
                halo->m_WorldMatrix, lamp, group.startDisappearAngle, group.endDisappearAngle);
        }
    }
}
