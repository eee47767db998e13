#pragma once
// Glow sprites: textured sprites at world positions (each may follow an object), drawn additively.
// In screen mode each is a screen square that fades in while its pixel is open (an occlusion query,
// on screen, in depth range and near enough) and out while it is not, jittering in size and place
// when asked; in world mode each is a quad about its position turned towards the camera. A set is
// attached to the lens flares, which own it and update it each frame; the city attaches none.

#include "Utils/Timer.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <functional>
#include <memory>
#include <vector>

class Camera;

struct GlowSprite {
    // Owns a reference to each.
    GlowSprite(IDirect3DDevice9* device, IDirect3DTexture9* texture);
    ~GlowSprite();
    GlowSprite(const GlowSprite&) = delete;
    GlowSprite& operator=(const GlowSprite&) = delete;

    IDirect3DDevice9* device;
    IDirect3DTexture9* texture;
    bool enabled = true;
    D3DXVECTOR3 position{0, 0, 0};
    const D3DXMATRIX* follow = nullptr;  // a world matrix whose translation the sprite takes; not owned
    float size = 64.0f;                  // pixels in screen mode, world units (half-extent) in world mode
    float maxAlpha = 255.0f;
    float alpha = 0.0f;                  // 0..255, the current fade
    float fadeInMs = 250.0f, fadeOutMs = 250.0f;
    bool jitter = false;
    float jitterStrength = 1.0f;
    float sizeJitterScale = 8.0f, xJitterScale = 2.0f, yJitterScale = 2.0f;
    bool distanceTest = false;
    float maxDistance = 1000.0f;
    float rotationFactor = 0.0f;  // degrees of turn per pixel of screen x
    float baseRotation = 0.0f;    // radians
    double lastTimeMs = -1.0;     // the last draw, on the set's clock; -1 before the first

    // Jitter: the offsets drawn last and before, blended between draws (size, x, y).
    D3DXVECTOR3 jitterTarget{0, 0, 0}, jitterPrevious{0, 0, 0};
    double jitterDrawnMs = -1.0;
};

class GlowSpriteSet {
public:
    static constexpr double kJitterPeriodMs = 100.0;

    explicit GlowSpriteSet(IDirect3DDevice9* device, CTimer* clock = nullptr);
    ~GlowSpriteSet();
    GlowSpriteSet(const GlowSpriteSet&) = delete;
    GlowSpriteSet& operator=(const GlowSpriteSet&) = delete;

    // Takes a reference to the texture (null draws untextured).
    GlowSprite& Add(IDirect3DTexture9* texture, const D3DXVECTOR3& position);
    // Per frame: screen mode queries, fades and draws each sprite; world mode draws the quads.
    void Update(Camera* camera);

    // The sprite's corners after rotation, about its screen position, in screen mode.
    static void ScreenCorners(float x, float y, float size, float rotation, D3DXVECTOR2 corners[4]);
    // World mode's two half-extent vectors: turned to face the eye from its side when there is one,
    // else the view-projection's first two columns.
    static void WorldExtents(const D3DXVECTOR3& position, float size, const D3DXVECTOR3* eye,
                             const D3DXMATRIX& viewProjection, D3DXVECTOR3* right, D3DXVECTOR3* up);

    bool m_bScreenMode = true;
    std::vector<std::unique_ptr<GlowSprite>> m_Sprites;
    // 0..32767, the jitter's source; replaceable for a repeatable run.
    std::function<int()> m_Random;

private:
    bool Seen(GlowSprite& sprite, const D3DXVECTOR3& eye, float* x, float* y, float* distance);
    void DrawScreen(GlowSprite& sprite, float x, float y, float distance, double nowMs);
    void DrawWorld(GlowSprite& sprite, Camera* camera);

    IDirect3DDevice9* m_pDevice;  // not owned
    CLocalTimer m_Clock;
};
