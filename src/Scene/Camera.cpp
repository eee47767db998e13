/*
 * Derives a camera's view, projection and frustum planes, and publishes cameras through globals.
 * Projections are built from fov, aspect and depth range, or from an orthographic box. A camera
 * loaded from a pack recovers those values from a stored matrix, so later changes rebuild the
 * matrix the same way. UpdateView inverts the world matrix with its z row negated, optionally
 * mirrored. UpdateFrustum then makes the camera current, sends view and projection to the device
 * and copies the planes into g_FrustumPlanes. A destroyed camera clears every global that still
 * names it.
 */
#include "Scene/Camera.h"

#include "Engine/SceneView.h"
#include "Foundation/Log.h"
#include "Scene/Scene.pb.h"
#include "Utils/Frustum.h"
#include "Utils/GraphicsDevice.h"

#include <cmath>
#include <cstring>

Camera* g_pCurrentCamera = nullptr;
D3DXPLANE g_FrustumPlanes[6] = {};
Camera* g_pBillboardCamera = nullptr;
Camera* g_pEnvironmentMapCamera = nullptr;
Camera* g_pProjectionMapCamera = nullptr;
// The aspect above which UpdateProjection narrows the vertical field of view.
float g_CameraAspectLimit = 16.0f / 9.0f;

namespace {

float Value(const ScenePack::Camera& message, int index)
{
    const auto& values = message.projectionmatrix().values();
    // Missing indices read as 0, and IsProjectionSound reports a short array before any division
    // depends on them.
    return index < values.size() ? values.Get(index) : 0.0f;
}

// values[] is row-major: _11 is 0, _22 is 5, _33 is 10, _43 is 14, _44 is 15.
constexpr int k11 = 0, k22 = 5, k33 = 10, k43 = 14, k44 = 15;

}  // namespace

void Camera::InitCameraMatrices()
{
    // The tracking camera aims its camera after the frame's walk.
    m_bAimedAfterWalk = true;
    std::memset(m_Frustum, 0, sizeof m_Frustum);
    D3DXMatrixScaling(&m_MirrorScale, 1.0f, -1.0f, 1.0f);
    D3DXMatrixScaling(&m_ReflectMatrix, 1.0f, 1.0f, -1.0f);  // the reflection in z = 0
    D3DXMatrixIdentity(&m_View);
    D3DXMatrixIdentity(&m_Projection);
}

Camera::Camera(const std::string& name) : Object(name)
{
    InitCameraMatrices();
    // 45° vertical fov, 4:3, depth 1 to 1000. The projection is built right away, so m_Projection
    // does not stay at identity.
    m_Fov = D3DX_PI / 4;
    m_Aspect = 4.0f / 3.0f;
    m_Near = 1.0f;
    m_Far = 1000.0f;
    UpdateProjection();
}

// Rejects the matrices whose values the message constructor would divide by zero: a zero p11, p22
// or p33, or a perspective p33 of 1. reason may be null.
bool Camera::IsProjectionSound(const ScenePack::Camera& message, std::string* reason)
{
    auto fail = [reason](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (message.projectionmatrix().values_size() != 16)
        return fail("the projection does not hold 16 values");
    const float p11 = Value(message, k11), p22 = Value(message, k22), p33 = Value(message, k33);
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(Value(message, i)))
            return fail("the projection holds a value that is not finite");
    if (p11 == 0.0f || p22 == 0.0f || p33 == 0.0f)
        return fail("the projection has a zero scale");
    if (Value(message, k44) <= 0.0f && p33 == 1.0f)
        return fail("the perspective projection has no depth range");
    return true;
}

Camera::Camera(const ScenePack::Camera& message) : Object(message.object())
{
    InitCameraMatrices();
    const float p11 = Value(message, k11), p22 = Value(message, k22), p33 = Value(message, k33);
    const float p43 = Value(message, k43), p44 = Value(message, k44);
    // Inverts a left-handed D3DX perspective, where _22 is cot(fov/2) and _11 is that over aspect.
    // For near 1 and far 1000, p33 = 1000/999 and p43 = -1000/999, which give far = p43 / (1 -
    // p33) = 1000 and near = 1000 - 1000/p33 = 1.
    m_Aspect = p22 / p11;
    m_Fov = 2.0f * std::atan(1.0f / p22);
    // _44 is 1 in D3DXMatrixOrthoLH and 0 in a perspective. In the orthographic case, _33 is
    // 1/(far - near) and _43 is -near/(far - near).
    m_bOrthographic = p44 > 0.0f;
    if (m_bOrthographic) {
        m_OrthoWidth = 2.0f / p11;
        m_OrthoHeight = 2.0f / p22;
        m_Near = -p43 / p33;
        m_Far = 1.0f / p33 + m_Near;
    } else {
        m_Far = p43 / (1.0f - p33);
        m_Near = m_Far - m_Far / p33;
    }
    UpdateProjection();
}

