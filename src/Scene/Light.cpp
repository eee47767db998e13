// Scene lights and the light system.

#include "Scene/Light.h"

#include "Scene/Scene.pb.h"
#include "Utils/GraphicsDevice.h"

namespace {

// Copies the four channels in r, g, b, a order with no clamping, so values above 1 pass through
// unchanged.
D3DCOLORVALUE ToColor(const ScenePack::Color& c)
{
    return {c.r(), c.g(), c.b(), c.a()};
}

}  // namespace

Light::Light(const ScenePack::Light& message)
    : Object(message.has_object() ? message.object() : ScenePack::ObjectProperties::default_instance()),
      device(CGraphicsDevice::Instance())
{
    d3dLight.Ambient = ToColor(message.ambient());
    d3dLight.Diffuse = ToColor(message.diffuse());
    d3dLight.Specular = ToColor(message.specular());
    // Point and spot lights share attenuation and range. Any other type becomes directional and
    // keeps the zeroed fields of d3dLight{}, with shaderRange left at 0.
    switch (message.type()) {
    case ScenePack::Light::POINT:
    case ScenePack::Light::SPOT:
        d3dLight.Type = message.type() == ScenePack::Light::POINT ? D3DLIGHT_POINT : D3DLIGHT_SPOT;
        d3dLight.Attenuation0 = message.attenconst();
        d3dLight.Attenuation1 = message.attenlinear();
        d3dLight.Attenuation2 = message.attenquad();
        d3dLight.Range = message.range();
        // Copied separately for GetAppliedShaderRange.
        shaderRange = message.range();
        if (message.type() == ScenePack::Light::SPOT) {
            d3dLight.Falloff = message.falloff();
            d3dLight.Theta = message.theta();
            d3dLight.Phi = message.phi();
        }
        break;
    default: d3dLight.Type = D3DLIGHT_DIRECTIONAL; break;
    }
    // Names are copied in pack order, duplicates included.
    for (const std::string& name : message.excludedobject())
        excludedObjects.push_back(name);
}

void Light::UpdateWorldMatrix(const D3DXMATRIX* parentWorld)
{
    // Returns before the base update, so both the matrix and the position and direction taken from
    // it stay as they were last computed.
    if (!enabled)
        return;
    Object::UpdateWorldMatrix(parentWorld);
    // Row 4 of the row-vector world matrix is the translation, and row 3 is the local Z axis in
    // world space. The direction is not normalised here.
    d3dLight.Position = {m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43};
    // The light shines along its local -Z axis.
    d3dLight.Direction = {-m_WorldMatrix._31, -m_WorldMatrix._32, -m_WorldMatrix._33};
}

LightSystem::LightSystem() : device(CGraphicsDevice::Instance()) {}

void LightSystem::AddLight(Light* light)
{
    lights.push_back(light);
    // Disabled lights get -1, enabled ones count up in list order: A on, B off, C on gives 0, -1,
    // 1.
    int counter = 0;
    for (Light* l : lights)
        l->deviceIndex = l->enabled ? counter++ : -1;
}

void LightSystem::RemoveLight(Light* light)
{
    // std::erase removes every occurrence, from appliedLights too, so the getters never return a
    // removed light.
    std::erase(lights, light);
    std::erase(appliedLights, light);
    int counter = 0;
    for (Light* l : lights)
        l->deviceIndex = l->enabled ? counter++ : -1;
}

void LightSystem::ApplyLights()
{
    device->SetCurrentLightSystem(this);
    // Switches off every slot the device records as enabled, so lights of another system do not
    // stay lit.
    for (DWORD slot = 0; slot < CGraphicsDevice::kLights; ++slot)
        if (device->GetLightRecord(slot).enabled)
            device->LightEnable(slot, FALSE);
    appliedLights.clear();
    DWORD slot = 0;
    for (Light* light : lights) {
        // At most kLights slots: enabled lights beyond them keep their old deviceIndex. Disabled
        // lights take no slot.
        if (slot >= CGraphicsDevice::kLights)
            break;
        if (!light->enabled)
            continue;
        light->deviceIndex = static_cast<int>(slot);
        // When GetPosition gives null, the position from UpdateWorldMatrix stays.
        if (const D3DXVECTOR3* position = light->GetPosition())
            light->d3dLight.Position = *position;
        device->SetLight(slot, &light->d3dLight);
        if (!device->GetLightRecord(slot).enabled)
            device->LightEnable(slot, TRUE);
        // Applied index i is device slot i.
        appliedLights.push_back(light);
        ++slot;
    }
}
