/*
 * Implements the in-memory Direct3D 9 objects of the recording device: surfaces, textures, cube
 * textures, vertex declarations, queries and swap chains keep their data in CPU byte stores and
 * answer the API from that state. The pixels of every surface live in a SurfaceStore. Textures own
 * one store per level, or per face and level for cubes, and hand out surfaces that share those
 * stores and forward reference counts to the texture. Locking goes through SurfaceStore::Lock and
 * Unlock, which allow one lock at a time. Swap chains keep a back buffer surface plus a separate
 * front store that Present fills by copying and GetFrontBufferData reads back.
 */
#include "platform/d3d9/RecordingObjects.h"

#include "platform/d3d9/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::d3d9 {
namespace {
// Shared by all objects and threads; it starts at 1, so every id is nonzero, and each construction
// takes the next value atomically.
std::atomic<uint32_t> g_nextId{1};
}

// Tracking needs a device: with a null device m_tracked stays false, so neither Track nor Untrack
// is ever called.
RecordingObject::RecordingObject(RecordingDevice* device, bool tracked)
    : m_device(device), m_id(g_nextId++), m_tracked(tracked && device)
{
    if (m_tracked)
        m_device->Track(this);
}

RecordingObject::~RecordingObject()
{
    // m_device is checked again because DeviceGone can clear it after construction, and then there
    // is no device to untrack from.
    if (m_tracked && m_device)
        m_device->Untrack(this);
}

// The device pointer, possibly null, is written before the check. A reference is added only on
// success, for the caller to release.
HRESULT RecordingObject::GetDeviceImpl(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    *ppDevice = m_device;
    if (!m_device)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------

void SurfaceStore::Allocate(UINT width, UINT height, D3DFORMAT format)
{
    Width = width;
    Height = height;
    Format = format;
    // Sized by GetLevelSize for this format and extent and zero-filled, replacing any earlier
    // contents.
    Bytes.assign(GetLevelSize(format, width, height), 0);
}

UINT SurfaceStore::Pitch() const { return GetPitch(Format, Width); }

HRESULT SurfaceStore::Lock(bool lockable, D3DLOCKED_RECT* out, const RECT* rect)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    // Output is cleared first, so every failure path below leaves the caller with a null pointer
    // and a zero pitch.
    out->pBits = nullptr;
    out->Pitch = 0;
    // A second Lock before Unlock fails, as does any lock on a surface created as not lockable.
    if (!lockable || Locked)
        return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect) {
        // The rectangle must be non-empty, non-negative and inside the surface. Right and bottom
        // are exclusive, so right may equal Width.
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
            static_cast<UINT>(rect->right) > Width || static_cast<UINT>(rect->bottom) > Height)
            return D3DERR_INVALIDCALL;
        const FormatInfo info = GetFormatInfo(Format);
        // Block formats address blocks of 4 pixels: the corner must be aligned to 4, and each
        // pitch row covers four pixel rows. Example: left 8, top 4 gives 1*Pitch + 2*BlockBytes.
        if (info.BlockBytes) {
            if ((rect->left % 4) || (rect->top % 4))
                return D3DERR_INVALIDCALL;
            offset = static_cast<size_t>(rect->top / 4) * Pitch() + static_cast<size_t>(rect->left / 4) * info.BlockBytes;
        } else {
            // Example: at 32 bits per pixel, left 3 and top 2 give 2*Pitch + 12 bytes.
            offset = static_cast<size_t>(rect->top) * Pitch() + static_cast<size_t>(rect->left) * info.BitsPerPixel / 8;
        }
    }
    Locked = true;
    out->pBits = Bytes.data() + offset;
    // The full-surface pitch is returned even for a sub-rectangle, so the caller steps the
    // rectangle's rows with it from pBits.
    out->Pitch = static_cast<INT>(Pitch());
    return D3D_OK;
}

