#pragma once
// A storage file as protobuf's input stream: the parser is fed the file through one buffer of at
// most 10 MiB, chunk by chunk, so a pack is never held in memory whole besides its parse.

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>
#include <memory>

namespace Storage {
class IStorageFile;
}

namespace ScenePack {

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream {
public:
    static constexpr int kBufferBytes = 10 * 1024 * 1024;

    // Reads from the file's current position to its end. The file is not owned and stays open.
    explicit StorageFileInputStream(Storage::IStorageFile* file);
    ~StorageFileInputStream() override;
    StorageFileInputStream(const StorageFileInputStream&) = delete;
    StorageFileInputStream& operator=(const StorageFileInputStream&) = delete;

    // The next chunk: the smaller of the bytes left and the buffer. False at the end, and when the
    // file cannot give what it said it holds (then Failed: no stale bytes are handed out).
    bool Next(const void** data, int* size) override;
    // The last count bytes handed out are read again by the next Next.
    void BackUp(int count) override;
    // False without moving when count reaches the end (or is negative).
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_ByteCount; }

    // Bytes of the file not read yet.
    int GetRemaining() const { return m_Remaining; }
    // A read of the file fell short; what was handed out before is all the stream gives.
    bool Failed() const { return m_bFailed; }

private:
    Storage::IStorageFile* m_pFile;
    int m_BufferBytes;
    std::unique_ptr<unsigned char[]> m_Buffer;
    int m_ByteCount = 0;
    int m_Remaining = 0;
    bool m_bFailed = false;
};

}  // namespace ScenePack
