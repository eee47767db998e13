// The texture mixer (see TextureMixer.h).

#include "Graphics/TextureMixer.h"

#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/DXErr.h"

#include <source_location>

namespace {

// Source name printed with the failing line by Render's error path.
constexpr const char* kSourceName = "src/Graphics/TextureMixer";

// True when the device call failed; the line of the check goes to the log.
bool Failed(HRESULT hr, unsigned& line, std::source_location where = std::source_location::current())
{
    if (SUCCEEDED(hr))
        return false;
    // The default argument is evaluated at each call, so the line recorded is that of the check in
    // Render, not of this function.
    line = where.line();
    return true;
}

}  // namespace

TextureMixer::TextureMixer(IDirect3DTexture9* first, IDirect3DTexture9* second, IDirect3DTexture9* target)
    : m_pFirst(first), m_pSecond(second), m_pTarget(nullptr)
{
    // The quad and viewport are only built through SetTexture; with a null target the vertex list
    // stays empty and Render returns E_FAIL.
    if (target)
        SetTexture(target);
}

void TextureMixer::BuildQuad()
{
    const float w = static_cast<float>(m_Viewport.Width), h = static_cast<float>(m_Viewport.Height);
    const float e1 = m_Extent1, e2 = m_Extent2;
    // Pretransformed corners top-left, top-right, bottom-right, bottom-left in pixels, rhw 1,
    // white; set 1 spans 0..m_Extent1 and set 2 spans 0..m_Extent2, so extents of 1 show each
    // texture once. Indices 0,1,2 and 2,3,0 make two triangles.
    m_Vertices = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0, 0, 0, 0},
                  {w, 0, 0, 1, 0xFFFFFFFFu, 0, e1, 0, e2, 0},
                  {w, h, 0, 1, 0xFFFFFFFFu, 0, e1, e1, e2, e2},
                  {0, h, 0, 1, 0xFFFFFFFFu, 0, 0, e1, 0, e2}};
}

void TextureMixer::SetTexture(IDirect3DTexture9* target)
{
    m_pTarget = target;
    D3DSURFACE_DESC desc{};
    if (target)
        target->GetLevelDesc(0, &desc);
    // A same-sized target keeps the current quad, so scrolled coordinates carry on; a new size
    // rebuilds it and resets them to zero. A null target gives a 0 x 0 viewport.
    if (desc.Width == m_Viewport.Width && desc.Height == m_Viewport.Height && !m_Vertices.empty())
        return;
    m_Viewport.Width = desc.Width;
    m_Viewport.Height = desc.Height;
    BuildQuad();
}

void TextureMixer::SetMixMode(uint32_t mode)
{
    m_MixMode = mode;
    // The technique is chosen again on the next Render.
    m_bSelectionPending = true;
}

bool TextureMixer::Validate(IDirect3DDevice9* device, const char* message)
{
    DWORD passes = 0;
    const HRESULT hr = device->ValidateDevice(&passes);
    // The message is a format with one %s, filled with the DirectX error name; a null message
    // keeps the failure silent.
    if (FAILED(hr) && message)
        LogPrintf(g_Log, message, DXGetErrorString(hr));
    return SUCCEEDED(hr);
}

bool TextureMixer::ValidateTechnique1(IDirect3DDevice9* device)
{
    // Without a second texture there is nothing to blend, so the check is skipped and reported as
    // passing; the other validations do the same.
    if (!m_pSecond)
        return true;
    // The device is asked about a blend by the factor's alpha, with the first texture on both stages.
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    h->PushStates();
    h->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    h->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The mix factor goes into the alpha byte of the texture factor: 128 gives 0x80000000.
    h->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(m_MixFactor) << 24);
    h->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    h->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    h->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTexture(0, m_pFirst);
    h->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    h->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // BLENDFACTORALPHA gives texture*a + current*(1 - a) with a the factor alpha, about an even
    // mix at 128.
    h->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
    h->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    h->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(1, m_pFirst);
    h->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    h->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    const bool ok = Validate(device, "TextureMixer: ValidateDevice on tech 1 failed(Error: %s)\n");
    h->PopStates();
    return ok;
}

bool TextureMixer::ValidateTechnique2(IDirect3DDevice9* device)
{
    if (!m_pSecond)
        return true;
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    h->PushStates();
    h->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    h->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    h->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(m_MixFactor) << 24);
    h->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    h->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTexture(0, m_pFirst);
    h->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    h->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Stage 0 is checked alone first, without an error string, so that a device that cannot take
    // it gets the plainer message below.
    bool ok = Validate(device, nullptr);
    if (!ok) {
        LogPrintf(g_Log, "TextureMixer: this device doesn't support mix two textures in two stages\n");
    } else {
        // Then the second texture is bound to stage 1, whose operations stay disabled, and the
        // state is checked again.
        device->SetTexture(1, m_pSecond);
        ok = Validate(device, "TextureMixer: ValidateDevice on tech 2 failed(Error: %s)\n");
    }
    h->PopStates();
    return ok;
}

