#pragma once
// Pooled dynamic buffers. Each user owns a CManagedBuffer: a system-memory copy it may rewrite at
// any time. A buffer may instead start on bytes someone else keeps (a static mesh's vertices): it
// shares their owner and takes a copy of its own only when first locked for writing. A pool packs
// buffers of equal format, usage and pool into one shared Direct3D buffer, uploads only what
// changed, grows in large steps and rebuilds by itself after a lost device.
// Two pools exist: CIndexBufferManager and CVertexBufferManager. Main thread only.

#include "Utils/DeviceObject.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

template <class Buffer, class Format, uint32_t MaxElements, uint32_t Granularity>
class CBufferManager;

// The shared Direct3D buffer behind a managed buffer, as the buffer sees it.
template <class Buffer>
class IBufferEntry {
public:
    virtual ~IBufferEntry() = default;
    virtual void UpdateManagedBuffers() = 0;
};

// Bytes a buffer may start on instead of a copy of its own: keeper keeps them alive and unchanged.
struct SharedBufferBytes {
    std::shared_ptr<const void> keeper;
    const uint8_t* bytes = nullptr;
};

template <class Buffer>
class CManagedBuffer {
public:
    // Zero bytes of its own, or size bytes of shared.bytes when given.
    CManagedBuffer(uint32_t size, DWORD format, DWORD usage, D3DPOOL pool, uint32_t elementSize, bool dedicated,
                   std::shared_ptr<const std::string> name, SharedBufferBytes shared = {})
        : m_ElementSize(elementSize), m_Size(size), m_Format(format), m_Usage(usage), m_Pool(pool),
          m_ElementCount(elementSize ? size / elementSize : 0), m_bDedicated(dedicated), m_Name(std::move(name))
    {
        if (shared.bytes && shared.keeper) {
            m_pShared = shared.bytes;
            m_SharedKeeper = std::move(shared.keeper);
        } else {
            m_Data.assign(size, 0);
        }
    }

    // The system-memory copy; writing clears the uploaded mark, the Direct3D buffer follows on Update.
    // Locking for writing gives a buffer on shared bytes its own copy first; a pointer from a lock
    // for reading is for reading only.
    uint8_t* Lock(bool forWriting = true)
    {
        if (forWriting) {
            m_bUploaded = false;
            if (m_pShared) {
                m_Data.assign(m_pShared, m_pShared + m_Size);
                m_pShared = nullptr;
                m_SharedKeeper.reset();
            }
        }
        return m_pShared ? const_cast<uint8_t*>(m_pShared) : m_Data.data();
    }
    // Whether the bytes are still someone else's (no copy of its own yet).
    bool IsShared() const { return m_pShared != nullptr; }
    // False once its pool is deleted: the buffer then never reaches a Direct3D buffer again.
    bool IsPooled() const { return !m_Entry.expired(); }
    void Update()
    {
        if (m_bUploaded)
            return;
        if (auto entry = m_Entry.lock())
            entry->UpdateManagedBuffers();
    }
    // Update, then the Direct3D buffer holding the data (null when it could not be created). Bind it
    // with GetOffset(): a vertex buffer at that byte offset with GetElementSize() as stride, an index
    // buffer with GetOffset() / GetElementSize() as start index.
    Buffer* GetBuffer()
    {
        Update();
        return m_pBuffer;
    }

    uint32_t GetOffset() const { return m_Offset; }
    uint32_t GetElementSize() const { return m_ElementSize; }
    uint32_t GetElementCount() const { return m_ElementCount; }
    uint32_t GetSize() const { return m_Size; }
    bool IsUploaded() const { return m_bUploaded; }
    bool IsDedicated() const { return m_bDedicated; }
    DWORD GetFormat() const { return m_Format; }
    DWORD GetUsage() const { return m_Usage; }
    D3DPOOL GetPool() const { return m_Pool; }
    const std::string& GetName() const { return *m_Name; }

private:
    template <class, class, uint32_t, uint32_t>
    friend class CBufferManager;

    // What binding the buffer for a draw reads comes first.
    Buffer* m_pBuffer = nullptr;  // not owned
    uint32_t m_Offset = 0;
    bool m_bUploaded = false;
    uint32_t m_ElementSize;
    std::weak_ptr<IBufferEntry<Buffer>> m_Entry;
    const uint8_t* Data() const { return m_pShared ? m_pShared : m_Data.data(); }
    uint32_t m_Size;
    std::vector<uint8_t> m_Data;
    const uint8_t* m_pShared = nullptr;
    std::shared_ptr<const void> m_SharedKeeper;
    DWORD m_Format;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    uint32_t m_ElementCount;
    bool m_bDedicated;
    std::shared_ptr<const std::string> m_Name;  // never null
};

