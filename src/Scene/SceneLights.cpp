/*
 * Lets the scene reach its lights without knowing the light system's internals: it creates and
 * deletes light systems and lights, enters lights into the scene's LightSystem and its m_Lights
 * list or takes them out, and ties tuning parameters to light fields through links owned by the
 * light. The GeomObject methods cull lights for one object's draw. CullLights turns off device
 * light slots that the object excludes or whose range cannot reach its local bounds, and it
 * records each one. RestoreLights must then be called with the same vector after the draw to turn
 * those slots back on. Both methods work on the CGraphicsDevice singleton's current light system
 * and light records.
 */
#include "Scene/SceneLights.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/TuningControl.h"

#include <algorithm>

LightSystem* CreateSceneLightSystem()
{
    return new LightSystem();
}

void DeleteSceneLightSystem(LightSystem* lightSystem)
{
    // The device helper must not keep handing a deleted list to the materials.
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    if (helper->GetCurrentLightSystem() == lightSystem)
        helper->SetCurrentLightSystem(nullptr);
    delete lightSystem;
}

Light* CreatePackLight(const ScenePack::Light& message)
{
    return new Light(message);
}

Object* LightAsObject(Light* light)
{
    return light;
}

bool LightExcludes(const Light* light, const std::string& objectName)
{
    return std::find(light->excludedObjects.begin(), light->excludedObjects.end(), objectName) !=
           light->excludedObjects.end();
}

const std::string& LightName(const Light* light)
{
    return light->GetName();
}

void AddSceneLight(Scene& scene, Object* object)
{
    // The object is taken to be a Light: callers pass only objects made by CreatePackLight or
    // LightAsObject.
    auto* light = static_cast<Light*>(object);
    light->sceneRef = &scene;
    light->enabled = true;
    // With no light system the light is only listed in m_Lights, and ApplySceneLights then does
    // nothing.
    if (scene.m_pLightSystem)
        scene.m_pLightSystem->AddLight(light);
    scene.m_Lights.push_back(light);
}

void RemoveSceneLight(Scene& scene, Object* object)
{
    auto* light = static_cast<Light*>(object);
    if (scene.m_pLightSystem)
        scene.m_pLightSystem->RemoveLight(light);
    std::erase(scene.m_Lights, light);
    // The light is the owner key that RegisterSceneLightTuning uses, so all its tuning links go
    // with it.
    scene.ForgetTuningLinks(light);
    // Objects of the scene must not switch a deleted light on or off.
    for (auto& [name, other] : scene.m_Objects)
        if (other->GetType() == Object::kGeomObject)
            std::erase(static_cast<GeomObject*>(other)->m_ExcludedLights, light);
    light->enabled = false;
    // A device index of -1 makes IsLightActive false, so CullLights and SwitchOff ignore the light
    // from now on.
    light->deviceIndex = -1;
}

void ApplySceneLights(Scene& scene)
{
    if (scene.m_pLightSystem)
        scene.m_pLightSystem->ApplyLights();
}

void RegisterSceneLightTuning(Scene& scene, Light* light, const std::string& base, TuningControl& tuning)
{
    D3DLIGHT9& d3d = light->d3dLight;
    // Each Get names a parameter with the light's current value as its default, and the result is
    // not read. Later values reach the light only through the links below. "Enable" defaults to
    // 1.0, which counts as on.
    tuning.Get(base + "AttenuationConst", d3d.Attenuation0);
    tuning.Get(base + "AttenuationLinear", d3d.Attenuation1);
    tuning.Get(base + "AttenuationQuadratic", d3d.Attenuation2);
    tuning.Get(base + "Range", light->shaderRange);
    tuning.Get(base + "Enable", 1.0f);
    // All links are stored under the light as owner, so RemoveSceneLight drops them when the light
    // leaves the scene.
    scene.KeepTuningLink(light, tuning.AddParameterLink3(base + "AttenuationConst", base + "AttenuationLinear",
                                                         base + "AttenuationQuadratic", [light](float a, float b, float c) {
                                                             light->d3dLight.Attenuation0 = a;
                                                             light->d3dLight.Attenuation1 = b;
                                                             light->d3dLight.Attenuation2 = c;
                                                         }));
    scene.KeepTuningLink(light, tuning.AddParameterLink(base + "Range", [light](float v) { light->shaderRange = v; }));
    scene.KeepTuningLink(light, tuning.AddParameterLink(base + "ShaderAttenuationSmooth",
                                                        [light](float v) { light->shaderAttenuationSmooth = v; }));
    // The threshold turns the float into a switch: 0.3 turns the light off and 0.7 turns it on.
    scene.KeepTuningLink(light, tuning.AddParameterLink(base + "Enable", [light](float v) { light->enabled = v > 0.5f; }));
    tuning.Get(base + "Color.r", d3d.Diffuse.r);
    tuning.Get(base + "Color.g", d3d.Diffuse.g);
    tuning.Get(base + "Color.b", d3d.Diffuse.b);
    // One colour sets both diffuse and specular, with alpha fixed at 1.
    scene.KeepTuningLink(light, tuning.AddParameterLink3(base + "Color.r", base + "Color.g", base + "Color.b",
                                                         [light](float r, float g, float b) {
                                                             light->d3dLight.Diffuse = {r, g, b, 1.0f};
                                                             light->d3dLight.Specular = {r, g, b, 1.0f};
                                                         }));
}

