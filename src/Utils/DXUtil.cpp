/*
 * Direct3D 9 helpers for screen-space quads, the gamma ramp, texture loading, projection and fog.
 * DrawTexturedRect draws from a stack array between PushStates and PopStates. DrawRect draws from
 * pooled buffers held in a function-local static and leaves its states set; ReleaseDrawRectBuffers
 * resets that static. ApplyGammaRamp reads the device ramp once and derives every later ramp from
 * that copy. The loaders read a file through storage, create the texture from memory and add its
 * size to the loaded-texture counter.
 */
#include "Utils/DXUtil.h"

#include "Foundation/StorageRead.h"
#include "Utils/BufferManager.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/ScreenVertices.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace DXUtil {

namespace {

using TexturedVertex = TexturedScreenVertex;
constexpr DWORD kTexturedFvf = kTexturedScreenFvf;

// The field order must match kRectFvf: a pre-transformed position with rhw, then one texture
// coordinate pair.
struct RectVertex {  // D3DFVF_XYZRHW | D3DFVF_TEX1
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

PooledQuadBuffers& RectBuffers()
{
    static PooledQuadBuffers buffers;
    return buffers;
}

// saved makes the device's ramp be read only on the first ApplyGammaRamp call.
struct GammaState {
    bool saved = false;
    D3DGAMMARAMP ramp{};
};

GammaState& Gamma()
{
    static GammaState state;
    return state;
}

}  // namespace

void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                      D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR color)
{
    if (device == nullptr)
        return;
    // Direct3D 9 maps pixel centres to integer coordinates, so shifting by half a pixel lines
    // texels up with pixels.
    const float l = static_cast<float>(rect.left) - 0.5f, t = static_cast<float>(rect.top) - 0.5f;
    const float r = static_cast<float>(rect.right) - 0.5f, b = static_cast<float>(rect.bottom) - 0.5f;
    // Two triangles covering the rectangle, with texture coordinates running from 0 to 1 and the
    // colour on every vertex.
    const TexturedVertex vertices[6] = {
        {l, t, 0, 1, color, 0, 0}, {r, t, 0, 1, color, 1, 0}, {r, b, 0, 1, color, 1, 1},
        {l, t, 0, 1, color, 0, 0}, {r, b, 0, 1, color, 1, 1}, {l, b, 0, 1, color, 0, 1},
    };
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // Every cached state change below sits between PushStates and PopStates.
    g->PushStates();
    g->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    g->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    g->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    g->SetRenderState(D3DRS_ZENABLE, 0);
    g->SetRenderState(D3DRS_DEPTHBIAS, 0);
    g->SetRenderState(D3DRS_FOGENABLE, 0);
    g->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    g->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? 1 : 0);
    g->SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    g->SetRenderState(D3DRS_DESTBLEND, destinationBlend);
    g->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    // Example: alpha 0x80 gives a texture factor of 0x807F7F7F. Stage 0 modulates texture by
    // diffuse, and stage 1 blends that result towards the grey factor by the alpha.
    if (sourceBlend == D3DBLEND_DESTCOLOR && destinationBlend == D3DBLEND_SRCCOLOR) {
        // Fades towards mid-grey, which this blend turns into "background unchanged".
        g->SetRenderState(D3DRS_TEXTUREFACTOR, (static_cast<DWORD>(alpha) << 24) + 0x7F7F7F);
        g->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        g->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        g->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        g->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        g->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        g->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        g->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        g->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        g->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        g->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        g->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        g->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    } else {
        // Otherwise the colour is the texture's own, and its alpha is the texture's alpha scaled
        // by alpha / 255.
        g->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(alpha) << 24);
        g->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        g->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        g->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        g->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        g->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        g->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        g->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        g->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // The texture, FVF and shaders go to the device directly, not through the state cache.
    device->SetTexture(0, texture);
    device->SetFVF(kTexturedFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TexturedVertex));
    g->PopStates();
}

void DrawRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture)
{
    if (device == nullptr)
        return;
    PooledQuadBuffers& buffers = RectBuffers();
    EnsureQuadBuffers(buffers, sizeof(RectVertex), kRectFvf, "DXUtil::DrwaRect");
    // The quad starts at the top-left, offset by half a pixel like DrawTexturedRect.
    const float x = -0.5f, y = -0.5f, w = static_cast<float>(width), h = static_cast<float>(height);
    const RectVertex vertices[4] = {
        {x, y, 0, 1, 0, 0}, {x + w, y, 0, 1, 1, 0}, {x, y + h, 0, 1, 0, 1}, {x + w, y + h, 0, 1, 1, 1}};
    // Lock for writing clears the uploaded mark, so the GetBuffer below uploads the new corners.
    std::memcpy(buffers.vertices->Lock(), vertices, sizeof vertices);

    IDirect3DVertexBuffer9* vb = buffers.vertices->GetBuffer();
    IDirect3DIndexBuffer9* ib = buffers.indices->GetBuffer();
    // Null when the pool could not create its Direct3D buffer; nothing is drawn then.
    if (vb == nullptr || ib == nullptr)
        return;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    // No push and pop: the states below stay set after the draw, and the cache knows them, so
    // whoever draws next and relies on a state sets it through the cache.
    device->SetStreamSource(0, vb, buffers.vertices->GetOffset(), sizeof(RectVertex));
    device->SetIndices(ib);
    device->SetFVF(kRectFvf);
    device->SetVertexShader(nullptr);
    device->SetTexture(0, texture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    g->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    g->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    g->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    g->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        g->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        g->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    g->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    g->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    g->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    g->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g->SetRenderState(D3DRS_ZENABLE, 0);
    g->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    g->SetRenderState(D3DRS_FOGENABLE, 0);
    g->SetRenderState(D3DRS_COLORVERTEX, 0);
    g->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    // The index start comes from the byte offset divided by the index size. Example: offset 12
    // with 2-byte indices gives start index 6.
    const UINT startIndex = buffers.indices->GetOffset() / buffers.indices->GetElementSize();
    // The base vertex is 0 because the vertex offset was already given to SetStreamSource.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, startIndex, 2);
}

// Resets the static to a default value; the next DrawRect passes it to EnsureQuadBuffers again.
void ReleaseDrawRectBuffers() { RectBuffers() = {}; }

void ApplyGammaRamp(IDirect3DDevice9* device, double gamma, GammaFunction mapping)
{
    if (device == nullptr || mapping == nullptr)
        return;
    GammaState& state = Gamma();
    if (!state.saved) {
        device->GetGammaRamp(0, &state.ramp);
        // Keeps only each entry's low byte, moved into the high byte. Example: 0x1234 becomes
        // 0x3400.
        for (WORD* channel : {state.ramp.red, state.ramp.green, state.ramp.blue})
            for (int i = 0; i < 256; ++i)
                channel[i] = static_cast<WORD>((channel[i] & 0xFF) << 8);
        state.saved = true;
    }
    // Working on a copy keeps repeated calls from compounding, since each starts from the saved
    // ramp.
    D3DGAMMARAMP ramp = state.ramp;
    // Entries 0 and 1 keep their saved values.
    for (WORD* channel : {ramp.red, ramp.green, ramp.blue})
        for (int i = 2; i < 256; ++i)
            channel[i] = mapping(channel[i], gamma);
    device->SetGammaRamp(0, 0, &ramp);
}

// Scales linearly and clamps. Example: 32768 with gamma 1.5 gives 49152; with gamma 2.0 it gives
// 65536, clamped to 65535.
WORD GammaScale(WORD entry, double gamma)
{
    const double v = entry * gamma;
    return static_cast<WORD>(v <= 0 ? 0 : v >= 65535.0 ? 65535 : static_cast<int>(v));
}

// Applies the inverse power on the 0 to 1 range. Example: 16384 with gamma 2 gives about
// sqrt(0.25) × 65535, or 32767. A gamma of zero or below leaves the entry unchanged.
WORD GammaPower(WORD entry, double gamma)
{
    if (gamma <= 0)
        return entry;
    const double v = std::pow(entry / 65535.0, 1.0 / gamma) * 65535.0;
    return static_cast<WORD>(v >= 65535.0 ? 65535 : static_cast<int>(v));
}

namespace {

// Reads the name through the main storage, makes the texture from the bytes with create(device,
// data, size, &texture) and counts its memory with size(texture). Null on any failure.
template <class Texture, class Create, class Size>
Texture* LoadFromStorage(const std::string& name, Create create, Size size)
{
    // A missing or empty file gives an empty vector and so a null texture.
    const std::vector<uint8_t> bytes = ReadStorageFile(name);
    if (bytes.empty())
        return nullptr;
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    Texture* texture = nullptr;
    // The device is passed as GetDevice returns it, and the texture is counted only after creation
    // succeeds.
    if (FAILED(create(g->GetDevice(), bytes.data(), static_cast<UINT>(bytes.size()), &texture)) || !texture)
        return nullptr;
    g->TrackLoadedTextureMemory(static_cast<int32_t>(size(texture)));
    return texture;
}

}  // namespace

IDirect3DTexture9* LoadTexture(const std::string& name)
{
    return LoadFromStorage<IDirect3DTexture9>(name, D3DXCreateTextureFromFileInMemory,
                                              CGraphicsDevice::GetTextureMemorySize);
}

IDirect3DTexture9* LoadTextureEx(const std::string& name, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                                 DWORD usage, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DXIMAGE_INFO* sourceInfo)
{
    // Colour key 0 and no palette; every other parameter comes from the caller.
    auto create = [&](IDirect3DDevice9* device, const void* data, UINT size, IDirect3DTexture9** texture) {
        return D3DXCreateTextureFromFileInMemoryEx(device, data, size, width, height, mipLevels, usage, format, pool,
                                                   filter, mipFilter, 0, sourceInfo, nullptr, texture);
    };
    return LoadFromStorage<IDirect3DTexture9>(name, create, CGraphicsDevice::GetTextureMemorySize);
}

IDirect3DCubeTexture9* LoadCubeTexture(const std::string& name)
{
    return LoadFromStorage<IDirect3DCubeTexture9>(name, D3DXCreateCubeTextureFromFileInMemory,
                                                  CGraphicsDevice::GetCubeTextureMemorySize);
}

// Uses the cached view and projection transforms. With no device the viewport stays zero, so x and
// y come out 0.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point)
{
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    D3DVIEWPORT9 viewport{};
    if (g->GetDevice())
        g->GetDevice()->GetViewport(&viewport);
    const D3DXMATRIX viewProjection = *g->GetTransform(D3DTS_VIEW) * *g->GetTransform(D3DTS_PROJECTION);
    const D3DXVECTOR4 p(point.x, point.y, point.z, 1.0f);
    D3DXVECTOR4 clip;
    D3DXVec4Transform(&clip, &p, &viewProjection);
    // Example: clip x / w of 0 lands at half the viewport width, and clip y / w of 1 lands at the
    // top row. z is clip z, not divided by w.
    return D3DXVECTOR3((clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(viewport.Width),
                       (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(viewport.Height), clip.z);
}

namespace {

// Linear fog uses start and end; the exponential modes use density. FloatBits passes the float's
// bit pattern, as these render states expect.
void SetFogRange(CGraphicsDevice* g, const FogParameters& fog)
{
    if (fog.mode == D3DFOG_LINEAR) {
        g->SetRenderState(D3DRS_FOGSTART, FloatBits(fog.start));
        g->SetRenderState(D3DRS_FOGEND, FloatBits(fog.end));
    } else {
        g->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
    }
}

}  // namespace

// Always enables fog, whatever the mode.
void SetPixelFog(const FogParameters& fog)
{
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    g->SetRenderState(D3DRS_FOGENABLE, 1);
    g->SetRenderState(D3DRS_FOGCOLOR, fog.color);
    g->SetRenderState(D3DRS_FOGTABLEMODE, fog.mode);
    SetFogRange(g, fog);
}

// Enables fog only for a mode other than D3DFOG_NONE. Range fog is switched on here when asked
// for, but never switched off.
void SetVertexFog(const FogParameters& fog)
{
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    g->SetRenderState(D3DRS_FOGENABLE, fog.mode != D3DFOG_NONE ? 1 : 0);
    g->SetRenderState(D3DRS_FOGCOLOR, fog.color);
    g->SetRenderState(D3DRS_FOGVERTEXMODE, fog.mode);
    SetFogRange(g, fog);
    if (fog.rangeFog)
        g->SetRenderState(D3DRS_RANGEFOGENABLE, 1);
}

// The surface from GetRenderTarget carries a COM reference, which is released once its description
// has been copied.
bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc)
{
    if (device == nullptr || desc == nullptr)
        return false;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target)) || target == nullptr)
        return false;
    target->GetDesc(desc);
    target->Release();
    return true;
}

}  // namespace DXUtil
