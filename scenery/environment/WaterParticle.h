#pragma once
// The spray's simulation pieces: the option record, the droplet with its fixed-step motion
// (gravity, drag, growth, rotation), and the emitter that makes droplets along spline paths (a
// waterfall's curtain) or from a moving source dummy (a boat's wake). These pieces take no lock:
// CWaterParticleSystem guards them.

#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <vector>

class CDebugInfo;

// Spray slots one system holds at most: its renderer's buffers hold this many quads.
inline constexpr uint32_t kMaxWaterParticles = 30000;

struct TWaterParticleOptions {
    float lifeTimeFrom = 2.0f, lifeTimeTo = 2.0f;
    float startTransparenceTime = 0.5f, endTransparenceTime = 0.5f;
    float maxTransparence = 1.0f;
    float airDrag = 0.3f;
    float appearTimeFrom = 0.01f, appearTimeTo = 0.02f;  // already multiplied by the appear factor
    float startSizeFrom = 0.5f, startSizeTo = 1.0f;
    float sizeSpeedFrom = 0.0f, sizeSpeedTo = 0.5f;
    float startAngleFrom = 0.0f, startAngleTo = 6.2831855f;
    float angleSpeedFrom = -2.0f, angleSpeedTo = 2.0f;
    float moveSpeedFrom = 2.0f, moveSpeedTo = 5.0f;
    float appearFactor = 1.0f;
    float gravity = 0.0f;  // along world z
};

// The texture atlas: W columns, H rows, the first N cells in use; each at least 1.
struct TWaterAtlasCounts {
    uint64_t width = 1, height = 1, cells = 1;
};

struct TWaterParticleState {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 velocity{0, 0, 0};
    float size = 0.0f, sizeSpeed = 0.0f, angle = 0.0f, angleSpeed = 0.0f;
};

class CWaterParticle {
public:
    CWaterParticle(const TWaterParticleState& state, const TWaterParticleOptions& options,
                   const TWaterAtlasCounts& atlas);
    void Step(float h, const TWaterParticleOptions& options);

    bool m_bDead = false;
    D3DXVECTOR3 m_Position;
    float m_Size;
    float m_SizeSpeed;
    D3DXVECTOR3 m_Velocity;
    float m_Age = 0.0f;
    float m_Alpha = 0.0f;
    float m_StartTransparenceTime;
    float m_EndTransparenceTime;
    float m_LifeTime;
    float m_Angle;
    float m_AngleSpeed;
    D3DXVECTOR3 m_DrawnPosition;  // what the renderer reads: the birth position until the first step
    uint64_t m_AtlasColumn;
    uint64_t m_AtlasRow;
};

class CWaterParticleEmitter {
public:
    // What the emitter knows of its source dummy: handed over by the render thread each frame, so
    // the update thread never reads the scene.
    struct SourceState {
        bool present = false;
        bool visible = true;
        D3DXMATRIX world;
    };

    // Set-up, before the first update: a waterfall curtain's three paths, a point of each at a time.
    void AddPathPoints(const D3DXVECTOR3& main, const D3DXVECTOR3& vector1, const D3DXVECTOR3& vector2);
    size_t GetMainPointCount() const { return m_Main.size(); }

    // Droplets to make in a step of h seconds; 0 while the source is hidden, while both appear times
    // are 0, and for a curtain of fewer than two main points (logged once).
    int GetEmitCount(float h, const TWaterParticleOptions& options);
    TWaterParticleState MakeParticle(const TWaterParticleOptions& options);
    void DrawDebug(CDebugInfo& debug) const;

    SourceState m_Source;
    float m_AppearInterval = 0.0f;
    float m_Accumulator = 0.0f;
    float m_DispersionRadius = 0.0f;
    bool m_bDrawDebug = false;

private:
    std::vector<D3DXVECTOR3> m_Main, m_Vector1, m_Vector2;
    bool m_bShortPathLogged = false;
};
