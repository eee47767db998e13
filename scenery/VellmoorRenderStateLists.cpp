// Scene-wide render-state overrides named by the object lists shipped with the city.
#include "scenery/Vellmoor.h"

#include "Foundation/StringsFile.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"

#include <cstring>

namespace {

// The list's entries; none when it cannot be read (the reader logs that).
std::vector<std::string> ReadList(const char* name)
{
    // If the file cannot be read, lines stays empty, so that list changes nothing.
    std::vector<std::string> lines;
    ReadStringsFile(name, lines);
    return lines;
}

// Blank lines are skipped. An object matched by two patterns gets f twice, and because f only
// assigns fixed values, the result is the same.
void ForEachListed(const Scene& scene, const std::vector<std::string>& patterns, const std::function<void(GeomObject*)>& f)
{
    for (const std::string& pattern : patterns)
        if (!pattern.empty())
            scene.MatchGeomObjects(pattern, f);
}

}  // namespace

// Order matters: blending is first turned off everywhere, then each list turns it back on for its
// matches; fog_disable comes last, so an object on both fog lists ends with fog off.
void Vellmoor::ApplyRenderStateLists()
{
    Scene& scene = *m_pMainScene;
    // ".*" matches every geometry object of the main scene, so unlisted objects draw without alpha
    // blending.
    scene.MatchGeomObjects(".*", [](GeomObject* object) {
        object->m_bAlphaBlendOverride = true;
        object->m_bAlphaBlendEnable = false;
    });
    ForEachListed(scene, ReadList("alphablend_enable.txt"), [](GeomObject* object) {
        object->m_bAlphaBlendOverride = true;
        object->m_bAlphaBlendEnable = true;
    });
    // Additive blending: source times its alpha, plus the destination unchanged (D3DBLEND_ONE).
    ForEachListed(scene, ReadList("blendadd_enable.txt"), [](GeomObject* object) {
        object->m_bAlphaBlendOverride = true;
        object->m_bAlphaBlendEnable = true;
        object->m_bSrcBlendOverride = true;
        object->m_SrcBlend = D3DBLEND_SRCALPHA;
        object->m_bDestBlendOverride = true;
        object->m_DestBlend = D3DBLEND_ONE;
    });

    // Custom fog: the main scene's matches, then the reflection scene's; each its own density link.
    std::vector<std::pair<Scene*, GeomObject*>> customFog;
    for (const std::string& pattern : ReadList("custom_fog.txt")) {
        if (pattern.empty())
            continue;
        // Both the main and the reflection scene are searched; a missing reflection scene is
        // skipped.
        for (Scene* owner : {m_pMainScene, m_pReflectionScene.get()})
            if (owner)
                owner->MatchGeomObjects(pattern, [&](GeomObject* object) { customFog.emplace_back(owner, object); });
    }
    for (auto& [owner, object] : customFog) {
        object->m_bFogEnableOverride = true;
        object->m_bFogEnable = true;
        GeomObject* target = object;
        // Each object gets its own density link, kept by its owning scene, so one tuned density
        // reaches every custom-fog object in both scenes.
        owner->KeepTuningLink(target, m_TuningControl.AddParameterLink("Fog.Custom.Density", [target](float density) {
            target->m_FogDensity = density;
            target->m_bFogDensityOverride = true;
        }));
    }

    // For an object also on the custom-fog list, fog ends up off here, although its density link
    // still writes m_FogDensity when the tuning changes.
    ForEachListed(scene, ReadList("fog_disable.txt"), [](GeomObject* object) {
        object->m_bFogEnableOverride = true;
        object->m_bFogEnable = false;
        object->m_bFogDensityOverride = true;
        object->m_FogDensity = 0.0f;
    });
}
