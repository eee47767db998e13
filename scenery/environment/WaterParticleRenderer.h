#pragma once
// Draws one spray system's slots as rotated sprites, tinted between two colours by world height
// and stretched vertically, in one indexed draw, with the effect "WaterParticle". The container
// writes the vertices (CWaterParticleCollection::FillVertexBuffer). Render thread only.

#include "scenery/environment/ParticleRenderer.h"
#include "scenery/environment/WaterParticleList.h"

#include <vector>

class CWaterParticleRenderer : public CParticleRenderer {
public:
    CWaterParticleRenderer();

    void SetParticles(CWaterParticleCollection* particles) { m_pParticles = particles; }  // not owned

    // Under prefix: ".Renderer.NumWidthParticles/NumHeightParticles/NumParticlesOnTexture" (the
    // atlas, each at least 1), ".Color1.r/g/b", ".Height1", ".Color2.r/g/b", ".Height2",
    // ".Noise.Scale/Amplitude", and the effect's variables under ".Effect." (first call only).
    void RegisterTuning(const std::string& prefix, TuningControl& tuning);
    // Per frame, after the system's update.
    void Render();

    const TWaterAtlasCounts& GetAtlasCounts() const { return m_AtlasCounts; }
    const float* GetColorHeight1() const { return m_ColorHeight1; }
    const float* GetColorHeight2() const { return m_ColorHeight2; }

private:
    void SetOwnVariables() override;

    CWaterParticleCollection* m_pParticles = nullptr;
    TWaterAtlasCounts m_AtlasCounts;
    float m_ColorHeight1[4] = {1, 1, 1, 20000};
    float m_ColorHeight2[4] = {0.5f, 0.5f, 0.2f, 12000};
    float m_NoiseParams[4] = {0.0004f, 1000, 0, 0};
    bool m_bEffectTuned = false;
    std::vector<TuningControl::CScopedLink> m_Links;
};
