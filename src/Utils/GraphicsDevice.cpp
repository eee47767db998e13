/*
 * Keeps one process-wide mirror of a Direct3D 9 device's render, texture-stage and sampler states,
 * its transforms, lights and clip plane, so reads never ask the device. Each state change passes
 * through Change, which records the value from before a state's first change at the current level.
 * PushStates opens a level, and PopStates replays that level's records to put the states back.
 * ResetDevice tells the registered device objects to give up their resources, resets the device
 * and restores the caches. The class also keeps running totals of video memory by buffer and
 * texture kind.
 */
#include "Utils/GraphicsDevice.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Utils/DeviceObject.h"
#include "Foundation/StorageRead.h"
#include "platform/d3dx9/DXErr.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Refusals are caller faults (a data file naming a ninth stage, say) that would repeat every frame:
// the first few are logged, the rest counted silently.
constexpr unsigned kMaxRefusalLines = 16;

}  // namespace

CGraphicsDevice* CGraphicsDevice::Instance()
{
    // Never destroyed: device objects may unregister from static destructors after main returns.
    static CGraphicsDevice* instance = new CGraphicsDevice();
    return instance;
}

// Every light record starts as a point light, and every transform slot and both clip planes start
// as all zeros until they are set.
CGraphicsDevice::CGraphicsDevice()
{
    for (LightRecord& record : m_Lights)
        record.light.Type = D3DLIGHT_POINT;
    m_Transforms.fill(D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    m_WorldClipPlane = D3DXPLANE(0, 0, 0, 0);
    m_ClipSpaceClipPlane = D3DXPLANE(0, 0, 0, 0);
}

// Nothing is sent to the device here: the caches just take the values of the WriteDefaults table.
void CGraphicsDevice::SetDevice(IDirect3DDevice9* device)
{
    m_pDevice = device;
    WriteDefaults();
}

void CGraphicsDevice::WriteDefaults()
{
    // Writes only the caches, never the device; the undo records and the open level are left as
    // they are.
    auto& rs = m_RenderStates.cache;
    const std::pair<D3DRENDERSTATETYPE, DWORD> renderDefaults[] = {
        {D3DRS_ZENABLE, 1}, {D3DRS_FILLMODE, 3}, {D3DRS_SHADEMODE, 2}, {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_LASTPIXEL, 1}, {D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 1},
        {D3DRS_CULLMODE, 3}, {D3DRS_ZFUNC, 4}, {D3DRS_ALPHAREF, 0}, {D3DRS_ALPHAFUNC, 8},
        {D3DRS_DITHERENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_FOGENABLE, 0}, {D3DRS_SPECULARENABLE, 0},
        {D3DRS_FOGCOLOR, 0}, {D3DRS_FOGTABLEMODE, 0}, {D3DRS_FOGSTART, FloatBits(0.0f)},
        {D3DRS_FOGEND, FloatBits(1.0f)}, {D3DRS_FOGDENSITY, FloatBits(1.0f)}, {D3DRS_RANGEFOGENABLE, 0},
        {D3DRS_STENCILENABLE, 0}, {D3DRS_STENCILFAIL, 1}, {D3DRS_STENCILZFAIL, 1}, {D3DRS_STENCILPASS, 1},
        {D3DRS_STENCILFUNC, 8}, {D3DRS_STENCILREF, 0}, {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_WRAP0, 0},
        {D3DRS_WRAP1, 0}, {D3DRS_WRAP2, 0}, {D3DRS_WRAP3, 0}, {D3DRS_WRAP4, 0}, {D3DRS_WRAP5, 0},
        {D3DRS_WRAP6, 0}, {D3DRS_WRAP7, 0}, {D3DRS_CLIPPING, 1}, {D3DRS_LIGHTING, 1}, {D3DRS_AMBIENT, 0},
        {D3DRS_FOGVERTEXMODE, 0}, {D3DRS_COLORVERTEX, 1}, {D3DRS_LOCALVIEWER, 1}, {D3DRS_NORMALIZENORMALS, 0},
        {D3DRS_DIFFUSEMATERIALSOURCE, 1}, {D3DRS_SPECULARMATERIALSOURCE, 2}, {D3DRS_AMBIENTMATERIALSOURCE, 0},
        {D3DRS_EMISSIVEMATERIALSOURCE, 0}, {D3DRS_VERTEXBLEND, 0}, {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_POINTSIZE, FloatBits(1.0f)}, {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)}, {D3DRS_POINTSPRITEENABLE, 0},
        {D3DRS_POINTSCALEENABLE, 0}, {D3DRS_POINTSCALE_A, FloatBits(1.0f)}, {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
        {D3DRS_POINTSCALE_C, FloatBits(0.0f)}, {D3DRS_MULTISAMPLEANTIALIAS, 1},
        {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF}, {D3DRS_PATCHEDGESTYLE, 0}, {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE},
        {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)}, {D3DRS_INDEXEDVERTEXBLENDENABLE, 0},
        {D3DRS_COLORWRITEENABLE, 15}, {D3DRS_TWEENFACTOR, 0}, {D3DRS_BLENDOP, 1}, {D3DRS_DEPTHBIAS, 0},
    };
    for (const auto& [state, value] : renderDefaults)
        rs[state] = value;

    // Stage 0 differs from the other stages only in its colour and alpha operations. Each stage's
    // texture-coordinate index is its own number, so stage 2 reads set 2.
    for (unsigned s = 0; s < kStages; ++s) {
        DWORD* ts = &m_StageStates.cache[s * kStageStates];
        ts[D3DTSS_COLOROP] = s == 0 ? 4 : 1;
        ts[D3DTSS_COLORARG1] = 2;
        ts[D3DTSS_COLORARG2] = 1;
        ts[D3DTSS_ALPHAOP] = s == 0 ? 2 : 1;
        ts[D3DTSS_ALPHAARG1] = 2;
        ts[D3DTSS_ALPHAARG2] = 1;
        ts[D3DTSS_BUMPENVMAT00] = 0;
        ts[D3DTSS_BUMPENVMAT01] = 0;
        ts[D3DTSS_BUMPENVMAT10] = 0;
        ts[D3DTSS_BUMPENVMAT11] = 0;
        ts[D3DTSS_TEXCOORDINDEX] = s;
        ts[D3DTSS_BUMPENVLSCALE] = 0;
        ts[D3DTSS_BUMPENVLOFFSET] = 0;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
        ts[D3DTSS_COLORARG0] = 1;
        ts[D3DTSS_ALPHAARG0] = 1;
        ts[D3DTSS_RESULTARG] = 1;
    }
    // Every sampler gets the same values; any state not listed keeps whatever the cache already
    // held.
    for (unsigned s = 0; s < kSamplers; ++s) {
        DWORD* ss = &m_SamplerStates.cache[s * kSamplerStates];
        ss[D3DSAMP_ADDRESSU] = 1;
        ss[D3DSAMP_ADDRESSV] = 1;
        ss[D3DSAMP_ADDRESSW] = 1;
        ss[D3DSAMP_BORDERCOLOR] = 0;
        ss[D3DSAMP_MAGFILTER] = 1;
        ss[D3DSAMP_MINFILTER] = 1;
        ss[D3DSAMP_MIPFILTER] = 0;
        ss[D3DSAMP_MIPMAPLODBIAS] = 0;
        ss[D3DSAMP_MAXMIPLEVEL] = 0;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
        ss[D3DSAMP_SRGBTEXTURE] = 0;
        ss[D3DSAMP_ELEMENTINDEX] = 0;
        ss[D3DSAMP_DMAPOFFSET] = 0;
    }
}

