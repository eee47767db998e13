/*
 * Plays background music from a list of tracks by running a queue of commands. A track made by
 * AddTrack holds one backend: a sound object, a DirectShowObject or a COggStream. The track
 * forwards play, stop, volume and mute to whichever backend is set, checked in that order.
 * PlayTrack queues a command sequence chosen by the loop and fade flags. Update runs instant
 * commands at once and holds in wait and fade states, which advance only on later Update calls.
 * Urgent commands discard queued non-urgent ones and cut short the current wait or fade.
 */
#include "D3DApplication/Sound/MusicPlayer.h"

#include "D3DApplication/Sound/DirectShowObject.h"
#include "D3DApplication/Sound/OggStream.h"
#include "D3DApplication/Sound/SoundObject.h"
#include "Foundation/Log.h"

// ---------------------------------------------------------------------------------------------
// Tracks

CMusicTrack::CMusicTrack() = default;
CMusicTrack::~CMusicTrack() { Release(); }

void CMusicTrack::Play(bool loop)
{
    if (m_pSound)
        m_pSound->PlayBuffer(loop);
    else if (m_pDirectShow)
        m_pDirectShow->Play(loop);
    else if (m_pOggStream)
        m_pOggStream->Play(loop);
}

void CMusicTrack::Stop()
{
    if (m_pSound)
        m_pSound->Stop();
    else if (m_pDirectShow)
        m_pDirectShow->Stop();
    else if (m_pOggStream)
        m_pOggStream->Stop();
}

void CMusicTrack::SetVolume(int percent)
{
    // A non-default range rescales the 0..100 input: with a range of 20..80, 50 percent becomes 20
    // + 60 × 0.5 = 50, and 0 becomes 20.
    if (m_nVolumeMin != 0 || m_nVolumeMax != 100)
        percent = static_cast<int>(m_nVolumeMin + (m_nVolumeMax - m_nVolumeMin) * (percent * 0.01f));
    ApplyVolume(percent);
}

void CMusicTrack::ApplyVolume(int percent)
{
    // Negative levels are clamped to 0 before reaching the backend.
    const uint32_t volume = percent > 0 ? static_cast<uint32_t>(percent) : 0;
    if (m_pSound)
        m_pSound->SetVolume(volume);
    else if (m_pDirectShow)
        m_pDirectShow->SetVolume(volume);
    else if (m_pOggStream && m_pOggStream->GetSoundStream())
        m_pOggStream->GetSoundStream()->SetVolume(volume);
}

bool CMusicTrack::IsPlaying()
{
    if (m_pSound)
        return m_pSound->IsPlaying();
    if (m_pDirectShow)
        return m_pDirectShow->GetState() == DirectShowObject::kRunning;
    if (m_pOggStream)
        return m_pOggStream->IsPlaying();
    return false;
}

double CMusicTrack::GetPosition()
{
    if (m_pDirectShow)
        return m_pDirectShow->GetPosition();
    if (m_pOggStream)
        return m_pOggStream->GetPosition();
    return 0.0;
}

double CMusicTrack::GetDuration()
{
    if (m_pSound)
        return m_pSound->m_fDuration > 0.0f ? m_pSound->m_fDuration : 0.0;
    if (m_pDirectShow)
        return m_pDirectShow->GetDuration();
    if (m_pOggStream)
        return m_pOggStream->GetDuration();
    return 0.0;
}

void CMusicTrack::ToggleMute()
{
    // Sound objects are muted here by writing the minimum volume to their buffer directly;
    // unmuting reapplies the object's stored m_nVolume.
    if (m_pSound) {
        SoundObject& sound = *m_pSound;
        if (sound.m_bMuted) {
            sound.m_bMuted = false;
            sound.SetVolume(sound.m_nVolume);
        } else {
            if (sound.m_pDSBuffer)
                sound.m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
            sound.m_bMuted = true;
        }
    } else if (m_pDirectShow) {
        m_pDirectShow->ToggleMute();
    } else if (m_pOggStream && m_pOggStream->GetSoundStream()) {
        m_pOggStream->GetSoundStream()->ToggleMute();
    }
}

