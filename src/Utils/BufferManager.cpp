/*
 * Implements the two buffer pools. Each CreateBuffer overload works out the element size and
 * passes a new CManagedBuffer to AddBuffer, which files it into the first TBufferInfo entry of
 * equal format, usage and pool that has room for its elements, or into a new entry. Direct3D is
 * touched only when a managed buffer's Update calls its entry's UpdateManagedBuffers. That call
 * grows the entry's Direct3D buffer in steps of Granularity elements once the total outgrows it,
 * then copies either every buffer or only the changed runs through WriteBuffers. Release, called
 * from OnLostDevice and the destructor, frees the Direct3D buffer, takes its size off the memory
 * counter and marks every managed buffer not uploaded, so the next Update rebuilds it.
 */
#include "Utils/BufferManager.h"

#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Mesh.h"
#include "platform/d3dx9/DXErr.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes an index of the format takes: D3DFMT_INDEX16 two, any other four.
uint32_t IndexSize(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }

// What differs between the two pools: how a buffer is made and which counter it goes to.
template <class Buffer>
struct PoolTraits;

// Index pool: the format is cast back to D3DFORMAT for CreateIndexBuffer, and sizes go to the
// index-buffer memory counter.
template <>
struct PoolTraits<IDirect3DIndexBuffer9> {
    // Names the pool in the failure message that UpdateManagedBuffers logs when creation fails.
    static constexpr const char* kOperation =
        "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
        "UpdateManagedBuffers";
    static HRESULT Create(IDirect3DDevice9* device, uint32_t size, DWORD usage, DWORD format, D3DPOOL pool,
                          IDirect3DIndexBuffer9** buffer)
    {
        return device->CreateIndexBuffer(size, usage, static_cast<D3DFORMAT>(format), pool, buffer, nullptr);
    }
    static void Track(int32_t bytes) { CGraphicsDevice::Instance()->TrackIndexBufferMemory(bytes); }
};

// Vertex pool: the FVF is passed as the format argument of CreateVertexBuffer, and sizes go to the
// vertex-buffer memory counter.
template <>
struct PoolTraits<IDirect3DVertexBuffer9> {
    static constexpr const char* kOperation =
        "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
        "UpdateManagedBuffers";
    static HRESULT Create(IDirect3DDevice9* device, uint32_t size, DWORD usage, DWORD format, D3DPOOL pool,
                          IDirect3DVertexBuffer9** buffer)
    {
        return device->CreateVertexBuffer(size, usage, format, pool, buffer, nullptr);
    }
    static void Track(int32_t bytes) { CGraphicsDevice::Instance()->TrackVertexBufferMemory(bytes); }
};

}  // namespace

// A function-local static in a class template, so each of the two instantiations keeps its own
// slot.
template <class B, class F, uint32_t M, uint32_t G>
std::unique_ptr<CBufferManager<B, F, M, G>>& CBufferManager<B, F, M, G>::Slot()
{
    // A pool still alive at process exit is deleted then.
    static std::unique_ptr<CBufferManager> pool;
    return pool;
}

// Creates the pool lazily on the first call, so the result is never null.
template <class B, class F, uint32_t M, uint32_t G>
CBufferManager<B, F, M, G>* CBufferManager<B, F, M, G>::Instance()
{
    auto& slot = Slot();
    if (!slot)
        slot.reset(new CBufferManager());
    return slot.get();
}

// Resetting runs the destructor, which releases every entry. Managed buffers hold their entry only
// weakly, so afterwards their Update finds nothing to call.
template <class B, class F, uint32_t M, uint32_t G>
void CBufferManager<B, F, M, G>::DeleteInstance()
{
    Slot().reset();
}

template <class B, class F, uint32_t M, uint32_t G>
CBufferManager<B, F, M, G>::~CBufferManager()
{
    // The sizes come off the counters too, so a new pool does not count its buffers twice.
    for (auto& entry : m_Entries)
        entry->Release();
}

// Safe to call twice, for example on a lost device and then in the destructor: the counter is
// reduced only while allocatedSize is non-zero, and allocatedSize is zeroed straight after.
// Clearing m_bUploaded and m_pBuffer makes GetBuffer return null until an Update. That Update sees
// allocatedSize 0 below totalSize and recreates the buffer.
template <class B, class F, uint32_t M, uint32_t G>
void CBufferManager<B, F, M, G>::TBufferInfo::Release()
{
    if (allocatedSize != 0)
        PoolTraits<B>::Track(-static_cast<int32_t>(allocatedSize));
    allocatedSize = 0;
    if (buffer) {
        buffer->Release();
        buffer = nullptr;
    }
    for (auto& weak : buffers)
        if (auto managed = weak.lock()) {
            managed->m_bUploaded = false;
            managed->m_pBuffer = nullptr;
        }
}