// The find skips objects that an earlier callback unregistered, so no object is called after
// leaving the list; objects added during the loop are not called.
void CGraphicsDevice::LoseDeviceObjects()
{
    // Copy first: an object may unregister another while giving up its resources.
    for (CDeviceObject* object : std::vector<CDeviceObject*>(m_DeviceObjects))
        if (std::find(m_DeviceObjects.begin(), m_DeviceObjects.end(), object) != m_DeviceObjects.end())
            object->OnLostDevice();
}

// The device objects are told of the loss first in every case. Returns false when there is no
// device, and also on a failed Reset, after a pause of half a second.
bool CGraphicsDevice::ResetDevice(D3DPRESENT_PARAMETERS* presentParameters)
{
    LoseDeviceObjects();
    if (m_pDevice == nullptr)
        return false;
    // The device's own bindings keep default-pool objects alive, and Reset refuses while any lives:
    // let go of the textures, streams and indices the last draws left bound.
    for (DWORD sampler = 0; sampler < 16; ++sampler)
        m_pDevice->SetTexture(sampler, nullptr);
    for (UINT stream = 0; stream < 16; ++stream)
        m_pDevice->SetStreamSource(stream, nullptr, 0, 0);
    m_pDevice->SetIndices(nullptr);
    const HRESULT hr = m_pDevice->Reset(presentParameters);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "FAILED to reset device: %s\n", DXGetErrorString(hr));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;
    }
    // Refills the state caches with the defaults; undo records and the open level are not touched.
    SetDevice(m_pDevice);
    // A reset device has forgotten its lights: a cache that still says "enabled" would skip the
    // LightEnable that turns them back on.
    for (LightRecord& record : m_Lights) {
        record = LightRecord{};
        record.light.Type = D3DLIGHT_POINT;
    }
    m_EnabledLights = 0;
    // The device's clip plane is back to zero too: convert again before the next use.
    m_bViewChanged = true;
    m_bWorldPlaneSet = true;
    return true;
}

