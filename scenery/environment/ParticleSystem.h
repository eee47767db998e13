#pragma once
// A particle system: an emitter, the particles in a list whose elements keep their addresses (the
// renderer refers to them), the option record its owner writes every frame, and fixed 0.01 s steps
// of simulated time carried over between frames. One instantiation: the smoke (CSmokeParticleSystem).
// Render thread only.

#include "scenery/environment/ParticleMath.h"
#include "scenery/environment/ParticleOptions.h"
#include "scenery/environment/SmokeParticle.h"
#include "scenery/environment/SmokeParticleRenderer.h"
#include "Foundation/Log.h"
#include "Utils/Timer.h"

#include <list>
#include <string>
#include <vector>

template <class Particle, class Collision, class Renderer, class Emitter>
class CParticleSystem {
public:
    // clock: the timer the system's timers follow; the global timer in the scene, a fake in tests.
    explicit CParticleSystem(CTimer* clock = GetGlobalTimer())
        : m_Emitter(m_Options, clock), m_Timer(clock), m_pClock(clock)
    {
    }
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    // Emitter keys under prefix + ".Emitter", effect keys under prefix + ".Effect.".
    void RegisterTuning(const std::string& prefix, TuningControl& tuning)
    {
        auto links = m_Emitter.RegisterTuning(tuning, prefix + ".Emitter");
        for (auto& link : links)
            m_Links.push_back(std::move(link));
        m_Renderer.RegisterTuning(prefix, tuning);
    }

    // Runs the whole steps that dt and the carried remainder hold.
    void Update(float dt)
    {
        const int steps = particles::TakeFixedSteps(m_Remainder, dt, kSmokeStep);
        for (int i = 0; i < steps; ++i)
            Step();
    }

    float GetRemainder() const { return m_Remainder; }
    size_t GetParticleCount() const { return m_Particles.size(); }

    std::list<Particle> m_Particles;
    Renderer m_Renderer;
    TParticleOptions m_Options;
    Emitter m_Emitter;
    CLocalTimer m_Timer;

private:
    void Step()
    {
        const int count = m_Emitter.GetEmitCount();
        const float noiseTime = static_cast<float>(m_pClock->GetTime());
        for (int k = 0; k < count; ++k) {
            // The renderer's buffers hold a fixed number of quads: nothing is emitted beyond them.
            if (m_Particles.size() >= static_cast<size_t>(kMaxSmokeParticles)) {
                if (!m_bCapLogged)
                    LogPrintf(g_Log, "Smoke: %d particles live, the rest of the emission is dropped\n",
                              kMaxSmokeParticles);
                m_bCapLogged = true;
                break;
            }
            m_Particles.emplace_back(m_Emitter.MakeParticle(), m_Options, noiseTime);
            m_Renderer.AddParticle(&m_Particles.back());
        }
        bool anyDead = false;
        for (Particle& particle : m_Particles) {
            particle.Step(kSmokeStep);
            anyDead = anyDead || particle.m_bDead;
        }
        if (!anyDead)
            return;
        m_Renderer.RemoveDeadParticles();
        m_Particles.remove_if([](const Particle& p) { return p.m_bDead; });
    }

    float m_Remainder = 0.0f;
    CTimer* m_pClock;
    bool m_bCapLogged = false;
    std::vector<TuningControl::CScopedLink> m_Links;
};

using CSmokeParticleSystem =
    CParticleSystem<CSmokeParticle, CSmokeCollisionObject, CSmokeParticleRenderer, CObjectParticleEmitter>;