namespace {

bool IsLightActive(const Light* light)
{
    // A light counts as active only when it is present, enabled and holds a device slot.
    return light && light->enabled && light->deviceIndex >= 0;
}

// Switches the light's device slot off for this object's draw and notes it for RestoreLights.
void SwitchOff(Light* light, std::vector<Light*>& switchedOff)
{
    switchedOff.push_back(light);
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    const int index = light->deviceIndex;
    // Slots beyond kLights are still recorded but are not touched. RestoreLights applies the same
    // range check.
    if (index < static_cast<int>(CGraphicsDevice::kLights) && helper->GetLightRecord(static_cast<DWORD>(index)).enabled)
        helper->LightEnable(static_cast<DWORD>(index), FALSE);
}

}  // namespace

void GeomObject::CullLights(std::vector<Light*>& switchedOff)
{
    // Excluded lights are switched off before range culling, so the switchedOff lookup in the loop
    // below skips them.
    if (m_bHasExcludedLights)
        for (Light* light : m_ExcludedLights)
            if (IsLightActive(light))
                SwitchOff(light, switchedOff);
    if (!m_bLightRangeCulling)
        return;
    // The light list first: without lights the meshes need not be read.
    auto* lights = dynamic_cast<LightSystem*>(CGraphicsDevice::Instance()->GetCurrentLightSystem());
    if (!lights || lights->GetLights().empty())
        return;
    for (const Mesh* mesh : m_Meshes) {
        if (!mesh->m_pMaterial)
            continue;
        // A single material mesh that is not an omni pass turns range culling off for the whole
        // object. Meshes without a material are ignored.
        if (!mesh->m_pMaterial->IsOmniPass())
            return;
    }
    D3DXMATRIX inverse;
    // A singular world matrix leaves no local space to test in, so only the excluded lights are
    // turned off.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_WorldMatrix))
        return;
    for (Light* light : lights->GetLights()) {
        // A directional light has no range: it reaches everything.
        if (!IsLightActive(light) || light->d3dLight.Type == D3DLIGHT_DIRECTIONAL ||
            std::find(switchedOff.begin(), switchedOff.end(), light) != switchedOff.end())
            continue;
        const D3DXVECTOR3 position = *light->GetPosition();
        // The range is measured along world z and carried into local space, so the local radius
        // includes the object's scale.
        const D3DXVECTOR3 reach = position + D3DXVECTOR3(0, 0, 1) * light->shaderRange;
        D3DXVECTOR3 l, l2;
        D3DXVec3TransformCoord(&l, &position, &inverse);
        D3DXVec3TransformCoord(&l2, &reach, &inverse);
        const D3DXVECTOR3 radius = l2 - l;
        float d2 = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float v = (&l.x)[axis], lo = (&m_LocalBoundsMin.x)[axis], hi = (&m_LocalBoundsMax.x)[axis];
            // This is the squared distance from the light to the local bounding box. For example,
            // a light at local (5,0,0) with bounds from -1 to 1 gives 4² = 16; with a local radius
            // of 3 (9 < 16) the light is switched off.
            const float outside = v < lo ? lo - v : v > hi ? v - hi : 0.0f;
            d2 += outside * outside;
        }
        if (d2 > D3DXVec3LengthSq(&radius))
            SwitchOff(light, switchedOff);
    }
}

void GeomObject::RestoreLights(const std::vector<Light*>& switchedOff)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    for (const Light* light : switchedOff) {
        const int index = light->deviceIndex;
        // Only slots that are still off get re-enabled, and a light removed in the meantime (index
        // -1) is skipped.
        if (index >= 0 && index < static_cast<int>(CGraphicsDevice::kLights) &&
            !helper->GetLightRecord(static_cast<DWORD>(index)).enabled)
            helper->LightEnable(static_cast<DWORD>(index), TRUE);
    }
}
