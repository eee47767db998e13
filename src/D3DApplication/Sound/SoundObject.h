#pragma once
// One fully loaded sound on a static DirectSound buffer: optional 3D control, volume in percent,
// the bytes shared with every other live sound loaded from the same name with the same controls,
// a distance curve of our own (DirectSound's attenuation is switched off for curved sounds), and
// virtual playback: a sound the curve silences stops its buffer but runs on in time, and resumes
// at the right place when it becomes audible again. Every sound object is registered in
// g_SoundObjects from construction to destruction, so the per-frame UpdateAll and ToggleMuteAll
// reach exactly the live ones.

#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/Sound/SoundRead.h"
#include "Engine/WorldPositioned.h"
#include "platform/audio/DirectSound.h"
#include "platform/d3dx9/D3DX9Math.h"

class SoundObject {
public:
    class CLoadingProgressHandler {
    public:
        virtual ~CLoadingProgressHandler() = default;
        // Called after every block of sound data read at load time, so a loading screen stays alive.
        virtual void OnSoundLoadingProgress(int done, int total) = 0;
        // Called before a sound's blocks are read with how many reports to expect, and again with
        // the negative rest when a sound ends early, so a loading screen's total holds exactly the
        // reports that come.
        virtual void OnSoundLoadingExpected(int /*reports*/) {}
    };

    class SoundFalloffCurve {
    public:
        virtual ~SoundFalloffCurve() = default;
        virtual float Evaluate(float distance, float minDistance, float maxDistance) = 0;
    };

    // 0 beyond the maximum, 1 inside the minimum, else 1 - ((d - min) / (max - min))^k.
    class QuadraticFalloffCurve : public SoundFalloffCurve {
    public:
        explicit QuadraticFalloffCurve(float exponent) : m_fExponent(exponent) {}
        float Evaluate(float distance, float minDistance, float maxDistance) override;
        float m_fExponent;
    };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // kind 0: wave reader, 1: Ogg reader. A sound already loaded from the same name with the same
    // kind and controls lends its bytes (a duplicate of its buffer) instead of a second decoding.
    HRESULT Create(const char* name, int kind, bool is3D, bool frequencyControl);
    HRESULT PlayBuffer(bool looping);
    HRESULT Stop();
    HRESULT SetPlayPosition(float seconds);
    bool IsPlaying();
    HRESULT SetVolume(uint32_t percent);
    HRESULT SetObjectProperties(float minDistance, float maxDistance);
    HRESULT RestoreBuffers();
    void Update();

    static void UpdateAll();
    // Mutes every unmuted sound and restores every muted one; returns the number of sounds.
    static size_t ToggleMuteAll();

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
    DS3DBUFFER m_dsBufferParams{};
    DWORD m_dwBufferBytes = 0;
    float m_fDuration = 0.0f;
    std::unique_ptr<CSoundRead> m_pWaveFile;
    bool m_bPlaying = false;
    std::string m_strName;
    uint32_t m_nVolumeMin = 0;
    uint32_t m_nVolumeMax = 100;
    uint32_t m_nVolume = 100;
    bool m_bMuted = false;
    D3DXVECTOR3 m_vPosition{0.0f, 0.0f, 0.0f};
    IWorldPositioned* m_pAttachedObject = nullptr;
    DWORD m_dwFrequency = 0;
    bool m_bLooping = false;
    SoundFalloffCurve* m_pFalloffCurve = nullptr;
    float m_fFalloffGain = 1.0f;
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
    bool m_bVirtual = false;
    float m_fVirtualStartPos = 0.0f;
    uint32_t m_dwVirtualStartTime = 0;

private:
    // What a sound was loaded as: sounds with the same load share their bytes.
    struct Load {
        int kind = -1;
        bool is3D = false;
        bool frequencyControl = false;
        bool operator==(const Load&) const = default;
    };

    SoundObject* FindLoadedTwin(const Load& load) const;
    HRESULT ShareBuffer(SoundObject& twin, const Load& load);
    HRESULT Set3DParameters(const char* name, HRESULT created, bool fromDuplicate);
    HRESULT CreateStaticBuffer(const char* name, int kind, bool is3D, bool frequencyControl);
    HRESULT FillBuffer();
    void ReleaseBuffers();

    Load m_Load;
    bool m_bLoaded = false;  // the buffer holds the whole sound: duplicates of it may share it
};

// Every live sound object, in creation order.
extern std::vector<SoundObject*> g_SoundObjects;
// When set, 3D sounds created afterwards use this curve.
extern SoundObject::SoundFalloffCurve* g_pDefaultFalloffCurve;
extern SoundObject::CLoadingProgressHandler* g_pSoundLoadingProgress;

// The largest sound that is decoded into one static buffer (about six minutes of 44.1 kHz stereo);
// a sound claiming more is refused before anything is allocated.
inline constexpr DWORD kMaxStaticSoundBytes = 64u << 20;
// How often RestoreBuffers asks for a lost buffer back (10 ms apart) before it gives up.
inline constexpr int kMaxRestoreTries = 50;
