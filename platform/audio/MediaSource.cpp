// FFmpeg decoding into a queued OpenAL source; one feeding thread per open media file.

#include "platform/audio/MediaSource.h"

#include <AL/al.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Foundation/Log.h"
#include "platform/audio/ALContext.h"
#include "platform/system/CrashHandler.h"

namespace platform::audio {

namespace {
// Sample rate of every buffer handed to OpenAL; positions divide frame counts by it, so 44100
// frames are one second.
constexpr int kOutRate = 44100;
// Interval between the feeding thread's passes; a notification that does not set quit does not end
// the wait early, so the full period always elapses.
constexpr int kFeedPeriodMs = 100;
constexpr int kMaxDecodeErrors = 64;  // consecutive bad packets before the media counts as ended
}  // namespace

// Everything one open file needs, shared by the caller's thread and the feeding thread; after the
// thread starts, the flags, queue, samples and AL calls are touched only under mutex, apart from
// the destructor, which runs after the join.
struct MediaSource::State {
    // Keeps the shared OpenAL context alive for as long as this source exists.
    std::shared_ptr<ALContext> context;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Packets of every other stream are thrown away in Decode.
    int streamIndex = -1;
    // Stays 0 when neither the container nor the stream gives a duration, which turns off the
    // clamp in GetCurrentPosition.
    double duration = 0.0;

    // 0 means no source was generated, and the destructor then skips all OpenAL cleanup.
    ALuint source = 0;
    // The front is the oldest buffer, the same order OpenAL unqueues in, so Feed credits played
    // frames from the front.
    std::deque<std::pair<ALuint, int>> queued;  // buffers and their frame counts
    // Buffers taken off the source and reused before new ones are generated; they are deleted only
    // in the destructor.
    std::vector<ALuint> freeBuffers;
    // Interleaved left/right 16-bit samples decoded but not yet queued: one frame is two values,
    // four bytes.
    std::vector<int16_t> pcm;

    std::mutex mutex;
    std::condition_variable wake;      // feeding thread
    std::condition_variable finished;  // WaitForCompletion
    // Whether the feeding thread calls Feed; set by Run, cleared by Stop and when the end has
    // played out.
    bool running = false;
    // Set once the decoder and resampler are drained or too many errors occurred; only a seek
    // clears it.
    bool endOfData = false;
    bool completed = false;
    bool aborted = false;
    // Set only by the destructor; it ends Loop.
    bool quit = false;
    // Together with playedFrames and the source's offset this gives the position.
    double basePosition = 0.0;  // seconds at the last seek
    int64_t playedFrames = 0;   // frames of buffers played out since then
    // The last value SetVolume accepted; 0 is full gain.
    long volume = 0;
    std::thread feeder;

    // quit is set under the lock so Loop's wait predicate sees it, and the thread is joined before
    // any OpenAL or FFmpeg object it uses is freed.
    ~State()
    {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        if (feeder.joinable())
            feeder.join();
        if (source) {
            alSourceStop(source);
            // Detaching the buffers from the stopped source lets them be deleted; queued ones join
            // the free list so one alDeleteBuffers call covers both.
            alSourcei(source, AL_BUFFER, 0);
            alDeleteSources(1, &source);
            for (auto& [buffer, frames] : queued)
                freeBuffers.push_back(buffer);
            if (!freeBuffers.empty())
                alDeleteBuffers(static_cast<ALsizei>(freeBuffers.size()), freeBuffers.data());
        }
        // FFmpeg objects are released in the reverse order RenderFile creates them.
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Appends converted samples until at least `frames` frames are there or the data has ended.
    void Decode(int frames)
    {
        // Counts failed sends and bad receives within this call only; a good frame does not reset
        // it, so more than kMaxDecodeErrors of them in one call end the data.
        int errors = 0;
        // Two values per frame, e.g. 8192 values are 4096 frames.
        while (static_cast<int>(pcm.size() / 2) < frames && !endOfData) {
            int result = avcodec_receive_frame(codec, frame);
            if (result == 0) {
                // An upper bound on the output frames for this input; the vector grows to it first
                // and is cut back to what swr_convert wrote (got is in frames, hence the factor
                // 2).
                const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
                const size_t start = pcm.size();
                pcm.resize(start + static_cast<size_t>(std::max(capacity, 0)) * 2);
                uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data() + start);
                const int got = swr_convert(resampler, &out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                            frame->nb_samples);
                pcm.resize(start + static_cast<size_t>(std::max(got, 0)) * 2);
                av_frame_unref(frame);
                continue;
            }
            // The decoder wants more input, so the next packet is read.
            if (result == AVERROR(EAGAIN)) {
                result = av_read_frame(format, packet);
                // End of file or a read error sends a null packet, which switches the decoder to
                // draining: later receives return its last frames and then AVERROR_EOF.
                if (result < 0) {
                    avcodec_send_packet(codec, nullptr);  // drain what the decoder still holds
                    continue;
                }
                // The send is tried only for packets of the chosen stream, so only its failures
                // count as errors.
                if (packet->stream_index == streamIndex && avcodec_send_packet(codec, packet) < 0 &&
                    ++errors > kMaxDecodeErrors) {
                    LogPrintf(g_Log, "MediaSource: too many bad packets, the media ends here\n");
                    endOfData = true;
                }
                // The packet is unreferenced every pass because av_read_frame fills it anew.
                av_packet_unref(packet);
                continue;
            }
            // Any other error is skipped while within the budget; AVERROR_EOF, or one error over
            // the budget, falls through to the final flush.
            if (result != AVERROR_EOF && ++errors <= kMaxDecodeErrors)
                continue;  // a damaged frame: skip it
            // The resampler may still hold a few samples.
            const int capacity = swr_get_out_samples(resampler, 0);
            if (capacity > 0) {
                const size_t start = pcm.size();
                pcm.resize(start + static_cast<size_t>(capacity) * 2);
                uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data() + start);
                const int got = swr_convert(resampler, &out, capacity, nullptr, 0);
                pcm.resize(start + static_cast<size_t>(std::max(got, 0)) * 2);
            }
            endOfData = true;
        }
    }

