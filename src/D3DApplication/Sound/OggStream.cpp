/*
 * Runs an Ogg Vorbis sound on two threads. The caller opens, plays and stops it. The worker runs
 * Run, which keeps the DirectSoundStream ring topped up from the reader through FillBlock, and
 * moves the state to kEndOfData or kIdle when playback ends. Every state change happens under the
 * recursive critical section, so Play can call Stop and FillBlock while it already holds the lock.
 * Play primes the ring with two blocks before it starts the device and wakes the worker.
 */
#include "D3DApplication/Sound/OggStream.h"

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "Foundation/Log.h"

// The worker is ended first so that Run no longer touches the reader or the ring while they are
// stopped and released here.
COggStream::~COggStream()
{
    EndThread();
    std::lock_guard lock(m_CriticalSection);
    m_State = kNotInitialised;
    if (m_pStream)
        m_pStream->Stop();
    if (m_pOggStream) {
        m_pOggStream->Reset();
        m_pOggStream->Close();
    }
    m_pStream.reset();
}

bool COggStream::Init()
{
    std::lock_guard lock(m_CriticalSection);
    // The transfer block is allocated once; later calls only set the state back to kIdle.
    if (m_Block.empty())
        m_Block.resize(kBlockBytes);
    m_State = kIdle;
    return true;
}

bool COggStream::Open(const char* name)
{
    std::lock_guard lock(m_CriticalSection);
    m_pOggStream = std::make_unique<COggSoundRead>();
    // Resource id 0 makes the reader look the name up as a program resource first, then as a disk
    // file.
    const HRESULT hr = m_pOggStream->Open(0, name);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", 0u, name ? name : "", static_cast<unsigned>(hr));
        m_pOggStream.reset();
        return false;
    }
    m_pStream = std::make_unique<DirectSoundStream>();
    // Fails without a device. Otherwise the ring holds three seconds of the decoded format, e.g.
    // 44.1 kHz stereo 16-bit: 3 × 176400 = 529200 bytes.
    if (!g_pDS)
        return false;
    const WAVEFORMATEX format = m_pOggStream->GetFormat();
    return m_pStream->CreateBuffer(format, 3 * format.nAvgBytesPerSec);
}

void COggStream::Play(bool loop)
{
    {
        std::lock_guard lock(m_CriticalSection);
        // Restarting a stream that is already playing goes through Stop first; the recursive lock
        // allows re-entry.
        if (m_State == kPlayingOnce || m_State == kEndOfData || m_State == kPlayingLooped)
            Stop();
        if (!m_pOggStream || !m_pStream)
            return;
        m_pOggStream->Reset();
        // Two blocks (81920 bytes) are queued before the device starts, so it never begins on an
        // empty ring. Each call adds nothing when less than a block is free.
        FillBlock();
        FillBlock();
        m_State = loop ? kPlayingLooped : kPlayingOnce;
        m_pStream->Play();
    }
    // Resume is called outside the lock, so the worker it wakes can take the lock at once.
    Resume();
}

void COggStream::Stop()
{
    std::lock_guard lock(m_CriticalSection);
    if (m_pStream)
        m_pStream->Stop();
    ResetReaderLocked();
    m_State = kIdle;
}

// Callers hold the critical section. A failed rewind is only logged; the state still goes to kIdle
// afterwards.
void COggStream::ResetReaderLocked()
{
    if (!m_pOggStream)
        return;
    const HRESULT hr = m_pOggStream->Reset();
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
}

