/*
 * SoundObject holds one static DirectSound buffer, loaded whole from a wave or Ogg reader. Every
 * instance registers in g_SoundObjects. This lets Create duplicate the buffer of an already loaded
 * sound with the same name and load settings, and lets UpdateAll and ToggleMuteAll reach every
 * sound. With a falloff curve, Update computes a distance gain to the listener. A playing sound
 * whose gain falls to zero is stopped and becomes virtual: its position and the clock time are
 * kept, so it resumes where it would be once audible again. SetVolume combines the stored percent,
 * the volume range, the gain and the mute flag.
 */
#include "D3DApplication/Sound/SoundObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/OggSoundRead.h"
#include "D3DApplication/Sound/SoundClock.h"
#include "D3DApplication/Sound/SoundVolume.h"
#include "D3DApplication/Sound/WaveSoundRead.h"
#include "Foundation/Log.h"

// Every live SoundObject, added by the constructor and removed by the destructor.
std::vector<SoundObject*> g_SoundObjects;
// Set3DParameters gives this curve to every 3D sound made while it is set.
SoundObject::SoundFalloffCurve* g_pDefaultFalloffCurve = nullptr;
// Receives the expected block count and one tick per block read from FillBuffer.
SoundObject::CLoadingProgressHandler* g_pSoundLoadingProgress = nullptr;

namespace {
// E.g. a 250000-byte sound is read as 3 blocks: 100000, 100000 and 50000.
constexpr DWORD kReadBlockBytes = 100000;
// Equals FLT_EPSILON; keeps the minimum distance above zero.
constexpr float kMinDistanceFloor = 1.1920929e-7f;
}  // namespace

// Gain is 1 inside minDistance and 0 beyond maxDistance. Between them it is 1 - t^exponent with t
// = (d - min) / (max - min). E.g. min 1, max 11, exponent 2, d 6: t = 0.5, gain 0.75.
float SoundObject::QuadraticFalloffCurve::Evaluate(float d, float minDistance, float maxDistance)
{
    if (d > maxDistance)
        return 0.0f;
    if (d < minDistance)
        return 1.0f;
    // Also catches NaN bounds, since the comparison is then false.
    if (!(maxDistance > minDistance))
        return 1.0f;  // an empty range: inside it the sound is at full volume
    return 1.0f - std::pow((d - minDistance) / (maxDistance - minDistance), m_fExponent);
}

SoundObject::SoundObject() { g_SoundObjects.push_back(this); }

SoundObject::~SoundObject()
{
    // Unregistered here, so the per-frame update never reaches a destroyed sound.
    g_SoundObjects.erase(std::remove(g_SoundObjects.begin(), g_SoundObjects.end(), this), g_SoundObjects.end());
    ReleaseBuffers();
}

// Releases the 3D interface before the buffer it came from, then nulls both, so a second call does
// nothing.
void SoundObject::ReleaseBuffers()
{
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->Release();
    if (m_pDSBuffer)
        m_pDSBuffer->Release();
    m_pDS3DBuffer = nullptr;
    m_pDSBuffer = nullptr;
}

