// Frame choice, UV animation and the environment map's special coordinates.

#include "Graphics/TextureMap.h"

#include "Engine/SceneView.h"

#include <cmath>
#include <cstdlib>

// The transform starts as identity, the same value StartUVAnimation resets it to.
Map::Map()
{
    D3DXMatrixIdentity(&m_Transform);
    // Stored for whoever wants a target; nothing here reads it.
    for (int i = 4; i < 10; ++i)
        m_UVTarget.values[i] = static_cast<float>(std::rand()) * (1000.0f / 32767.0f);
}

void Map::SetAddressModes(uint16_t flags)
{
    m_AddressModeFlags = flags;
    // Bits 2-3 and 4-5 each give 0-3, and the +1 maps them onto the D3DTADDRESS values 1-4 (wrap,
    // mirror, clamp, border); for example flags 0x34 give U = ((0x34>>2)&3)+1 = 2 and V =
    // ((0x34>>4)&3)+1 = 4.
    m_AddressU = ((flags >> 2) & 3) + 1;
    m_AddressV = ((flags >> 4) & 3) + 1;
}

uint32_t Map::GetFrameIndex()
{
    // A fixed frame wins over the clock and is not checked against the frame count;
    // GetCurrentTexture turns an out-of-range index into null.
    if (m_FixedFrame >= 0)
        return static_cast<uint32_t>(m_FixedFrame);
    if (m_FrameRate <= 0.0f || m_Frames.empty())
        return 0;
    const double t = m_FrameClock.GetTime();
    // Example: offset 0, rate 10 frames/s, clock 2.35 s and 8 frames give i = 23 and frame 23 % 8
    // = 7.
    const int32_t i = static_cast<int32_t>(m_FrameOffset + t * m_FrameRate);
    // A negative index (clock below zero) wraps as an unsigned 64-bit number.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(i)) % m_Frames.size());
}

void Map::StartFrameAnimation(float framesPerSecond)
{
    m_FrameOffset = 0.0f;
    m_FrameClock.SetTime(0.0f);
    m_FrameRate = framesPerSecond;
}

void Map::DelayFrameAnimation(float seconds)
{
    // Only the clock moves back, so offset and rate stay as StartFrameAnimation left them.
    m_FrameClock.SetTime(-seconds);
}

void Map::StartUVAnimation(const UVAnimation& animation, float startTime)
{
    m_bUVAnimated = true;
    m_UVClock.SetTime(startTime);
    m_UVAnimation = animation;
    m_UVState = UVAnimation{};
    m_UVState.scaleU = m_UVState.scaleV = 1.0f;
    // The matrix stays identity until the next UpdateTransform, and the changed flag tells the
    // map's reader to pick it up.
    D3DXMatrixIdentity(&m_Transform);
    m_bChanged = true;
}

void Map::SetUVAnimationTarget(const UVAnimationTarget& target)
{
    m_UVTarget = target;
    m_bUVTargetSet = true;
}

void Map::AddFrame(IDirect3DBaseTexture9* texture)
{
    m_Frames.push_back(texture);
    m_bChanged = true;
}

uint32_t Map::GetTextureTransformFlags() const
{
    return !m_Frames.empty() && m_bUVAnimated ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

IDirect3DBaseTexture9* Map::GetCurrentTexture()
{
    const uint32_t index = GetFrameIndex();
    return index < m_Frames.size() ? m_Frames[index] : nullptr;
}

void Map::UpdateTransform()
{
    // Without frames or UV animation the matrix is left as it is, and GetTextureTransformFlags
    // reports the transform disabled in the same cases.
    if (m_Frames.empty() || !m_bUVAnimated)
        return;
    const float t = static_cast<float>(m_UVClock.GetTime());
    // The rotation slot of the state holds the angle reached, not a speed: rotationSpeed 0.5 at t
    // = 2 gives 1 radian, and scroll 0.1 gives 0.2 on top of the base offset.
    m_UVState.rotationSpeed = t * m_UVAnimation.rotationSpeed;  // the angle
    m_UVState.centerU = m_UVAnimation.centerU;
    m_UVState.centerV = m_UVAnimation.centerV;
    m_UVState.scrollU = t * m_UVAnimation.scrollU;
    m_UVState.scrollV = t * m_UVAnimation.scrollV;
    m_UVState.scaleU = m_UVAnimation.scaleU;
    m_UVState.scaleV = m_UVAnimation.scaleV;

    const float angle = m_UVState.rotationSpeed;
    const D3DXVECTOR3 scaling(m_BaseScaleU * m_UVState.scaleU, m_BaseScaleV * m_UVState.scaleV, 0.0f);
    const D3DXVECTOR3 centre(m_UVState.centerU, m_UVState.centerV, 0.0f);
    // A unit quaternion about the z axis, built from the half angle.
    const D3DXQUATERNION rotation(0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2));
    const D3DXVECTOR3 translation(m_BaseOffsetU + m_UVState.scrollU, m_BaseOffsetV + m_UVState.scrollV, 0.0f);
    D3DXMatrixTransformation(&m_Transform, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // With two coordinates the fixed-function pipeline takes the translation from the third row.
    m_Transform._31 = m_Transform._41;
    m_Transform._32 = m_Transform._42;
    m_bChanged = true;
}

EnvironmentMap::~EnvironmentMap()
{
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
}

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other)
    : Map(other), m_pCubeTexture(other.m_pCubeTexture), m_bCubeComplete(other.m_bCubeComplete)
{
    if (m_pCubeTexture)
        m_pCubeTexture->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this != &other) {
        Map::operator=(other);
        SetCubeTexture(other.m_pCubeTexture);
        m_bCubeComplete = other.m_bCubeComplete;
    }
    return *this;
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* cube)
{
    // AddRef comes before Release so that passing the cube already held does not release it before
    // it is kept.
    if (cube)
        cube->AddRef();
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
    m_pCubeTexture = cube;
}

int EnvironmentMap::GetTexCoordIndex() const
{
    return m_pCubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

uint32_t EnvironmentMap::GetTextureTransformFlags() const
{
    return m_pCubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture()
{
    if (m_pCubeTexture)
        return m_pCubeTexture;
    return m_Frames.empty() ? nullptr : m_Frames.front();
}

void EnvironmentMap::UpdateTransform()
{
    Map::UpdateTransform();
    if (!m_pCubeTexture) {
        // Camera-space normals to sphere-map coordinates.
        m_Transform = D3DXMATRIX(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
        m_bChanged = true;
        return;
    }
    ICameraView* camera = GetCurrentCameraView();
    // Without a camera view the matrix keeps what Map::UpdateTransform left in it.
    if (!camera)
        return;
    // Built once on first use: a quarter turn about X followed by a z flip, applied after the
    // camera-to-world rotation.
    static const D3DXMATRIX cubeFix = [] {
        D3DXMATRIX rx, flip, product;
        D3DXMatrixRotationX(&rx, -D3DX_PI / 2);
        D3DXMatrixScaling(&flip, 1, 1, -1);
        D3DXMatrixMultiply(&product, &rx, &flip);
        return product;
    }();
    D3DXMATRIX cameraToWorld;
    D3DXMatrixInverse(&cameraToWorld, nullptr, &camera->GetViewMatrix());
    // Zeroing the translation keeps only the camera's rotation, since reflection vectors are
    // directions.
    cameraToWorld._41 = cameraToWorld._42 = cameraToWorld._43 = 0.0f;
    cameraToWorld._44 = 1.0f;
    D3DXMatrixMultiply(&m_Transform, &cameraToWorld, &cubeFix);
    m_bChanged = true;
}
