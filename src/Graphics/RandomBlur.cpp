// The random blur (see RandomBlur.h).

#include "Graphics/RandomBlur.h"

#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "platform/system/CrtRand.h"

#include <cmath>
#include <cstdlib>

namespace {

// Named in every Fail message; the number passed to Fail marks which step failed.
constexpr const char* kSourceName = "src/Graphics/BlurRender";
constexpr int kTableSize = 10000;

// A single table is shared by every instance and refilled by each constructor, so a new blur
// changes the offsets that any existing blur draws with.
std::vector<std::pair<float, float>>& OffsetTable()
{
    static std::vector<std::pair<float, float>> table;
    return table;
}

// Maps a weight to an 8-bit level with rounding and clamping: 0.25 gives 64 (63.75 plus 0.5,
// truncated), 1.5 gives 255, and a negative weight gives 0.
DWORD FactorLevel(float weight)
{
    if (weight >= 1.0f)
        return 255;
    if (weight <= 0.0f)
        return 0;
    return static_cast<DWORD>(weight * 255.0f + 0.5f);
}

}  // namespace

const std::vector<std::pair<float, float>>& CRandomBlur::GetRandomOffsetTable()
{
    return OffsetTable();
}

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* sourceTexture, int heightOverride,
                         int widthOverride, bool applyModulate)
    : source(sourceTexture), m_pDevice(device), m_bApplyModulate(applyModulate)
{
    // Without a device or source texture the blur stays unusable and Render returns null; sizes,
    // targets and the table are left unset.
    if (!device || !sourceTexture) {
        m_bUsable = false;
        return;
    }
    D3DSURFACE_DESC desc{};
    sourceTexture->GetLevelDesc(0, &desc);
    m_Width = desc.Width;
    m_Height = desc.Height;
    auto logZero = [this] {
        if (m_Width == 0 || m_Height == 0)
            LogPrintf(g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", m_Width, m_Height);
    };
    logZero();
    // Both overrides must be nonzero to replace the source size. Signs are dropped, so a height of
    // -512 and a width of 256 give a target 256 wide and 512 high.
    if (heightOverride != 0 && widthOverride != 0) {
        m_Height = static_cast<UINT>(std::abs(heightOverride));
        m_Width = static_cast<UINT>(std::abs(widthOverride));
    }
    logZero();
    // Each target takes the possibly overridden size and the source's format.
    for (auto& target : m_Targets)
        target = new CManagedTexture(m_Width, m_Height, desc.Format);
    logZero();
    m_Rect = {0, 0, static_cast<LONG>(m_Width), static_cast<LONG>(m_Height)};
    m_Viewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};

    auto& table = OffsetTable();
    table.clear();
    table.reserve(kTableSize);
    // Gaussian pairs (Box-Muller) from the 15-bit generator the scale factors are made for: the
    // C library's wider rand() would give logarithms above zero and NaN offsets.
    for (int i = 0; i < kTableSize; ++i) {
        // The 0.0001 added to u1 and u2 keeps the logarithm's argument above zero even when the
        // generator returns 0.
        const float u1 = static_cast<float>(platform::system::CrtRand()) * 0.000030512405f + 0.0001f;
        const float t1 = static_cast<float>(platform::system::CrtRand()) * 0.00019175345f;
        const float u2 = static_cast<float>(platform::system::CrtRand()) * 0.000030512405f + 0.0001f;
        const float t2 = static_cast<float>(platform::system::CrtRand()) * 0.00019175345f;
        table.emplace_back(std::sqrt(-2.0f * std::log(u2)) * std::cos(t2), std::sqrt(-2.0f * std::log(u1)) * std::cos(t1));
    }
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // The stage count caps how many samples DrawSamples combines in one draw; it is at least 1.
    m_StageCount = static_cast<int>(caps.MaxSimultaneousTextures);
    if (m_StageCount < 1)
        m_StageCount = 1;
    // Six vertices, each with four position floats plus two texture coordinates per stage; this is
    // the layout DrawSamples writes and GetTextureFVF declares.
    m_Vertices.assign(static_cast<size_t>(6 * (2 * m_StageCount + 4)), 0.0f);
}

void CRandomBlur::SetParameters(int iterations, int steps, float dispersion)
{
    m_Dispersion = dispersion;
    // A negative count clamps to zero, which makes Render return the source unblurred.
    m_Iterations = iterations < 0 ? 0 : iterations;
    m_Steps = steps < 0 ? 0 : steps;
}

