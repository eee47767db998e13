/*
 * Runs the smoke's particle motion and its emitter. GetEmitCount is asked once per fixed step how
 * many particles to make, switching between active and inactive periods when both lengths are set.
 * MakeParticle then builds each starting state around the source object, and the CSmokeParticle
 * constructor turns it into a particle with a packed colour and a noise push fixed at birth. Step
 * reads the options the particle was built with, plus the process-wide gravity and eye object from
 * CSmokeShared, so the owner sets those before the frame's steps.
 */
#include "scenery/environment/SmokeParticle.h"

#include "scenery/environment/ParticleMath.h"
#include "Scene/Object.h"
#include "Utils/Noise.h"
#include "platform/system/CrtRand.h"

#include <algorithm>
#include <cmath>

using particles::Normalized;
using particles::Range;
using particles::UnitRandom;
using particles::kEpsilon;
using particles::kRandToAngle;

namespace {


uint32_t PackChannel(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<uint32_t>(value * 255.0f + 0.5f);
}

}  // namespace

// Function-local statics: one value per process, made on first use; callers write through the
// returned reference.
D3DXVECTOR3& CSmokeShared::Gravity()
{
    static D3DXVECTOR3 gravity(0, 0, -2);
    return gravity;
}

const Object*& CSmokeShared::EyeObject()
{
    static const Object* eye = nullptr;
    return eye;
}

CSmokeParticle::CSmokeParticle(const TSmokeParticleState& state, const TParticleOptions& options, float noiseTime)
    : m_Position(state.position), m_Size(state.size), m_Velocity(state.velocity),
      m_StartTransparenceTime(options.ParticleStartTransparenceTime),
      m_EndTransparenceTime(options.ParticleEndTransparenceTime),
      m_LifeTime(Range(options.ParticleLifeTimeFrom, options.ParticleLifeTimeTo)), m_Angle(state.angle),
      m_AngleSpeed(state.angleSpeed), m_SizeSpeed(state.sizeSpeed),
      m_Color(0xFF000000u | PackChannel(state.color[0]) << 16 | PackChannel(state.color[1]) << 8 |
              PackChannel(state.color[2])),
      m_pOptions(&options), m_Frame(platform::system::CrtRand() % 4)
{
    // Each axis samples Perlin noise at the particle's other two birth coordinates scaled by s,
    // with the scaled birth time as the third input, times that axis's strength. The push
    // therefore never changes after birth.
    const float s = options.ParticleNoiseMoveScale;
    const float tau = noiseTime * options.ParticleNoiseMoveFrequency;
    const D3DXVECTOR3& p = m_Position;
    m_Noise = D3DXVECTOR3(PerlinNoise3D(s * p.y, s * p.z, tau) * options.ParticleNoiseMoveStrength_x,
                          PerlinNoise3D(s * p.x, s * p.z, tau) * options.ParticleNoiseMoveStrength_y,
                          PerlinNoise3D(s * p.y, s * p.x, tau) * options.ParticleNoiseMoveStrength_z);
}