void CMusicTrack::Release()
{
    Stop();
    // Destroying a sound object unregisters it from the per-frame sound update.
    m_pSound.reset();
    m_pDirectShow.reset();
    m_pOggStream.reset();
}

// ---------------------------------------------------------------------------------------------
// Player

CMusicPlayer::CMusicPlayer(CTimer* globalTimer)
    : m_FadeInTimer(globalTimer ? globalTimer : GetGlobalTimer()),
      m_FadeOutTimer(globalTimer ? globalTimer : GetGlobalTimer())
{
}

CMusicPlayer::~CMusicPlayer() { ReleaseTracks(); }

bool CMusicPlayer::AddTrack(const char* name, int kind)
{
    auto track = std::make_unique<CMusicTrack>();
    bool opened = false;
    // kind 2 opens through DirectShowObject, kind 1 through COggStream, and any other value is
    // passed to SoundObject::Create.
    if (kind == 2) {
        track->m_pDirectShow = std::make_unique<DirectShowObject>();
        opened = track->m_pDirectShow->Init() && track->m_pDirectShow->Open(name);
    } else if (kind == 1) {
        track->m_pOggStream = std::make_unique<COggStream>();
        opened = track->m_pOggStream->Init() && track->m_pOggStream->Open(name);
    } else {
        track->m_pSound = std::make_unique<SoundObject>();
        opened = SUCCEEDED(track->m_pSound->Create(name, kind, false, false));
    }
    // A track that fails to open is released and not added.
    if (!opened) {
        track->Release();
        return false;
    }
    track->m_nVolumeMin = 0;
    track->m_nVolumeMax = 100;
    track->SetVolume(0);  // silent until a command raises it
    m_Tracks.push_back(std::move(track));
    return true;
}

void CMusicPlayer::AddTrackObject(std::unique_ptr<CMusicTrack> track)
{
    if (track)
        m_Tracks.push_back(std::move(track));
}

void CMusicPlayer::PushCommand(int code, bool urgent)
{
    m_Queue.emplace_back(code, urgent ? 1 : 0);
    if (!urgent)
        return;
    // Drops non-urgent commands from the front until it reaches an urgent one; the command just
    // pushed ends the loop at the latest. Example: [a, b, c] plus an urgent X leaves [X]. Setting
    // m_bInterrupt then lets Update take X even during a wait or fade.
    while (!m_Queue.front().second)
        m_Queue.pop_front();
    m_bInterrupt = true;
}

void CMusicPlayer::PlayTrack(bool loop, bool fade)
{
    if (!m_Tracks.empty()) {
        if (m_nCurrentTrack == -1)
            m_nCurrentTrack = 0;
        // loop and fade are kept so that a next-track command can restart with the same choice.
        m_bLoop = loop;
        m_bFade = fade;
        // The urgent idle command clears pending commands and interrupts the current one; the
        // sequence for this fade and loop choice follows.
        PushCommand(kIdle, true);
        static const std::vector<int> kSequences[2][2] = {
            {{4, 1, 5, 9, 0, 8}, {4, 2, 5}},
            {{4, 1, 7, 5, 10, 6, 4, 0, 8}, {4, 2, 7, 5, 10}},
        };
        for (int code : kSequences[fade ? 1 : 0][loop ? 1 : 0])
            PushCommand(code, false);
    }
    // Runs the first commands at once; it is also called with no tracks, where a current index of
    // -1 makes Update return.
    Update();
}

CMusicTrack* CMusicPlayer::PlayingTrack()
{
    if (m_nPlayingTrack < 0 || m_nPlayingTrack >= static_cast<int>(m_Tracks.size()))
        return nullptr;
    return m_Tracks[m_nPlayingTrack].get();
}

