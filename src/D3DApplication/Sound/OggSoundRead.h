#pragma once
// Ogg Vorbis reader on vorbisfile, over a program resource in memory or a disk file; decodes to
// 16-bit little-endian signed PCM.

#include <vorbis/vorbisfile.h>

#include <cstdio>

#include "D3DApplication/Sound/SoundRead.h"

class COggSoundRead : public CSoundRead {
public:
    COggSoundRead() = default;
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(WORD resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT size, BYTE* buffer, UINT* bytesRead) override;
    HRESULT Close() override;
    DWORD GetSize() override { return m_TotalBytes; }
    WAVEFORMATEX GetFormat() override { return m_Format; }
    DWORD GetRemaining() override;

    // Seconds decoded so far and the length of the whole stream (0 when not open or unknown).
    double GetTimePosition();
    double GetTimeTotal();

    // The memory source behind the decoder's callbacks: a read-only file over the resource bytes.
    struct MemorySource {
        const unsigned char* data = nullptr;
        DWORD size = 0;
        DWORD position = 0;
    };
    static size_t MemoryRead(void* out, size_t elementSize, size_t count, void* source);
    static int MemorySeek(void* source, ogg_int64_t offset, int origin);
    static int MemoryClose(void* source);
    static long MemoryTell(void* source);

private:
    OggVorbis_File m_File{};
    bool m_bDecoderOpen = false;
    MemorySource m_Memory;
    bool m_bFromResource = false;
    std::FILE* m_pFile = nullptr;
    DWORD m_TotalBytes = 0;
    WAVEFORMATEX m_Format{};
};