HRESULT SurfaceStore::Unlock()
{
    if (!Locked)
        return D3DERR_INVALIDCALL;
    Locked = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------

RecordingSurface::RecordingSurface(RecordingDevice* device, const D3DSURFACE_DESC& desc, bool lockable)
    : Resource(device, desc.Pool), m_desc(desc), m_lockable(lockable), m_store(&m_own)
{
    // A standalone surface owns its bytes in m_own, which m_store was pointed at in the
    // initializer list.
    m_own.Allocate(desc.Width, desc.Height, desc.Format);
}

// Texture levels are untracked and borrow the container's store. The container deletes these
// surfaces before its stores are destroyed.
RecordingSurface::RecordingSurface(RecordingDevice* device, const D3DSURFACE_DESC& desc, bool lockable,
                                   IUnknown* container, SurfaceStore* store)
    : Resource(device, desc.Pool, false), m_desc(desc), m_lockable(lockable), m_container(container), m_store(store)
{
}

// Level surfaces share the container's count, so holding a level keeps the whole texture alive,
// and Release never deletes the surface on its own.
ULONG RecordingSurface::AddRef() { return m_container ? m_container->AddRef() : Resource::AddRef(); }
ULONG RecordingSurface::Release() { return m_container ? m_container->Release() : Resource::Release(); }

HRESULT RecordingSurface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
}

HRESULT RecordingSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD)
{
    // Lock flags are ignored. The store is shared, so locking a level through the texture or
    // through its surface uses one Locked flag.
    return m_store->Lock(m_lockable, pLockedRect, pRect);
}

HRESULT RecordingSurface::UnlockRect() { return m_store->Unlock(); }

RecordingSurface* AsRecordingSurface(IDirect3DSurface9* surface)
{
    // dynamic_cast yields null for surfaces not made by this class, and GetFrontBufferData rejects
    // those as invalid.
    return surface ? dynamic_cast<RecordingSurface*>(surface) : nullptr;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Direct3D lets the CPU touch a texture in a lockable pool, or a dynamic one in the default pool.
bool TextureLockable(DWORD usage, D3DPOOL pool)
{
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

}  // namespace

RecordingTexture::RecordingTexture(RecordingDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool)
    : Resource(device, pool)
{
    m_desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    // Each level halves the previous size, clamped at 1. Example: 100x1 with 3 levels gives 100x1,
    // 50x1 and 25x1.
    for (UINT i = 0; i < levels; ++i) {
        auto store = std::make_unique<SurfaceStore>();
        store->Allocate(std::max(1u, width >> i), std::max(1u, height >> i), format);
        D3DSURFACE_DESC desc = m_desc;
        desc.Width = store->Width;
        desc.Height = store->Height;
        // The surface keeps a raw pointer to the store. It stays valid after the move into
        // m_levels, because only the owning pointer moves.
        m_surfaces.push_back(new RecordingSurface(device, desc, TextureLockable(usage, pool), this, store.get()));
        m_levels.push_back(std::move(store));
    }
}

RecordingTexture::~RecordingTexture()
{
    // Level surfaces have no count of their own, so the texture deletes them directly. The stores
    // in m_levels are freed afterwards as members.
    for (RecordingSurface* s : m_surfaces)
        delete s;
}

DWORD RecordingTexture::SetLOD(DWORD lod)
{
    const DWORD old = m_lod;
    // The LOD changes only for managed textures; in other pools it stays 0. Requests past the last
    // level are clamped to it. Either way the previous value is returned.
    if (Pool() == D3DPOOL_MANAGED)
        m_lod = std::min<DWORD>(lod, GetLevelCount() - 1);
    return old;
}

HRESULT RecordingTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type)
{
    // Only D3DTEXF_NONE is rejected; any other value is stored without further checks.
    if (type == D3DTEXF_NONE)
        return D3DERR_INVALIDCALL;
    m_autoGen = type;
    return D3D_OK;
}

HRESULT RecordingTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc)
{
    if (!pDesc || level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    return m_surfaces[level]->GetDesc(pDesc);
}

HRESULT RecordingTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurface)
{
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    *ppSurface = m_surfaces[level];
    // The reference goes to the texture, which is also where the surface's own AddRef would send
    // it.
    AddRef();
    return D3D_OK;
}

