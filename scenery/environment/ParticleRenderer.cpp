/*
 * Implements what both particle renderers share: helpers that pack sprite vertices and quad
 * indices, lazy loading of the effect's first technique, buffers created on demand, and the common
 * draw. DrawQuads uses the vertex buffer and the index buffer without checking them, so a subclass
 * calls EnsureEffect and PrepareBuffers first. It then writes its quads into the vertex buffer and
 * calls DrawQuads. DrawQuads sets the shared variables, lets SetOwnVariables add the subclass's
 * own, and issues the draw. A device loss releases only the vertex buffer, which the next
 * PrepareBuffers makes again; the index buffer built once is kept.
 */
#include "scenery/environment/ParticleRenderer.h"

#include "Foundation/Log.h"
#include "Graphics/Effect.h"
#include "Scene/Object.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A quarter turn. Corner k of a quad gets the particle's angle plus k times this value.
constexpr float kHalfPi = 1.5707964f;

}  // namespace

void CParticleRenderer::SetMatrixVariable(const std::string& name, const D3DXMATRIX& matrix)
{
    // The variable is looked up by name on every call. A name the technique does not declare is
    // logged each time it is asked for, and nothing is set.
    const auto& variables = m_Technique.GetVariables();
    const auto found = variables.find(name);
    if (found == variables.end()) {
        LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                  m_Technique.GetEffectName().c_str());
        return;
    }
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    found->second.variable->SetMatrix(transposed);
}

uint32_t ParticleVertexColor(float alpha, uint32_t rgb)
{
    // std::clamp would return NaN unchanged, so NaN is mapped to 0 first. Example: alpha 0.5 gives
    // trunc(127.5) = 127, so rgb 0x336699 packs to 0x7F336699. Alpha 1.7 is clamped to 1 and packs
    // 0xFF.
    const float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    return static_cast<uint32_t>(a * 255.0f) << 24 | (rgb & 0x00FFFFFFu);
}

void WriteParticleQuad(TParticleVertex* quad, const float* centre, uint32_t color, float angle, float size,
                       const float* uv)
{
    // All four corners share the centre, colour and size. Only the angle and the texture pair
    // differ, and the vertex shader uses them to spread the corners apart.
    for (int k = 0; k < 4; ++k) {
        TParticleVertex& v = quad[k];
        v.x = centre[0];
        v.y = centre[1];
        v.z = centre[2];
        v.color = color;
        v.angle = angle + static_cast<float>(k) * kHalfPi;
        v.size = size;
        v.u = uv[2 * k];
        v.v = uv[2 * k + 1];
    }
}

void WriteDeadQuad(TParticleVertex* quad) { std::memset(static_cast<void*>(quad), 0, 4 * sizeof(TParticleVertex)); }

void FillQuadIndices(uint32_t* indices, uint32_t quads)
{
    // Example: quad 2 has b = 8, and its indices 8, 11, 9, 9, 11, 10 occupy entries 12 to 17. The
    // two triangles share the edge from b+3 to b+1.
    for (uint32_t q = 0; q < quads; ++q) {
        const uint32_t b = 4 * q;
        uint32_t* i = indices + 6 * q;
        i[0] = b;
        i[1] = b + 3;
        i[2] = b + 1;
        i[3] = b + 1;
        i[4] = b + 3;
        i[5] = b + 2;
    }
}

CParticleRenderer::CParticleRenderer(std::string effectName, uint32_t maxQuads)
    : m_EffectName(std::move(effectName)), m_MaxQuads(maxQuads)
{
}

// The vertex buffer is released on the same path a device loss takes. The index buffer goes with
// its shared pointer.
CParticleRenderer::~CParticleRenderer() { OnLostDevice(); }

bool CParticleRenderer::LoadEffect()
{
    // The manager is asked by name. The technique is then assigned into m_Technique, so later
    // changes to the effect reach this renderer only through OnEffectUpdated.
    const std::shared_ptr<const Effect> effect = EffectManager::GetInstance(nullptr)->GetEffect(m_EffectName);
    if (!effect || effect->GetTechniques().empty())
        return false;
    m_Technique = effect->GetTechniques().front();
    m_bEffectLoaded = true;
    return true;
}

void CParticleRenderer::OnEffectUpdated(const Effect* updated)
{
    // Only a reload of this renderer's own effect is taken. If that reload fails, the technique
    // loaded earlier is kept.
    if (updated && updated->GetName() == m_EffectName)
        LoadEffect();
}

void CParticleRenderer::OnLostDevice()
{
    if (m_pVertexBuffer) {
        m_pVertexBuffer->Release();
        m_pVertexBuffer = nullptr;
    }
}

