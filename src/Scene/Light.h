#pragma once
// A fixed-function light of a scene pack, and the scene's list of lights that hands at most eight of
// them to the device each frame. The light system is also the frame's light list that materials read.

#include "Engine/SceneView.h"
#include "Scene/Object.h"
#include "platform/d3d9/D3D9.h"

#include <string>
#include <vector>

namespace ScenePack {
class Light;
}

class CGraphicsDevice;

class Light : public Object {
public:
    explicit Light(const ScenePack::Light& message);

    int32_t GetType() const override { return kLight; }
    // Disabled lights keep their last world matrix.
    void UpdateWorldMatrix(const D3DXMATRIX* parentWorld) override;

    D3DLIGHT9 d3dLight{};
    bool enabled = false;
    int deviceIndex = 0;
    void* sceneRef = nullptr;
    std::vector<std::string> excludedObjects;
    CGraphicsDevice* device;
    float shaderAttenuationSmooth = 0.0f;
    float shaderRange = 0.0f;
};

class LightSystem final : public ILightList {
public:
    LightSystem();

    // Appends the light and numbers the enabled lights' device slots in list order.
    void AddLight(Light* light);
    // Takes the light out (renumbering the others), so a removed light can be deleted.
    void RemoveLight(Light* light);
    // Once per rendered scene, before its objects are drawn.
    void ApplyLights();

    const std::vector<Light*>& GetLights() const { return lights; }
    const std::vector<Light*>& GetAppliedLights() const { return appliedLights; }

    int GetAppliedLightCount() const override { return static_cast<int>(appliedLights.size()); }
    const D3DLIGHT9& GetAppliedLight(int index) const override { return appliedLights[static_cast<size_t>(index)]->d3dLight; }
    float GetAppliedShaderRange(int index) const override { return appliedLights[static_cast<size_t>(index)]->shaderRange; }
    float GetAppliedShaderSmoothness(int index) const override
    {
        return appliedLights[static_cast<size_t>(index)]->shaderAttenuationSmooth;
    }

private:
    std::vector<Light*> lights;
    std::vector<Light*> appliedLights;
    CGraphicsDevice* device;
};
