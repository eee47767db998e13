// The objects that wave in the wind: "Leaves.txt" names them in groups, each group's tuning keys
// move all of its objects, and the leaves effects draw them.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Foundation/StringsFile.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/environment/ColorBytes.h"
#include "scenery/environment/LeavesList.h"
#include "scenery/environment/LensFlares.h"
#include "scenery/environment/Leaves.h"

namespace {

// Each of the four-value links writes X, Y, Z, W of its vector.
struct WaveVectorKey {
    // Appended to "Leaves." and the group's name to form the link's base key; the link's four keys
    // then add ".X", ".Y", ".Z" and ".W".
    const char* suffix;
    // A pointer to a Leaves member, so one table serves every Leaves object.
    D3DXVECTOR4 Leaves::*field;
};
constexpr WaveVectorKey kWaveVectors[] = {
    {".WaveDistortX", &Leaves::m_WaveDistortX}, {".WaveDistortY", &Leaves::m_WaveDistortY},
    {".WaveDistortZ", &Leaves::m_WaveDistortZ}, {".WaveDirX", &Leaves::m_WaveDirX},
    {".WaveDirY", &Leaves::m_WaveDirY},         {".WaveSpeed", &Leaves::m_WaveSpeed},
    {".LightingWaveScale", &Leaves::m_LightingWaveScale}, {".LightingScaleBias", &Leaves::m_LightingScaleBias},
};

}  // namespace

// Links one waving object to its group's keys. Each object of a group gets its own links under the
// same keys, so one key change moves every object of the group. For example, a group named "Pines"
// and the ".WaveSpeed" entry give the keys "Leaves.Pines.WaveSpeed.X" to
// "Leaves.Pines.WaveSpeed.W".
void Vellmoor::RegisterLeavesTuning(Leaves* leaves, const LeavesGroup& group)
{
    const std::string prefix = "Leaves." + group.name;
    auto keep = [&](TuningControl::CLinkHandle link) { m_LeavesTuningLinks.emplace_back(std::move(link)); };
    for (const WaveVectorKey& key : kWaveVectors) {
        const std::string base = prefix + key.suffix;
        // The link keeps this member's address, so the Leaves object must outlive the link.
        // ReleaseSkyAndLeaves clears the links before it resets the manager.
        D3DXVECTOR4* vector = &(leaves->*key.field);
        keep(m_TuningControl.AddParameterLink4(base + ".X", base + ".Y", base + ".Z", base + ".W",
                                               [vector](float x, float y, float z, float w) {
                                                   *vector = D3DXVECTOR4(x, y, z, w);
                                               }));
    }
    keep(m_TuningControl.AddParameterLink(prefix + ".WaveFrequency", [leaves](float value) { leaves->m_WaveFrequency = value; }));
    keep(m_TuningControl.AddParameterLink3(prefix + ".Wind.ChangeFrequency", prefix + ".Wind.MaxScale",
                                           prefix + ".Wind.MinScale", [leaves](float change, float high, float low) {
                                               leaves->m_WindChangeFrequency = change;
                                               leaves->m_WindMaxScale = high;
                                               leaves->m_WindMinScale = low;
                                           }));
    keep(m_TuningControl.AddParameterLink(prefix + ".EnableLighting", [leaves](float value) {
        // Any value other than 0 turns the lighting on.
        leaves->m_bLighting = value != 0.0f;
        leaves->m_bActivateRequest = true;
    }));
}