bool CParticleRenderer::PrepareBuffers()
{
    // Once the vertex buffer has failed, no later call tries again, even after a device loss.
    if (m_bFailed)
        return false;
    IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
    if (!device)
        return false;
    // The index pattern never changes, so it is written once, when the buffer is created. A buffer
    // that could not be made stays null, and the next call tries again.
    if (!m_IndexBuffer) {
        // Six 4-byte indices per quad. For example, 1000 quads take 24000 bytes.
        m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
            m_MaxQuads * 6 * sizeof(uint32_t), D3DFMT_INDEX32, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, false, "Particles");
        if (uint8_t* bytes = m_IndexBuffer ? m_IndexBuffer->Lock() : nullptr)
            FillQuadIndices(reinterpret_cast<uint32_t*>(bytes), m_MaxQuads);
    }
    // The vertex buffer lives in the default pool, which is why OnLostDevice releases it. Each
    // quad takes four 32-byte vertices, so 1000 quads need 128000 bytes.
    if (!m_pVertexBuffer &&
        FAILED(device->CreateVertexBuffer(m_MaxQuads * 4 * sizeof(TParticleVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                          kParticleFvf, D3DPOOL_DEFAULT, &m_pVertexBuffer, nullptr))) {
        m_pVertexBuffer = nullptr;
        m_bFailed = true;
        LogPrintf(g_Log, "FAILED to create the vertex buffer of \"%s\": its particles are not drawn\n",
                  m_EffectName.c_str());
    }
    return !m_bFailed && m_pVertexBuffer && m_IndexBuffer;
}

bool CParticleRenderer::EnsureEffect()
{
    // Once loaded, the effect is not asked for again here; later changes arrive through
    // OnEffectUpdated.
    if (m_bEffectLoaded || LoadEffect()) {
        m_bMissingEffectLogged = false;
        return true;
    }
    // Only the first failure is logged, so a missing effect does not fill the log every frame.
    if (!m_bMissingEffectLogged) {
        LogPrintf(g_Log, "Error: no effect \"%s\": its particles are not drawn until it exists\n", m_EffectName.c_str());
        m_bMissingEffectLogged = true;
    }
    return false;
}

void CParticleRenderer::DrawQuads(uint32_t quads, bool clipPlaneWorkaround)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    material.Power = 1.0f;
    device->SetMaterial(&material);

    m_Technique.SetTexture("Diffuse", m_pTexture);
    SetMatrixVariable("ViewMatrix", *helper->GetTransform(D3DTS_VIEW));
    SetMatrixVariable("ProjectionMatrix", *helper->GetTransform(D3DTS_PROJECTION));
    // Without an eye object, the eye position is the origin.
    const D3DXVECTOR3 eye = m_pEyeObject ? *m_pEyeObject->GetPosition() : D3DXVECTOR3(0, 0, 0);
    m_Technique.SetVector("EyePosition", eye.x, eye.y, eye.z, 0.0f);
    const DWORD fog = helper->GetRenderState(D3DRS_FOGCOLOR);
    // The fog colour render state is packed ARGB: red in bits 16-23, green in 8-15, blue in 0-7,
    // alpha in 24-31, each scaled to [0, 1]. For example, 0xFF8040C0 gives (0.502, 0.251, 0.753,
    // 1).
    m_Technique.SetVector("FogColor", static_cast<float>(fog >> 16 & 0xFF) / 255.0f,
                          static_cast<float>(fog >> 8 & 0xFF) / 255.0f, static_cast<float>(fog & 0xFF) / 255.0f,
                          static_cast<float>(fog >> 24 & 0xFF) / 255.0f);
    float density = 0.0f;
    const DWORD densityBits = helper->GetRenderState(D3DRS_FOGDENSITY);
    // The fog density state holds the bits of a float, so the bits are copied rather than the
    // value converted. A numeric cast of the bits of 0.5f would give about 1.06 billion.
    std::memcpy(&density, &densityBits, sizeof density);
    m_Technique.SetVector("FogDensity", density, density, density, density);
    // Called after the common variables, so a subclass can overwrite any of them.
    SetOwnVariables();

    m_Technique.BeginPass(0);
    device->SetStreamSource(0, m_pVertexBuffer, 0, sizeof(TParticleVertex));
    IDirect3DIndexBuffer9* indices = m_IndexBuffer->GetBuffer();
    if (!indices)
        return;
    device->SetIndices(indices);
    // The pooled buffer may place these indices inside a larger buffer. The byte offset divided by
    // the index size gives the first index; for example, offset 4800 with 4-byte indices starts at
    // index 1200.
    const UINT start = m_IndexBuffer->GetOffset() / m_IndexBuffer->GetElementSize();
    if (clipPlaneWorkaround && helper->UpdateClipPlane()) {
        // The clip plane has just moved into clip space: one throw-away triangle lets it take hold.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * quads, start, 1);
        helper->UpdateClipPlane();
    }
    // Two triangles and four vertices per quad. For example, 100 quads draw 200 triangles from
    // vertices 0 to 399.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * quads, start, 2 * quads);
}
