#pragma once
// An Ogg Vorbis sound streamed into a three-second DirectSoundStream ring: the worker decodes
// blocks of 40960 bytes and keeps the ring filled down to 81920 free bytes; a stream played once
// ends with 100 ms of silence behind its last sample. The critical section guards the reader, the
// transfer block and the state on every thread.

#include <memory>
#include <mutex>
#include <vector>

#include "D3DApplication/Sound/DirectSoundStream.h"
#include "D3DApplication/Sound/OggSoundRead.h"
#include "D3DApplication/Sound/Thread.h"

class COggStream : public CThreadImpl<COggStream> {
public:
    enum State { kNotInitialised = 0, kIdle = 1, kPlayingOnce = 2, kEndOfData = 3, kPlayingLooped = 4 };
    static constexpr DWORD kBlockBytes = 40960;
    static constexpr DWORD kKeepFreeBytes = 81920;
    static constexpr int kMaxFails = 10;
    static constexpr int kFullRingNapMs = 100;

    COggStream() = default;
    ~COggStream() override;

    bool Init();
    bool Open(const char* name);
    void Play(bool loop);
    void Stop();
    bool FillBlock();
    bool IsPlaying();
    int GetState();

    // The worker's body.
    int Run();

    DirectSoundStream* GetSoundStream() { return m_pStream.get(); }
    // Seconds decoded and the whole stream's length (0 without a reader).
    double GetPosition();
    double GetDuration();

private:
    void ResetReaderLocked();

    std::unique_ptr<COggSoundRead> m_pOggStream;
    std::unique_ptr<DirectSoundStream> m_pStream;
    std::vector<BYTE> m_Block;
    std::recursive_mutex m_CriticalSection;
    int m_State = kNotInitialised;
    int m_NumFails = 0;
};
