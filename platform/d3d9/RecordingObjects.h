/*
 * Declares the recording device's object classes and the layers they share. RecordingObject gives
 * every object an id and a device link that can be cut. Counted adds reference counting that
 * deletes the object at zero, and Resource adds pool, priority and private data for the resource
 * interfaces. SurfaceStore holds pixel bytes that a texture shares with its level surfaces.
 * Buffers, declarations, shaders, queries and swap chains keep their own data in memory. The
 * buffer and shader methods are defined inline here.
 */
#pragma once
// The resource objects of the recording device (internal to platform/d3d9).

#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3d9/ZeroedBytes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::d3d9 {

// Common part of every object the recording device creates: a number for the call log and the
// device link, cut when the device goes first.
class RecordingObject {
public:
    // With tracked set and a non-null device, the object registers with the device when built and
    // unregisters when destroyed.
    explicit RecordingObject(RecordingDevice* device, bool tracked = true);
    virtual ~RecordingObject();
    RecordingObject(const RecordingObject&) = delete;
    RecordingObject& operator=(const RecordingObject&) = delete;

    uint32_t Id() const { return m_id; }
    RecordingDevice* Device() const { return m_device; }
    // Clears the device link: afterwards Device() returns null, GetDevice fails and the destructor
    // skips Untrack.
    void DeviceGone() { m_device = nullptr; }
    // Objects the device made for itself (back buffer, automatic depth surface) do not count as
    // resources of the application.
    bool Implicit = false;
    // Set by Resource for default-pool resources and by RecordingSwapChain for non-implicit
    // chains.
    bool DefaultPool = false;

protected:
    HRESULT GetDeviceImpl(IDirect3DDevice9** ppDevice);

private:
    RecordingDevice* m_device;
    uint32_t m_id;
    // Fixed at construction: true only when tracking was asked for and a device was given.
    bool m_tracked;
};

// The count starts at 1 for the creator. Release deletes the object when it reaches 0, through
// RecordingObject's virtual destructor.
template <class Interface>
class Counted : public Interface, public RecordingObject {
public:
    explicit Counted(RecordingDevice* device, bool tracked = true) : RecordingObject(device, tracked) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    ULONG RefCount() const { return m_refs; }

protected:
    ULONG m_refs = 1;
};

// Shared IDirect3DResource9 behaviour: pool, priority and private data, with a PreLoad that does
// nothing.
template <class Interface>
class Resource : public Counted<Interface> {
public:
    // DefaultPool is derived from the pool. Texture levels pass tracked as false because their
    // texture owns them.
    Resource(RecordingDevice* device, D3DPOOL pool, bool tracked = true) : Counted<Interface>(device, tracked), m_pool(pool)
    {
        this->DefaultPool = pool == D3DPOOL_DEFAULT;
    }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return this->GetDeviceImpl(ppDevice); }
    HRESULT SetPrivateData(const GUID& guid, const void* data, DWORD size, DWORD) override
    {
        // A null pointer is allowed only with size 0, which stores an empty entry. An entry under
        // the same GUID is replaced.
        if (!data && size)
            return D3DERR_INVALIDCALL;
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_private[Key(guid)] = std::vector<uint8_t>(bytes, bytes + size);
        return D3D_OK;
    }
    HRESULT GetPrivateData(const GUID& guid, void* data, DWORD* size) override
    {
        auto it = m_private.find(Key(guid));
        if (it == m_private.end())
            return D3DERR_NOTFOUND;
        if (!size)
            return D3DERR_INVALIDCALL;
        const DWORD needed = static_cast<DWORD>(it->second.size());
        // Null data is a size query and succeeds. A buffer that is too small gets the needed size
        // with D3DERR_MOREDATA. Example: a 16-byte entry with *size 8 returns MOREDATA and sets
        // *size to 16.
        if (!data || *size < needed) {
            *size = needed;
            return data ? D3DERR_MOREDATA : D3D_OK;
        }
        std::copy(it->second.begin(), it->second.end(), static_cast<uint8_t*>(data));
        *size = needed;
        return D3D_OK;
    }
    HRESULT FreePrivateData(const GUID& guid) override
    {
        // erase returns the number of entries removed, so a missing GUID gives D3DERR_NOTFOUND.
        return m_private.erase(Key(guid)) ? D3D_OK : D3DERR_NOTFOUND;
    }
    DWORD SetPriority(DWORD priority) override
    {
        const DWORD old = m_priority;
        m_priority = priority;
        return old;
    }
    DWORD GetPriority() override { return m_priority; }
    void PreLoad() override {}
    D3DPOOL Pool() const { return m_pool; }

