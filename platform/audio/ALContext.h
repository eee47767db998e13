#pragma once
// The process's one OpenAL device and context, shared by the DirectSound-shaped API and the media
// source and kept open while either holds a reference. OpenAL state is per context, so all sound
// objects of the process mix into the same output.

#include <cstddef>
#include <memory>

namespace platform::audio {

// Whatever feeds an AL buffer queue (a playing DirectSound ring, a media file) queues buffers of
// kStreamChunkFrames sample frames (about 93 ms at 44.1 kHz), kStreamQueueDepth of them (about
// 370 ms ahead): ample margin on a loaded machine, with few thread wake-ups, which are most of the
// sound's CPU cost.
constexpr int kStreamChunkFrames = 4096;
constexpr std::size_t kStreamQueueDepth = 4;

class ALContext {
public:
    // Opens the default output device on the first call; null when there is none (silent path).
    static std::shared_ptr<ALContext> Acquire();
    ~ALContext();

    ALContext(const ALContext&) = delete;
    ALContext& operator=(const ALContext&) = delete;

    // The output device's mixing rate and whether it mixes to stereo.
    int GetMixFrequency() const { return m_MixFrequency; }

private:
    ALContext() = default;
    void* m_pDevice = nullptr;   // ALCdevice
    void* m_pContext = nullptr;  // ALCcontext
    int m_MixFrequency = 44100;
};

}  // namespace platform::audio
