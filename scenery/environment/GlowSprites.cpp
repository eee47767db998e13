/*
 * Keeps glow sprites and draws them each frame, as screen squares or as world quads. In screen
 * mode, Update moves each enabled sprite to its followed position and asks Seen whether its pixel
 * is on screen, in depth range, near enough and open to an occlusion query. It then steps the
 * sprite's alpha towards maxAlpha or 0 by the time since its last draw, and DrawScreen jitters,
 * scales and draws it. In world mode, Update draws each enabled sprite through DrawWorld, without
 * fade or query.
 */
#include "scenery/environment/GlowSprites.h"

#include "Scene/Camera.h"
#include "Utils/GraphicsDevice.h"
#include "scenery/environment/BillBoard.h"
#include "scenery/environment/PointOcclusionQuery.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Two triangles, 0-1-2 and 3-2-1, share the diagonal 1-2. Both corner orders put opposite corners
// at 0 and 3, and culling is off, so winding does not matter.
constexpr uint16_t kGlowQuadIndices[6] = {0, 1, 2, 3, 2, 1};
constexpr float kGlowDegreesPerUnit = 0.017444445f;
constexpr double kGlowQueryTimeoutSeconds = 0.1;

struct GlowWorldVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr DWORD kGlowWorldFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 274
static_assert(sizeof(GlowWorldVertex) == 32);

D3DXMATRIX GlowTranslation(const D3DXVECTOR3& p)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, p.x, p.y, p.z);
    return m;
}

// Additive, unculled, no depth writes; the texture times the vertex colour.
void SetGlowAdditiveStates(IDirect3DDevice9* device, IDirect3DTexture9* texture)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // With a null texture, both ops select the vertex colour, so the sprite draws as a flat square
    // of that colour and alpha.
    helper->SetTextureStageState(0, D3DTSS_COLOROP, texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAOP, texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    helper->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    helper->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    helper->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(0, texture);
    helper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    helper->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

}  // namespace

// Each sprite holds one reference to the device and one to the texture, released in the
// destructor. Copying is deleted, so the counts stay matched.
GlowSprite::GlowSprite(IDirect3DDevice9* owner, IDirect3DTexture9* picture) : device(owner), texture(picture)
{
    if (device)
        device->AddRef();
    if (texture)
        texture->AddRef();
}

GlowSprite::~GlowSprite()
{
    if (texture)
        texture->Release();
    if (device)
        device->Release();
}

GlowSpriteSet::GlowSpriteSet(IDirect3DDevice9* device, CTimer* clock)
    : m_Random([] { return std::rand() % 32768; }), m_pDevice(device), m_Clock(clock ? clock : GetGlobalTimer())
{
}

GlowSpriteSet::~GlowSpriteSet() = default;

GlowSprite& GlowSpriteSet::Add(IDirect3DTexture9* texture, const D3DXVECTOR3& position)
{
    // Sprites are held through unique_ptr, so the returned reference stays valid as the vector
    // grows.
    m_Sprites.push_back(std::make_unique<GlowSprite>(m_pDevice, texture));
    m_Sprites.back()->position = position;
    return *m_Sprites.back();
}

void GlowSpriteSet::ScreenCorners(float x, float y, float size, float rotation, D3DXVECTOR2 corners[4])
{
    // Each offset is rotated about the centre. Size 10 at rotation 0 gives (x-5, y-5), (x-5, y+5),
    // (x+5, y-5), (x+5, y+5); a quarter turn moves the first corner to (x+5, y-5).
    const float h = size * 0.5f, c = std::cos(rotation), s = std::sin(rotation);
    const float offsets[4][2] = {{-h, -h}, {-h, h}, {h, -h}, {h, h}};
    for (int i = 0; i < 4; ++i)
        corners[i] = D3DXVECTOR2(x + offsets[i][0] * c - offsets[i][1] * s, y + offsets[i][0] * s + offsets[i][1] * c);
}