// Every refusal is counted, but only the first 16 get a log line; the count keeps rising after
// that.
void CGraphicsDevice::RefuseIndex(const char* setter, unsigned a, unsigned b)
{
    if (m_RefusalsLogged < kMaxRefusalLines)
        LogPrintf(g_Log, "CGraphicsDevice::%s: index (%u, %u) is beyond the state cache, ignored\n", setter, a, b);
    ++m_RefusalsLogged;
}

namespace {

// A state of each group on the device, by its flat cache index.
void SendRenderState(IDirect3DDevice9* device, unsigned index, DWORD value)
{
    device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(index), value);
}

void SendStageState(IDirect3DDevice9* device, unsigned index, DWORD value)
{
    // The flat index is stage * kStageStates + type, so division gives back the stage and the
    // remainder gives the type; the sampler sender does the same with kSamplerStates.
    device->SetTextureStageState(index / CGraphicsDevice::kStageStates,
                                 static_cast<D3DTEXTURESTAGESTATETYPE>(index % CGraphicsDevice::kStageStates), value);
}

void SendSamplerState(IDirect3DDevice9* device, unsigned index, DWORD value)
{
    device->SetSamplerState(index / CGraphicsDevice::kSamplerStates,
                            static_cast<D3DSAMPLERSTATETYPE>(index % CGraphicsDevice::kSamplerStates), value);
}

}  // namespace

template <unsigned N>
void CGraphicsDevice::Change(StateGroup<N>& group, unsigned index, DWORD value, SendState send)
{
    // One undo record per state and level, holding the value from before the level's first change.
    bool& changed = group.changed[m_Level][index];
    if (!changed) {
        changed = true;
        // The flag admits each index once per level, so a level never holds more than N records.
        group.undo[m_Level][group.undoCount[m_Level]++] = {index, group.cache[index]};
    }
    // Without a device, only the cache and the undo record change.
    if (m_pDevice)
        send(m_pDevice, index, value);
    group.cache[index] = value;
}

template <unsigned N>
void CGraphicsDevice::Replay(StateGroup<N>& group, unsigned level, SendState send)
{
    // Each index has one record per level, so the order of replay cannot change the result.
    for (unsigned i = 0; i < group.undoCount[level]; ++i) {
        const auto& undo = group.undo[level][i];
        // A state already back at its old value is neither sent nor written, so a change that was
        // undone within the level costs no device call.
        if (group.cache[undo.index] == undo.previous)
            continue;
        if (m_pDevice)
            send(m_pDevice, undo.index, undo.previous);
        group.cache[undo.index] = undo.previous;
    }
}

// A state number at or beyond kRenderStates would fall outside the cache, so it is logged and
// dropped without reaching the device.
void CGraphicsDevice::SetRenderStateMiss(D3DRENDERSTATETYPE state, DWORD value)
{
    const unsigned index = static_cast<unsigned>(state);
    if (index >= kRenderStates)
        RefuseIndex("SetRenderState", index, 0);
    else
        Change(m_RenderStates, index, value, SendRenderState);
}

void CGraphicsDevice::SetTextureStageStateMiss(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    const unsigned t = static_cast<unsigned>(type);
    // Both parts are checked separately, because an out-of-range type could otherwise land inside
    // the next stage's block of the flat cache.
    if (stage >= kStages || t >= kStageStates)
        RefuseIndex("SetTextureStageState", stage, t);
    else
        Change(m_StageStates, stage * kStageStates + t, value, SendStageState);
}

