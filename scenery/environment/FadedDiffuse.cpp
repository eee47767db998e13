/*
 * Gives a material the faded diffuse effect only when exactly one of its map slots is present and
 * that slot is diffuse or diffuse-alpha. Otherwise it logs the owner and the material's name and
 * leaves the effect as it was.
 */
#include "scenery/environment/FadedDiffuse.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"

bool UseFadedDiffuseEffect(Material& material, const char* owner)
{
    const MaterialEffect& effect = material.GetEffectState();
    // A diffuse map together with any second map counts 2 and is refused.
    int present = 0;
    for (int slot = 0; slot < MaterialEffect::kSlotCount; ++slot)
        present += effect.GetSlot(slot).present ? 1 : 0;
    const bool diffuseOnly = present == 1 && (effect.GetSlot(MaterialEffect::kDiffuse).present ||
                                              effect.GetSlot(MaterialEffect::kDiffuseAlpha).present);
    if (!diffuseOnly) {
        LogPrintf(g_Log, "%s: material \"%s\" has other maps than one diffuse map: it keeps its effect, and its "
                         "tuned alpha does not fade it\n",
                  owner, material.GetName().c_str());
        return false;
    }
    material.SetEffectNameTemplate(kFadedDiffuseEffect);
    return true;
}
