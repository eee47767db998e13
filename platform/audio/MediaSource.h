#pragma once
// A media file played to the sound output: the stand-in for a DirectShow filter graph that renders
// a file's sound. FFmpeg (libavformat, libavcodec, libswresample) decodes the file's best audio
// stream to 16-bit 44.1 kHz stereo, which an OpenAL source of the shared output plays.
// Implemented: open (local files only), run, stop (keeps the position), position, seek, duration,
//   volume in hundredths of a decibel, the completion event.
// Not implemented: pictures. A video stream is never decoded and never opens a window.

#include <memory>
#include <string>

#include "platform/d3d9/WinTypes.h"

namespace platform::audio {

// Event codes of WaitForCompletion.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
// No file loaded, or no sound stream in it.
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);

class MediaSource {
public:
    MediaSource();
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Opens the file and its best audio stream; fails (and logs why) for a missing file, a file
    // FFmpeg cannot read, one without sound, or when there is no sound output.
    HRESULT RenderFile(const std::string& path);

    HRESULT Run();
    HRESULT Stop();
    // Seconds from the start of the media.
    HRESULT GetCurrentPosition(double* seconds);
    HRESULT SetCurrentPosition(double seconds);
    HRESULT GetDuration(double* seconds);
    // Hundredths of a decibel, -10000 (silent) to 0.
    HRESULT SetVolume(long volume);
    HRESULT GetVolume(long* volume);
    // Waits until the media has played to its end (EC_COMPLETE), Abort is called (EC_USERABORT) or
    // the time-out passes (E_ABORT). The end is reported once per run.
    HRESULT WaitForCompletion(long timeoutMs, long* eventCode);
    // Wakes every waiter with EC_USERABORT (used before the owner's worker is joined).
    void Abort();

    struct State;

private:
    std::unique_ptr<State> m_State;
};

}  // namespace platform::audio