private:
    // The GUID's raw bytes become the map key, so lookups match on exact byte equality.
    static std::string Key(const GUID& guid) { return std::string(reinterpret_cast<const char*>(&guid), sizeof guid); }
    D3DPOOL m_pool;
    DWORD m_priority = 0;
    std::map<std::string, std::vector<uint8_t>> m_private;
};

// Bytes of one surface in the tight Direct3D layout.
struct SurfaceStore {
    UINT Width = 0;
    UINT Height = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    std::vector<uint8_t> Bytes;
    // Set by Lock and cleared by Unlock; while it is set, further Lock calls fail.
    bool Locked = false;

    void Allocate(UINT width, UINT height, D3DFORMAT format);
    UINT Pitch() const;
    HRESULT Lock(bool lockable, D3DLOCKED_RECT* out, const RECT* rect);
    HRESULT Unlock();
};

class RecordingSurface final : public Resource<IDirect3DSurface9> {
public:
    // A surface of its own (render target, depth stencil, offscreen, back buffer).
    RecordingSurface(RecordingDevice* device, const D3DSURFACE_DESC& desc, bool lockable);
    // A level of a texture: counts on the container and shares its bytes.
    RecordingSurface(RecordingDevice* device, const D3DSURFACE_DESC& desc, bool lockable, IUnknown* container,
                     SurfaceStore* store);

    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    // For a texture level this is the container's store; otherwise it is the surface's own.
    SurfaceStore& Store() { return *m_store; }

private:
    D3DSURFACE_DESC m_desc;
    bool m_lockable;
    // Null for standalone surfaces; otherwise the texture that AddRef and Release forward to.
    IUnknown* m_container = nullptr;
    // Left unallocated for texture levels, which point m_store at the container's store instead.
    SurfaceStore m_own;
    SurfaceStore* m_store;
};

RecordingSurface* AsRecordingSurface(IDirect3DSurface9* surface);

class RecordingTexture final : public Resource<IDirect3DTexture9> {
public:
    RecordingTexture(RecordingDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                     D3DPOOL pool);
    ~RecordingTexture() override;

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return m_lod; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(m_levels.size()); }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return m_autoGen; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

    // No range check: level must be below GetLevelCount().
    SurfaceStore& Level(UINT level) { return *m_levels[level]; }

private:
    D3DSURFACE_DESC m_desc;
    // Both vectors are indexed by level. The stores own the bytes, and the surfaces point into
    // them.
    std::vector<std::unique_ptr<SurfaceStore>> m_levels;
    // Owned raw pointers, deleted in the destructor rather than by Release.
    std::vector<RecordingSurface*> m_surfaces;
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGen = D3DTEXF_LINEAR;
};

