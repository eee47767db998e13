#pragma once
// The sound reader interface: turns one sound (a named program resource, else a file on disk) into
// PCM with a WAVEFORMATEX description. Results are HRESULTs: S_OK, or E_FAIL after a log line.

#include <string>

#include "platform/audio/DirectSound.h"

class CSoundRead {
public:
    virtual ~CSoundRead() = default;
    // Opens the resource "#<id>" when the id is not 0, else the resource of that name, else the file.
    virtual HRESULT Open(WORD resourceId, const char* name) = 0;
    // Back to the first sample.
    virtual HRESULT Reset() = 0;
    // Copies up to size bytes of PCM; *bytesRead tells how many (0 at the end).
    virtual HRESULT Read(UINT size, BYTE* buffer, UINT* bytesRead) = 0;
    virtual HRESULT Close() = 0;
    // Bytes of PCM data (for the wave reader: not yet read).
    virtual DWORD GetSize() = 0;
    // The 18-byte format head; extra format bytes are never part of it.
    virtual WAVEFORMATEX GetFormat() = 0;
    // Sample frames still to be decoded (0 for readers that are never streamed).
    virtual DWORD GetRemaining() = 0;
};

// The resource that Open looks for before the disk: "#<id>" when id is not 0, else the name.
std::string SoundResourceName(WORD resourceId, const char* name);
