#pragma once
// A media file (any format the media source decodes) played to the sound output, with a worker
// that waits for the end of the media: a looping object rewinds and plays on, any other stops.

#include <memory>
#include <mutex>

#include "D3DApplication/Sound/Thread.h"
#include "platform/audio/MediaSource.h"

class DirectShowObject : public CThreadImpl<DirectShowObject> {
public:
    enum State { kNoGraph = 0, kStopped = 1, kRunning = 2 };

    DirectShowObject() = default;
    ~DirectShowObject() override;

    bool Init();
    bool Open(const char* name);
    bool Play(bool loop);
    bool Stop();
    bool Rewind();
    bool SetVolume(uint32_t percent);
    void ToggleMute();
    int GetState();
    double GetPosition();
    double GetDuration();

    // The worker's body.
    int Run();

private:
    std::unique_ptr<platform::audio::MediaSource> m_pMedia;
    bool m_bOpen = false;
    std::mutex m_Lock;  // state and loop flag: the worker and the main thread both read them
    int m_State = kNoGraph;
    bool m_bLoop = false;
    unsigned m_PlayCount = 0;
    uint32_t m_SavedVolume = 100;
    bool m_bMuted = false;
};
