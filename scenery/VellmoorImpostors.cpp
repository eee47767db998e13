// The city's far cards and merged plants: impostors drawn as instanced sets (the ones named
// "Above..." only in the water's reflection), and the small plants merged into object groups.
#include "scenery/Vellmoor.h"

void Vellmoor::InitImpostors()
{
    // The first call takes the "Above" cards out of the scene, so the second sees only the others.
    // Both delete the cards they take: the depth shadows must not draw them any more.
    ForgetDepthShadowCasters(".*_Imposter");
    m_AboveWaterImpostors.AddObjects(*m_pMainScene, "Above.*_Imposter");
    m_Impostors.AddObjects(*m_pMainScene, ".*_Imposter");
    InitObjectGroups();
}

void Vellmoor::InitObjectGroups()
{
    const char* pattern = "Bush.*|Pine_.*_(twig|trunk).*|Fir_(twig|trunk).*|Waterbirch_.*_(leaves|trunk).*";
    // The groups delete the plants they merge: the depth shadows draw the groups instead.
    ForgetDepthShadowCasters(pattern);
    m_ObjectGroups.Build(m_pMainScene, pattern);
    if (!m_ObjectGroups.GetGroups().empty())
        AddDepthShadowStaticCallback([this](Material* depth, Material*) { m_ObjectGroups.Render(depth); });
    // The groups' plants receive the moving casters' shadows through a receiver that cuts the
    // leaves out itself.
    for (Material* material : m_ObjectGroups.GetMaterials())
        AddDepthShadowGroupReceiver(material);
}
