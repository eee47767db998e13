#pragma once
// Draws the living particles of one smoke system as camera-facing, rotated, textured quads in one
// indexed draw, with the effect "SmokeParticle". Particles are written back to front by their
// distance to the eye (they blend without writing depth). Render thread only.

#include "scenery/environment/ParticleRenderer.h"
#include "scenery/environment/SmokeParticle.h"

#include <array>
#include <vector>

class CSmokeParticleRenderer : public CParticleRenderer {
public:
    CSmokeParticleRenderer();

    // The system's particle list hands over references at birth and takes them back at death.
    void AddParticle(const CSmokeParticle* particle) { m_Particles.push_back(particle); }
    void RemoveDeadParticles();
    size_t GetParticleCount() const { return m_Particles.size(); }
    const std::vector<const CSmokeParticle*>& GetParticles() const { return m_Particles; }

    // Loads the effect when it is not yet, and links its technique's variables under
    // prefix + ".Effect."; later calls do nothing.
    void RegisterTuning(const std::string& prefix, TuningControl& tuning);
    // Per frame, after the system's update.
    void Render();

    // Cell f: column f / 2, row f % 2, corners (u0, v0), (u0 + .5, v0), (u0 + .5, v0 + .5), (u0, v0 + .5).
    static const std::array<float, 32>& Atlas();

private:
    // Sorts back to front and writes every particle; false when the buffer could not be locked.
    bool FillVertices();

    std::vector<const CSmokeParticle*> m_Particles;
    bool m_bTuningRegistered = false;
};