void CSmokeParticle::Step(float h)
{
    const TParticleOptions& o = *m_pOptions;
    // The step still completes for a particle that dies here, so it moves once more.
    m_Age += h;
    if (m_Age > m_LifeTime)
        m_bDead = true;

    m_Alpha = particles::FadeAlpha(m_Age, m_LifeTime, m_StartTransparenceTime, m_EndTransparenceTime,
                                   o.ParticleMaxTransparence);

    // A negative acceleration slows the rotation to rest and holds it there; a positive one makes it
    // faster in its own sense.
    const float a = std::fabs(o.ParticleAngleAcceleration * h);
    // With acceleration -1, h 0.01 and speed 0.005, a = 0.01 covers the whole speed, so the
    // rotation stops instead of reversing.
    if (o.ParticleAngleAcceleration <= -kEpsilon && a >= std::fabs(m_AngleSpeed)) {
        m_AngleSpeed = 0.0f;
    } else {
        // Opposite signs shrink the magnitude: speed 2 with acceleration -1 and h 0.01 becomes
        // 1.99. A speed of exactly 0 with a positive acceleration starts turning positively.
        m_AngleSpeed += m_AngleSpeed * o.ParticleAngleAcceleration < 0.0f ? -a : a;
        m_Angle += m_AngleSpeed * h;
    }

    m_SizeSpeed += o.ParticleSizeAcceleration * h;
    m_Size += m_SizeSpeed * h;

    const float s2 = m_Velocity.x * m_Velocity.x + m_Velocity.y * m_Velocity.y + m_Velocity.z * m_Velocity.z;
    // Launch speeds that sum to 0 give no push rather than a division by zero.
    const float speedSum = o.ParticleMoveSpeedFrom + o.ParticleMoveSpeedTo;
    // Scales the noise by the current speed against the mean launch speed. With launch speeds 1 to
    // 3, a particle at speed 2 gets push 2 * 2 / 4 = 1, the full noise strength.
    const float push = speedSum != 0.0f ? std::sqrt(s2) * 2.0f / speedSum : 0.0f;
    m_Velocity += m_Noise * (push * h);
    // The direction and s2 are taken before the noise push. Drag therefore uses the speed the step
    // began with.
    const D3DXVECTOR3 d = Normalized(m_Velocity);
    m_Position += m_Velocity * h;
    // Drag opposes the motion, with magnitude 0.7 * coefficient * speed squared * h.
    m_Velocity += d * (-0.7f * o.AirDragCoefficient * s2 * h);
    m_Velocity += CSmokeShared::Gravity() * h;

    // The wind speed ramps by acceleration * h per step and snaps to the target once the remaining
    // gap is no larger than one step's gain. Target 1 with acceleration 10 gains 0.1 per step and
    // arrives after about ten steps. With a non-negative acceleration, a lowered target is taken
    // at once.
    if (o.ParticleAcceleration * h >= o.ParticleWindSpeed - m_WindSpeed)
        m_WindSpeed = o.ParticleWindSpeed;
    else
        m_WindSpeed += o.ParticleAcceleration * h;
    const D3DXVECTOR3 wind = Normalized(D3DXVECTOR3(o.ParticleWindDirectionX, o.ParticleWindDirectionY,
                                                    o.ParticleWindDirectionZ));
    // Wind moves the position only and never enters the velocity, so drag and gravity do not act
    // on it.
    m_Position += wind * (m_WindSpeed * h);

    // Feeds the renderer's far-to-near sort. Without an eye object, the distance keeps its last
    // value.
    if (const Object* eye = CSmokeShared::EyeObject())
        m_EyeDistance = particles::Length(*eye->GetPosition() - m_Position);
}

CObjectParticleEmitter::CObjectParticleEmitter(const TParticleOptions& options, CTimer* clock)
    : m_ColorNoiseTimer(clock), m_Options(options), m_ActivityTimer(clock)
{
}

int CObjectParticleEmitter::GetEmitCount()
{
    // Periods cycle only while both lengths are positive.
    if (m_ActiveTime > 0.0f && m_InactiveTime > 0.0f) {
        // The timer counts up from minus a period to 0; a new emitter's timer starts at 0, so its
        // first period is an inactive one.
        if (!m_bInactive && m_ActivityTimer.GetTime() > 0.0) {
            // Each period lasts its length plus a random jitter within ±inaccuracy.
            m_ActivityTimer.SetTime(Range(-m_TimerInaccuracy, m_TimerInaccuracy) - m_InactiveTime);
            m_bInactive = true;
        }
        if (m_bInactive && m_ActivityTimer.GetTime() > 0.0) {
            m_ActivityTimer.SetTime(Range(-m_TimerInaccuracy, m_TimerInaccuracy) - m_ActiveTime);
            m_bInactive = false;
            // Each active period starts its appearance count afresh.
            m_Accumulator = 0.0f;
        }
    }
    if (m_bInactive)
        return 0;
    // The accumulator carries over between calls. Counting is per kSmokeStep and capped at
    // kMaxSmokeParticles.
    return particles::CountAppearances(m_Accumulator, m_AppearInterval, kSmokeStep, m_Options.ParticleAppearTimeFrom,
                                       m_Options.ParticleAppearTimeTo, kMaxSmokeParticles);
}

