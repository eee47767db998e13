#pragma once
// What the smoke and spray renderers share: the 32-byte sprite vertex, the quad index pattern, a
// dynamic vertex buffer made on demand and given up on device loss, a pooled index buffer built
// once, and a private copy of the system's effect whose technique variables the frame sets.
// Render thread only.

#include "Graphics/Technique.h"
#include "Graphics/EffectManager.h"
#include "Utils/BufferManager.h"
#include "Utils/DeviceObject.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <memory>
#include <string>

class Object;

// One corner of a sprite; the vertex shader moves it from the centre by size (cos angle, sin angle)
// in view space.
struct TParticleVertex {
    float x, y, z;   // the particle's centre, world space
    uint32_t color;  // ARGB
    float angle;     // radians, the particle's angle + k pi / 2 for corner k
    float size;      // 0 for a dead particle: a degenerate quad
    float u, v;
};
static_assert(sizeof(TParticleVertex) == 32);

inline constexpr DWORD kParticleFvf = 578;  // position, diffuse, two texture-coordinate sets

// trunc(alpha x 255) in the top byte over rgb; alpha outside [0, 1] is clamped first.
uint32_t ParticleVertexColor(float alpha, uint32_t rgb);
// The four corners of a particle; corner k carries angle + k pi / 2 and the k-th (u, v) pair.
void WriteParticleQuad(TParticleVertex* quad, const float* centre, uint32_t color, float angle, float size,
                       const float* uv);
// Four vertices of size and alpha 0: a slot whose particle is dead draws nothing (a discarded
// buffer's old bytes are undefined, so the whole vertex is written).
void WriteDeadQuad(TParticleVertex* quad);
// Quad q (first vertex b = 4q): b, b+3, b+1, b+1, b+3, b+2.
void FillQuadIndices(uint32_t* indices, uint32_t quads);

class CParticleRenderer : public EffectUpdateObserver, public CDeviceObject {
public:
    CParticleRenderer(std::string effectName, uint32_t maxQuads);
    ~CParticleRenderer() override;

    void SetTexture(IDirect3DTexture9* texture) { m_pTexture = texture; }  // not owned
    void SetEyeObject(const Object* eye) { m_pEyeObject = eye; }
    bool IsFailed() const { return m_bFailed; }
    bool IsEffectLoaded() const { return m_bEffectLoaded; }
    uint32_t GetMaxQuads() const { return m_MaxQuads; }
    Technique& GetTechnique() { return m_Technique; }
    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_pVertexBuffer; }

    // Copies the named effect's first technique; false (nothing changed) while it does not exist.
    bool LoadEffect();
    void OnEffectUpdated(const Effect* updated) override;
    void OnLostDevice() override;

protected:
    // The index buffer (built once) and the vertex buffer (made after a loss); false when either is
    // missing. A vertex buffer that cannot be made fails the renderer for good.
    bool PrepareBuffers();
    // The effect, loaded when it was not; a missing effect is logged once and draws nothing.
    bool EnsureEffect();
    // White material, the common variables, pass 0, the streams and the draw of quads quads. Called
    // between the device helper's push and pop.
    void DrawQuads(uint32_t quads, bool clipPlaneWorkaround = false);
    // For the subclass's own variables before DrawQuads.
    virtual void SetOwnVariables() {}
    // The technique variable takes the matrix transposed (the shaders read columns); a missing
    // variable is logged.
    void SetMatrixVariable(const std::string& name, const D3DXMATRIX& matrix);

    IDirect3DVertexBuffer9* m_pVertexBuffer = nullptr;  // owned
    IDirect3DTexture9* m_pTexture = nullptr;
    const Object* m_pEyeObject = nullptr;

private:
    std::string m_EffectName;
    uint32_t m_MaxQuads;
    std::shared_ptr<CManagedIndexBuffer> m_IndexBuffer;
    bool m_bFailed = false;
    bool m_bEffectLoaded = false;
    bool m_bMissingEffectLogged = false;
    Technique m_Technique;
};