void CGraphicsDevice::SetSamplerStateMiss(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    const unsigned t = static_cast<unsigned>(type);
    if (sampler >= kSamplers || t >= kSamplerStates)
        RefuseIndex("SetSamplerState", sampler, t);
    else
        Change(m_SamplerStates, sampler * kSamplerStates + t, value, SendSamplerState);
}

DWORD CGraphicsDevice::GetRenderState(D3DRENDERSTATETYPE state) const
{
    const unsigned index = static_cast<unsigned>(state);
    // Reads come from the cache alone, and an out-of-range index reads as 0 instead of failing.
    return index < kRenderStates ? m_RenderStates.cache[index] : 0;
}

DWORD CGraphicsDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    const unsigned t = static_cast<unsigned>(type);
    return stage < kStages && t < kStageStates ? m_StageStates.cache[stage * kStageStates + t] : 0;
}

DWORD CGraphicsDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    const unsigned t = static_cast<unsigned>(type);
    return sampler < kSamplers && t < kSamplerStates ? m_SamplerStates.cache[sampler * kSamplerStates + t] : 0;
}

void CGraphicsDevice::PushStates()
{
    // Level 0 is the base and is never popped, so at most kLevels - 1 levels can be open. A push
    // past that is counted, and a later pop absorbs it, which keeps pushes and pops paired.
    if (m_Level + 1 >= kLevels) {
        LogPrintf(g_Log, "CGraphicsDevice::PushStates: more than %u levels open, ignored\n", kLevels - 1);
        ++m_IgnoredPushes;
        return;
    }
    ++m_Level;
    // The level's flags set by its last use are exactly those of its undo list: clearing only
    // those is cheaper than clearing every flag.
    auto open = [this](auto& group) {
        auto& changed = group.changed[m_Level];
        for (unsigned i = 0; i < group.undoCount[m_Level]; ++i)
            changed[group.undo[m_Level][i].index] = false;
        group.undoCount[m_Level] = 0;
    };
    open(m_RenderStates);
    open(m_StageStates);
    open(m_SamplerStates);
}

void CGraphicsDevice::PopStates()
{
    // Ignored pushes are the innermost ones, so their pops come first and must not undo a real
    // level.
    if (m_IgnoredPushes > 0) {
        --m_IgnoredPushes;
        return;
    }
    if (m_Level == 0) {
        LogPrintf(g_Log, "CGraphicsDevice::PopStates: no level open, ignored\n");
        return;
    }
    // Only this level's records are replayed, so outer levels keep their own lists for their own
    // pops.
    Replay(m_RenderStates, m_Level, SendRenderState);
    Replay(m_StageStates, m_Level, SendStageState);
    Replay(m_SamplerStates, m_Level, SendSamplerState);
    --m_Level;
}

// View sits in slot 0, projection in slot 2 and texture stages 0 to 7 in slots 6 to 13; a type
// matched by no range shares slot 14.
D3DXMATRIX* CGraphicsDevice::GetTransform(D3DTRANSFORMSTATETYPE type)
{
    const unsigned t = static_cast<unsigned>(type);
    if (t == D3DTS_VIEW)
        return &m_Transforms[0];
    if (t >= D3DTS_WORLD && t <= D3DTS_WORLD3)
        return &m_Transforms[t == D3DTS_WORLD ? 1 : 3 + (t - D3DTS_WORLD1)];  // WORLD 1, WORLD1-3 at 3-5
    if (t == D3DTS_PROJECTION)
        return &m_Transforms[2];
    if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7)
        return &m_Transforms[6 + (t - D3DTS_TEXTURE0)];
    return &m_Transforms[14];
}

// A null matrix changes nothing. A view or projection change marks the clip-space plane stale, so
// UpdateClipPlane converts it again.
void CGraphicsDevice::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX* matrix)
{
    if (matrix == nullptr)
        return;
    *GetTransform(type) = *matrix;
    if (m_pDevice)
        m_pDevice->SetTransform(type, matrix);
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_bViewChanged = true;
}

// GetVertexShader adds a reference to the shader it returns, so that reference is released at
// once; only whether a shader is bound matters.
bool CGraphicsDevice::IsVertexShaderBound() const
{
    if (m_pDevice == nullptr)
        return false;
    IDirect3DVertexShader9* shader = nullptr;
    if (FAILED(m_pDevice->GetVertexShader(&shader)) || shader == nullptr)
        return false;
    shader->Release();
    return true;
}

