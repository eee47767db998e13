#pragma once
// The music player: an ordered list of tracks played one after another without end, directed by a
// queue of small commands that the per-frame Update carries out (start, set volume, fade in or out,
// wait for the end or for the time before it, go on to the next track). Main thread only.
// Tracks are played by our own means by kind: an Ogg Vorbis stream, any other media through the
// media source, or a static sound.

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "Utils/Timer.h"

class SoundObject;
class DirectShowObject;
class COggStream;

class CMusicTrack {
public:
    CMusicTrack();
    virtual ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    virtual void Play(bool loop);
    virtual void Stop();
    // Maps the percent into the track's volume range and applies it.
    virtual void SetVolume(int percent);
    virtual bool IsPlaying();
    virtual double GetPosition();
    virtual double GetDuration();
    // Mutes or restores the track (a muted track remembers volume changes).
    virtual void ToggleMute();
    // Stops the track and releases what plays it.
    virtual void Release();

    std::unique_ptr<SoundObject> m_pSound;
    std::unique_ptr<DirectShowObject> m_pDirectShow;
    std::unique_ptr<COggStream> m_pOggStream;
    int m_nVolumeMin = 0;
    int m_nVolumeMax = 100;

protected:
    virtual void ApplyVolume(int percent);
};

class CMusicPlayer {
public:
    enum Command {
        kStop = 0,
        kPlayOnce = 1,
        kPlayLooped = 2,
        kSetStartVolume = 4,
        kSetTargetVolume = 5,
        kFadeOut = 6,
        kFadeIn = 7,
        kNext = 8,
        kWaitEnd = 9,
        kWaitBeforeEnd = 10,
        kIdle = 11,
    };

    // The fade timers follow the given global timer (the process's scene timer when null).
    explicit CMusicPlayer(CTimer* globalTimer = nullptr);
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // kind 1: Ogg Vorbis stream; 2: any other media; otherwise a static sound with kind as reader
    // choice (0 wave). False, and the list unchanged, when the track cannot be opened.
    bool AddTrack(const char* name, int kind);
    // Appends a track made elsewhere (tests, other kinds of players).
    void AddTrackObject(std::unique_ptr<CMusicTrack> track);
    void PlayTrack(bool loop, bool fade);
    void Update();
    void Shutdown();
    void TogglePause();
    void ApplyVolume(CMusicTrack& track);
    void Stop(CMusicTrack& track);
    void PushCommand(int code, bool urgent);
    // Stops and releases every track (the owner's shutdown).
    void ReleaseTracks();

    int GetState() const { return m_State; }
    int GetCurrentIndex() const { return m_nCurrentTrack; }
    // The track the next start plays; an index outside the list changes nothing.
    void SetCurrentIndex(int index)
    {
        if (index >= 0 && index < static_cast<int>(m_Tracks.size()))
            m_nCurrentTrack = index;
    }
    int GetPlayingIndex() const { return m_nPlayingTrack; }
    size_t GetTrackCount() const { return m_Tracks.size(); }
    CMusicTrack* GetTrack(size_t index) { return index < m_Tracks.size() ? m_Tracks[index].get() : nullptr; }
    const std::deque<std::pair<int, int>>& GetQueue() const { return m_Queue; }

    int m_nTargetVolume = 100;
    int m_nStartVolume = 0;
    float m_fFadeInDuration = 1.0f;
    float m_fFadeOutDuration = 2.0f;

private:
    CMusicTrack* PlayingTrack();

    std::deque<std::pair<int, int>> m_Queue;  // (code, urgent)
    bool m_bInterrupt = false;
    int m_State = 0;
    std::vector<std::unique_ptr<CMusicTrack>> m_Tracks;
    int m_nCurrentTrack = -1;
    int m_nPlayingTrack = -1;
    bool m_bLoop = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_FadeInTimer;
    CAdjustableLocalTimer m_FadeOutTimer;
};
