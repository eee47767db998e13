/*
 * Runs a looping DirectSound buffer as a ring. A feeder calls AddSoundData at m_WriteOffset, which
 * wraps modulo the ring size, and Play starts looping playback and records the start time. The
 * watchdog's Run calls CheckPlayedOut every kWatchdogPeriodMs and stops and rewinds the buffer
 * once the bytes due to have played reach m_BytesWritten. Stop and the watchdog both reset the
 * offset and counter to match the rewound buffer. Methods ending in Locked expect m_Lock to be
 * held already.
 */
#include "D3DApplication/Sound/DirectSoundStream.h"

#include <cstring>

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/SoundClock.h"
#include "D3DApplication/Sound/SoundVolume.h"
#include "Foundation/Log.h"

namespace {
constexpr int kWatchdogPeriodMs = 50;
}

DirectSoundStream::~DirectSoundStream()
{
    // The watchdog is ended before the buffer is stopped and released, so it never calls into a
    // released buffer.
    EndThread();
    if (m_pSoundBuffer) {
        m_pSoundBuffer->Stop();
        m_pSoundBuffer->Release();
    }
}

bool DirectSoundStream::CreateBuffer(const WAVEFORMATEX& format, DWORD bytes)
{
    if (!g_pDS)
        return false;
    std::lock_guard lock(m_Lock);
    // The format is kept in a member because the description points at it, and later code reads
    // its block size and byte rate.
    m_Format = format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &m_Format;
    desc.guid3DAlgorithm = GUID_NULL;
    HRESULT hr = g_pDS->CreateSoundBuffer(&desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", static_cast<unsigned>(hr));
        m_pSoundBuffer = nullptr;
        return false;
    }
    // m_Caps.dwBufferBytes is the ring size, used as the modulus and for free space, so the object
    // becomes kStopped only after GetCaps succeeds.
    m_Caps = {};
    m_Caps.dwSize = sizeof(DSBCAPS);
    hr = m_pSoundBuffer->GetCaps(&m_Caps);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
        m_pSoundBuffer->Release();
        m_pSoundBuffer = nullptr;
        return false;
    }
    m_State = kStopped;
    return true;
}

DWORD DirectSoundStream::AvailableLocked()
{
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    const DWORD n = m_Caps.dwBufferBytes;
    DWORD free = n;
    // Example: a 1000-byte ring with write offset 800 and play cursor 200 has 1000 + 200 - 800 =
    // 400 free bytes, or 396 after a 4-byte block reserve; equal offsets count as all 1000 free.
    if (play < m_WriteOffset)
        free = n + play - m_WriteOffset;
    else if (m_WriteOffset < play)
        free = play - m_WriteOffset;
    const DWORD reserve = m_Format.nBlockAlign ? m_Format.nBlockAlign : 1;
    return free > reserve ? free - reserve : 0;
}

DWORD DirectSoundStream::GetAvailableSize()
{
    std::lock_guard lock(m_Lock);
    return AvailableLocked();
}

bool DirectSoundStream::AddSoundData(const BYTE* data, DWORD size)
{
    std::lock_guard lock(m_Lock);
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    if (AvailableLocked() < size) {
        LogPrintf(g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* audio1 = nullptr;
    void* audio2 = nullptr;
    DWORD bytes1 = 0;
    DWORD bytes2 = 0;
    HRESULT hr = m_pSoundBuffer->Lock(m_WriteOffset, size, &audio1, &bytes1, &audio2, &bytes2, 0);
    if (hr == DSERR_BUFFERLOST) {
        // The data goes where the device's write cursor is now, and the ring continues from there.
        m_pSoundBuffer->Restore();
        DWORD write = 0;
        m_pSoundBuffer->GetCurrentPosition(nullptr, &write);
        hr = m_pSoundBuffer->Lock(0, size, &audio1, &bytes1, &audio2, &bytes2, DSBLOCK_FROMWRITECURSOR);
        if (SUCCEEDED(hr))
            m_WriteOffset = write;
    }
    // Any other Lock failure, or a failed retry, leaves the offset and counters unchanged.
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // A write that crosses the ring's end comes back in two parts. With a 1000-byte ring, offset
    // 900 and 200 bytes, 100 bytes go to 900..999 and 100 to 0..99, and the offset becomes 100.
    std::memcpy(audio1, data, bytes1);
    if (audio2 && bytes2)
        std::memcpy(audio2, data + bytes1, bytes2);
    hr = m_pSoundBuffer->Unlock(audio1, bytes1, audio2, bytes2);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // m_BytesWritten counts bytes since the last stop, and it is what the watchdog compares
    // against.
    m_BytesWritten += size;
    m_WriteOffset = (m_WriteOffset + size) % m_Caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::Play()
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_pSoundBuffer) {
            LogPrintf(g_Log, "DirectSoundStream == Can't play!\n");
            return false;
        }
        const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr)) {
            LogPrintf(g_Log, "m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
            return false;
        }
        // The end flag is cleared and the start time taken only when Play succeeds; Resume is
        // called after the lock is released.
        m_bStoppedAtEnd = false;
        m_PlayStartTime = SoundTimeMs();
        m_State = kPlaying;
    }
    Resume();
    return true;
}

