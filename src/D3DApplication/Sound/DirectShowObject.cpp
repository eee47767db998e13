/*
 * Wraps a media source that decodes and plays one file, plus a worker thread that watches for the
 * end of playback. Init creates the source and Open renders a file; Play, Stop, Rewind and the
 * volume and position calls act only after both, and before that they return false or 0. The main
 * thread and the worker share m_State, m_bLoop and m_PlayCount under m_Lock. The play counter lets
 * the worker tell the end of the current play from the end of one that a newer Play has replaced.
 */
#include "D3DApplication/Sound/DirectShowObject.h"

#include "D3DApplication/Sound/SoundVolume.h"
#include "Foundation/Log.h"

namespace {
// The worker waits for the end in slices, so its owner can always end it.
constexpr long kWaitSliceMs = 100;
}

DirectShowObject::~DirectShowObject()
{
    // Teardown order is stop, abort the source, join the worker, then destroy the source; the
    // worker's Run reads m_pMedia, so it must be gone before the source is freed.
    if (GetState() == kRunning)
        Stop();
    if (m_pMedia)
        m_pMedia->Abort();
    EndThread();
    m_pMedia.reset();
    std::lock_guard lock(m_Lock);
    m_State = kNoGraph;
}

bool DirectShowObject::Init()
{
    m_pMedia = std::make_unique<platform::audio::MediaSource>();
    std::lock_guard lock(m_Lock);
    m_State = kStopped;
    return true;
}

bool DirectShowObject::Open(const char* name)
{
    if (!m_pMedia)
        return false;
    // A null name is passed on as an empty string rather than a null pointer.
    const HRESULT hr = m_pMedia->RenderFile(name ? name : "");
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_bOpen = true;
    return true;
}

bool DirectShowObject::Play(bool loop)
{
    if (!m_pMedia || !m_bOpen)
        return false;
    // Restarting a running object stops and rewinds it first, so Play always starts from position
    // 0.
    if (GetState() == kRunning)
        Stop();
    const HRESULT hr = m_pMedia->Run();
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    {
        std::lock_guard lock(m_Lock);
        m_bLoop = loop;
        m_State = kRunning;
        // Each Play bumps the counter; a worker still waiting on the previous play compares it
        // with its snapshot and ignores that stale end.
        ++m_PlayCount;
    }
    // The worker parks in Pause while not running; Resume lets it go on and wait for this play's
    // end.
    Resume();
    return true;
}

bool DirectShowObject::Stop()
{
    if (!m_pMedia || !m_bOpen)
        return false;
    if (GetState() == kStopped)
        return true;
    const HRESULT hr = m_pMedia->Stop();
    if (FAILED(hr))
        LogPrintf(g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
    Rewind();
    std::lock_guard lock(m_Lock);
    m_State = kStopped;
    return true;
}

bool DirectShowObject::Rewind()
{
    if (!m_pMedia || !m_bOpen)
        return false;
    const HRESULT hr = m_pMedia->SetCurrentPosition(0.0);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

bool DirectShowObject::SetVolume(uint32_t percent)
{
    if (!m_pMedia || !m_bOpen)
        return false;
    // While muted, the level is only remembered; ToggleMute applies it on unmute.
    if (m_bMuted) {
        m_SavedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pMedia->SetVolume(PercentToDirectSoundVolume(percent));
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

void DirectShowObject::ToggleMute()
{
    if (!m_pMedia || !m_bOpen)
        return;
    if (m_bMuted) {
        m_bMuted = false;
        SetVolume(m_SavedVolume);
        return;
    }
    // Muting records the current level as a percent, or 100 when it cannot be read, so unmuting
    // can restore it through SetVolume.
    long volume = 0;
    const HRESULT hr = m_pMedia->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pBasicAudio->get_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        m_SavedVolume = 100;
    } else {
        m_SavedVolume = DirectSoundVolumeToPercent(static_cast<int32_t>(volume));
    }
    m_pMedia->SetVolume(-10000);
    m_bMuted = true;
}

int DirectShowObject::GetState()
{
    std::lock_guard lock(m_Lock);
    return m_State;
}

double DirectShowObject::GetPosition()
{
    double seconds = 0.0;
    if (!m_pMedia || !m_bOpen)
        return 0.0;
    const HRESULT hr = m_pMedia->GetCurrentPosition(&seconds);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0.0;
    }
    return seconds > 0.0 ? seconds : 0.0;
}

double DirectShowObject::GetDuration()
{
    double seconds = 0.0;
    if (!m_pMedia || !m_bOpen)
        return 0.0;
    const HRESULT hr = m_pMedia->GetDuration(&seconds);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaPosition->get_Duration FAILED: %x\n", static_cast<unsigned>(hr));
        return 0.0;
    }
    return seconds > 0.0 ? seconds : 0.0;
}

int DirectShowObject::Run()
{
    if (!m_pMedia || !m_bOpen)
        return 1;
    // Each pass waits at most kWaitSliceMs, so ShouldExit is checked at least that often; a
    // stopped object parks in Pause, and Run ends when Pause returns false.
    while (!ShouldExit()) {
        if (GetState() != kRunning) {
            if (!Pause())
                return 0;
            continue;
        }
        unsigned playCount = 0;
        {
            std::lock_guard lock(m_Lock);
            playCount = m_PlayCount;
        }
        long code = 0;
        const HRESULT hr = m_pMedia->WaitForCompletion(kWaitSliceMs, &code);
        if (hr == E_ABORT)
            continue;  // not ended yet
        if (FAILED(hr)) {
            LogPrintf(g_Log, "m_pMediaEvent->WaitForCompletion FAILED: %x\n", static_cast<unsigned>(hr));
            return 1;
        }
        if (code != platform::audio::EC_COMPLETE)
            continue;  // woken for the owner's end
        // The end of this play only: a Play that came in meanwhile has started anew.
        std::lock_guard lock(m_Lock);
        if (playCount != m_PlayCount || m_State != kRunning)
            continue;
        // The lock stays held while rewinding and restarting or stopping, so a concurrent Play or
        // Stop cannot interleave with this end handling; a looping object stays kRunning.
        const HRESULT rewind = m_pMedia->SetCurrentPosition(0.0);
        if (FAILED(rewind))
            LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(rewind));
        if (m_bLoop) {
            m_pMedia->Run();
        } else {
            m_pMedia->Stop();
            m_State = kStopped;
        }
    }
    return 0;
}
