// Interim: the light system is not merged yet; packs' lights are logged and skipped.

#include "Scene/SceneLights.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"

LightSystem* CreateSceneLightSystem()
{
    return nullptr;
}

void DeleteSceneLightSystem(LightSystem*) {}

Light* CreatePackLight(const ScenePack::Light& message)
{
    LogPrintf(g_Log, "ERROR: light %s skipped: no light system\n", message.object().name().c_str());
    return nullptr;
}

Object* LightAsObject(Light*)
{
    return nullptr;
}

bool LightExcludes(const Light*, const std::string&)
{
    return false;
}

const std::string& LightName(const Light*)
{
    static const std::string empty;
    return empty;
}

void AddSceneLight(Scene&, Object*) {}
void RemoveSceneLight(Scene&, Object*) {}
void ApplySceneLights(Scene&) {}
void RegisterSceneLightTuning(Light*, const std::string&, TuningControl&) {}

void GeomObject::CullLights(std::vector<Light*>&) {}
void GeomObject::RestoreLights(const std::vector<Light*>&) {}
