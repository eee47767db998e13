#pragma once
// The spray's particle container: one vector of droplet records that only grows (dead slots are
// refilled in place, so it reaches a steady size), stepped by the update thread or the frame and
// written into the vertex buffer by the render thread. Every public call takes the system's
// mutex, so a fill always sees whole steps.

#include "scenery/environment/WaterParticle.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CWaterParticleCollection {
public:
    virtual ~CWaterParticleCollection() = default;
    // One fixed step of h seconds: emission into dead slots first, then the rest appended.
    virtual void Update(float h) = 0;
    // Writes every slot (4 vertices of 32 bytes each) into the buffer with the discard flag and
    // gives the number of slots written; a dead slot is a quad of size and alpha 0.
    virtual HRESULT FillVertexBuffer(IDirect3DVertexBuffer9* buffer, uint32_t* written) = 0;
    virtual size_t size() const = 0;
    // The renderer's atlas counts, which new particles draw their cell from.
    virtual void SetAtlasCounts(const TWaterAtlasCounts& counts) = 0;
};

class CWaterParticleSimpleList final : public CWaterParticleCollection {
public:
    // All three belong to the system, which outlives the list; mutex guards them.
    CWaterParticleSimpleList(std::mutex& mutex, CWaterParticleEmitter& emitter, const TWaterParticleOptions& options);

    void Update(float h) override;
    HRESULT FillVertexBuffer(IDirect3DVertexBuffer9* buffer, uint32_t* written) override;
    size_t size() const override;
    void SetAtlasCounts(const TWaterAtlasCounts& counts) override;

    // A copy of the slots, for tests and diagnostics.
    std::vector<CWaterParticle> CopyParticles() const;

    // Cell (c, r) of a W x H atlas at entries 4 (H c + r) .. + 3: (u0, v0), (u1, v0), (u1, v1), (u0, v1).
    static std::vector<float> BuildAtlas(uint64_t width, uint64_t height);

private:
    std::mutex& m_Mutex;
    CWaterParticleEmitter& m_Emitter;
    const TWaterParticleOptions& m_Options;
    TWaterAtlasCounts m_AtlasCounts;
    std::vector<CWaterParticle> m_Particles;
    uint64_t m_AtlasWidth = 0;  // what m_Atlas was built for
    uint64_t m_AtlasHeight = 0;
    std::vector<float> m_Atlas;
    bool m_bCapLogged = false;
};
