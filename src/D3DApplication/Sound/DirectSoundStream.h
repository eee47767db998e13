#pragma once
// A looping DirectSound buffer used as a ring that a feeder fills while it plays, and a watchdog
// worker that stops it once everything written has been played (measured by elapsed time, as the
// ring itself never ends). One lock guards the write offset, the counters, the state and the
// flags, which the feeder, the watchdog and the main thread all touch.

#include <mutex>

#include "D3DApplication/Sound/Thread.h"
#include "platform/audio/DirectSound.h"

class DirectSoundStream : public CThreadImpl<DirectSoundStream> {
public:
    enum State { kNoBuffer = 0, kStopped = 1, kPlaying = 2 };

    DirectSoundStream() = default;
    ~DirectSoundStream() override;

    // Makes the ring on the process's DirectSound device (Part of the Ogg stream's Open); logs failures.
    bool CreateBuffer(const WAVEFORMATEX& format, DWORD bytes);

    // Free bytes between the write offset and the play cursor. One block always stays unwritten,
    // so a play cursor equal to the write offset always means an empty ring.
    DWORD GetAvailableSize();
    bool AddSoundData(const BYTE* data, DWORD size);
    bool Play();
    void Stop();
    void SetVolume(uint32_t percent);
    uint32_t GetVolume();
    void ToggleMute();

    int GetState();
    bool IsStoppedAtEnd();
    DWORD GetRingSize();
    DWORD GetBytesWritten();
    DWORD GetWriteOffset();

    // The watchdog (the worker's body).
    int Run();
    // One watchdog step: stops the buffer when everything written has been played.
    void CheckPlayedOut();

private:
    DWORD AvailableLocked();
    bool StopAndRewindLocked();

    std::mutex m_Lock;
    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_Caps{};
    WAVEFORMATEX m_Format{};
    DWORD m_WriteOffset = 0;
    uint32_t m_SavedVolume = 100;
    bool m_bMuted = false;
    bool m_bStoppedAtEnd = false;
    DWORD m_BytesWritten = 0;
    uint32_t m_PlayStartTime = 0;
    int m_State = kNoBuffer;
};