class RecordingCubeTexture final : public Resource<IDirect3DCubeTexture9> {
public:
    RecordingCubeTexture(RecordingDevice* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~RecordingCubeTexture() override;

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return m_lod; }
    DWORD GetLevelCount() override { return m_levelCount; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return m_autoGen; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

private:
    bool Valid(D3DCUBEMAP_FACES face, UINT level) const;
    D3DSURFACE_DESC m_desc;
    UINT m_levelCount;
    std::vector<std::unique_ptr<SurfaceStore>> m_faces;  // face * levels + level
    // Indexed the same way as m_faces and deleted in the destructor.
    std::vector<RecordingSurface*> m_surfaces;
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGen = D3DTEXF_LINEAR;
};

template <class Interface, class Desc>
class RecordingBuffer final : public Resource<Interface> {
public:
    RecordingBuffer(RecordingDevice* device, const Desc& desc)
        : Resource<Interface>(device, desc.Pool), m_desc(desc), m_bytes(desc.Size)
    {
    }
    // False when the store could not be allocated: the device then refuses the buffer.
    bool HasStore() const { return m_bytes.size() == m_desc.Size; }
    D3DRESOURCETYPE GetType() override { return m_desc.Type; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        *data = nullptr;
        // Size 0 skips the length check. Example: with Size 100, offset 90 and size 20 fails
        // because only 10 bytes remain.
        if (offset > m_desc.Size || (size && size > m_desc.Size - offset))
            return D3DERR_INVALIDCALL;
        *data = m_bytes.data() + offset;
        // Locks nest: each Lock needs one Unlock, and an Unlock with no lock outstanding fails.
        ++m_lockCount;
        LastLockFlags = flags;
        // Each successful lock is logged to the device as Lock(#id, offset, size, flags). Nothing
        // is logged once the device link is cut.
        if (this->Device())
            this->Device()->Record("Lock(#" + std::to_string(this->Id()) + ", " + std::to_string(offset) + ", " +
                                   std::to_string(size) + ", " + std::to_string(flags) + ")");
        return D3D_OK;
    }
    HRESULT Unlock() override
    {
        if (m_lockCount == 0)
            return D3DERR_INVALIDCALL;
        --m_lockCount;
        return D3D_OK;
    }
    HRESULT GetDesc(Desc* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    std::span<const uint8_t> Bytes() const { return m_bytes.View(); }
    const Desc& Description() const { return m_desc; }
    // Flags of the most recent successful Lock.
    DWORD LastLockFlags = 0;

private:
    Desc m_desc;
    ZeroedBytes m_bytes;
    unsigned m_lockCount = 0;
};

using RecordingVertexBuffer = RecordingBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using RecordingIndexBuffer = RecordingBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class RecordingVertexDeclaration final : public Counted<IDirect3DVertexDeclaration9> {
public:
    RecordingVertexDeclaration(RecordingDevice* device, std::vector<D3DVERTEXELEMENT9> elements)
        : Counted(device), m_elements(std::move(elements))
    {
    }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }  // end marker included

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

template <class Interface>
class RecordingShader final : public Counted<Interface> {
public:
    RecordingShader(RecordingDevice* device, std::vector<DWORD> tokens) : Counted<Interface>(device), m_tokens(std::move(tokens)) {}
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return this->GetDeviceImpl(ppDevice); }
    HRESULT GetFunction(void* data, UINT* size) override
    {
        if (!size)
            return D3DERR_INVALIDCALL;
        // Example: 12 tokens report 48 bytes. A null data pointer just returns that size.
        const UINT bytes = static_cast<UINT>(m_tokens.size() * sizeof(DWORD));
        if (data) {
            if (*size < bytes)
                return D3DERR_INVALIDCALL;
            std::copy(m_tokens.begin(), m_tokens.end(), static_cast<DWORD*>(data));
        }
        *size = bytes;
        return D3D_OK;
    }
    const std::vector<DWORD>& Tokens() const { return m_tokens; }

private:
    std::vector<DWORD> m_tokens;
};

class RecordingQuery final : public Counted<IDirect3DQuery9> {
public:
    RecordingQuery(RecordingDevice* device, D3DQUERYTYPE type) : Counted(device), m_type(type) {}
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DQUERYTYPE GetType() override { return m_type; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;

private:
    D3DQUERYTYPE m_type;
    // Set by an END and cleared by a BEGIN; GetData returns S_FALSE while it is false.
    bool m_ended = false;
    // The device's occlusion count captured at the last END, returned by GetData for occlusion
    // queries.
    DWORD m_samples = 0;
};

class RecordingSwapChain final : public Counted<IDirect3DSwapChain9> {
public:
    RecordingSwapChain(RecordingDevice* device, const D3DPRESENT_PARAMETERS& params, const D3DDISPLAYMODE& mode,
                       bool implicit);
    ~RecordingSwapChain() override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion, DWORD dwFlags) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* pDestSurface) override;
    HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;

    RecordingSurface* BackBuffer() { return m_backBuffer; }
    void SwapBuffers();

private:
    // Kept as given at creation and returned by GetPresentParameters.
    D3DPRESENT_PARAMETERS m_params;
    D3DDISPLAYMODE m_mode;
    // This chain holds one reference, released in the destructor.
    RecordingSurface* m_backBuffer;
    // Filled by SwapBuffers and read by GetFrontBufferData.
    SurfaceStore m_front;
};

}  // namespace platform::d3d9