// True when data or the end silence was queued. False when there is no room for a whole block, no
// reader or ring, a read failed, or the decoder gave nothing even after the end was handled.
bool COggStream::FillBlock()
{
    std::lock_guard lock(m_CriticalSection);
    if (m_Block.empty() && !Init())
        return false;
    if (!m_pOggStream || !m_pStream)
        return false;
    if (m_pStream->GetAvailableSize() < kBlockBytes)
        return false;
    bool ended = m_pOggStream->GetRemaining() == 0;
    // Two passes: the first may find the end (a read of 0 bytes); the second then rewinds a looped
    // stream or queues the end silence.
    for (int pass = 0; pass < 2; ++pass) {
        if (ended) {
            if (m_State != kPlayingLooped) {
                const WAVEFORMATEX format = m_pOggStream->GetFormat();
                // 0.1 s of silence, rounded down to whole frames, e.g. 11025 Hz mono 16-bit: 22050
                // B/s gives 2205 bytes, trimmed to 2204.
                DWORD bytes = static_cast<DWORD>(0.1 * format.nAvgBytesPerSec);
                if (format.nBlockAlign)
                    bytes -= bytes % format.nBlockAlign;
                std::vector<BYTE> silence(bytes, 0);
                m_pStream->AddSoundData(silence.data(), bytes);
                // kEndOfData makes Run stop filling and only poll until the device stops.
                m_State = kEndOfData;
                return true;
            }
            // A looped stream rewinds and decodes from the start within this same call.
            m_pOggStream->Reset();
        }
        UINT got = 0;
        const HRESULT hr = m_pOggStream->Read(kBlockBytes, m_Block.data(), &got);
        if (FAILED(hr)) {
            LogPrintf(g_Log, "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
            return false;
        }
        // Near the end, got may be less than a whole block; only those bytes are queued.
        if (got > 0)
            return m_pStream->AddSoundData(m_Block.data(), got);
        // The decoder ended before the length its stream claims: the data has ended here.
        if (ended)
            return false;
        ended = true;
    }
    return false;
}

// fails counts failed fills over the whole run and is never reset after a success. Reaching
// kMaxFails (10) ends the loop.
int COggStream::Run()
{
    if (!m_pOggStream && !Init())
        return 1;
    int fails = 0;
    while (fails < kMaxFails) {
        if (ShouldExit())
            return 0;
        const int state = GetState();
        // An idle stream parks the worker in Pause until it is woken; false from Pause means exit.
        if (state == kIdle || state == kNotInitialised) {
            if (!Pause())
                return 0;
            continue;
        }
        DirectSoundStream* stream = m_pStream.get();
        if (!stream)
            break;
        // After the end, the worker only polls every 10 ms until the silence tail has played.
        if (state == kEndOfData) {
            if (!SleepFor(10))
                return 0;
        } else if (stream->GetAvailableSize() <= kKeepFreeBytes) {
            // More than 2.5 s are queued: a longer nap than the 10 ms poll loses nothing and
            // saves most of the worker's wake-ups.
            if (!SleepFor(kFullRingNapMs))
                return 0;
        } else {
            // Fills until at most 81920 bytes are free, i.e. with a 529200-byte ring about 447280
            // bytes (about 2.5 s) are queued.
            while (stream->GetAvailableSize() > kKeepFreeBytes && fails < kMaxFails) {
                if (!FillBlock())
                    ++fails;
                if (GetState() == kEndOfData)
                    break;
            }
            // The device is restarted when it stopped at the end of its data but more than 81920
            // bytes are queued again.
            const DWORD queued = stream->GetRingSize() - stream->GetAvailableSize();
            if (stream->IsStoppedAtEnd() && stream->GetState() != DirectSoundStream::kPlaying && queued > kKeepFreeBytes)
                stream->Play();
        }
        std::lock_guard lock(m_CriticalSection);
        const bool active = m_State == kPlayingOnce || m_State == kEndOfData || m_State == kPlayingLooped;
        // An active stream whose device is not playing turns idle when there is no reader, the
        // reader is exhausted, the end was reached, or the device stopped other than at the end of
        // its data. An underrun with data left stays active so the restart above can happen.
        if (active && stream->GetState() != DirectSoundStream::kPlaying &&
            (!m_pOggStream || m_pOggStream->GetRemaining() == 0 || m_State == kEndOfData ||
             !stream->IsStoppedAtEnd()))
            m_State = kIdle;
    }
    // Reached after 10 failed fills or when the ring is missing: playback stops, the reader is
    // rewound and the state goes idle.
    LogPrintf(g_Log, "OggStream::Run NumFails >= 10\n");
    std::lock_guard lock(m_CriticalSection);
    m_NumFails = fails;
    if (m_pStream)
        m_pStream->Stop();
    ResetReaderLocked();
    m_State = kIdle;
    return 0;
}

// kEndOfData counts as playing, so the silence tail is still reported as playing until Run sets
// kIdle.
bool COggStream::IsPlaying()
{
    const int state = GetState();
    return state == kPlayingOnce || state == kEndOfData || state == kPlayingLooped;
}

int COggStream::GetState()
{
    std::lock_guard lock(m_CriticalSection);
    return m_State;
}

double COggStream::GetPosition()
{
    std::lock_guard lock(m_CriticalSection);
    return m_pOggStream ? m_pOggStream->GetTimePosition() : 0.0;
}

double COggStream::GetDuration()
{
    std::lock_guard lock(m_CriticalSection);
    return m_pOggStream ? m_pOggStream->GetTimeTotal() : 0.0;
}