    // Takes back played buffers and queues decoded ones; caller holds the mutex.
    void Feed()
    {
        ALint processed = 0;
        // Processed buffers are those OpenAL has finished; each is unqueued in queue order and its
        // frame count moves into playedFrames.
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed && !queued.empty(); ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            playedFrames += queued.front().second;
            queued.pop_front();
            freeBuffers.push_back(buffer);
        }
        // Each new buffer holds up to kStreamChunkFrames frames; the last one of the media may be
        // shorter, and nothing is queued once no samples are left.
        while (queued.size() < kStreamQueueDepth) {
            Decode(kStreamChunkFrames);
            const int frames = std::min<int>(kStreamChunkFrames, static_cast<int>(pcm.size() / 2));
            if (frames == 0)
                break;
            ALuint buffer = 0;
            if (!freeBuffers.empty()) {
                buffer = freeBuffers.back();
                freeBuffers.pop_back();
            } else {
                alGenBuffers(1, &buffer);
            }
            // The byte count is frames × 4 (two channels of two bytes), e.g. 1024 frames are 4096
            // bytes; the first frames × 2 values are then dropped from pcm.
            alBufferData(buffer, AL_FORMAT_STEREO16, pcm.data(), frames * 4, kOutRate);
            pcm.erase(pcm.begin(), pcm.begin() + frames * 2);
            alSourceQueueBuffers(source, 1, &buffer);
            queued.emplace_back(buffer, frames);
        }
        ALint state = AL_INITIAL;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        // A paused source, or one that ran dry and stopped, is restarted while buffers remain;
        // with none left and the data ended, the run is complete and WaitForCompletion waiters are
        // woken.
        if (state != AL_PLAYING) {
            if (!queued.empty()) {
                alSourcePlay(source);
            } else if (endOfData) {
                running = false;
                completed = true;
                finished.notify_all();
            }
        }
    }

    void Loop()
    {
        // The mutex is held while Feed runs and released only inside wait_for, so the public
        // methods wait for a running Feed pass to finish.
        std::unique_lock lock(mutex);
        while (!quit) {
            if (running)
                Feed();
            wake.wait_for(lock, std::chrono::milliseconds(kFeedPeriodMs), [this] { return quit; });
        }
    }

    // Stopping and detaching the buffer makes every queued buffer reusable; decoded samples not
    // yet queued are dropped as well, since they belong to the old position. The caller resets
    // playedFrames.
    void DropQueue()
    {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        for (auto& [buffer, frames] : queued)
            freeBuffers.push_back(buffer);
        queued.clear();
        pcm.clear();
    }
};

MediaSource::MediaSource() = default;
MediaSource::~MediaSource() = default;