void CRandomBlur::SetTotalBlur(int level)
{
    if (level <= 0) {
        m_Iterations = m_Steps = 0;
        m_Dispersion = 0.0f;
    } else if (level < 5) {
        // For levels 1 to 4, iterations equal the level and steps are 0.8 times the level,
        // truncated. Level 3 gives 3 iterations and 2 steps; level 1 gives 0 steps, so Render
        // returns the source.
        m_Iterations = static_cast<int>(5.0f * static_cast<float>(level) * 0.2f);
        m_Steps = static_cast<int>(4.0f * static_cast<float>(level) * 0.2f);
        m_Dispersion = 1e-6f;
    } else {
        m_Iterations = 5;
        m_Steps = 4;
        // From level 5 up the counts stay at 5 and 4, and only the spread grows, by 1e-4 per
        // level: level 7 gives 2.01e-4.
        m_Dispersion = static_cast<float>(level - 5) * 1e-4f + 1e-6f;
    }
}

// Logs the step number with the source name and makes every later Render return null at once.
void CRandomBlur::Fail(unsigned line)
{
    LogPrintf(g_Log, "Error in %s, line %u\n", kSourceName, line);
    m_bUsable = false;
}

IDirect3DTexture9* CRandomBlur::Render()
{
    if (!m_bUsable)
        return nullptr;
    // Each Release drops the reference its Get call added, so the saved pointers hold no count of
    // their own and serve only to set the surfaces back in RestoreTargets.
    m_pSavedTarget = m_pSavedDepth = nullptr;
    if (FAILED(m_pDevice->GetRenderTarget(0, &m_pSavedTarget)))
        m_bUsable = false;
    else if (m_pSavedTarget)
        m_pSavedTarget->Release();
    if (FAILED(m_pDevice->GetDepthStencilSurface(&m_pSavedDepth)))
        m_pSavedDepth = nullptr;  // no depth surface is a valid state to restore
    else if (m_pSavedDepth)
        m_pSavedDepth->Release();
    if (FAILED(m_pDevice->GetViewport(&m_SavedViewport)))
        m_bUsable = false;

    // With no steps, no iterations or a spread under 1e-7 nothing is drawn: the targets are
    // restored and the source itself is returned.
    if (m_Steps == 0 || m_Iterations == 0 || std::fabs(static_cast<double>(m_Dispersion)) < 1e-7) {
        RestoreTargets();
        return source;
    }
    // Pass 0 draws the source into target 0; after that, pass i reads target (i+1)%2 and writes
    // target i%2. The last pass therefore writes target (m_Iterations+1)%2; for example, 3
    // iterations end in target 0.
    HRESULT hr = RenderPass(source, m_Targets[0]->GetTexture(), 0);
    for (int i = 1; SUCCEEDED(hr) && i < m_Iterations; ++i)
        hr = RenderPass(m_Targets[static_cast<size_t>((i + 1) % 2)]->GetTexture(),
                        m_Targets[static_cast<size_t>(i % 2)]->GetTexture(), i);
    if (FAILED(hr)) {
        Fail(1);
        RestoreTargets();
        return nullptr;
    }
    // A failed restore has already been logged by RestoreTargets, which also leaves the blur
    // unusable.
    if (FAILED(RestoreTargets()))
        return nullptr;
    return m_Targets[static_cast<size_t>((m_Iterations + 1) % 2)]->GetTexture();
}

// Averages the m_Steps table entries this pass draws, starting at pass*m_Steps and wrapping past
// the end. Subtracting the mean centres the pass's offsets on zero so the image does not drift;
// with 4 steps, pass 3 averages entries 12 to 15.
std::pair<float, float> CRandomBlur::Mean(int pass) const
{
    const auto& table = OffsetTable();
    const size_t n = table.size();
    float mx = 0, my = 0;
    if (n == 0 || m_Steps <= 0)
        return {0, 0};
    const size_t base = static_cast<size_t>(pass) * static_cast<size_t>(m_Steps);
    for (int k = 0; k < m_Steps; ++k) {
        const auto& p = table[(base + static_cast<size_t>(k)) % n];
        mx += p.first;
        my += p.second;
    }
    return {mx / static_cast<float>(m_Steps), my / static_cast<float>(m_Steps)};
}