// Does nothing and returns false when clip plane 0 is off or there is no device. Without a vertex
// shader, the device gets the world-space plane. With one, the plane must be in clip space, so the
// world plane is carried through the inverse transpose of view times projection, a result cached
// until either matrix changes.
bool CGraphicsDevice::UpdateClipPlane()
{
    if ((m_RenderStates.cache[D3DRS_CLIPPLANEENABLE] & 1) == 0 || m_pDevice == nullptr)
        return false;
    if (!IsVertexShaderBound()) {
        m_pDevice->SetClipPlane(0, m_WorldClipPlane);
        m_bWorldPlaneSet = true;
        return false;
    }
    // True only when the device last held the world-space plane, or was just reset, so the caller
    // learns that the plane has just switched to clip space.
    const bool result = m_bWorldPlaneSet;
    if (m_bViewChanged) {
        D3DXMATRIX viewProjection, inverse, m;
        D3DXMatrixMultiply(&viewProjection, GetTransform(D3DTS_VIEW), GetTransform(D3DTS_PROJECTION));
        D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
        D3DXMatrixTranspose(&m, &inverse);
        D3DXPlaneTransform(&m_ClipSpaceClipPlane, &m_WorldClipPlane, &m);
        m_bViewChanged = false;
    }
    m_pDevice->SetClipPlane(0, m_ClipSpaceClipPlane);
    m_bWorldPlaneSet = false;
    return result;
}

HRESULT CGraphicsDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (m_pDevice == nullptr || light == nullptr)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->SetLight(index, light);
    // The light is cached only when the device accepts it and its index is below kLights; higher
    // indices reach the device uncached.
    if (SUCCEEDED(hr) && index < kLights)
        m_Lights[index].light = *light;
    return hr;
}

HRESULT CGraphicsDevice::LightEnable(DWORD index, BOOL enable)
{
    if (m_pDevice == nullptr)
        return D3DERR_INVALIDCALL;
    if (index >= kLights)
        return m_pDevice->LightEnable(index, enable);
    LightRecord& record = m_Lights[index];
    // Any nonzero BOOL counts as on, so enabling with 2 after enabling with 1 is skipped and
    // m_EnabledLights is not counted twice.
    if ((record.enabled != FALSE) == (enable != FALSE))
        return D3D_OK;
    const HRESULT hr = m_pDevice->LightEnable(index, enable);
    if (SUCCEEDED(hr)) {
        record.enabled = enable ? TRUE : FALSE;
        m_EnabledLights += enable ? 1 : -1;
    }
    return hr;
}

void CGraphicsDevice::TrackVertexBufferMemory(int32_t bytes)
{
    // Sizes are signed deltas, and untracking passes the negated size, so creating and then
    // freeing one buffer leaves the totals where they were.
    m_Memory.vertexBuffers += bytes;
    m_Memory.total += bytes;
}

void CGraphicsDevice::TrackIndexBufferMemory(int32_t bytes)
{
    m_Memory.indexBuffers += bytes;
    m_Memory.total += bytes;
}

void CGraphicsDevice::UntrackVertexBufferMemory(int32_t bytes) { TrackVertexBufferMemory(-bytes); }
void CGraphicsDevice::UntrackIndexBufferMemory(int32_t bytes) { TrackIndexBufferMemory(-bytes); }

void CGraphicsDevice::TrackLoadedTextureMemory(int32_t bytes)
{
    m_Memory.loadedTextures += bytes;
    m_Memory.total += bytes;
}

void CGraphicsDevice::TrackCreatedTextureMemory(int32_t bytes)
{
    m_Memory.createdTextures += bytes;
    m_Memory.total += bytes;
}

void CGraphicsDevice::LogMemoryUsage() const
{
    // Logged in mebibytes with one decimal, so 3,145,728 bytes shows as 3.0.
    const double mb = 1.0 / (1024.0 * 1024.0);
    LogPrintf(g_Log, "Total video memory used: %.1f\n", m_Memory.total * mb);
    LogPrintf(g_Log, " vertex buffers: %.1f\n", m_Memory.vertexBuffers * mb);
    LogPrintf(g_Log, " index buffers: %.1f\n", m_Memory.indexBuffers * mb);
    LogPrintf(g_Log, " created textures: %.1f\n", m_Memory.createdTextures * mb);
    LogPrintf(g_Log, " loaded textures: %.1f\n", m_Memory.loadedTextures * mb);
}

