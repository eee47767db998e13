#pragma once
// The scene's side of its lights: making them from packs, entering them into the light system,
// taking them out again, applying them each frame and their tuning. Kept in one place so the scene
// container does not depend on the light system's insides.

#include <string>

namespace ScenePack {
class Light;
}

class Light;
class LightSystem;
class Object;
class Scene;
class TuningControl;

LightSystem* CreateSceneLightSystem();
void DeleteSceneLightSystem(LightSystem* lightSystem);
// Null when the light cannot be made.
Light* CreatePackLight(const ScenePack::Light& message);
Object* LightAsObject(Light* light);
bool LightExcludes(const Light* light, const std::string& objectName);
const std::string& LightName(const Light* light);
// Enables a registered light and enters it into the light system and the scene's light list.
void AddSceneLight(Scene& scene, Object* light);
// Takes a light out of the light system and the scene's light list.
void RemoveSceneLight(Scene& scene, Object* light);
void ApplySceneLights(Scene& scene);
// The light's tuning parameters under base ("Scene.<name>."), linked to its fields; the links live
// in the scene until the light leaves it.
void RegisterSceneLightTuning(Scene& scene, Light* light, const std::string& base, TuningControl& tuning);