// Direct3D 9 requires D3DPOOL_DEFAULT resources to be released before a device reset. The entries
// and their buffer lists are kept, so the system-memory copies survive and each entry rebuilds on
// the next Update.
template <class B, class F, uint32_t M, uint32_t G>
void CBufferManager<B, F, M, G>::OnLostDevice()
{
    for (auto& entry : m_Entries)
        entry->Release();
}

// Index buffers always live in D3DPOOL_DEFAULT, and their element size comes from IndexSize.
template <class B, class F, uint32_t M, uint32_t G>
std::shared_ptr<CManagedBuffer<B>> CBufferManager<B, F, M, G>::CreateBuffer(uint32_t size, D3DFORMAT format,
                                                                            DWORD usage, bool dedicated,
                                                                            const std::string& name)
    requires std::is_same_v<B, IDirect3DIndexBuffer9>
{
    // Create directly, not the other overload: clang 14 instantiates every member for both pools.
    return Create(size, format, usage, D3DPOOL_DEFAULT, IndexSize(format), dedicated,
                  std::make_shared<const std::string>(name), {});
}

// The element size is the FVF's vertex size, and the caller chooses the pool.
template <class B, class F, uint32_t M, uint32_t G>
std::shared_ptr<CManagedBuffer<B>> CBufferManager<B, F, M, G>::CreateBuffer(uint32_t size, DWORD fvf, DWORD usage,
                                                                            D3DPOOL pool, bool dedicated,
                                                                            const std::string& name)
    requires std::is_same_v<B, IDirect3DVertexBuffer9>
{
    // An empty SharedBufferBytes gives the new buffer a zero-filled copy of its own.
    return Create(size, fvf, usage, pool, D3DXGetFVFVertexSize(fvf), dedicated, std::make_shared<const std::string>(name),
                  {});
}

// Same as the index overload above, but the name pointer and the shared bytes are passed through
// unchanged.
template <class B, class F, uint32_t M, uint32_t G>
std::shared_ptr<CManagedBuffer<B>> CBufferManager<B, F, M, G>::CreateBuffer(uint32_t size, D3DFORMAT format,
                                                                            DWORD usage, bool dedicated,
                                                                            std::shared_ptr<const std::string> name,
                                                                            SharedBufferBytes shared)
    requires std::is_same_v<B, IDirect3DIndexBuffer9>
{
    return Create(size, format, usage, D3DPOOL_DEFAULT, IndexSize(format), dedicated, std::move(name), std::move(shared));
}

template <class B, class F, uint32_t M, uint32_t G>
std::shared_ptr<CManagedBuffer<B>> CBufferManager<B, F, M, G>::CreateBuffer(uint32_t size, DWORD fvf, DWORD usage,
                                                                            D3DPOOL pool, bool dedicated,
                                                                            std::shared_ptr<const std::string> name,
                                                                            SharedBufferBytes shared)
    requires std::is_same_v<B, IDirect3DVertexBuffer9>
{
    return Create(size, fvf, usage, pool, D3DXGetFVFVertexSize(fvf), dedicated, std::move(name), std::move(shared));
}