HRESULT CRandomBlur::RenderPass(IDirect3DTexture9* from, IDirect3DTexture9* to, int pass)
{
    if (!to || !from) {
        Fail(2);
        return E_FAIL;
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = to->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(hr)) {
        // The depth surface is unbound while drawing into the target; RestoreTargets binds the
        // saved one again.
        hr = m_pDevice->SetRenderTarget(0, surface);
        if (SUCCEEDED(hr))
            hr = m_pDevice->SetDepthStencilSurface(nullptr);
        surface->Release();
    }
    if (FAILED(hr)) {
        Fail(3);
        return hr;
    }
    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr)) {
        // Reported, so that Render restores the targets and returns no texture (a pass that drew
        // nothing must not hand out a stale target).
        D3DSURFACE_DESC desc{};
        if (source)
            source->GetLevelDesc(0, &desc);
        LogPrintf(g_Log, "ViewPort.W = %i, ViewPort.H = %i \n", static_cast<int>(m_Viewport.Width),
                  static_cast<int>(m_Viewport.Height));
        LogPrintf(g_Log, " Texture.W = %i,  Texture.H = %i \n", static_cast<int>(desc.Width),
                  static_cast<int>(desc.Height));
        Fail(4);
        return hr;
    }
    // Cleared to opaque black because the samples are added with ONE/ONE blending. Each sample is
    // weighted by 1/m_Steps so that m_Steps draws sum to full brightness; 4 steps weight each
    // sample by 0.25.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const auto mean = Mean(pass);
    float weight = 1.0f / static_cast<float>(m_Steps);
    // When the blur was built with applyModulate, modulateFactor scales every sample's weight as
    // well.
    if (m_bApplyModulate)
        weight *= modulateFactor;
    const auto& table = OffsetTable();
    const size_t n = table.size();
    const size_t base = static_cast<size_t>(pass) * static_cast<size_t>(m_Steps);
    // Samples are drawn in batches of up to m_StageCount, one draw per batch; a lone last sample,
    // or any sample on a one-stage device, goes through DrawSample. With 4 steps and 3 stages this
    // means one batch of 3, then one single draw.
    for (int i = 0; i < m_Steps;) {
        if (m_Steps - i <= 1 || m_StageCount <= 1) {
            const auto& p = table[(base + static_cast<size_t>(i)) % n];
            // The half-texel term (0.5/640 for a 640-wide target) moves coordinates to texel
            // centres. The centred offset times m_Dispersion is the sample's displacement in
            // texture units.
            DrawSample((p.first - mean.first) * m_Dispersion + 0.5f / static_cast<float>(m_Width),
                       (p.second - mean.second) * m_Dispersion + 0.5f / static_cast<float>(m_Height), from, weight);
            ++i;
        } else {
            const int count = std::min(m_Steps - i, m_StageCount);
            DrawSamples(i, count, pass, from, weight);
            i += count;
        }
    }
    helper->PopStates();
    return S_OK;
}

HRESULT CRandomBlur::DrawSample(float du, float dv, IDirect3DTexture9* texture, float weight)
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    // Mirror addressing makes shifted coordinates past an edge read mirrored pixels instead of
    // wrapping to the opposite edge.
    helper->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    helper->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    helper->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m_pDevice->SetTexture(0, texture);
    const DWORD g = FactorLevel(weight);
    // The gray factor carries the weight into the colour. Its alpha is fixed at 255, and the alpha
    // operation takes the texture's alpha unscaled.
    helper->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | (g << 16) | (g << 8) | g);
    helper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    helper->SetTextureStageState(0, D3DTSS_COLOROP,
                                 std::fabs(1.0 - static_cast<double>(weight)) < 1e-5 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    helper->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    helper->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    helper->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    helper->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    helper->SetRenderState(D3DRS_DEPTHBIAS, 0);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    const float l = static_cast<float>(m_Rect.left), t = static_cast<float>(m_Rect.top);
    const float r = static_cast<float>(m_Rect.right), b = static_cast<float>(m_Rect.bottom);
    // A screen-space quad over m_Rect, drawn as two triangles, with texture coordinates 0 to 1
    // shifted by du and dv.
    const float v[6][6] = {{l, t, 0, 1, du, dv},         {r, t, 0, 1, du + 1, dv},     {r, b, 0, 1, du + 1, dv + 1},
                           {l, t, 0, 1, du, dv},         {r, b, 0, 1, du + 1, dv + 1}, {l, b, 0, 1, du, dv + 1}};
    const HRESULT hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof v[0]);
    m_pDevice->SetTexture(0, nullptr);
    helper->PopStates();
    return hr;
}