HRESULT RecordingTexture::LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags)
{
    if (level >= m_levels.size()) {
        // The out pointer is nulled here because the surface path, which would clear it, is not
        // reached.
        if (pLockedRect)
            pLockedRect->pBits = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return m_surfaces[level]->LockRect(pLockedRect, pRect, flags);
}

HRESULT RecordingTexture::UnlockRect(UINT level)
{
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    // Goes straight to the level's store, the same store the surface's LockRect locked.
    return m_levels[level]->Unlock();
}

// ---------------------------------------------------------------------------------------------

RecordingCubeTexture::RecordingCubeTexture(RecordingDevice* device, UINT edge, UINT levels, DWORD usage,
                                           D3DFORMAT format, D3DPOOL pool)
    : Resource(device, pool), m_levelCount(levels)
{
    m_desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, edge, edge};
    // Stores and surfaces are appended face by face, giving index face * levels + level. Example:
    // with 3 levels, face 2, level 1 lands at 7.
    for (UINT face = 0; face < 6; ++face) {
        for (UINT i = 0; i < levels; ++i) {
            auto store = std::make_unique<SurfaceStore>();
            const UINT size = std::max(1u, edge >> i);
            store->Allocate(size, size, format);
            D3DSURFACE_DESC desc = m_desc;
            desc.Width = desc.Height = size;
            m_surfaces.push_back(new RecordingSurface(device, desc, TextureLockable(usage, pool), this, store.get()));
            m_faces.push_back(std::move(store));
        }
    }
}

RecordingCubeTexture::~RecordingCubeTexture()
{
    for (RecordingSurface* s : m_surfaces)
        delete s;
}

bool RecordingCubeTexture::Valid(D3DCUBEMAP_FACES face, UINT level) const
{
    // The cast to unsigned makes any out-of-range face value fail the test, including a negative
    // one.
    return static_cast<unsigned>(face) < 6 && level < m_levelCount;
}

DWORD RecordingCubeTexture::SetLOD(DWORD lod)
{
    const DWORD old = m_lod;
    if (Pool() == D3DPOOL_MANAGED)
        m_lod = std::min<DWORD>(lod, m_levelCount - 1);
    return old;
}

HRESULT RecordingCubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type)
{
    if (type == D3DTEXF_NONE)
        return D3DERR_INVALIDCALL;
    m_autoGen = type;
    return D3D_OK;
}

HRESULT RecordingCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc)
{
    if (!pDesc || level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    // The first m_levelCount entries are face 0's levels. All faces have the same sizes, so face 0
    // describes every face.
    return m_surfaces[level]->GetDesc(pDesc);
}

HRESULT RecordingCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** ppSurface)
{
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (!Valid(face, level))
        return D3DERR_INVALIDCALL;
    *ppSurface = m_surfaces[face * m_levelCount + level];
    AddRef();
    return D3D_OK;
}

HRESULT RecordingCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* pLockedRect,
                                       const RECT* pRect, DWORD flags)
{
    if (!Valid(face, level)) {
        if (pLockedRect)
            pLockedRect->pBits = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return m_surfaces[face * m_levelCount + level]->LockRect(pLockedRect, pRect, flags);
}

HRESULT RecordingCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    if (!Valid(face, level))
        return D3DERR_INVALIDCALL;
    return m_faces[face * m_levelCount + level]->Unlock();
}

// ---------------------------------------------------------------------------------------------