template <class Buffer, class Format, uint32_t MaxElements, uint32_t Granularity>
class CBufferManager : public CDeviceObject {
public:
    using ManagedBuffer = CManagedBuffer<Buffer>;

    // The pool, created (and listed as a device object) on first use.
    static CBufferManager* Instance();
    // Deletes the pool: its Direct3D buffers are released and their sizes taken off the memory
    // counters. A later Instance creates a new, empty pool.
    static void DeleteInstance();

    // Index pool: D3DFMT_INDEX16 gives 2-byte elements, any other format 4; always D3DPOOL_DEFAULT.
    std::shared_ptr<ManagedBuffer> CreateBuffer(uint32_t size, D3DFORMAT format, DWORD usage, bool dedicated,
                                                const std::string& name)
        requires std::is_same_v<Buffer, IDirect3DIndexBuffer9>;
    // Vertex pool: the element size is the FVF's vertex size.
    std::shared_ptr<ManagedBuffer> CreateBuffer(uint32_t size, DWORD fvf, DWORD usage, D3DPOOL pool, bool dedicated,
                                                const std::string& name)
        requires std::is_same_v<Buffer, IDirect3DVertexBuffer9>;
    // The same on shared bytes (see CManagedBuffer), under a name that several buffers may share.
    std::shared_ptr<ManagedBuffer> CreateBuffer(uint32_t size, D3DFORMAT format, DWORD usage, bool dedicated,
                                                std::shared_ptr<const std::string> name, SharedBufferBytes shared)
        requires std::is_same_v<Buffer, IDirect3DIndexBuffer9>;
    std::shared_ptr<ManagedBuffer> CreateBuffer(uint32_t size, DWORD fvf, DWORD usage, D3DPOOL pool, bool dedicated,
                                                std::shared_ptr<const std::string> name, SharedBufferBytes shared)
        requires std::is_same_v<Buffer, IDirect3DVertexBuffer9>;

    void OnLostDevice() override;

    // For tests and statistics.
    size_t GetEntryCount() const { return m_Entries.size(); }
    uint32_t GetAllocatedSize(size_t entry) const { return m_Entries[entry]->allocatedSize; }
    uint32_t GetTotalSize(size_t entry) const { return m_Entries[entry]->totalSize; }

    ~CBufferManager() override;

private:
    struct TBufferInfo final : IBufferEntry<Buffer> {
        void UpdateManagedBuffers() override;
        void Release();
        // Writes every live buffer back to back from start (length bytes locked with flags), drops
        // the gone ones and recomputes the entry's sizes.
        void WriteRun(uint32_t start, uint32_t length, DWORD flags);
        // Writes buffers [first, last) back to back into the lock of [start, start + length);
        // false when the lock failed (they stay not uploaded for the next Update).
        bool WriteBuffers(size_t first, size_t last, uint32_t start, uint32_t length, DWORD flags);

        uint32_t totalSize = 0;
        uint32_t allocatedSize = 0;
        DWORD usage = 0;
        D3DPOOL pool = D3DPOOL_DEFAULT;
        DWORD format = 0;
        Buffer* buffer = nullptr;  // owned
        uint32_t elementSize = 0;
        uint32_t elementCount = 0;
        std::vector<std::weak_ptr<ManagedBuffer>> buffers;
    };

    CBufferManager() = default;
    std::shared_ptr<ManagedBuffer> Create(uint32_t size, DWORD format, DWORD usage, D3DPOOL pool,
                                          uint32_t elementSize, bool dedicated,
                                          std::shared_ptr<const std::string> name, SharedBufferBytes shared);
    void AddBuffer(const std::shared_ptr<ManagedBuffer>& buffer);
    static std::unique_ptr<CBufferManager>& Slot();

    std::vector<std::shared_ptr<TBufferInfo>> m_Entries;
};

using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9, D3DFORMAT, 1000000u, 40000u>;
using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9, DWORD, 0xFFFFFFFFu, 5000u>;
using CManagedIndexBuffer = CManagedBuffer<IDirect3DIndexBuffer9>;
using CManagedVertexBuffer = CManagedBuffer<IDirect3DVertexBuffer9>;

extern template class CBufferManager<IDirect3DIndexBuffer9, D3DFORMAT, 1000000u, 40000u>;
extern template class CBufferManager<IDirect3DVertexBuffer9, DWORD, 0xFFFFFFFFu, 5000u>;