TSmokeParticleState CObjectParticleEmitter::MakeParticle()
{
    const TParticleOptions& o = m_Options;
    TSmokeParticleState s;
    // One random angle places the particle around the centre and also sets its horizontal launch
    // direction.
    const float theta = static_cast<float>(platform::system::CrtRand()) * kRandToAngle;
    const float r = UnitRandom() * m_AreaRadius;
    const D3DXVECTOR3 centre = m_pSource ? *m_pSource->GetPosition() : D3DXVECTOR3(0, 0, 0);
    // A horizontal disc of radius m_AreaRadius at the source's height.
    s.position = centre + D3DXVECTOR3(r * std::cos(theta), r * std::sin(theta), 0.0f);
    s.size = Range(o.ParticleStartSizeFrom, o.ParticleStartSizeTo);
    s.sizeSpeed = Range(o.ParticleSizeSpeedFrom, o.ParticleSizeSpeedTo);
    const float u1 = UnitRandom();
    const float u2 = UnitRandom();
    // The horizontal parts are scaled independently by u1 and u2 and then normalised with
    // m_Direction.z. A dispersion of 0 launches straight along z.
    const D3DXVECTOR3 launch = Normalized(D3DXVECTOR3(u1 * m_DispersionRadius * std::cos(theta),
                                                      u2 * m_DispersionRadius * std::sin(theta), m_Direction.z));
    s.velocity = launch * Range(o.ParticleMoveSpeedFrom, o.ParticleMoveSpeedTo);
    s.angle = Range(o.ParticleStartAngleFrom, o.ParticleStartAngleTo);
    s.angleSpeed = Range(o.ParticleAngleSpeedFrom, o.ParticleAngleSpeedTo);
    // The tint multiplier is 1 + noise * strength, with the noise sampled at the colour timer's
    // time and the launch velocity's x and y.
    const float m = PerlinNoise3D(static_cast<float>(m_ColorNoiseTimer.GetTime()), 0.3f * s.velocity.x,
                                  0.3f * s.velocity.y) *
                        m_ColorNoiseStrength +
                    1.0f;
    for (int i = 0; i < 3; ++i)
        s.color[i] = static_cast<float>(static_cast<uint8_t>(std::clamp(m * m_Color[i], 0.0f, 1.0f) * 255.0f)) / 255.0f;
    s.color[3] = 1.0f;
    return s;
}

std::vector<TuningControl::CScopedLink> CObjectParticleEmitter::RegisterTuning(TuningControl& tuning,
                                                                               const std::string& prefix)
{
    tuning.Get(prefix + ".Color.r", 1.0f);
    tuning.Get(prefix + ".Color.g", 1.0f);
    tuning.Get(prefix + ".Color.b", 1.0f);
    tuning.Get(prefix + ".ColorNoiseStrength", 0.0f);
    // The links capture this, so the emitter must outlive the returned handles.
    std::vector<TuningControl::CScopedLink> links;
    links.emplace_back(tuning.AddParameterLink(prefix + ".AreaRadius", [this](float v) { m_AreaRadius = v; }));
    links.emplace_back(
        tuning.AddParameterLink(prefix + ".DispersionRadius", [this](float v) { m_DispersionRadius = v; }));
    links.emplace_back(tuning.AddParameterLink3(prefix + ".Color.r", prefix + ".Color.g", prefix + ".Color.b",
                                                [this](float r, float g, float b) {
                                                    m_Color[0] = r;
                                                    m_Color[1] = g;
                                                    m_Color[2] = b;
                                                    m_Color[3] = 1.0f;
                                                }));
    links.emplace_back(
        tuning.AddParameterLink(prefix + ".ColorNoiseStrength", [this](float v) { m_ColorNoiseStrength = v; }));
    links.emplace_back(tuning.AddParameterLink3(prefix + ".ActiveTime", prefix + ".InactiveTime",
                                                prefix + ".TimerInacuracy", [this](float a, float i, float t) {
                                                    m_ActiveTime = a;
                                                    m_InactiveTime = i;
                                                    m_TimerInaccuracy = t;
                                                }));
    return links;
}
