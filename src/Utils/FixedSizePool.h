#pragma once
// Blocks of one size and alignment, carved from large chunks and kept on a free list for the next
// request. For classes made by the tens of thousands per scene pack, whose aligned allocation by the
// general heap costs more than building them. Chunks stay until the pool goes; freed blocks are
// reused. Thread safe.

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

class FixedSizePool {
public:
    // blockSize is rounded up to a multiple of alignment (a power of two).
    FixedSizePool(size_t blockSize, size_t alignment, size_t blocksPerChunk = 256);
    ~FixedSizePool();
    FixedSizePool(const FixedSizePool&) = delete;
    FixedSizePool& operator=(const FixedSizePool&) = delete;

    void* Allocate();
    // block came from Allocate of this pool.
    void Free(void* block);

    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetChunkCount() const;

private:
    void AddChunk();

    const size_t m_BlockSize;
    const size_t m_Alignment;
    const size_t m_BlocksPerChunk;
    mutable std::mutex m_Mutex;
    std::vector<void*> m_Chunks;
    std::vector<void*> m_FreeBlocks;
};

// Class-level allocation from one process-wide pool for objects of exactly type T; a derived class
// of another size gets the general heap. Built with AddressSanitizer, everything comes from the
// general heap, so that its leak and use-after-free checks see each object.
template <class T>
class PooledAllocation {
public:
    static void* operator new(size_t size) { return Allocate(size, std::align_val_t(alignof(T))); }
    static void* operator new(size_t size, std::align_val_t alignment) { return Allocate(size, alignment); }
    static void operator delete(void* block, size_t size) { Free(block, size, std::align_val_t(alignof(T))); }
    static void operator delete(void* block, size_t size, std::align_val_t alignment) { Free(block, size, alignment); }

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool kPooled = false;
#else
    static constexpr bool kPooled = true;
#endif
#else
    static constexpr bool kPooled = true;
#endif

    static bool FromPool(size_t size, std::align_val_t alignment)
    {
        return kPooled && size == sizeof(T) && size_t(alignment) == alignof(T);
    }
    static void* Allocate(size_t size, std::align_val_t alignment)
    {
        return FromPool(size, alignment) ? Pool().Allocate() : ::operator new(size, alignment);
    }
    static void Free(void* block, size_t size, std::align_val_t alignment)
    {
        if (!block)
            return;
        if (FromPool(size, alignment))
            Pool().Free(block);
        else
            ::operator delete(block, alignment);  // the sized form needs -fsized-deallocation on clang 14
    }
    // Never destroyed: objects may still be deleted while statics are torn down.
    static FixedSizePool& Pool()
    {
        static FixedSizePool* pool = new FixedSizePool(sizeof(T), alignof(T));
        return *pool;
    }
};