void GlowSpriteSet::WorldExtents(const D3DXVECTOR3& position, float size, const D3DXVECTOR3* eye,
                                 const D3DXMATRIX& viewProjection, D3DXVECTOR3* right, D3DXVECTOR3* up)
{
    if (eye) {
        // The horizontal direction from the eye to the sprite, turned a quarter turn in XY. With
        // the eye at the origin and the sprite at (10, 0, 0), right points along +Y and up along
        // +Z, so the quad stands upright facing the eye.
        D3DXVECTOR3 side(-(position.y - eye->y), position.x - eye->x, 0.0f);
        D3DXVec3Normalize(&side, &side);
        *right = side * size;
        *up = D3DXVECTOR3(0, 0, size);
        return;
    }
    // With no eye, the first two columns of the view-projection's upper 3x3 give the world
    // directions along which clip x and clip y grow. They are normalised so that size alone sets
    // the length.
    D3DXVECTOR3 first(viewProjection._11, viewProjection._21, viewProjection._31);
    D3DXVECTOR3 second(viewProjection._12, viewProjection._22, viewProjection._32);
    D3DXVec3Normalize(&first, &first);
    D3DXVec3Normalize(&second, &second);
    *right = first * size;
    *up = second * size;
}

bool GlowSpriteSet::Seen(GlowSprite& sprite, const D3DXVECTOR3& eye, float* x, float* y, float* distance)
{
    SpecularScreenVertex point{0, 0, 0, 0, 0xFF787878u, 0xFF787878u, 0, 0};
    ProjectToScreen(m_pDevice, GlowTranslation(sprite.position), point);
    *x = std::floor(point.x);
    *y = std::floor(point.y);
    const D3DXVECTOR3 toSprite = sprite.position - eye;
    *distance = D3DXVec3Length(&toSprite);
    D3DVIEWPORT9 viewport{};
    m_pDevice->GetViewport(&viewport);
    const bool onScreen = *x >= float(viewport.X) && *y >= float(viewport.Y) &&
                          *x < float(viewport.X + viewport.Width) && *y < float(viewport.Y + viewport.Height);
    const float depth = point.z * point.rhw;
    if (!onScreen || depth < viewport.MinZ || depth > viewport.MaxZ)
        return false;
    if (sprite.distanceTest && !(*distance < sprite.maxDistance))
        return false;
    point.x = *x;
    point.y = *y;
    return QueryScreenPoint(m_pDevice, point, kGlowQueryTimeoutSeconds) == PointQueryResult::Seen;
}

void GlowSpriteSet::DrawScreen(GlowSprite& sprite, float x, float y, float distance, double nowMs)
{
    float size = sprite.size;
    if (sprite.jitter) {
        // A new target is drawn at the first jitter and every 100 ms after, and the old target
        // becomes the start of the blend.
        if (sprite.jitterDrawnMs < 0.0 || nowMs - sprite.jitterDrawnMs >= kJitterPeriodMs) {
            sprite.jitterPrevious = sprite.jitterTarget;
            const float strength = sprite.jitterStrength;
            // The size offset lies in -scale*strength..0, so jitter only shrinks the sprite: r 0
            // gives -8 at the defaults. The x and y offsets take both signs: r 32767 gives +2 and
            // r 0 gives -2.
            sprite.jitterTarget.x = sprite.sizeJitterScale * strength * (float(m_Random()) / 32767.0f - 1.0f);
            sprite.jitterTarget.y = sprite.xJitterScale * strength * (2.0f * float(m_Random()) / 32767.0f - 1.0f);
            sprite.jitterTarget.z = sprite.yJitterScale * strength * (2.0f * float(m_Random()) / 32767.0f - 1.0f);
            sprite.jitterDrawnMs = nowMs;
        }
        const float blend = std::clamp(float(nowMs - sprite.jitterDrawnMs) * 0.01f, 0.0f, 1.0f);
        const D3DXVECTOR3 offset = sprite.jitterPrevious + (sprite.jitterTarget - sprite.jitterPrevious) * blend;
        size += offset.x;
        x += offset.y;
        y += offset.z;
    }
    // lastTimeMs is stamped even when the sprite then turns out too far or too small, so its fade
    // keeps counting from this frame.
    sprite.lastTimeMs = nowMs;
    if (sprite.distanceTest) {
        if (distance > sprite.maxDistance)
            return;
        const float half = sprite.maxDistance * 0.5f;
        // Past half of maxDistance the size shrinks linearly to 0: with a maximum of 1000, a
        // distance of 750 halves it.
        if (distance > half)
            size *= 2.0f - distance / half;
    }
    if (size < 1.0f)
        return;
    D3DXVECTOR2 corners[4];
    ScreenCorners(x, y, size, sprite.rotationFactor * kGlowDegreesPerUnit * x + sprite.baseRotation, corners);
    const D3DCOLOR colour = (D3DCOLOR(sprite.alpha) << 24) | 0x00FFFFFFu;
    SpecularScreenVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i].x, corners[i].y, 0.0f, 1.0f, colour, 0xFF000000u, i >= 2 ? 1.0f : 0.0f, (i & 1) ? 1.0f : 0.0f};
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    SetGlowAdditiveStates(m_pDevice, sprite.texture);
    // Depth testing is off because occlusion was already decided by the query, whose result the
    // alpha carries.
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_pDevice->SetFVF(kSpecularScreenFvf);
    m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kGlowQuadIndices, D3DFMT_INDEX16, vertices, sizeof vertices[0]);
    helper->PopStates();
}

