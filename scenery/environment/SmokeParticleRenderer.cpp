/*
 * Draws a smoke system's particles as textured quads through the particle renderer base. Render
 * prepares the buffers and effect. FillVertices sorts the particles farthest first by the eye
 * distance their Step computed, then writes four vertices per particle into the discarded vertex
 * buffer, each particle using one quarter cell of the texture from Atlas. The quads are drawn
 * between a push and a pop of the device states.
 */
#include "scenery/environment/SmokeParticleRenderer.h"

#include "Utils/GraphicsDevice.h"

#include <algorithm>

CSmokeParticleRenderer::CSmokeParticleRenderer() : CParticleRenderer("SmokeParticle", kMaxSmokeParticles) {}

void CSmokeParticleRenderer::RemoveDeadParticles()
{
    // Removes only the pointers; the particles themselves are not deleted here.
    std::erase_if(m_Particles, [](const CSmokeParticle* p) { return p->m_bDead; });
}

void CSmokeParticleRenderer::RegisterTuning(const std::string& prefix, TuningControl& tuning)
{
    // Registers once, and only before the effect is loaded; later calls do nothing.
    if (m_bTuningRegistered || IsEffectLoaded())
        return;
    m_bTuningRegistered = true;
    if (LoadEffect())
        GetTechnique().RegisterTuning(tuning, prefix + ".Effect.");
}

const std::array<float, 32>& CSmokeParticleRenderer::Atlas()
{
    static const std::array<float, 32> atlas = [] {
        std::array<float, 32> a{};
        for (int f = 0; f < 4; ++f) {
            // Cell f starts at u0 = 0.5 * (f / 2) and v0 = 0.5 * (f % 2), so cell 1 is (0, 0.5)
            // and cell 2 is (0.5, 0). Corners run clockwise from (u0, v0).
            const float u0 = 0.5f * static_cast<float>(f / 2);
            const float v0 = 0.5f * static_cast<float>(f % 2);
            const float corners[8] = {u0, v0, u0 + 0.5f, v0, u0 + 0.5f, v0 + 0.5f, u0, v0 + 0.5f};
            std::copy(corners, corners + 8, a.begin() + 8 * f);
        }
        return a;
    }();
    return atlas;
}

bool CSmokeParticleRenderer::FillVertices()
{
    // A stable sort keeps equal distances in their current order.
    std::stable_sort(m_Particles.begin(), m_Particles.end(), [](const CSmokeParticle* a, const CSmokeParticle* b) {
        return a->m_EyeDistance > b->m_EyeDistance;
    });
    const size_t count = std::min<size_t>(m_Particles.size(), GetMaxQuads());
    const UINT bytes = static_cast<UINT>(count * 4 * sizeof(TParticleVertex));
    void* locked = nullptr;
    if (FAILED(m_pVertexBuffer->Lock(0, bytes, &locked, D3DLOCK_DISCARD)) || !locked)
        return false;
    auto* quad = static_cast<TParticleVertex*>(locked);
    const std::array<float, 32>& atlas = Atlas();
    for (size_t i = 0; i < count; ++i) {
        const CSmokeParticle* p = m_Particles[i];
        // A particle marked dead but not yet removed still fills its slot, so the written quads
        // match the drawn count.
        if (p->m_bDead)
            WriteDeadQuad(quad);
        else
            WriteParticleQuad(quad, &p->m_Position.x, ParticleVertexColor(p->m_Alpha, p->m_Color), p->m_Angle,
                              p->m_Size, &atlas[8 * static_cast<size_t>(p->m_Frame & 3)]);
        quad += 4;
    }
    m_pVertexBuffer->Unlock();
    return true;
}

void CSmokeParticleRenderer::Render()
{
    if (m_Particles.empty() || IsFailed())
        return;
    if (!PrepareBuffers() || !EnsureEffect())
        return;
    // The system keeps no more than the buffers hold; a fill that could not lock draws nothing,
    // since a discarded buffer holds undefined bytes.
    const uint32_t quads = static_cast<uint32_t>(std::min<size_t>(m_Particles.size(), GetMaxQuads()));
    if (!FillVertices())
        return;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    DrawQuads(quads);
    helper->PopStates();
}