// Common path for every CreateBuffer overload.
template <class B, class F, uint32_t M, uint32_t G>
std::shared_ptr<CManagedBuffer<B>> CBufferManager<B, F, M, G>::Create(uint32_t size, DWORD format, DWORD usage,
                                                                      D3DPOOL pool, uint32_t elementSize,
                                                                      bool dedicated,
                                                                      std::shared_ptr<const std::string> name,
                                                                      SharedBufferBytes shared)
{
    // Sharing needs stream offsets; without them every buffer gets a Direct3D buffer of its own.
    bool streamOffset = false;
    // With no device yet, streamOffset stays false, so the buffer is made dedicated.
    if (IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice()) {
        D3DCAPS9 caps{};
        if (SUCCEEDED(device->GetDeviceCaps(&caps)))
            streamOffset = (caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0;
    }
    // Keeps m_Name non-null, since GetName dereferences it.
    if (!name)
        name = std::make_shared<const std::string>();
    // A buffer asked to share, on a device without stream offsets, is created as dedicated.
    auto buffer = std::make_shared<ManagedBuffer>(size, format, usage, pool, elementSize,
                                                  streamOffset ? dedicated : true, std::move(name), std::move(shared));
    AddBuffer(buffer);
    return buffer;
}

template <class B, class F, uint32_t M, uint32_t G>
void CBufferManager<B, F, M, G>::AddBuffer(const std::shared_ptr<ManagedBuffer>& buffer)
{
    // First fit: a non-dedicated buffer joins the first listed entry with equal format, usage and
    // pool and room for its elements. A dedicated buffer skips the search and gets a new entry.
    if (!buffer->m_bDedicated) {
        for (auto& entry : m_Entries) {
            if (entry->format != buffer->m_Format || entry->usage != buffer->m_Usage || entry->pool != buffer->m_Pool)
                continue;
            // The sum is taken in 64 bits so the vertex pool's cap of 0xFFFFFFFF cannot wrap.
            // Index example: an entry holding 990000 indices cannot take 20000 more, because
            // 1010000 > 1000000, so the search moves on.
            if (static_cast<uint64_t>(entry->elementCount) + buffer->m_ElementCount > M)
                continue;
            // allocatedSize is left alone. If the entry now outgrows its Direct3D buffer, the next
            // Update rebuilds it; otherwise the new, not-yet-uploaded buffer is written at the end
            // by the partial path.
            entry->totalSize += buffer->GetSize();
            entry->elementCount += buffer->m_ElementCount;
            entry->buffers.push_back(buffer);
            buffer->m_Entry = entry;
            return;
        }
    }
    auto entry = std::make_shared<TBufferInfo>();
    entry->totalSize = buffer->GetSize();
    entry->usage = buffer->m_Usage;
    entry->pool = buffer->m_Pool;
    entry->format = buffer->m_Format;
    entry->elementSize = buffer->m_ElementSize;
    entry->elementCount = buffer->m_ElementCount;
    entry->buffers.push_back(buffer);
    m_Entries.push_back(entry);
    buffer->m_Entry = entry;
}

// Called through IBufferEntry from a managed buffer's Update, only while that buffer is not
// uploaded.
template <class B, class F, uint32_t M, uint32_t G>
void CBufferManager<B, F, M, G>::TBufferInfo::UpdateManagedBuffers()
{
    bool rebuilt = false;
    // The buffer only ever grows here; WriteRun may lower totalSize, but allocatedSize keeps its
    // old value.
    if (allocatedSize < totalSize) {
        // Release first, so the old size leaves the counter and every buffer is marked not
        // uploaded before the new buffer replaces the old.
        Release();
        const uint64_t step = static_cast<uint64_t>(elementSize) * G;
        // Rounds up to a whole step and always leaves at least some spare room. Example: 2-byte
        // indices and G 40000 give a step of 80000 bytes. A total of 100000 becomes 160000, and an
        // exact 160000 becomes 240000. An element size of 0 gives 0.
        const uint64_t newSize = step == 0 ? 0 : (totalSize / step + 1) * step;
        IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice();
        HRESULT hr = D3DERR_INVALIDCALL;
        // A missing device or a size over 32 bits keeps D3DERR_INVALIDCALL and takes the failure
        // path.
        if (device && newSize <= 0xFFFFFFFFu)
            hr = PoolTraits<B>::Create(device, static_cast<uint32_t>(newSize), usage, format, pool, &buffer);
        // After a failure allocatedSize stays 0, so every later Update of this entry tries again.
        if (FAILED(hr)) {
            buffer = nullptr;
            LogPrintf(g_Log, "FAILED to create buffer: %s (%s)\n", PoolTraits<B>::kOperation, DXGetErrorString(hr));
        } else {
            PoolTraits<B>::Track(static_cast<int32_t>(newSize));
            allocatedSize = static_cast<uint32_t>(newSize);
        }
        rebuilt = true;
    }
    if (buffer == nullptr)
        return;

    // After a rebuild, and when a buffer has gone (the others pack closer), the whole entry is
    // written. Otherwise only the buffers that changed are, each run of neighbours with one lock and
    // without discarding the rest, in dynamic entries too: a mesh animated every frame costs its
    // own bytes, not those of the whole entry (a new store for them each frame, on a CPU renderer).
    bool whole = rebuilt;
    // Any buffer that has gone forces a full rewrite, which also packs the survivors together. It
    // also guarantees that every lock in the partial loop below succeeds.
    for (size_t i = 0; i < buffers.size() && !whole; ++i)
        whole = buffers[i].expired();
    if (whole) {
        // D3DLOCK_DISCARD is valid only on dynamic buffers, so static ones lock with no flags.
        WriteRun(0, totalSize, (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0);
        return;
    }
    // running is the offset each buffer has when all are packed in list order. A buffer is skipped
    // only if it is uploaded, sits in this Direct3D buffer and sits at that offset.
    uint32_t running = 0;
    for (size_t i = 0; i < buffers.size();) {
        const auto managed = buffers[i].lock();
        if (managed->m_bUploaded && managed->m_pBuffer == buffer && managed->m_Offset == running) {
            running += managed->GetSize();
            ++i;
            continue;
        }
        // The run extends up to the next buffer that is already in place. Example: A (100 bytes,
        // in place at 0), B (50, changed), C (30, changed), D (20, in place at 180). At B, running
        // is 100; the run covers B and C, ending at 180, and locks 80 bytes at offset 100.
        uint32_t end = running;
        size_t next = i;
        for (; next < buffers.size(); ++next) {
            const auto other = buffers[next].lock();
            if (other->m_bUploaded && other->m_pBuffer == buffer && other->m_Offset == end)
                break;
            end += other->GetSize();
        }
        // Locking without flags keeps the bytes outside the run. If the lock fails, this buffer
        // and those after it stay not uploaded for the next Update.
        if (!WriteBuffers(i, next, running, end - running, 0))
            return;
        running = end;
        i = next;
    }
}

template <class B, class F, uint32_t M, uint32_t G>
void CBufferManager<B, F, M, G>::TBufferInfo::WriteRun(uint32_t start, uint32_t length, DWORD flags)
{
    // The whole list is written, packed from start, so every offset is reassigned.
    if (!WriteBuffers(0, buffers.size(), start, length, flags))
        return;
    // Buffers that went were taken out of the list: the entry's sizes follow the rest.
    uint32_t total = 0, elements = 0;
    // Only runs when the lock succeeded, that is, after the gone buffers were removed by
    // WriteBuffers.
    for (auto& weak : buffers)
        if (auto managed = weak.lock()) {
            total += managed->GetSize();
            elements += managed->m_ElementCount;
        }
    totalSize = total;
    elementCount = elements;
}

// Sets each written buffer's offset and Direct3D buffer, which GetBuffer and GetOffset then
// report.
template <class B, class F, uint32_t M, uint32_t G>
bool CBufferManager<B, F, M, G>::TBufferInfo::WriteBuffers(size_t first, size_t last, uint32_t start,
                                                          uint32_t length, DWORD flags)
{
    // An empty range with no bytes succeeds without locking.
    if (length == 0 && first >= last)
        return true;
    void* locked = nullptr;
    // A failed or null lock writes nothing and leaves every buffer's mark unchanged.
    if (FAILED(buffer->Lock(start, length, &locked, flags)) || locked == nullptr)
        return false;
    uint32_t written = 0;
    for (size_t i = first; i < last && i < buffers.size();) {
        auto managed = buffers[i].lock();
        // Erasing shifts the later buffers down one place, so last is reduced to keep covering the
        // same live buffers.
        if (!managed) {
            buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(i));
            --last;
            continue;
        }
        const uint32_t size = managed->GetSize();
        if (written + size > length)
            break;  // cannot happen while the sizes add up; never write past the lock
        managed->m_Offset = start + written;
        managed->m_pBuffer = buffer;
        std::memcpy(static_cast<uint8_t*>(locked) + written, managed->Data(), size);
        managed->m_bUploaded = true;
        written += size;
        ++i;
    }
    // Unlocked even when the loop stopped early, so every successful lock is paired with an
    // Unlock.
    buffer->Unlock();
    return true;
}

// The two pools the header declares extern. The index pool caps each entry at 1000000 indices and
// grows by 40000. The vertex pool caps at 0xFFFFFFFF vertices and grows by 5000.
template class CBufferManager<IDirect3DIndexBuffer9, D3DFORMAT, 1000000u, 40000u>;
template class CBufferManager<IDirect3DVertexBuffer9, DWORD, 0xFFFFFFFFu, 5000u>;