Camera::Camera(const Camera& source, const std::string& name)
    : Object(source, name), ICameraView(source), m_bReflect(source.m_bReflect),
      m_bOrthographic(source.m_bOrthographic), m_MirrorScale(source.m_MirrorScale),
      m_ReflectMatrix(source.m_ReflectMatrix), m_Projection(source.m_Projection), m_View(source.m_View),
      m_Up(source.m_Up), m_Right(source.m_Right), m_Fov(source.m_Fov), m_Near(source.m_Near), m_Far(source.m_Far),
      m_Aspect(source.m_Aspect), m_OrthoWidth(source.m_OrthoWidth), m_OrthoHeight(source.m_OrthoHeight)
{
    // The frustum planes are copied as last extracted, not recomputed.
    std::memcpy(m_Frustum, source.m_Frustum, sizeof m_Frustum);
}

Camera::~Camera()
{
    for (Camera** published :
         {&g_pCurrentCamera, &g_pBillboardCamera, &g_pEnvironmentMapCamera, &g_pProjectionMapCamera})
        if (*published == this)
            *published = nullptr;
    if (GetCurrentCameraView() == this)
        SetCurrentCameraView(nullptr);
}

const D3DXVECTOR3* Camera::GetPosition() const
{
    return Object::GetPosition();
}

void Camera::SetPosition(const D3DXVECTOR3& position)
{
    m_LocalMatrix._41 = position.x;
    m_LocalMatrix._42 = position.y;
    m_LocalMatrix._43 = position.z;
    // Writes the translation row of the local matrix; Update carries it into the world matrix.
    Update();
}

void Camera::UpdateView()
{
    D3DXMATRIX world = m_WorldMatrix;
    // Negating the third row flips the world's z axis before the inversion. With m_bReflect, the
    // scene is reflected in z = 0 before the view and y is flipped after it.
    world._31 = -world._31, world._32 = -world._32, world._33 = -world._33, world._34 = -world._34;
    D3DXMatrixInverse(&m_View, nullptr, &world);
    if (m_bReflect)
        m_View = m_ReflectMatrix * m_View * m_MirrorScale;
    // View columns 1 and 2 hold the camera's right and up axes in world space.
    D3DXVECTOR3 up(m_View._12, m_View._22, m_View._32), right(m_View._11, m_View._21, m_View._31);
    D3DXVec3Normalize(&m_Up, &up);
    D3DXVec3Normalize(&m_Right, &right);
}

void CSimpleCamera::UpdateView()
{
    m_View = m_bReflect ? m_ReflectMatrix * m_FixedView * m_MirrorScale : m_FixedView;
}

const D3DXPLANE* Camera::GetFrustum()
{
    // The planes are rebuilt from the current view and projection on every call, so UpdateView
    // must run first for them to match the camera.
    ExtractFrustumPlanes(m_Frustum, m_View * m_Projection);
    return m_Frustum;
}

void Camera::UpdateFrustum()
{
    // Order matters: the camera is published, its view rebuilt and both transforms set on the
    // device before the planes are extracted and copied to the global set.
    g_pCurrentCamera = this;
    SetCurrentCameraView(this);
    UpdateView();
    CGraphicsDevice* device = CGraphicsDevice::Instance();
    device->SetTransform(D3DTS_VIEW, &m_View);
    device->SetTransform(D3DTS_PROJECTION, &m_Projection);
    GetFrustum();
    std::memcpy(g_FrustumPlanes, m_Frustum, sizeof m_Frustum);
}

void Camera::UpdateProjection()
{
    if (m_bOrthographic) {
        D3DXMatrixOrthoLH(&m_Projection, m_OrthoWidth, m_OrthoHeight, m_Near, m_Far);
        return;
    }
    // Above the limit, the vertical fov shrinks so the horizontal extent stays that of the limit
    // aspect. A 90° fov at twice 16/9 gives tan(fovY/2) = 1 × 0.5, so about 53.1°.
    const float fovY = m_Aspect <= g_CameraAspectLimit
                           ? m_Fov
                           : 2.0f * std::atan(std::tan(m_Fov / 2.0f) * g_CameraAspectLimit / m_Aspect);
    D3DXMatrixPerspectiveFovLH(&m_Projection, fovY, m_Aspect, m_Near, m_Far);
}

DirectInputMouse* DirectInputMouse::Instance()
{
    // Created on the first call and shared from then on.
    static DirectInputMouse mouse;
    return &mouse;
}
