/*
 * Implements the pool. Chunks of m_BlocksPerChunk blocks are allocated with the pool's alignment
 * and every block is pushed on m_FreeBlocks; Allocate pops the last entry and Free pushes one
 * back. m_Mutex guards both lists in Allocate, Free and GetChunkCount. Where the sanitizer header
 * exists, free blocks are poisoned and handed-out blocks unpoisoned.
 */
#include "Utils/FixedSizePool.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
// Without the sanitizer interface, both macros only evaluate their arguments.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

size_t RoundUp(size_t size, size_t alignment)
{
    // This rounds up to the next multiple: RoundUp(20, 16) is 32, and RoundUp(32, 16) stays 32.
    return (size + alignment - 1) / alignment * alignment;
}

}  // namespace

// A zero block size becomes 1 before rounding, so the block size equals the alignment. Zero blocks
// per chunk becomes 1.
FixedSizePool::FixedSizePool(size_t blockSize, size_t alignment, size_t blocksPerChunk)
    : m_BlockSize(RoundUp(blockSize ? blockSize : 1, alignment)), m_Alignment(alignment),
      m_BlocksPerChunk(blocksPerChunk ? blocksPerChunk : 1)
{
}

FixedSizePool::~FixedSizePool()
{
    for (void* chunk : m_Chunks) {
        // The whole chunk is unpoisoned before release, including blocks still handed out. It is
        // deleted with the same alignment it was allocated with.
        ASAN_UNPOISON_MEMORY_REGION(chunk, m_BlockSize * m_BlocksPerChunk);
        ::operator delete(chunk, std::align_val_t(m_Alignment));
    }
}

size_t FixedSizePool::GetChunkCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Chunks.size();
}

// Runs under the caller's lock; Allocate is its only caller.
void FixedSizePool::AddChunk()
{
    auto* chunk = static_cast<char*>(::operator new(m_BlockSize * m_BlocksPerChunk, std::align_val_t(m_Alignment)));
    m_Chunks.push_back(chunk);
    // Handed out from the chunk's start: the last block goes on the list first.
    for (size_t i = m_BlocksPerChunk; i-- > 0;)
        m_FreeBlocks.push_back(chunk + i * m_BlockSize);
    // A free block may not be touched: AddressSanitizer reports any use of one.
    ASAN_POISON_MEMORY_REGION(chunk, m_BlockSize * m_BlocksPerChunk);
}

void* FixedSizePool::Allocate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // With 256 blocks per chunk, the 257th outstanding allocation adds a second chunk.
    if (m_FreeBlocks.empty())
        AddChunk();
    void* block = m_FreeBlocks.back();
    m_FreeBlocks.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(block, m_BlockSize);
    return block;
}

void FixedSizePool::Free(void* block)
{
    // Null is ignored before taking the lock.
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    ASAN_POISON_MEMORY_REGION(block, m_BlockSize);
    m_FreeBlocks.push_back(block);
}