void CMusicPlayer::Update()
{
    if (m_nCurrentTrack == -1)
        return;
    // Commands are taken while interrupted, or while idle with something queued. m_State becomes
    // the taken code; instant commands set it back to kIdle, while waits and fades leave it set
    // and end the loop.
    while (m_bInterrupt || (m_State == kIdle && !m_Queue.empty())) {
        if (m_Queue.empty()) {
            m_bInterrupt = false;
            break;
        }
        const int code = m_Queue.front().first;
        m_Queue.pop_front();
        // The interrupt carries on only if the next queued command is urgent.
        m_bInterrupt = !m_Queue.empty() && m_Queue.front().second;
        m_State = code;
        switch (code) {
        case kStop:
            if (CMusicTrack* track = PlayingTrack())
                track->Stop();
            m_nPlayingTrack = -1;
            m_State = kIdle;
            break;
        case kPlayOnce:
        case kPlayLooped:
            m_nPlayingTrack = m_nCurrentTrack;
            if (CMusicTrack* track = PlayingTrack())
                track->Play(code == kPlayLooped);
            m_State = kIdle;
            break;
        case kSetStartVolume:
        case kSetTargetVolume:
            if (CMusicTrack* track = PlayingTrack())
                track->SetVolume(code == kSetStartVolume ? m_nStartVolume : m_nTargetVolume);
            m_State = kIdle;
            break;
        case kFadeOut:
            m_FadeOutTimer.SetTime(0.0f);
            break;
        case kFadeIn:
            m_FadeInTimer.SetTime(0.0f);
            break;
        case kNext:
            // Advances with wraparound: with 3 tracks, index 2 becomes 0. If nothing follows in
            // the queue, the same loop and fade sequence starts again for the new track, and this
            // call returns.
            m_nCurrentTrack = m_nCurrentTrack + 1 >= static_cast<int>(m_Tracks.size()) ? 0 : m_nCurrentTrack + 1;
            if (m_Queue.empty()) {
                m_State = kIdle;
                PlayTrack(m_bLoop, m_bFade);
                return;
            }
            m_State = kIdle;
            break;
        default:
            break;  // waits and idle stay
        }
    }

    CMusicTrack* track = PlayingTrack();
    switch (m_State) {
    case kWaitEnd:
        if (!track || !track->IsPlaying())
            m_State = kIdle;
        break;
    case kWaitBeforeEnd:
        // Ends the wait once the track is within the fade-out time of its end: a duration of 120 s
        // with a 5 s fade-out releases at 115 s.
        if (!track || !track->IsPlaying() || track->GetPosition() > track->GetDuration() - m_fFadeOutDuration)
            m_State = kIdle;
        break;
    case kFadeIn:
        if (track) {
            const double e = m_FadeInTimer.GetTime();
            if (e >= m_fFadeInDuration) {
                m_State = kIdle;
            } else {
                // Linear ramp from the start to the target volume: start 0, target 80, a 2 s fade
                // and 0.5 s elapsed give t = 0.25 and volume 20.
                const double t = e / m_fFadeInDuration;
                track->SetVolume(static_cast<int>(m_nStartVolume * (1.0 - t) + m_nTargetVolume * t));
            }
        }
        break;
    case kFadeOut:
        if (track) {
            const double e = m_FadeOutTimer.GetTime();
            if (e >= m_fFadeOutDuration) {
                m_State = kIdle;
            } else {
                // Here t runs from 1 down to 0, so the volume moves from the target toward the
                // start: the same numbers give t = 0.75 and volume 60.
                const double t = 1.0 - e / m_fFadeOutDuration;
                track->SetVolume(static_cast<int>(m_nStartVolume * (1.0 - t) + m_nTargetVolume * t));
            }
        }
        break;
    default:
        break;
    }
}

void CMusicPlayer::Shutdown()
{
    // Acts only while waiting on a track; during a fade, or while idle with commands pending, it
    // changes nothing.
    if (m_State != kWaitEnd && m_State != kWaitBeforeEnd)
        return;
    m_Queue.clear();
    m_bInterrupt = false;
    if (CMusicTrack* track = PlayingTrack())
        track->Stop();
    m_nPlayingTrack = -1;
    m_State = kIdle;
}

void CMusicPlayer::TogglePause()
{
    for (auto& track : m_Tracks)
        ApplyVolume(*track);
}

void CMusicPlayer::ApplyVolume(CMusicTrack& track) { track.ToggleMute(); }

void CMusicPlayer::Stop(CMusicTrack& track) { track.Release(); }

void CMusicPlayer::ReleaseTracks()
{
    // Each track is stopped and its backend destroyed before the list is cleared; m_nCurrentTrack
    // keeps its value.
    for (auto& track : m_Tracks)
        Stop(*track);
    m_Tracks.clear();
    m_nPlayingTrack = -1;
}