// Tries to duplicate a twin's buffer first; otherwise builds a static buffer and fills it from the
// reader. Returns S_OK even when the fill fails; m_bLoaded then stays false, so this sound is
// never chosen as a twin.
HRESULT SoundObject::Create(const char* name, int kind, bool is3D, bool frequencyControl)
{
    if (!g_pDS) {
        LogPrintf(g_Log, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    m_strName = name && *name ? name : FormatTemp("Sound id %u", 0u);
    m_bLoaded = false;
    m_Load = {kind, is3D, frequencyControl};
    // If duplicating fails, Create goes on to load the sound from its source.
    if (SoundObject* twin = FindLoadedTwin(m_Load); twin && SUCCEEDED(ShareBuffer(*twin, m_Load))) {
        m_bLoaded = true;
        return S_OK;
    }
    HRESULT hr = CreateStaticBuffer(m_strName.c_str(), kind, is3D, frequencyControl);
    if (FAILED(hr))
        return hr;
    m_bLoaded = SUCCEEDED(FillBuffer());
    // The reader is closed after loading; FillBuffer reopens it by name when a lost buffer must be
    // filled again.
    m_pWaveFile->Close();
    return S_OK;
}

// A twin is another registered sound, loaded, with a buffer, and with the same load settings and
// name.
SoundObject* SoundObject::FindLoadedTwin(const Load& load) const
{
    for (SoundObject* sound : g_SoundObjects) {
        if (sound != this && sound->m_bLoaded && sound->m_pDSBuffer && sound->m_Load == load &&
            sound->m_strName == m_strName)
            return sound;
    }
    return nullptr;
}

namespace {
// Kind 0 reads wave, kind 1 reads Ogg; any other kind gives no reader, and buffer creation then
// fails.
std::unique_ptr<CSoundRead> MakeSoundReader(int kind)
{
    if (kind == 0)
        return std::make_unique<CWaveSoundRead>();
    if (kind == 1)
        return std::make_unique<COggSoundRead>();
    return nullptr;
}
}  // namespace

// The twin's bytes on a buffer of our own, set as a new buffer would be: full volume, the sound's
// own rate, DirectSound's default 3D values. The reader stays closed: a lost buffer reads the file.
HRESULT SoundObject::ShareBuffer(SoundObject& twin, const Load& load)
{
    m_pWaveFile = MakeSoundReader(load.kind);
    ReleaseBuffers();
    // The duplicate shares the twin's audio memory; only its own play settings are set below.
    HRESULT hr = g_pDS->DuplicateSoundBuffer(twin.m_pDSBuffer, &m_pDSBuffer);
    if (FAILED(hr)) {
        m_pDSBuffer = nullptr;
        return hr;
    }
    WAVEFORMATEX format{};
    // The format is read back only to learn the sample rate.
    m_pDSBuffer->GetFormat(&format, sizeof format, nullptr);
    m_dwBufferBytes = twin.m_dwBufferBytes;
    m_fDuration = twin.m_fDuration;
    m_dwFrequency = format.nSamplesPerSec;
    m_pDSBuffer->SetVolume(DSBVOLUME_MAX);
    if (load.frequencyControl)
        m_pDSBuffer->SetFrequency(DSBFREQUENCY_ORIGINAL);
    if (!load.is3D)
        return S_OK;
    return Set3DParameters(m_strName.c_str(), DS_OK, true);
}

HRESULT SoundObject::CreateStaticBuffer(const char* name, int kind, bool is3D, bool frequencyControl)
{
    if (!g_pDS || !g_pDSListener) {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // The old reader and buffers go before the new open, so a failure leaves neither behind.
    m_pWaveFile.reset();
    ReleaseBuffers();
    m_pWaveFile = MakeSoundReader(kind);
    if (!m_pWaveFile)
        return E_FAIL;
    HRESULT hr = m_pWaveFile->Open(0, name);
    if (FAILED(hr))
        return hr;

    WAVEFORMATEX format = m_pWaveFile->GetFormat();
    const DWORD size = m_pWaveFile->GetSize();
    // The size the file claims is checked before any buffer or copy of that size is made.
    if (size > kMaxStaticSoundBytes) {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: %s claims %u bytes, more than a sound may hold\n",
                  name, size);
        return E_FAIL;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(DSBUFFERDESC);
    // Static: written whole by FillBuffer, never read back, so OpenAL alone keeps the bytes.
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | (is3D ? DSBCAPS_CTRL3D : 0) |
                   (frequencyControl ? DSBCAPS_CTRLFREQUENCY : 0);
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n", name,
                  DSErrorString(hr));
        m_pDSBuffer = nullptr;
        return hr;
    }
    // Kept so Set3DParameters can log DS_NO_VIRTUALIZATION, a success code that CreateSoundBuffer
    // may return.
    const HRESULT created = hr;
    m_dwBufferBytes = size;
    // Bytes divided by bytes per second, e.g. 352800 bytes at 176400 B/s give 2.0 s; a zero rate
    // gives 0.
    m_fDuration = format.nAvgBytesPerSec ? static_cast<float>(size) / format.nAvgBytesPerSec : 0.0f;
    m_dwFrequency = format.nSamplesPerSec;
    // With frequency control, the rate the buffer reports replaces the one from the format.
    if (frequencyControl)
        m_pDSBuffer->GetFrequency(&m_dwFrequency);
    if (!is3D)
        return S_OK;
    return Set3DParameters(name, created, false);
}

// Only a failed QueryInterface returns an error; failures of Get/SetAllParameters are logged and
// S_OK is still returned.
HRESULT SoundObject::Set3DParameters(const char* name, HRESULT created, bool fromDuplicate)
{
    if (created == DS_NO_VIRTUALIZATION)
        LogPrintf(g_Log,
                  "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
    HRESULT hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(&m_pDS3DBuffer));
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n", name,
                  DSErrorString(hr));
        m_pDS3DBuffer = nullptr;
        return hr;
    }
    m_dsBufferParams = {};
    m_dsBufferParams.dwSize = sizeof(DS3DBUFFER);
    hr = m_pDS3DBuffer->GetAllParameters(&m_dsBufferParams);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n", name,
                  DSErrorString(hr));
    if (fromDuplicate) {
        // A duplicate starts from its twin's place and distances; a new sound from the defaults.
        m_dsBufferParams.vPosition = {0.0f, 0.0f, 0.0f};
        m_dsBufferParams.vVelocity = {0.0f, 0.0f, 0.0f};
        m_dsBufferParams.flMinDistance = DS3D_DEFAULTMINDISTANCE;
        m_dsBufferParams.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    }
    m_dsBufferParams.dwMode = DS3DMODE_NORMAL;
    hr = m_pDS3DBuffer->SetAllParameters(&m_dsBufferParams, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n", name,
                  DSErrorString(hr));
    // Without a default curve, any curve set earlier stays.
    if (g_pDefaultFalloffCurve)
        m_pFalloffCurve = g_pDefaultFalloffCurve;
    return S_OK;
}