HRESULT RecordingVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements)
{
    // A null element array returns only the count, end marker included, so callers can size their
    // buffer first.
    if (!pNumElements)
        return D3DERR_INVALIDCALL;
    if (pElement)
        std::copy(m_elements.begin(), m_elements.end(), pElement);
    *pNumElements = static_cast<UINT>(m_elements.size());
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------

DWORD RecordingQuery::GetDataSize()
{
    switch (m_type) {
    case D3DQUERYTYPE_OCCLUSION: return sizeof(DWORD);
    case D3DQUERYTYPE_EVENT: return sizeof(BOOL);
    case D3DQUERYTYPE_TIMESTAMP:
    case D3DQUERYTYPE_TIMESTAMPFREQ: return sizeof(UINT64);
    case D3DQUERYTYPE_TIMESTAMPDISJOINT: return sizeof(BOOL);
    default: return 0;
    }
}

HRESULT RecordingQuery::Issue(DWORD flags)
{
    // Only occlusion and timestamp-disjoint queries accept a begin. A begin reopens the query, so
    // GetData reports not ready until the next end.
    if (flags & D3DISSUE_BEGIN) {
        if (m_type != D3DQUERYTYPE_OCCLUSION && m_type != D3DQUERYTYPE_TIMESTAMPDISJOINT)
            return D3DERR_INVALIDCALL;
        m_ended = false;
    }
    // End marks the result ready and snapshots the device's current occlusion sample count, or 0
    // with no device.
    if (flags & D3DISSUE_END) {
        m_ended = true;
        m_samples = Device() ? Device()->OcclusionSamples() : 0;
    }
    return D3D_OK;
}

HRESULT RecordingQuery::GetData(void* data, DWORD size, DWORD)
{
    if (!Device())
        return D3DERR_INVALIDCALL;
    // The lost state is checked before readiness, so a lost device reports lost even for a
    // finished query.
    if (Device()->IsLost())
        return D3DERR_DEVICELOST;
    // S_FALSE means not yet available: before the first end, after a new begin, or while occlusion
    // work is still pending on the device.
    if (!m_ended || (m_type == D3DQUERYTYPE_OCCLUSION && Device()->OcclusionPending()))
        return S_FALSE;
    // A null buffer with size 0 is a readiness poll and succeeds; a null buffer with a nonzero
    // size is invalid.
    if (!data)
        return size ? D3DERR_INVALIDCALL : D3D_OK;
    if (size < GetDataSize())
        return D3DERR_INVALIDCALL;
    switch (m_type) {
    case D3DQUERYTYPE_OCCLUSION: std::memcpy(data, &m_samples, sizeof(DWORD)); break;
    case D3DQUERYTYPE_EVENT: {
        const BOOL done = TRUE;
        std::memcpy(data, &done, sizeof done);
        break;
    }
    case D3DQUERYTYPE_TIMESTAMPDISJOINT: {
        const BOOL disjoint = FALSE;
        std::memcpy(data, &disjoint, sizeof disjoint);
        break;
    }
    case D3DQUERYTYPE_TIMESTAMP:
    case D3DQUERYTYPE_TIMESTAMPFREQ: {
        // Timestamps always read 0 and the frequency reads 1000000000 per second. Events always
        // read done, and disjoint always reads false.
        const UINT64 value = m_type == D3DQUERYTYPE_TIMESTAMPFREQ ? 1000000000ull : 0ull;
        std::memcpy(data, &value, sizeof value);
        break;
    }
    default: break;
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------

RecordingSwapChain::RecordingSwapChain(RecordingDevice* device, const D3DPRESENT_PARAMETERS& params,
                                       const D3DDISPLAYMODE& mode, bool implicit)
    : Counted(device), m_params(params), m_mode(mode)
{
    Implicit = implicit;
    // Additional chains are flagged DefaultPool; the device's own implicit chain is not.
    DefaultPool = !implicit;
    const D3DSURFACE_DESC desc = {params.BackBufferFormat,
                                  D3DRTYPE_SURFACE,
                                  D3DUSAGE_RENDERTARGET,
                                  D3DPOOL_DEFAULT,
                                  params.MultiSampleType,
                                  params.MultiSampleQuality,
                                  params.BackBufferWidth,
                                  params.BackBufferHeight};
    // A standalone surface with one reference owned by this chain. It is lockable only when the
    // present flags ask for it, and it is marked implicit so it is not counted as an application
    // resource.
    m_backBuffer = new RecordingSurface(device, desc, (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    m_backBuffer->Implicit = true;
    // The front store matches the back buffer's size and format, so SwapBuffers can copy the bytes
    // across directly.
    m_front.Allocate(params.BackBufferWidth, params.BackBufferHeight, params.BackBufferFormat);
}

// Drops the chain's reference; the surface survives only while the application still holds one
// from GetBackBuffer.
RecordingSwapChain::~RecordingSwapChain() { m_backBuffer->Release(); }

// Copies rather than swaps, so the back buffer keeps its contents after Present.
void RecordingSwapChain::SwapBuffers() { m_front.Bytes = m_backBuffer->Store().Bytes; }

HRESULT RecordingSwapChain::Present(const RECT* src, const RECT* dst, HWND window, const RGNDATA* dirty, DWORD)
{
    if (!Device())
        return D3DERR_INVALIDCALL;
    // The implicit chain presents through the device. Additional chains copy back to front
    // locally.
    if (Implicit)
        return Device()->Present(src, dst, window, dirty);
    if (Device()->IsLost())
        return D3DERR_DEVICELOST;
    SwapBuffers();
    return D3D_OK;
}

HRESULT RecordingSwapChain::GetFrontBufferData(IDirect3DSurface9* pDestSurface)
{
    RecordingSurface* dest = AsRecordingSurface(pDestSurface);
    // The destination must be one of these surfaces, in A8R8G8B8 format and in system memory or
    // scratch; a locked destination is refused too.
    if (!dest || dest->Desc().Format != D3DFMT_A8R8G8B8 ||
        (dest->Desc().Pool != D3DPOOL_SYSTEMMEM && dest->Desc().Pool != D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    SurfaceStore& out = dest->Store();
    if (out.Locked)
        return D3DERR_INVALIDCALL;
    // Cleared first, so the area outside the front buffer's extent stays zero when the destination
    // is larger.
    std::fill(out.Bytes.begin(), out.Bytes.end(), 0);
    const bool convertible = CanConvertPixels(m_front.Format);
    std::vector<uint32_t> row(m_front.Width);
    // Only the overlap is copied. Example: an 800x600 front into a 640x480 destination copies 480
    // rows of 640 pixels.
    const UINT rows = std::min(out.Height, m_front.Height);
    const UINT cols = std::min(out.Width, m_front.Width);
    for (UINT y = 0; y < rows; ++y) {
        // A format the converter cannot read yields opaque black rows instead of an error.
        if (convertible)
            DecodePixels(m_front.Format, m_front.Bytes.data() + static_cast<size_t>(y) * m_front.Pitch(), row.data(), cols);
        else
            std::fill(row.begin(), row.end(), 0xFF000000u);
        // Alpha is forced to 0xFF, so every copied pixel is opaque whatever the source format
        // holds.
        for (UINT x = 0; x < cols; ++x)
            row[x] |= 0xFF000000u;
        std::memcpy(out.Bytes.data() + static_cast<size_t>(y) * out.Pitch(), row.data(), cols * 4);
    }
    return D3D_OK;
}

HRESULT RecordingSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** ppBackBuffer)
{
    if (!ppBackBuffer)
        return D3DERR_INVALIDCALL;
    *ppBackBuffer = nullptr;
    // A BackBufferCount of 0 is treated as 1. Every valid index returns the same single surface,
    // with a reference added for the caller.
    if (index >= std::max(1u, m_params.BackBufferCount))
        return D3DERR_INVALIDCALL;
    *ppBackBuffer = m_backBuffer;
    m_backBuffer->AddRef();
    return D3D_OK;
}

HRESULT RecordingSwapChain::GetRasterStatus(D3DRASTER_STATUS* status)
{
    if (!status)
        return D3DERR_INVALIDCALL;
    status->InVBlank = TRUE;
    status->ScanLine = 0;
    return D3D_OK;
}

HRESULT RecordingSwapChain::GetDisplayMode(D3DDISPLAYMODE* pMode)
{
    if (!pMode)
        return D3DERR_INVALIDCALL;
    *pMode = m_mode;
    return D3D_OK;
}

HRESULT RecordingSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    *params = m_params;
    return D3D_OK;
}

}  // namespace platform::d3d9