HRESULT MediaSource::RenderFile(const std::string& path)
{
    // The previous file's state is destroyed first, which joins its thread; after any failure
    // below m_State stays null and the partly built state frees itself when it leaves scope.
    m_State.reset();
    auto state = std::make_unique<State>();
    // Without the shared output nothing else is opened.
    state->context = ALContext::Acquire();
    if (!state->context)
        return VFW_E_NO_AUDIO_HARDWARE;

    // MIDI has no decoder here; say so rather than let the probe fail vaguely.
    std::string lower = path;
    // Lower-casing the copy makes the extension test ignore case, e.g. "Theme.MID" matches ".mid".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* midi : {".mid", ".midi", ".rmi", ".kar"}) {
        const std::string ext = midi;
        // The size check keeps compare from getting a start before the beginning of a path shorter
        // than the extension.
        if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) {
            LogPrintf(g_Log, "MediaSource: MIDI music is not supported: \"%s\"\n", path.c_str());
            return VFW_E_UNSUPPORTED_STREAM;
        }
    }
    // This level is process-wide in FFmpeg; failures are reported through g_Log instead.
    av_log_set_level(AV_LOG_QUIET);
    // Local files only: a playlist entry never makes the program open a network address.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&state->format, path.c_str(), nullptr, &options);
    // The dictionary is freed on both the success and the failure path.
    av_dict_free(&options);
    if (result < 0) {
        LogPrintf(g_Log, "MediaSource: cannot open \"%s\"\n", path.c_str());
        return E_FAIL;
    }
    if (avformat_find_stream_info(state->format, nullptr) < 0) {
        LogPrintf(g_Log, "MediaSource: no stream information in \"%s\"\n", path.c_str());
        return E_FAIL;
    }
    const AVCodec* decoder = nullptr;
    // The call also returns the decoder for the stream it picks.
    state->streamIndex = av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (state->streamIndex < 0 || !decoder) {
        LogPrintf(g_Log, "MediaSource: no sound in \"%s\"\n", path.c_str());
        return VFW_E_UNSUPPORTED_STREAM;
    }
    // Discarded streams can be skipped by the demuxer; Decode still checks the stream index of
    // each packet.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (static_cast<int>(i) != state->streamIndex)
            state->format->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = state->format->streams[state->streamIndex];
    state->codec = avcodec_alloc_context3(decoder);
    if (!state->codec || avcodec_parameters_to_context(state->codec, stream->codecpar) < 0 ||
        avcodec_open2(state->codec, decoder, nullptr) < 0 || state->codec->sample_rate <= 0) {
        LogPrintf(g_Log, "MediaSource: cannot decode the sound of \"%s\"\n", path.c_str());
        return VFW_E_UNSUPPORTED_STREAM;
    }
    AVChannelLayout inLayout{};
    // An unordered or empty layout is replaced by the default layout for its channel count, at
    // least one channel (mono), so the resampler always gets a usable input layout.
    if (state->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || state->codec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(state->codec->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&inLayout, &state->codec->ch_layout);
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
    // Converts whatever format, rate and layout the decoder gives into interleaved 16-bit stereo
    // at kOutRate, the only format Feed queues.
    result = swr_alloc_set_opts2(&state->resampler, &outLayout, AV_SAMPLE_FMT_S16, kOutRate, &inLayout,
                                 state->codec->sample_fmt, state->codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (result < 0 || swr_init(state->resampler) < 0) {
        LogPrintf(g_Log, "MediaSource: cannot convert the sound of \"%s\"\n", path.c_str());
        return VFW_E_UNSUPPORTED_STREAM;
    }
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    // The container's figure is in AV_TIME_BASE units (microseconds); the stream's is in its time
    // base, e.g. 441000 at 1/44100 is 10 seconds.
    if (state->format->duration > 0)
        state->duration = static_cast<double>(state->format->duration) / AV_TIME_BASE;
    else if (stream->duration > 0)
        state->duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);

    // Clears any earlier OpenAL error so the check below sees only alGenSources.
    alGetError();
    alGenSources(1, &state->source);
    if (alGetError() != AL_NO_ERROR) {
        // Reset to 0 so the destructor does not try to delete a source that was never made.
        state->source = 0;
        return VFW_E_NO_AUDIO_HARDWARE;
    }
    // Relative to the listener at its default origin with no rolloff, so the listener's position
    // and distance never change the loudness.
    alSourcei(state->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(state->source, AL_ROLLOFF_FACTOR, 0.0f);
    // The raw pointer stays valid after the move into m_State, and the destructor joins the thread
    // before State goes away.
    State* raw = state.get();
    state->feeder = std::thread([raw] {
        platform::system::PrepareThreadForCrashes();
        raw->Loop();
    });
    m_State = std::move(state);
    return S_OK;
}

HRESULT MediaSource::Run()
{
    if (!m_State)
        return VFW_E_NOT_CONNECTED;
    State& s = *m_State;
    std::lock_guard lock(s.mutex);
    // A second Run while playing changes nothing.
    if (s.running)
        return S_OK;
    s.running = true;
    // Clearing both flags starts a new run, so an earlier end or Abort is not reported again.
    s.completed = false;
    s.aborted = false;
    ALint state = AL_INITIAL;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    // Resumes a source paused by Stop; a new or drained source is started by Feed once buffers are
    // queued.
    if (state == AL_PAUSED)
        alSourcePlay(s.source);
    // The first pass happens now rather than on the thread's next wake-up, so playback does not
    // wait up to a full period.
    s.Feed();
    s.wake.notify_all();
    return S_OK;
}

HRESULT MediaSource::Stop()
{
    if (!m_State)
        return VFW_E_NOT_CONNECTED;
    State& s = *m_State;
    std::lock_guard lock(s.mutex);
    s.running = false;
    // Pausing keeps the queued buffers and the sample offset, so the position holds and a later
    // Run continues from here.
    alSourcePause(s.source);
    return S_OK;
}

HRESULT MediaSource::GetCurrentPosition(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    if (!m_State)
        return VFW_E_NOT_CONNECTED;
    State& s = *m_State;
    std::lock_guard lock(s.mutex);
    ALint offset = 0;
    // The offset counts frames into buffers not yet unqueued, e.g. base 30 s, 88200 played frames
    // and offset 22050 give 30 + 110250 / 44100 = 32.5 seconds.
    alGetSourcei(s.source, AL_SAMPLE_OFFSET, &offset);
    *seconds = s.basePosition + static_cast<double>(s.playedFrames + std::max(offset, 0)) / kOutRate;
    if (s.duration > 0.0)
        *seconds = std::min(*seconds, s.duration);
    return S_OK;
}

HRESULT MediaSource::SetCurrentPosition(double seconds)
{
    if (!m_State)
        return VFW_E_NOT_CONNECTED;
    // The negated test rejects NaN as well as negative times.
    if (!(seconds >= 0.0))
        return E_INVALIDARG;
    State& s = *m_State;
    std::lock_guard lock(s.mutex);
    const bool wasPlaying = s.running;
    s.DropQueue();
    AVStream* stream = s.format->streams[s.streamIndex];
    // The target is in the stream's time-base ticks, e.g. 12.5 s at a time base of 1/1000 is
    // 12500.
    const int64_t target = static_cast<int64_t>(seconds / av_q2d(stream->time_base));
    // The backward flag seeks to a point at or before the target; if that fails, the file is reset
    // to byte 0.
    if (av_seek_frame(s.format, s.streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
    // Flushing the decoder and re-initialising the resampler drops every sample of the old
    // position.
    avcodec_flush_buffers(s.codec);
    swr_init(s.resampler);
    // Positions are counted from the requested time onward.
    s.basePosition = seconds;
    s.playedFrames = 0;
    s.endOfData = false;
    s.completed = false;
    // Buffers are queued only when playing; a stopped source gets its buffers on the next Run.
    if (wasPlaying)
        s.Feed();
    return S_OK;
}

HRESULT MediaSource::GetDuration(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    if (!m_State)
        return VFW_E_NOT_CONNECTED;
    *seconds = m_State->duration;
    return S_OK;
}

HRESULT MediaSource::SetVolume(long volume)
{
    if (!m_State)
        return VFW_E_NOT_CONNECTED;
    if (volume < -10000 || volume > 0)
        return E_INVALIDARG;
    std::lock_guard lock(m_State->mutex);
    m_State->volume = volume;
    // Gain is 10^(volume/2000), decibels over 20: -2000 gives 0.1, -600 about 0.5, and -10000 is
    // exactly silent.
    alSourcef(m_State->source, AL_GAIN, volume <= -10000 ? 0.0f : std::pow(10.0f, volume / 2000.0f));
    return S_OK;
}

HRESULT MediaSource::GetVolume(long* volume)
{
    if (!volume)
        return E_POINTER;
    if (!m_State)
        return VFW_E_NOT_CONNECTED;
    std::lock_guard lock(m_State->mutex);
    *volume = m_State->volume;
    return S_OK;
}

HRESULT MediaSource::WaitForCompletion(long timeoutMs, long* eventCode)
{
    if (!eventCode)
        return E_POINTER;
    *eventCode = 0;
    if (!m_State)
        return VFW_E_NOT_CONNECTED;
    State& s = *m_State;
    std::unique_lock lock(s.mutex);
    // A negative time-out becomes 0, a single check; the predicate is tested first, so an end
    // already reached returns at once.
    const bool done = s.finished.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0L)),
                                          [&s] { return s.completed || s.aborted; });
    if (!done)
        return E_ABORT;
    // An abort is reported ahead of a completion when both are set; each flag is cleared as it is
    // reported.
    if (s.aborted) {
        s.aborted = false;
        *eventCode = EC_USERABORT;
        return S_OK;
    }
    s.completed = false;
    *eventCode = EC_COMPLETE;
    return S_OK;
}

void MediaSource::Abort()
{
    if (!m_State)
        return;
    std::lock_guard lock(m_State->mutex);
    // The flag stays set until a waiter takes it or Run clears it.
    m_State->aborted = true;
    m_State->finished.notify_all();
}

}  // namespace platform::audio
