/*
 * Feeds a storage file to the protobuf parser one chunk at a time. The constructor sizes a single
 * buffer to the bytes that are left. Next reads each chunk into that buffer. BackUp and Skip move
 * the file position and keep the handed-out count and the remaining count in step.
 */
#include "Scene/Pack/StorageFileInputStream.h"

#include "Foundation/Storage.h"

#include <algorithm>

namespace ScenePack {

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file) : m_pFile(file)
{
    // The count starts at the current position, so bytes before it are never handed out. The max
    // keeps a position past the end at zero.
    m_Remaining = std::max(0, file->GetSize() - file->Tell());
    // Never larger than the file: a small pack costs no 10 MiB, and the chunks are the same.
    m_BufferBytes = std::min(m_Remaining, kBufferBytes);
    m_Buffer = std::make_unique<unsigned char[]>(static_cast<size_t>(m_BufferBytes));
}

StorageFileInputStream::~StorageFileInputStream() = default;

bool StorageFileInputStream::Next(const void** data, int* size)
{
    if (m_Remaining <= 0)
        return false;
    const int n = std::min(m_Remaining, m_BufferBytes);
    if (!m_pFile->Read(m_Buffer.get(), n)) {
        m_Remaining = 0;
        m_bFailed = true;
        return false;
    }
    *data = m_Buffer.get();
    *size = n;
    m_ByteCount += n;
    m_Remaining -= n;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    count = std::clamp(count, 0, m_ByteCount);
    m_pFile->Seek(m_pFile->Tell() - count);
    m_ByteCount -= count;
    m_Remaining += count;
}

bool StorageFileInputStream::Skip(int count)
{
    // The unsigned compare turns a negative count into a huge one, so it fails the same way as a
    // count at or past the end.
    if (static_cast<unsigned>(count) >= static_cast<unsigned>(m_Remaining))
        return false;
    m_pFile->Seek(m_pFile->Tell() + count);
    m_ByteCount += count;
    m_Remaining -= count;
    return true;
}

}  // namespace ScenePack
