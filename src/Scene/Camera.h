#pragma once
// Cameras: scene objects with a projection, a view and the six planes of their frustum. A pack
// camera looks along its object's negative Z axis (the scene is Z up). CSimpleCamera renders from a
// view its owner hands it. UpdateFrustum applies a camera: view and projection go to the device
// helper, and the camera and its planes are published for culling, sorting and shading.

#include "Engine/CameraView.h"
#include "Scene/Object.h"

namespace ScenePack {
class Camera;
}

class Camera : public Object, public ICameraView {
public:
    // A camera made by name: a 45-degree 4:3 perspective from 1 to 1000.
    explicit Camera(const std::string& name);
    // Use IsProjectionSound first: a degenerate pack projection is not a camera.
    explicit Camera(const ScenePack::Camera& message);
    Camera(const Camera& source, const std::string& name);
    ~Camera() override;

    // False (with the reason) when the pack projection cannot give finite camera values: a zero
    // divisor would turn them into NaN.
    static bool IsProjectionSound(const ScenePack::Camera& message, std::string* reason);

    int32_t GetType() const override { return kCamera; }
    const D3DXVECTOR3* GetPosition() const override;
    virtual void UpdateFrustum();
    // Writes the local translation and runs Update (modifiers and children).
    virtual void SetPosition(const D3DXVECTOR3& position);
    virtual void UpdateView();

    // m_Frustum from m_View x m_Projection, without publishing anything.
    const D3DXPLANE* GetFrustum();
    void UpdateProjection();

    // ICameraView
    D3DXVECTOR3 GetEyePosition() const override { return *GetPosition(); }
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return m_Projection; }

    D3DXPLANE m_Frustum[6];
    bool m_bReflect = false;
    bool m_bOrthographic = false;
    D3DXMATRIX m_MirrorScale;
    D3DXMATRIX m_ReflectMatrix;
    D3DXMATRIX m_Projection;
    D3DXMATRIX m_View;
    D3DXVECTOR3 m_Up{0, 0, 1};
    D3DXVECTOR3 m_Right{1, 0, 0};
    float m_Fov = 0.0f;
    float m_Near = 0.0f;
    float m_Far = 0.0f;
    float m_Aspect = 0.0f;
    float m_OrthoWidth = 0.0f;
    float m_OrthoHeight = 0.0f;

private:
    void InitCameraMatrices();
};

// A camera whose view and position its owner sets.
class CSimpleCamera : public Camera {
public:
    using Camera::Camera;
    const D3DXVECTOR3* GetPosition() const override { return &m_FixedPosition; }
    void UpdateView() override;

    D3DXVECTOR3 m_FixedPosition{0, 0, 0};
    D3DXMATRIX m_FixedView;
};

// The camera applied last by UpdateFrustum, and its frustum planes. A camera clears every
// published pointer to itself when it is destroyed, so none outlives it.
extern Camera* g_pCurrentCamera;
extern D3DXPLANE g_FrustumPlanes[6];
// Published by Scene::Render: the active camera for billboards, environment maps and projection maps.
extern Camera* g_pBillboardCamera;
extern Camera* g_pEnvironmentMapCamera;
extern Camera* g_pProjectionMapCamera;
// Wider screens keep the horizontal field of view of this aspect.
extern float g_CameraAspectLimit;

// Created once, never acquired or read: the system has no mouse input device.
class DirectInputMouse {
public:
    static DirectInputMouse* Instance();
    bool HasDevice() const { return false; }
};