HRESULT SoundObject::FillBuffer()
{
    if (!m_pDSBuffer || !m_pWaveFile)
        return E_FAIL;
    // After Create the reader is closed; a restored buffer reads the sound again.
    HRESULT hr = m_pWaveFile->Reset();
    if (FAILED(hr) && FAILED(hr = m_pWaveFile->Open(0, m_strName.c_str())))
        return hr;
    // The silence byte is the 8-bit unsigned midpoint 0x80, or 0 for signed 16-bit samples.
    const BYTE silence = m_pWaveFile->GetFormat().wBitsPerSample == 8 ? 0x80 : 0;
    std::vector<BYTE> data(m_dwBufferBytes, silence);
    DWORD filled = 0;
    hr = S_OK;
    // Rounded up, e.g. 250000 bytes give 3 blocks.
    const int expected = static_cast<int>((m_dwBufferBytes + kReadBlockBytes - 1) / kReadBlockBytes);
    int reported = 0;
    if (g_pSoundLoadingProgress)
        g_pSoundLoadingProgress->OnSoundLoadingExpected(expected);
    while (filled < m_dwBufferBytes) {
        UINT got = 0;
        hr = m_pWaveFile->Read(std::min(kReadBlockBytes, m_dwBufferBytes - filled), data.data() + filled, &got);
        filled += got;
        ++reported;
        if (g_pSoundLoadingProgress)
            g_pSoundLoadingProgress->OnSoundLoadingProgress(0, 0);
        if (FAILED(hr) || got == 0)
            break;
    }
    // Only lowers the expected count, e.g. 3 expected and 1 read reports -2. A reader that returns
    // short blocks can make reported exceed expected, and then nothing is adjusted.
    if (g_pSoundLoadingProgress && reported < expected)
        g_pSoundLoadingProgress->OnSoundLoadingExpected(reported - expected);
    if (filled < m_dwBufferBytes) {
        // A reader that ends early leaves silence, never stale memory.
        std::fill(data.begin() + filled, data.end(), silence);
        LogPrintf(g_Log, "  SoundObject::FillBuffer warning: %s delivered %u of %u bytes; the rest is silence\n",
                  m_strName.c_str(), filled, m_dwBufferBytes);
    }
    // Rewound so a later restore can read from the start again.
    m_pWaveFile->Reset();
    void* audio1 = nullptr;
    void* audio2 = nullptr;
    DWORD bytes1 = 0;
    DWORD bytes2 = 0;
    const HRESULT lock = m_pDSBuffer->Lock(0, m_dwBufferBytes, &audio1, &bytes1, &audio2, &bytes2, 0);
    if (FAILED(lock)) {
        LogPrintf(g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n", m_strName.c_str(),
                  DSErrorString(lock));
        return lock;
    }
    std::copy(data.begin(), data.begin() + bytes1, static_cast<BYTE*>(audio1));
    m_pDSBuffer->Unlock(audio1, bytes1, audio2, bytes2);
    // Returns the read result: a failed read still copies what was read, then reports the failure.
    return hr;
}