HRESULT CRandomBlur::DrawSamples(int first, int count, int pass, IDirect3DTexture9* texture, float weight)
{
    // Fewer than two samples are DrawSample's job, and more than the device's stages cannot be
    // combined; both cases return E_FAIL.
    if (count < 2 || count > m_StageCount)
        return E_FAIL;
    const auto mean = Mean(pass);
    const auto& table = OffsetTable();
    const size_t n = table.size();
    const int floats = 2 * m_StageCount + 4;
    const float l = static_cast<float>(m_Rect.left), t = static_cast<float>(m_Rect.top);
    const float r = static_cast<float>(m_Rect.right), b = static_cast<float>(m_Rect.bottom);
    const float corners[6][4] = {{l, t, 0, 0}, {r, t, 1, 0}, {r, b, 1, 1}, {l, t, 0, 0}, {r, b, 1, 1}, {l, b, 0, 1}};
    for (int vtx = 0; vtx < 6; ++vtx) {
        float* out = &m_Vertices[static_cast<size_t>(vtx * floats)];
        out[0] = corners[vtx][0];
        out[1] = corners[vtx][1];
        out[2] = 0;
        out[3] = 1;
        for (int j = 0; j < count; ++j) {
            // Uses the same table index as the single-sample path in RenderPass: the pass base
            // plus the sample's position within the pass.
            const auto& p = table[(static_cast<size_t>(j) + static_cast<size_t>(pass) * static_cast<size_t>(m_Steps) +
                                   static_cast<size_t>(first)) % n];
            out[4 + 2 * j] = corners[vtx][2] + (p.first - mean.first) * m_Dispersion + 0.5f / static_cast<float>(m_Width);
            out[5 + 2 * j] = corners[vtx][3] + (p.second - mean.second) * m_Dispersion + 0.5f / static_cast<float>(m_Height);
        }
    }
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    const DWORD g = FactorLevel(weight);
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    helper->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    helper->SetRenderState(D3DRS_ZENABLE, FALSE);
    helper->SetRenderState(D3DRS_DEPTHBIAS, 0);
    helper->SetRenderState(D3DRS_TEXTUREFACTOR, (g << 24) | (g << 16) | (g << 8) | g);
    for (int j = 0; j < count; ++j) {
        const DWORD stage = static_cast<DWORD>(j);
        // Stage 0 yields texture times factor. Each later stage adds its texture scaled by the
        // current alpha, which is the factor's alpha g, so all count samples are summed with the
        // same weight in one draw.
        helper->SetTextureStageState(stage, D3DTSS_COLORARG1, j == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT);
        helper->SetTextureStageState(stage, D3DTSS_COLORARG2, j == 0 ? D3DTA_TFACTOR : D3DTA_TEXTURE);
        helper->SetTextureStageState(stage, D3DTSS_COLOROP, j == 0 ? D3DTOP_MODULATE : D3DTOP_MODULATEALPHA_ADDCOLOR);
        helper->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        helper->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        helper->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        helper->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
        helper->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        m_pDevice->SetTexture(stage, texture);
    }
    // The stage after the last sample is disabled so no further stage adds to the sum; with 8
    // samples there is no ninth stage to disable.
    if (count < 8) {
        helper->SetTextureStageState(static_cast<DWORD>(count), D3DTSS_COLOROP, D3DTOP_DISABLE);
        helper->SetTextureStageState(static_cast<DWORD>(count), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // The format declares m_StageCount coordinate sets even when count is smaller, matching the
    // fixed vertex stride.
    m_pDevice->SetFVF(GetTextureFVF(m_StageCount));
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    const HRESULT hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_Vertices.data(),
                                                  static_cast<UINT>(floats * sizeof(float)));
    helper->PopStates();
    return hr;
}

DWORD CRandomBlur::GetTextureFVF(int count)
{
    // Packs the count into the texture-count bits; for example, 4 gives XYZRHW with four
    // coordinate sets. Counts outside 0 to 8 are logged and give positions only.
    if (count >= 0 && count <= 8)
        return D3DFVF_XYZRHW | (static_cast<DWORD>(count) << D3DFVF_TEXCOUNT_SHIFT);
    LogPrintf(g_Log, "CRandomBlur::GetTextureFVF bad texture count %d.\n", count);
    return D3DFVF_XYZRHW;
}

HRESULT CRandomBlur::RestoreTargets()
{
    // Restores the target, then the depth surface, then the viewport, stopping at the first
    // failure, which is logged and leaves the blur unusable.
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(hr)) {
        Fail(5);
        return hr;
    }
    return S_OK;
}
