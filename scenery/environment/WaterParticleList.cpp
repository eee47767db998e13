/*
 * Implements the slot vector that holds every droplet of one system. Update steps live slots and
 * turns emission into droplets, first in dead slots and then in appended ones up to
 * kMaxWaterParticles. FillVertexBuffer turns every slot into one quad, using a UV atlas it
 * rebuilds whenever the atlas counts change. Every public method holds the system's mutex for its
 * whole run.
 */
#include "scenery/environment/WaterParticleList.h"

#include "scenery/environment/ParticleRenderer.h"
#include "Foundation/Log.h"

#include <algorithm>

CWaterParticleSimpleList::CWaterParticleSimpleList(std::mutex& mutex, CWaterParticleEmitter& emitter,
                                                   const TWaterParticleOptions& options)
    : m_Mutex(mutex), m_Emitter(emitter), m_Options(options)
{
}

void CWaterParticleSimpleList::Update(float h)
{
    // The lock is held for the whole step, so a fill never sees half-stepped slots.
    std::lock_guard lock(m_Mutex);
    int n = m_Emitter.GetEmitCount(h, m_Options);
    for (CWaterParticle& slot : m_Particles) {
        // Dead slots are refilled from the front, one per emitted droplet. A refilled or appended
        // particle is not stepped in this update.
        if (slot.m_bDead && n > 0) {
            // Reused now, stepped from the next update on.
            slot = CWaterParticle(m_Emitter.MakeParticle(m_Options), m_Options, m_AtlasCounts);
            --n;
        } else {
            slot.Step(h, m_Options);
        }
    }
    // Whatever emission is left after the dead slots are used up grows the vector.
    for (; n > 0; --n) {
        // The renderer's buffers hold a fixed number of quads: no slot is added beyond them.
        if (m_Particles.size() >= kMaxWaterParticles) {
            if (!m_bCapLogged)
                LogPrintf(g_Log, "Water particles: %u slots in use, the rest of the emission is dropped\n",
                          kMaxWaterParticles);
            m_bCapLogged = true;
            break;
        }
        m_Particles.emplace_back(m_Emitter.MakeParticle(m_Options), m_Options, m_AtlasCounts);
    }
}

std::vector<float> CWaterParticleSimpleList::BuildAtlas(uint64_t width, uint64_t height)
{
    // Each cell takes 8 floats, which are 4 (u, v) corners.
    std::vector<float> atlas(static_cast<size_t>(width * height * 8));
    for (uint64_t c = 0; c < width; ++c)
        for (uint64_t r = 0; r < height; ++r) {
            const float u0 = static_cast<float>(c) / static_cast<float>(width);
            const float u1 = static_cast<float>(c + 1) / static_cast<float>(width);
            const float v0 = static_cast<float>(r) / static_cast<float>(height);
            const float v1 = static_cast<float>(r + 1) / static_cast<float>(height);
            const float corners[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
            // Cells are stored column by column. Example: width 2, height 3, cell (1, 2) sits at 8
            // * (3 + 2) = 40..47 with u 0.5..1 and v 2/3..1.
            std::copy(corners, corners + 8, atlas.begin() + static_cast<long>(8 * (height * c + r)));
        }
    return atlas;
}

HRESULT CWaterParticleSimpleList::FillVertexBuffer(IDirect3DVertexBuffer9* buffer, uint32_t* written)
{
    *written = 0;
    std::lock_guard lock(m_Mutex);
    const uint64_t width = m_AtlasCounts.width;
    const uint64_t height = m_AtlasCounts.height;
    // The atlas is built lazily on the first fill and rebuilt only when width or height changes.
    // The cell count does not affect the table.
    if (width != m_AtlasWidth || height != m_AtlasHeight || m_Atlas.empty()) {
        m_Atlas = BuildAtlas(width, height);
        m_AtlasWidth = width;
        m_AtlasHeight = height;
    }
    const size_t count = std::min<size_t>(m_Particles.size(), kMaxWaterParticles);
    if (count == 0)
        return D3D_OK;
    void* locked = nullptr;
    // Only the bytes for count quads are locked, with discard.
    const HRESULT hr = buffer->Lock(0, static_cast<UINT>(count * 4 * sizeof(TParticleVertex)), &locked, D3DLOCK_DISCARD);
    if (FAILED(hr))
        return hr;
    if (!locked)
        return D3D_OK;
    auto* quad = static_cast<TParticleVertex*>(locked);
    for (size_t i = 0; i < count; ++i, quad += 4) {
        const CWaterParticle& p = m_Particles[i];
        // Dead slots stay in the buffer as empty quads, so slot i always maps to quad i.
        if (p.m_bDead) {
            WriteDeadQuad(quad);
            continue;
        }
        // A cell drawn before the atlas shrank is mapped into it.
        const uint64_t c = p.m_AtlasColumn % width;
        const uint64_t r = p.m_AtlasRow % height;
        WriteParticleQuad(quad, &p.m_DrawnPosition.x, ParticleVertexColor(p.m_Alpha, 0x00FFFFFFu), p.m_Angle, p.m_Size,
                          &m_Atlas[static_cast<size_t>(8 * (height * c + r))]);
    }
    const HRESULT unlocked = buffer->Unlock();
    // The count is reported only if unlocking succeeds.
    if (SUCCEEDED(unlocked))
        *written = static_cast<uint32_t>(count);
    return unlocked;
}

size_t CWaterParticleSimpleList::size() const
{
    std::lock_guard lock(m_Mutex);
    return m_Particles.size();
}

void CWaterParticleSimpleList::SetAtlasCounts(const TWaterAtlasCounts& counts)
{
    std::lock_guard lock(m_Mutex);
    // Zero counts become 1. The new counts apply to particles made afterwards, and fills remap
    // older cells by modulo.
    m_AtlasCounts = {std::max<uint64_t>(counts.width, 1), std::max<uint64_t>(counts.height, 1),
                     std::max<uint64_t>(counts.cells, 1)};
}

std::vector<CWaterParticle> CWaterParticleSimpleList::CopyParticles() const
{
    std::lock_guard lock(m_Mutex);
    return m_Particles;
}
