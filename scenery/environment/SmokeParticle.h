#pragma once
// The smoke's simulation pieces: the emitter that decides when particles appear and with which
// state, and the particle with its fixed-step motion (growth, rotation, noise push, quadratic
// drag, gravity and a wind that moves the position only). Render thread only.

#include "scenery/environment/ParticleOptions.h"
#include "Utils/Timer.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <string>
#include <vector>

class Object;

// The step every smoke system advances by.
inline constexpr float kSmokeStep = 0.01f;
// Live particles one smoke system holds at most: its renderer's buffers hold this many quads.
inline constexpr int kMaxSmokeParticles = 20000;

// What every smoke particle of the process shares, written by the owner before the frame's updates.
struct CSmokeShared {
    static D3DXVECTOR3& Gravity();              // (0, 0, -2) until the owner sets it
    static const Object*& EyeObject();          // eye distances are 0 while it is null
};

// The initial state of a new particle.
struct TSmokeParticleState {
    D3DXVECTOR3 velocity{0, 0, 0};
    D3DXVECTOR3 position{0, 0, 0};
    float size = 0.0f;
    float sizeSpeed = 0.0f;
    float angle = 0.0f;
    float angleSpeed = 0.0f;
    float color[4] = {1, 1, 1, 1};
};

class CSmokeParticle {
public:
    // noiseTime: the global timer's time in seconds at birth.
    CSmokeParticle(const TSmokeParticleState& state, const TParticleOptions& options, float noiseTime);

    // One fixed step of h seconds under the live options.
    void Step(float h);

    bool m_bDead = false;
    D3DXVECTOR3 m_Position;
    float m_Size;  // from the quad's centre to each corner
    D3DXVECTOR3 m_Velocity;
    float m_Age = 0.0f;
    float m_Alpha = 0.0f;
    float m_StartTransparenceTime;
    float m_EndTransparenceTime;
    float m_LifeTime;
    float m_Angle;
    float m_AngleSpeed;
    float m_SizeSpeed;
    uint32_t m_Color;  // ARGB; the renderer puts the current alpha in the top byte
    const TParticleOptions* m_pOptions;
    float m_EyeDistance = 0.0f;
    D3DXVECTOR3 m_Noise;
    float m_WindSpeed = 0.0f;
    int32_t m_Frame;  // atlas cell 0..3
};

// Contributes nothing; the system's collision parameter.
class CSmokeCollisionObject {};

class CObjectParticleEmitter {
public:
    // clock: the timer the emitter's own timers follow (the global timer in the scene).
    CObjectParticleEmitter(const TParticleOptions& options, CTimer* clock);

    // Particles to make in one 0.01 s step.
    int GetEmitCount();
    TSmokeParticleState MakeParticle();

    // Keys under prefix: ".Color.r/g/b" (1 when missing), ".ColorNoiseStrength" (0 when missing),
    // ".AreaRadius", ".DispersionRadius", ".ActiveTime", ".InactiveTime", ".TimerInacuracy".
    std::vector<TuningControl::CScopedLink> RegisterTuning(TuningControl& tuning, const std::string& prefix);

    D3DXVECTOR3 m_Direction{0, 0, 1};  // only z is used
    float m_AppearInterval = 0.0f;
    const Object* m_pSource = nullptr;  // the emission centre; the origin while null
    CLocalTimer m_ColorNoiseTimer;
    const TParticleOptions& m_Options;
    float m_AreaRadius = 0.0f;
    float m_DispersionRadius = 0.0f;
    float m_Accumulator = 0.0f;
    bool m_bInactive = false;
    float m_Color[4] = {1, 1, 1, 1};
    float m_ColorNoiseStrength = 0.0f;
    float m_ActiveTime = 0.0f;
    float m_InactiveTime = 0.0f;
    float m_TimerInaccuracy = 0.0f;
    CLocalTimer m_ActivityTimer;
};
