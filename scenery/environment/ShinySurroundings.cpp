/*
 * Hands a cube texture to a material as its environment map. GiveGlassSurroundings only fills the
 * environment slot. GiveShinySurroundings first picks the effect template the material should move
 * to and asks the effect manager whether that family has an effect for the material's present maps
 * plus the environment map. Only when it does is the slot filled, the template switched and the
 * material marked for refresh. Both leave a material whose environment slot is already present
 * untouched.
 */
#include "scenery/environment/ShinySurroundings.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"

#include <string>
#include <vector>

namespace environment {

namespace {

// The depth shadows' plain receivers, and their shiny sibling (named so that no other receiver
// template reaches it).
constexpr const char* kPlainReceivers = "ProjectionDepthShadows_Basic_";
constexpr const char* kShinyReceivers = "ProjectionDepthShadowsShiny_.*";

}  // namespace

void GiveGlassSurroundings(Material& material, IDirect3DCubeTexture9* cube)
{
    MaterialEffect& state = material.GetEffectState();
    if (state.GetSlot(MaterialEffect::kEnvironment).present)
        return;
    state.GetEnvironmentMap().SetCubeTexture(cube);
    // A null cube still marks the slot present, but with the cube flagged incomplete.
    state.GetEnvironmentMap().SetCubeComplete(cube != nullptr);
    state.GetSlot(MaterialEffect::kEnvironment).present = true;
}

bool GiveShinySurroundings(Material& material, IDirect3DCubeTexture9* cube)
{
    MaterialEffect& state = material.GetEffectState();
    if (state.GetSlot(MaterialEffect::kEnvironment).present)
        return true;
    const std::string current = state.GetTemplate();
    // rfind at position 0 is a prefix test: "ProjectionDepthShadows_Basic_X" moves to the shiny
    // pattern, while any other template keeps its own name.
    const std::string wanted = current.rfind(kPlainReceivers, 0) == 0 ? std::string(kShinyReceivers) : current;
    // Looked up first: choosing an effect the family lacks would leave the material with none.
    std::vector<std::string> maps;
    // The environment slot is listed even while absent, since it is about to be filled.
    for (int slot = 0; slot < MaterialEffect::kSlotCount; ++slot)
        if (state.GetSlot(slot).present || slot == MaterialEffect::kEnvironment)
            maps.push_back(state.GetSlot(slot).name);
    if (!EffectManager::GetInstance(Storage::CMainStorage::Get())->FindEffectForMaps(maps, wanted)) {
        LogPrintf(g_Log, "  %s: effect family \"%s\" has no reflecting form; the material stays unreflecting\n",
                  material.GetName().c_str(), wanted.c_str());
        return false;
    }
    GiveGlassSurroundings(material, cube);
    if (wanted != current)
        material.SetEffectNameTemplate(wanted);
    material.MarkForRefresh();
    return true;
}

}  // namespace environment