bool DirectSoundStream::StopAndRewindLocked()
{
    // Stops and puts the play cursor back at 0; callers reset the write offset to match only when
    // both calls succeed.
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

void DirectSoundStream::Stop()
{
    std::lock_guard lock(m_Lock);
    if (!m_pSoundBuffer || m_State != kPlaying)
        return;
    if (!StopAndRewindLocked())
        return;
    m_State = kStopped;
    m_WriteOffset = 0;
    m_BytesWritten = 0;
}

void DirectSoundStream::CheckPlayedOut()
{
    std::lock_guard lock(m_Lock);
    if (m_State != kPlaying || m_bStoppedAtEnd || !m_pSoundBuffer)
        return;
    // Unsigned subtraction keeps elapsed correct across a wrap of the millisecond clock. Example:
    // at 176400 bytes per second, 500 ms counts as 88200 bytes played; with 100000 bytes written,
    // the buffer keeps playing.
    const uint32_t elapsed = SoundTimeMs() - m_PlayStartTime;
    const DWORD played = static_cast<DWORD>(m_Format.nAvgBytesPerSec * (elapsed * 0.001));
    if (played < m_BytesWritten)
        return;
    // Set before stopping so a failed stop is not retried on every tick; in that case the state
    // stays kPlaying with the counters intact.
    m_bStoppedAtEnd = true;
    if (!StopAndRewindLocked())
        return;
    m_WriteOffset = 0;
    m_BytesWritten = 0;
    m_State = kStopped;
}

int DirectSoundStream::Run()
{
    while (!ShouldExit()) {
        CheckPlayedOut();
        // A stopped stream parks in Pause until the next Play resumes it; a false return from
        // Pause or SleepFor ends the worker.
        if (GetState() != kPlaying && !Pause())
            break;
        if (!SleepFor(kWatchdogPeriodMs))
            break;
    }
    return 0;
}

void DirectSoundStream::SetVolume(uint32_t percent)
{
    std::lock_guard lock(m_Lock);
    if (!m_pSoundBuffer)
        return;
    // While muted, the level is only stored for the unmute to apply.
    if (m_bMuted) {
        m_SavedVolume = percent;
        return;
    }
    const HRESULT hr = m_pSoundBuffer->SetVolume(PercentToDirectSoundVolume(percent));
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
}

uint32_t DirectSoundStream::GetVolume()
{
    std::lock_guard lock(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    LONG volume = DSBVOLUME_MIN;
    const HRESULT hr = m_pSoundBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    return DirectSoundVolumeToPercent(volume);
}

void DirectSoundStream::ToggleMute()
{
    if (!m_bMuted) {
        // GetVolume and SetVolume take m_Lock themselves, so they are called outside it, because
        // std::mutex is not recursive.
        const uint32_t current = GetVolume();
        std::lock_guard lock(m_Lock);
        m_SavedVolume = current;
        if (m_pSoundBuffer)
            m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
        m_bMuted = true;
        return;
    }
    uint32_t saved = 0;
    {
        std::lock_guard lock(m_Lock);
        m_bMuted = false;
        saved = m_SavedVolume;
    }
    SetVolume(saved);
}

int DirectSoundStream::GetState()
{
    std::lock_guard lock(m_Lock);
    return m_State;
}

bool DirectSoundStream::IsStoppedAtEnd()
{
    std::lock_guard lock(m_Lock);
    return m_bStoppedAtEnd;
}

DWORD DirectSoundStream::GetRingSize()
{
    std::lock_guard lock(m_Lock);
    return m_Caps.dwBufferBytes;
}

DWORD DirectSoundStream::GetBytesWritten()
{
    std::lock_guard lock(m_Lock);
    return m_BytesWritten;
}

DWORD DirectSoundStream::GetWriteOffset()
{
    std::lock_guard lock(m_Lock);
    return m_WriteOffset;
}