void GlowSpriteSet::DrawWorld(GlowSprite& sprite, Camera* camera)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    const D3DXMATRIX viewProjection = *helper->GetTransform(D3DTS_VIEW) * *helper->GetTransform(D3DTS_PROJECTION);
    D3DXVECTOR3 right, up;
    WorldExtents(sprite.position, sprite.size, camera ? camera->GetPosition() : nullptr, viewProjection, &right, &up);
    const D3DXVECTOR3 p = sprite.position;
    // The tips of -right, +up, -up and +right make a diamond whose half-diagonals are size long,
    // with texture (0,0) at -right and (1,1) at +right.
    const D3DXVECTOR3 corners[4] = {p - right, p + up, p - up, p + right};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    GlowWorldVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i].x, corners[i].y, corners[i].z, 0, 0, 1, uv[i][0], uv[i][1]};
    helper->PushStates();
    SetGlowAdditiveStates(m_pDevice, sprite.texture);
    // World vertices carry no colour. Stage 0's current colour is the diffuse one, which the white
    // material makes white when lighting is on.
    helper->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    D3DMATERIAL9 white{};
    white.Diffuse = white.Ambient = white.Emissive = {1, 1, 1, 1};
    m_pDevice->SetMaterial(&white);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    helper->SetTransform(D3DTS_WORLD, &identity);
    m_pDevice->SetFVF(kGlowWorldFvf);
    m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kGlowQuadIndices, D3DFMT_INDEX16, vertices, sizeof vertices[0]);
    helper->PopStates();
}

void GlowSpriteSet::Update(Camera* camera)
{
    if (!m_bScreenMode) {
        for (const auto& sprite : m_Sprites)
            if (sprite->enabled)
                DrawWorld(*sprite, camera);
        return;
    }
    const double nowMs = m_Clock.GetTime() * 1000.0;
    const D3DXVECTOR3 eye = camera ? *camera->GetPosition() : D3DXVECTOR3(0, 0, 0);
    for (const auto& owned : m_Sprites) {
        GlowSprite& sprite = *owned;
        if (!sprite.enabled || !(sprite.size > 1.0f))
            continue;
        if (sprite.follow)
            sprite.position = D3DXVECTOR3(sprite.follow->_41, sprite.follow->_42, sprite.follow->_43);
        float x = 0, y = 0, distance = 0;
        const bool seen = Seen(sprite, eye, &x, &y, &distance);
        // elapsed is 0 on the first draw and never negative. A sprite skipped for some frames gets
        // the whole gap on its next draw.
        const float elapsed = sprite.lastTimeMs < 0.0 ? 0.0f : float(std::max(0.0, nowMs - sprite.lastTimeMs));
        if (seen)
            sprite.alpha = sprite.fadeInMs > 0.0f ? std::min(sprite.maxAlpha, sprite.alpha + 255.0f * elapsed / sprite.fadeInMs)
                                                  : sprite.maxAlpha;
        else
            sprite.alpha = sprite.fadeOutMs > 0.0f ? std::max(0.0f, sprite.alpha - 255.0f * elapsed / sprite.fadeOutMs) : 0.0f;
        DrawScreen(sprite, x, y, distance, nowMs);
    }
}