void CGraphicsDevice::CountTexture(IDirect3DTexture9* texture, bool loaded)
{
    // Loaded and created textures go to separate totals, and both are sized from the texture's
    // level descriptions rather than from any file size.
    const auto bytes = static_cast<int32_t>(GetTextureMemorySize(texture));
    if (loaded)
        TrackLoadedTextureMemory(bytes);
    else
        TrackCreatedTextureMemory(bytes);
}

HRESULT CGraphicsDevice::CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format,
                                                   IDirect3DTexture9** texture)
{
    // A single-level render target in the default pool, counted among created textures only when
    // it was made.
    const HRESULT hr = D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                         D3DPOOL_DEFAULT, texture);
    if (SUCCEEDED(hr) && texture && *texture)
        CountTexture(*texture, false);
    return hr;
}

HRESULT CGraphicsDevice::LoadLogoTexture(D3DXIMAGE_INFO* sourceInfo, IDirect3DTexture9** texture)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    // Through the main storage, not the current directory: a file planted where the program
    // happens to start must not replace the logo.
    const std::vector<uint8_t> bytes = ReadStorageFile("logo.jpg");
    // A missing or empty file gives D3DERR_NOTFOUND without calling D3DX.
    if (bytes.empty())
        return D3DERR_NOTFOUND;
    // One level at the image's own size, not rounded to a power of two, in the managed pool.
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        m_pDevice, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, sourceInfo, nullptr, texture);
    if (SUCCEEDED(hr) && *texture)
        CountTexture(*texture, true);
    return hr;
}

HRESULT CGraphicsDevice::CreateTextureFromResource(const char* resource, D3DXIMAGE_INFO* sourceInfo,
                                                   IDirect3DTexture9** texture)
{
    // Same options as the logo, with the module handle left null.
    const HRESULT hr = D3DXCreateTextureFromResourceExA(
        m_pDevice, nullptr, resource, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, sourceInfo, nullptr, texture);
    if (SUCCEEDED(hr) && texture && *texture)
        CountTexture(*texture, true);
    return hr;
}

unsigned CGraphicsDevice::GetFormatBytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    // Formats not listed have no size here, so a level in any of them counts as 0 bytes.
    default:
        return 0;
    }
}

namespace {

uint32_t LevelBytes(const D3DSURFACE_DESC& desc)
{
    switch (desc.Format) {
    case D3DFMT_DXT1:
        // DXT1 uses 8 bytes per 4x4 block: a 256 x 256 level is 65,536 / 16 x 8 = 32,768 bytes.
        // DXT2 to DXT5 use 16 bytes per block, which is one byte per texel.
        return desc.Width * desc.Height / 16 * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return desc.Width * desc.Height;
    default:
        return desc.Width * desc.Height * CGraphicsDevice::GetFormatBytesPerPixel(desc.Format);
    }
}

template <typename Texture>
uint32_t SumLevels(Texture* texture)
{
    if (texture == nullptr)
        return 0;
    uint32_t bytes = 0;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            bytes += LevelBytes(desc);
    }
    return bytes;
}

}  // namespace

uint32_t CGraphicsDevice::GetTextureMemorySize(IDirect3DTexture9* texture) { return SumLevels(texture); }

// A cube's level chain is the size of one face, so it is counted six times.
uint32_t CGraphicsDevice::GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture) { return SumLevels(texture) * 6; }

void CGraphicsDevice::RegisterDeviceObject(CDeviceObject* object)
{
    // Registering twice keeps one entry, so an object hears of a lost device once; unregistering
    // removes every copy and ignores unknown objects.
    if (std::find(m_DeviceObjects.begin(), m_DeviceObjects.end(), object) == m_DeviceObjects.end())
        m_DeviceObjects.push_back(object);
}

void CGraphicsDevice::UnregisterDeviceObject(CDeviceObject* object)
{
    m_DeviceObjects.erase(std::remove(m_DeviceObjects.begin(), m_DeviceObjects.end(), object), m_DeviceObjects.end());
}

std::string FormatString(const char* format, ...)
{
    constexpr size_t kLimit = 4090;
    char buffer[4096] = {};
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the full length it wanted, so output longer than 4,090 characters gives an
    // empty string rather than a cut one; a failed or empty result is empty too.
    if (written <= 0 || static_cast<size_t>(written) > kLimit)
        return {};
    return std::string(buffer, static_cast<size_t>(written));
}
