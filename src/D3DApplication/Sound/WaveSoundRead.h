#pragma once
// RIFF WAVE reader over a program resource or a disk file, with our own chunk parser.
// Sizes in the file are checked against what it holds: a chunk claiming more than the file holds
// is cut to what is there (and logged), so GetSize never promises bytes that Read cannot deliver.

#include <cstdio>
#include <vector>

#include "D3DApplication/Sound/SoundRead.h"

class CWaveSoundRead : public CSoundRead {
public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(WORD resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT size, BYTE* buffer, UINT* bytesRead) override;
    HRESULT Close() override;
    DWORD GetSize() override { return m_DataRemaining; }
    WAVEFORMATEX GetFormat() override;
    DWORD GetRemaining() override { return 0; }

    // The extra format bytes of a non-PCM format (cbSize of them).
    const std::vector<BYTE>& GetExtraFormatBytes() const { return m_ExtraFormat; }

private:
    // The open data: a resource in memory or a file.
    struct Source {
        const BYTE* memory = nullptr;
        std::FILE* file = nullptr;
        DWORD size = 0;
        DWORD position = 0;
        bool IsOpen() const { return memory || file; }
        DWORD Read(void* out, DWORD bytes);
        bool Seek(DWORD offset);
    };

    HRESULT ParseRiff();

    Source m_Source;
    bool m_bHaveFormat = false;
    WAVEFORMATEX m_Format{};
    std::vector<BYTE> m_ExtraFormat;
    DWORD m_RiffDataStart = 0;  // offset of the form type "WAVE"
    DWORD m_RiffEnd = 0;
    DWORD m_DataRemaining = 0;
};