bool TextureMixer::ValidateTechnique4(IDirect3DDevice9* device)
{
    if (!m_pSecond)
        return true;
    // One pass that doubles the product of the two textures.
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    h->PushStates();
    h->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    h->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    h->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTexture(0, m_pFirst);
    h->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    h->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // MODULATE2X doubles the product: 0.5 * 0.5 * 2 = 0.5, while 0.5 against white gives 1.0;
    // alpha is the first texture's, passed on from stage 0.
    h->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    h->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    h->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTexture(1, m_pSecond);
    h->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    h->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    const bool ok = Validate(device, "TextureMixer: ValidateDevice on tech 4 failed(Error: %s)\n");
    h->PopStates();
    return ok;
}

bool TextureMixer::ValidateTechnique5(IDirect3DDevice9* device)
{
    if (!m_pSecond)
        return true;
    // Both passes that technique 5 draws.
    constexpr const char* kFailure = "TextureMixer: ValidateDevice on tech 5 failed(Error: %s)\n";
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    h->PushStates();
    SetUpPass1(device);
    // Pass 2 is only checked when pass 1 passes; both use the same failure message.
    bool ok = Validate(device, kFailure);
    if (ok) {
        SetUpPass2(device, true);
        ok = Validate(device, kFailure);
    }
    h->PopStates();
    return ok;
}

namespace {

// Stage 0 gives the colour of the texture on set 0; both samplers wrap.
void SelectFirstTextureColour(CGraphicsDevice* h)
{
    // Wrap on both samplers lets scrolled coordinates outside 0..1 repeat the textures.
    h->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    h->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    h->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    h->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    h->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    h->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

// Stage 0 alone, untransformed, on the first texture.
void UseFirstTextureAlone(CGraphicsDevice* h, IDirect3DDevice9* device, IDirect3DTexture9* first)
{
    h->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Stage 1 is turned off here, so a caller that wants two stages must set stage 1 after this
    // call, as SetUpTechnique1 does.
    h->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    h->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(0, first);
}

}  // namespace

void TextureMixer::SetUpPass1(IDirect3DDevice9* device)
{
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    SelectFirstTextureColour(h);
    h->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    h->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    h->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    UseFirstTextureAlone(h, device, m_pFirst);
}

void TextureMixer::SetUpPass2(IDirect3DDevice9* device, bool inverse)
{
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    // Pass 2 draws the second texture over pass 1's result through stage 0 again, now with
    // coordinate set 1 and the factor as alpha.
    h->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With inverse the result is src*(1 - a) + dest*a; otherwise the SRCALPHA/INVSRCALPHA pair
    // that Render sets gives src*a + dest*(1 - a). At factor 128, a is 128/255, about half.
    if (inverse) {
        h->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
        h->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    }
    h->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
    h->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(m_MixFactor) << 24);
    h->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    h->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    h->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTexture(0, m_pSecond);
}

void TextureMixer::Draw(IDirect3DDevice9* device)
{
    // Four vertices and two triangles straight from the member vectors with 16-bit indices; no
    // vertex or index buffer is used.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, m_Indices.data(), D3DFMT_INDEX16, m_Vertices.data(),
                                   sizeof(MixerVertex));
}

void TextureMixer::SetUpTechnique1(IDirect3DDevice9* device)
{
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    SelectFirstTextureColour(h);
    h->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(m_MixFactor) << 24);
    h->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    h->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    UseFirstTextureAlone(h, device, m_pFirst);
    if (m_pSecond) {
        // Stage 1 multiplies the second texture, on coordinate set 1, by stage 0's colour and
        // passes the factor alpha on.
        h->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        h->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        h->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        h->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        h->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        h->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        h->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        h->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        h->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTexture(1, m_pSecond);
    }
    // One pass writes the target directly, so blending is off.
    h->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

void TextureMixer::DrawTechnique1(IDirect3DDevice9* device)
{
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    h->PushStates();
    SetUpTechnique1(device);
    Draw(device);
    h->PopStates();
}

void TextureMixer::DrawTechnique2(IDirect3DDevice9* device, bool inverse)
{
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    h->PushStates();
    SetUpPass1(device);
    Draw(device);
    // Pass 1 always writes the first texture; the second pass only runs when a second texture
    // exists.
    if (m_pSecond) {
        SetUpPass2(device, inverse);
        Draw(device);
    }
    h->PopStates();
}