// Acts only on a lost buffer. Restore is retried while it returns DSERR_BUFFERLOST, 10 ms apart,
// up to kMaxRestoreTries. The audio is then filled again, because a restored buffer has lost its
// contents.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), DSErrorString(hr));
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;
    // A bounded number of tries: a device that never gives the buffer back must not hang the frame.
    for (int tries = 0;; ++tries) {
        hr = m_pDSBuffer->Restore();
        if (SUCCEEDED(hr))
            break;
        if (hr != DSERR_BUFFERLOST || tries + 1 >= kMaxRestoreTries) {
            LogPrintf(g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n",
                      m_strName.c_str(), DSErrorString(hr));
            return hr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FillBuffer();
}

HRESULT SoundObject::PlayBuffer(bool looping)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), DSErrorString(hr));
        return hr;
    }
    // A playing or virtual sound is restarted from 0 through SetPlayPosition instead of a new Play
    // call. A virtual one restarts its own clock and stays silent until Update brings it back.
    if (m_bVirtual || (status & DSBSTATUS_PLAYING)) {
        SetPlayPosition(0.0f);
    } else {
        hr = m_pDSBuffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr))
            return hr;
    }
    m_bLooping = looping;
    m_bPlaying = true;
    return S_OK;
}

HRESULT SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // A virtual sound has no playing buffer, so the device Stop is skipped.
    if (!m_bVirtual) {
        const HRESULT hr = m_pDSBuffer->Stop();
        if (FAILED(hr))
            return hr;
    }
    m_bPlaying = false;
    m_bVirtual = false;
    return m_pDSBuffer->SetCurrentPosition(0);
}

// Works for every sound with a buffer (positional or not), so PlayBuffer restarts any playing sound.
HRESULT SoundObject::SetPlayPosition(float seconds)
{
    // Rejects times at or past the duration and NaN; a zero duration rejects every time.
    if (!m_pDSBuffer || !(seconds < m_fDuration))
        return E_FAIL;
    seconds = std::max(seconds, 0.0f);
    // Proportional to the duration, e.g. 1.0 s of 2.0 s in 352800 bytes gives offset 176400. It is
    // clamped to the last byte.
    DWORD offset = static_cast<DWORD>(seconds / m_fDuration * static_cast<float>(m_dwBufferBytes));
    offset = std::min(offset, m_dwBufferBytes - 1);
    const HRESULT hr = m_pDSBuffer->SetCurrentPosition(offset);
    // A virtual sound also restarts the clock Update uses to work out its position.
    if (m_bVirtual) {
        m_fVirtualStartPos = seconds;
        m_dwVirtualStartTime = SoundTimeMs();
    }
    return hr;
}

bool SoundObject::IsPlaying()
{
    if (!m_pDSBuffer)
        return false;
    // A virtual sound counts as playing without asking the device.
    if (m_bPlaying && m_bVirtual)
        return true;
    DWORD status = 0;
    return SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

HRESULT SoundObject::SetVolume(uint32_t percent)
{
    // Stored first, so a missing buffer or mute still keeps the volume for later calls.
    m_nVolume = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    uint32_t v = percent;
    // Maps the percent into the range, e.g. min 20, max 80, percent 25: 60 × 0.25 + 20 = 35.
    if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
        v = static_cast<uint32_t>((static_cast<float>(m_nVolumeMax) - m_nVolumeMin) * (v * 0.01f) + m_nVolumeMin);
    // The distance gain scales the result, e.g. 35 × 0.75 becomes 26.
    if (m_pFalloffCurve)
        v = static_cast<uint32_t>(v * std::clamp(m_fFalloffGain, 0.0f, 1.0f));
    // A muted sound returns E_FAIL without touching the buffer; ToggleMuteAll applies m_nVolume
    // again on unmute.
    if (m_bMuted)
        return E_FAIL;
    const HRESULT hr = m_pDSBuffer->SetVolume(PercentToDirectSoundVolume(v));
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_strName.c_str(),
                  DSErrorString(hr));
    return hr;
}

HRESULT SoundObject::SetObjectProperties(float minDistance, float maxDistance)
{
    if (m_pDS3DBuffer) {
        m_pDS3DBuffer->GetPosition(&m_dsBufferParams.vPosition);
        // The velocity is only ever set through the parameter record, which holds it already.
    }
    // A zero or negative minimum becomes FLT_EPSILON.
    minDistance = std::max(minDistance, kMinDistanceFloor);
    m_dsBufferParams.flMinDistance = minDistance;
    m_dsBufferParams.flMaxDistance = maxDistance;
    m_fMinDistance = minDistance;
    m_fMaxDistance = maxDistance;
    // The curve reads m_fMinDistance and m_fMaxDistance; the buffer gets FLT_MAX for both.
    if (m_pFalloffCurve) {
        // Our curve does the attenuation; DirectSound's own is switched off.
        m_dsBufferParams.flMinDistance = FLT_MAX;
        m_dsBufferParams.flMaxDistance = FLT_MAX;
    }
    // Without a 3D interface the distances are still kept for the curve, and E_FAIL is returned.
    if (!m_pDS3DBuffer)
        return E_FAIL;
    const HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_dsBufferParams, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_strName.c_str(), DSErrorString(hr));
    return hr;
}

