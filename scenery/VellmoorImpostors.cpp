// The city's far cards and merged plants: impostors drawn as instanced sets (the ones named
// "Above..." only in the water's reflection), and the small plants merged into object groups.
#include "scenery/Vellmoor.h"

void Vellmoor::InitImpostors()
{
    // The first call takes the "Above" cards out of the scene, so the second sees only the others.
    m_AboveWaterImpostors.AddObjects(*m_pMainScene, "Above.*_Imposter");
    m_Impostors.AddObjects(*m_pMainScene, ".*_Imposter");
    InitObjectGroups();
}

void Vellmoor::InitObjectGroups()
{
    m_ObjectGroups.Build(m_pMainScene, "Bush.*|Pine_.*_(twig|trunk).*|Fir_(twig|trunk).*|Waterbirch_.*_(leaves|trunk).*");
    // With depth shadows the groups' trees receive the landscape's shadows: their sources go to the
    // landscape instance's group receivers here, once the depth shadows exist.
}