HRESULT TextureMixer::Render(IDirect3DDevice9* device)
{
    if (m_Vertices.empty() || !device)
        return E_FAIL;
    if (m_bSelectionPending) {
        // Only the set-up that will be drawn is validated.
        uint32_t chosen = 0;
        // Mode 2 allows only technique 5 and mode 1 only technique 4; any other mode tries 1 and
        // falls back to 2. When none validates, E_FAIL is returned with the selection still
        // pending, so the next Render tries again.
        if (m_MixMode == 2)
            chosen = ValidateTechnique5(device) ? 5 : 0;
        else if (m_MixMode == 1)
            chosen = ValidateTechnique4(device) ? 4 : 0;
        else if (ValidateTechnique1(device))
            chosen = 1;
        else if (ValidateTechnique2(device))
            chosen = 2;
        if (chosen == 0)
            return E_FAIL;
        m_Technique = chosen;
        m_bSelectionPending = false;
    }
    const float dt = m_Timer.GetElapsedTime();
    float* coords[4][4];
    // coords[v][c] points at component c (tu1, tv1, tu2, tv2) of vertex v, so each component is
    // scrolled across all four vertices at once.
    for (size_t v = 0; v < 4; ++v) {
        coords[v][0] = &m_Vertices[v].tu1;
        coords[v][1] = &m_Vertices[v].tv1;
        coords[v][2] = &m_Vertices[v].tu2;
        coords[v][3] = &m_Vertices[v].tv2;
    }
    const float speeds[4] = {m_Speed1.x, m_Speed1.y, m_Speed2.x, m_Speed2.y};
    for (int c = 0; c < 4; ++c) {
        const bool u = c % 2 == 0;
        float offset = 0.0f;
        // Vertex 1 has the right-edge u, vertex 3 the bottom-edge v and vertex 0 the left and top
        // values. Past ±5 all four move by 5, which wrap addressing hides; with extent 1, speed
        // 0.3 and dt 0.1, u values 4.01 and 5.01 become -0.96 and 0.04.
        if (*coords[u ? 1 : 3][c] > 5.0f)
            offset -= 5.0f;
        if (*coords[0][c] < -5.0f)
            offset += 5.0f;
        for (int v = 0; v < 4; ++v)
            *coords[v][c] = *coords[v][c] + dt * speeds[c] + offset;
    }

    D3DVIEWPORT9 savedViewport{};
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    IDirect3DSurface9* surface = nullptr;
    unsigned failedLine = 0;
    // fail logs the line recorded by Failed and releases whichever of the three surface references
    // were obtained, since the Get calls hand surfaces back with a reference added.
    auto fail = [&] {
        LogPrintf(g_Log, "Error in %s, line %u\n", kSourceName, failedLine);
        for (IDirect3DSurface9* s : {savedTarget, savedDepth, surface})
            if (s)
                s->Release();
        return E_FAIL;
    };
    // putBack is used once the target has been switched, so a failure leaves the device drawing to
    // its own target again.
    auto putBack = [&] {
        device->SetRenderTarget(0, savedTarget);
        device->SetDepthStencilSurface(savedDepth);
    };
    device->GetViewport(&savedViewport);
    if (Failed(device->GetRenderTarget(0, &savedTarget), failedLine))
        return fail();
    if (Failed(device->GetDepthStencilSurface(&savedDepth), failedLine))
        return fail();
    if (Failed(m_pTarget ? m_pTarget->GetSurfaceLevel(0, &surface) : E_FAIL, failedLine))
        return fail();
    // No depth surface is bound while drawing into the texture; depth testing is turned off below
    // as well.
    if (Failed(device->SetRenderTarget(0, surface), failedLine) ||
        Failed(device->SetDepthStencilSurface(nullptr), failedLine)) {
        putBack();
        return fail();
    }
    if (Failed(device->SetViewport(&m_Viewport), failedLine)) {
        putBack();
        return fail();
    }
    CGraphicsDevice* h = CGraphicsDevice::Instance();
    h->PushStates();
    // Culling is off so the quad's winding does not matter; blending stays off for the first pass,
    // while the source and destination factors set here serve the second pass of technique 2.
    h->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    h->SetRenderState(D3DRS_ZENABLE, FALSE);
    h->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    h->SetRenderState(D3DRS_FOGENABLE, FALSE);
    h->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    h->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    h->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Fixed-function drawing: the FVF describes MixerVertex, with pretransformed screen positions.
    device->SetFVF(kFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // Techniques 2, 4 and 5 all draw through DrawTechnique2, and only 5 uses the inverse blend.
    if (m_Technique == 1)
        DrawTechnique1(device);
    else
        DrawTechnique2(device, m_Technique == 5);
    // The restores stop at the first failure; PopStates still runs before the error path.
    const bool failed = Failed(device->SetRenderTarget(0, savedTarget), failedLine) ||
                        Failed(device->SetDepthStencilSurface(savedDepth), failedLine) ||
                        Failed(device->SetViewport(&savedViewport), failedLine);
    h->PopStates();
    if (failed)
        return fail();
    // Every acquisition succeeded to get here, so all three references are non-null and are given
    // back.
    for (IDirect3DSurface9* s : {savedTarget, savedDepth, surface})
        s->Release();
    return S_OK;
}