void SoundObject::Update()
{
    if (m_pAttachedObject) {
        m_vPosition = m_pAttachedObject->GetPosition();
        // Scene coordinates are Z up, DirectSound's Y up.
        if (m_pDS3DBuffer)
            m_pDS3DBuffer->SetPosition(m_vPosition.x, m_vPosition.z, m_vPosition.y, DS3D_IMMEDIATE);
    }
    if (!m_pFalloffCurve)
        return;
    // The distance uses scene coordinates for both the sound and the listener.
    const float dx = m_vPosition.x - g_vListenerPosition.x;
    const float dy = m_vPosition.y - g_vListenerPosition.y;
    const float dz = m_vPosition.z - g_vListenerPosition.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    m_fFalloffGain = m_pFalloffCurve->Evaluate(d, m_fMinDistance, m_fMaxDistance);

    // When audible again, a virtual sound's position is worked out from the time that passed. E.g.
    // start 1.5 s, 2000 ms passed, looping, duration 3 s: 3.5 mod 3 = 0.5 s. m_bVirtual is cleared
    // before SetPlayPosition, so the virtual clock is left alone. The volume starts at the
    // minimum, and SetVolume below sets the real level.
    if (m_fFalloffGain > FLT_MIN) {
        if (m_bVirtual && m_pDSBuffer) {
            // Unsigned subtraction keeps the elapsed time right across the 32-bit clock wrap.
            const float elapsed = static_cast<float>(SoundTimeMs() - m_dwVirtualStartTime) * 0.001f;
            // A start of -1, from a failed cursor read, counts as 0.
            const float start = std::max(m_fVirtualStartPos, 0.0f);
            float p = start + elapsed;
            if (m_bLooping && m_fDuration > 0.0f) {
                p = std::fmod(p, m_fDuration);
                m_bVirtual = false;
                SetPlayPosition(p);
                m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
                m_pDSBuffer->Play(0, 0, DSBPLAY_LOOPING);
            } else if (elapsed > m_fDuration - start) {
                // It ended while it could not be heard.
                m_bPlaying = false;
                m_bVirtual = false;
                m_pDSBuffer->SetCurrentPosition(m_dwBufferBytes ? m_dwBufferBytes - 1 : 0);
            } else {
                m_bVirtual = false;
                SetPlayPosition(p);
                m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
                m_pDSBuffer->Play(0, 0, 0);
            }
        }
    } else if (!m_bVirtual && m_bPlaying && m_pDSBuffer) {
        // Inaudible and still playing: the cursor is turned into seconds (e.g. 88200 of 352800
        // bytes in 2.0 s gives 0.5 s), then the buffer stops and the sound becomes virtual.
        DWORD status = 0;
        m_pDSBuffer->GetStatus(&status);
        if (!(status & DSBSTATUS_PLAYING)) {
            m_bPlaying = false;  // a sound played once has ended while audible: nothing to keep running
        } else {
            DWORD cursor = 0;
            m_fVirtualStartPos = -1.0f;
            if (m_dwBufferBytes && SUCCEEDED(m_pDSBuffer->GetCurrentPosition(&cursor, nullptr)))
                m_fVirtualStartPos = static_cast<float>(cursor) / m_dwBufferBytes * m_fDuration;
            m_dwVirtualStartTime = SoundTimeMs();
            m_pDSBuffer->Stop();
            m_bVirtual = true;
        }
    }
    // Applied every frame so the new gain takes effect; a muted sound returns before the buffer is
    // touched.
    SetVolume(m_nVolume);
}

void SoundObject::UpdateAll()
{
    // A copy: an update never creates or destroys sounds, but the list must not move under us.
    const std::vector<SoundObject*> sounds = g_SoundObjects;
    for (SoundObject* sound : sounds)
        sound->Update();
}

size_t SoundObject::ToggleMuteAll()
{
    // Each sound is flipped on its own, so a mix of muted and unmuted sounds is inverted sound by
    // sound. The number returned is the count of registered sounds.
    for (SoundObject* sound : g_SoundObjects) {
        if (sound->m_bMuted) {
            sound->m_bMuted = false;
            sound->SetVolume(sound->m_nVolume);
        } else {
            // Muting writes DSBVOLUME_MIN directly, so m_nVolume keeps the level to restore.
            if (sound->m_pDSBuffer)
                sound->m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
            sound->m_bMuted = true;
        }
    }
    return g_SoundObjects.size();
}