// Reads the groups from "Leaves.txt" and hands each matched object to the leaves manager. It then
// switches that object's materials to the leaves effects and mirrors the scene's fog keys into the
// manager. It runs after the other set-ups that choose effects, so these templates are the ones
// InitBumpInformation later sees.
void Vellmoor::InitLeaves()
{
    m_pLeavesManager = std::make_unique<LeavesManager>(m_pMainScene);
    m_pLeavesManager->m_bLighting = true;
    m_pLeavesManager->m_bEffectMode = true;

    std::vector<std::string> lines;
    ReadStringsFile("Leaves.txt", lines);
    m_LeavesGroups.clear();
    for (const LeavesListGroup& listed : ParseLeavesList(lines)) {
        // The group collects the objects of all its patterns. An object matched by two patterns is
        // pushed twice, and its second AddLeaves returns nothing.
        LeavesGroup group{listed.name, {}};
        for (const std::string& pattern : listed.patterns)
            m_pMainScene->MatchGeomObjects(pattern, [&group](GeomObject* object) { group.objects.push_back(object); });
        // A group that matched no object is dropped, so it registers no tuning keys.
        if (!group.objects.empty())
            m_LeavesGroups.push_back(std::move(group));
    }

    for (const LeavesGroup& group : m_LeavesGroups) {
        for (GeomObject* object : group.objects) {
            Leaves* leaves = m_pLeavesManager->AddLeaves(object->GetName());
            if (!leaves) {
                // Already a leaves of an earlier line, or no mesh (AddLeaves said which).
                LogPrintf(g_Log, "Leaves: \"%s\" of group \"%s\" does not wave\n", object->GetName().c_str(),
                          group.name.c_str());
                continue;
            }
            RegisterLeavesTuning(leaves, group);
            object->m_bAlphaBlendOverride = true;
            object->m_bAlphaBlendEnable = false;
            for (Mesh* mesh : object->m_Meshes) {
                Material* material = mesh->GetMaterial();
                if (!material)
                    continue;
                const nlohmann::json& metadata = material->GetMetadata();
                // Metadata that is not a JSON object counts as a plain material, which gets the
                // "Leaves" template.
                const bool mixed = metadata.is_object() && metadata.contains("diffuseMixMode");
                material->SetEffectNameTemplate(mixed ? "Leaves_MatDiffMix" : "Leaves");
                material->MarkForRefresh();
            }
        }
    }

    // The leaves effects take their fog from the manager, not from the device. Each of these two
    // links reads the manager's current settings and changes only its own fields, so neither link
    // undoes the other.
    m_LeavesTuningLinks.emplace_back(m_TuningControl.AddParameterLink4(
        "Fog.ColorR", "Fog.ColorG", "Fog.ColorB", "Fog.Mode", [this](float r, float g, float b, float mode) {
            // The link captures only this, so it checks that the manager still exists.
            if (!m_pLeavesManager)
                return;
            LeavesFogSettings fog = m_pLeavesManager->GetFogSettings();
            fog.color = LeavesFogColor(r, g, b);
            fog.mode = static_cast<int>(mode);
            m_pLeavesManager->SetFogMode(fog);
        }));
    m_LeavesTuningLinks.emplace_back(m_TuningControl.AddParameterLink3(
        "Fog.Density", "Fog.LinearStart", "Fog.LinearEnd", [this](float density, float start, float end) {
            if (!m_pLeavesManager)
                return;
            LeavesFogSettings fog = m_pLeavesManager->GetFogSettings();
            fog.density = density;
            fog.start = start;
            fog.end = end;
            m_pLeavesManager->SetFogMode(fog);
        }));
}

void Vellmoor::RenderLeaves()
{
    if (!m_pLeavesManager)
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // The blend and alpha-test states below are restored after the leaves. The impostors and
    // object groups drawn next in RenderScene see the states they had before.
    helper->PushStates();
    helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pLeavesManager->RenderSorted();
    helper->PopStates();
}

void Vellmoor::ReleaseSkyAndLeaves()
{
    // The links go first, because their lambdas point into Leaves objects that the manager owns.
    m_LeavesTuningLinks.clear();
    m_LeavesGroups.clear();
    m_pLeavesManager.reset();
    m_pLensFlares.reset();
    m_pSunObject = nullptr;
    m_SkyboxParts.clear();
}
