/*
 * Implements the spray renderer. Tuning links feed the atlas counts to the container and keep the
 * two colour/height pairs and the noise parameters up to date. SetOwnVariables passes those values
 * and the inverse view matrix to the effect. Render prepares the buffers and effect, has the
 * container fill the vertices, and draws the written quads between a push and a pop of the device
 * states.
 */
#include "scenery/environment/WaterParticleRenderer.h"

#include "Utils/GraphicsDevice.h"

#include <cmath>

namespace {

uint64_t AtlasCount(float value)
{
    const float truncated = std::trunc(value);
    // Truncates and clamps to 1..65536. Example: 3.7 gives 3, 0.5 or a negative value gives 1, and
    // 1e6 gives 65536. A NaN fails the comparison and also gives 1.
    return truncated >= 1.0f ? static_cast<uint64_t>(std::fmin(truncated, 65536.0f)) : 1;
}

}  // namespace

CWaterParticleRenderer::CWaterParticleRenderer() : CParticleRenderer("WaterParticle", kMaxWaterParticles) {}

void CWaterParticleRenderer::RegisterTuning(const std::string& prefix, TuningControl& tuning)
{
    const std::string r = prefix + ".Renderer.";
    m_Links.emplace_back(tuning.AddParameterLink3(
        r + "NumWidthParticles", r + "NumHeightParticles", r + "NumParticlesOnTexture", [this](float w, float h, float n) {
            m_AtlasCounts = {AtlasCount(w), AtlasCount(h), AtlasCount(n)};
            // Without a container the counts are only stored here.
            if (m_pParticles)
                m_pParticles->SetAtlasCounts(m_AtlasCounts);
        }));
    // Queries each key with its default. The result is discarded.
    const auto getDefault = [&](const std::string& suffix, float value) { tuning.Get(prefix + suffix, value); };
    getDefault(".Color1.r", 1.0f);
    getDefault(".Color1.g", 1.0f);
    getDefault(".Color1.b", 1.0f);
    getDefault(".Height1", 20000.0f);
    getDefault(".Color2.r", 0.5f);
    getDefault(".Color2.g", 0.5f);
    getDefault(".Color2.b", 0.2f);
    getDefault(".Height2", 12000.0f);
    for (int i = 1; i <= 2; ++i) {
        // Each link writes through a pointer to this renderer's own array.
        float* target = i == 1 ? m_ColorHeight1 : m_ColorHeight2;
        const std::string c = prefix + ".Color" + std::to_string(i);
        m_Links.emplace_back(tuning.AddParameterLink4(c + ".r", c + ".g", c + ".b",
                                                      prefix + ".Height" + std::to_string(i),
                                                      [target](float red, float green, float blue, float height) {
                                                          target[0] = red;
                                                          target[1] = green;
                                                          target[2] = blue;
                                                          target[3] = height;
                                                      }));
    }
    getDefault(".Noise.Scale", 0.0004f);
    getDefault(".Noise.Amplitude", 1000.0f);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".Noise.Scale", prefix + ".Noise.Amplitude",
                                                  [this](float scale, float amplitude) {
                                                      m_NoiseParams[0] = scale;
                                                      m_NoiseParams[1] = amplitude;
                                                  }));
    // The effect is loaded and tuned at most once per renderer: the flag is set before loading, so
    // a failed load is not retried by later calls.
    if (m_bEffectTuned || IsEffectLoaded())
        return;
    m_bEffectTuned = true;
    if (!LoadEffect())
        return;
    getDefault(".Effect.ParticleLengths.Top", 1.0f);
    getDefault(".Effect.ParticleLengths.Bottom", 1.0f);
    GetTechnique().RegisterTuning(tuning, prefix + ".Effect.");
}

void CWaterParticleRenderer::SetOwnVariables()
{
    Technique& technique = GetTechnique();
    D3DXMATRIX inverseView;
    // When the view matrix has no inverse, the identity is used instead.
    if (!D3DXMatrixInverse(&inverseView, nullptr, CGraphicsDevice::Instance()->GetTransform(D3DTS_VIEW)))
        D3DXMatrixIdentity(&inverseView);
    SetMatrixVariable("InverseViewMatrix", inverseView);
    technique.SetVector("ColorHeight1", m_ColorHeight1[0], m_ColorHeight1[1], m_ColorHeight1[2], m_ColorHeight1[3]);
    technique.SetVector("ColorHeight2", m_ColorHeight2[0], m_ColorHeight2[1], m_ColorHeight2[2], m_ColorHeight2[3]);
    // The third and fourth components stay 0.
    technique.SetVector("NoiseParams", m_NoiseParams[0], m_NoiseParams[1], m_NoiseParams[2], m_NoiseParams[3]);
}

void CWaterParticleRenderer::Render()
{
    // Without a container, or once marked failed, nothing is drawn.
    if (!m_pParticles || IsFailed())
        return;
    if (!PrepareBuffers() || !EnsureEffect())
        return;
    uint32_t quads = 0;
    // A fill that failed leaves the discarded buffer undefined: nothing is drawn then.
    if (FAILED(m_pParticles->FillVertexBuffer(m_pVertexBuffer, &quads)) || quads < 1)
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    // The draw's state changes are undone afterwards.
    helper->PushStates();
    DrawQuads(quads, true);
    helper->PopStates();
}
