// The city's positional sounds: local music at the circus and the stage, the clock tower's chimes
// and gears, the waterfalls, the river, the air and the sea, each at its dummy with distances from
// the tuning file; the loops kept going, the chimes rung by the clock, the listener at the camera.
#include "scenery/Vellmoor.h"

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/SoundSetupRules.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"
#include "Utils/Timer.h"
#include "platform/system/CrtRand.h"
#include "scenery/CarSounds.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarSystem.h"

namespace {

using platform::system::CrtRand;
using platform::system::kCrtRandMax;
using platform::system::ScopedCrtSequence;

// Gives a value from 0 to 1: a draw of 0 gives 0 and a draw of kCrtRandMax gives 1.
float RandomShare() { return static_cast<float>(CrtRand()) / static_cast<float>(kCrtRandMax); }

// A seed for the sound's sequence that reads the shared sequence without drawing from it: fixed in
// the testing mode, different from run to run otherwise.
std::uint32_t SoundSeedFrom(std::uint32_t shared) { return (shared ^ 0x5D0A11u) * 2654435761u; }

}  // namespace

// The base set-up comes first. Everything after the guard runs once: sounds are loaded only when
// m_bUpdateSounds is set and a main scene exists, while music set-up and music tuning links happen
// either way.
void Vellmoor::InitSound()
{
    CScreensaverApp::InitSound();
    // Once: a second call (the shell's, should its request flags still be set) finds the set made.
    if (m_pSceneSoundAnchors)
        return;
    // The seed is set before any use of the sound sequence, including InitMusic's track pick later
    // in this call.
    m_SoundRandomState = SoundSeedFrom(platform::system::CrtRandState());
    // The anchor set is made even when no sounds are loaded, so the guard above still stops a
    // second run.
    m_pSceneSoundAnchors = std::make_unique<CVehicleSoundSet>();
    if (m_bUpdateSounds && m_pMainScene) {
        Scene& scene = *m_pMainScene;
        // m_SoundCurve becomes the global default curve; local music moves to m_MusicCurve below.
        g_pDefaultFalloffCurve = &m_SoundCurve;
        CVehicleSoundSet& anchors = *m_pSceneSoundAnchors;

        // Local music, each track at a random place of itself so that runs differ.
        {
            // All random start positions in this block come from the sound sequence.
            const ScopedCrtSequence soundSequence(m_SoundRandomState);
            const struct {
                const char* dummy;
                std::vector<const char*> files;
                std::vector<SoundObject*>* list;
            } localMusic[] = {{"Dummy_music_circus_01", {"Circus_01.ogg"}, &m_CircusMusic},
                              {"Dummy_music_stage_01", {"Funk_01.ogg", "Funk_02.ogg"}, &m_StageMusic}};
            for (const auto& source : localMusic) {
                Object* dummy = scene.GetObject(source.dummy, Object::kAny);
                // A missing dummy skips all of that source's files.
                if (!dummy)
                    continue;
                for (const char* file : source.files) {
                    SoundObject* sound = LoadSoundByName(file);
                    // Example: a share of 0.5 of a 40-second track starts it at 20 seconds.
                    sound->SetPlayPosition(RandomShare() * sound->m_fDuration);
                    sound->m_pFalloffCurve = &m_MusicCurve;
                    anchors.Attach(sound, dummy);
                    // These lists are what UpdateMusicVolume directs and ApplySoundTuning gives
                    // distances to.
                    source.list->push_back(sound);
                }
            }
        }

        static constexpr const char* kChimeFiles[] = {"first_quarter.ogg", "second_quarter_f.ogg", "third_quarter_f.ogg",
                                                      "hour_f.ogg", "timebell_v2_f.ogg"};
        // The i-th key gets the i-th file, so kChimeKeys must not have more entries than these
        // five names.
        for (size_t i = 0; i < std::size(kChimeKeys); ++i)
            m_Chimes[kChimeKeys[i]] = LoadSoundByName(kChimeFiles[i]);
        m_ClockGears.sound = LoadSoundByName("clocktowergears_mono.ogg");
        // The chimes and gears are attached only when the clock dummy exists; the gears are loaded
        // either way.
        if (Object* clock = scene.GetObject("Dummy_sound_clock_01", Object::kAny)) {
            for (const char* key : kChimeKeys)
                anchors.Attach(m_Chimes[key], clock);
            anchors.Attach(m_ClockGears.sound, clock);
        }

        const struct {
            AmbientLoop* loop;
            const char* file;
            const char* dummy;
        } singles[] = {{&m_WaterfallBig, "Waterfall_short_01.ogg", "Dummy_sound_waterfall_01"},
                       {&m_WaterfallSmall, "Waterfall01.ogg", "Dummy_sound_waterfall_02"},
                       {&m_River, "river_flow_mono.ogg", "Dummy_sound_river_01"},
                       {&m_Ambient, "ambient_short_01_mono.ogg", "Dummy_sound_ambient_01"}};
        // A loop whose dummy is missing gets no sound here, and UpdateAmbientSounds skips a loop
        // with a null sound.
        for (const auto& single : singles)
            if (Object* dummy = scene.GetObject(single.dummy, Object::kAny)) {
                single.loop->sound = LoadSoundByName(single.file);
                anchors.Attach(single.loop->sound, dummy);
            }

        // Each seashore dummy gets its own sound instance.
        scene.MatchGeomObjects("Dummy_sound_seashore_.*", [&](GeomObject* shore) {
            SoundObject* sound = LoadSoundByName("seashore_mono.ogg");
            anchors.Attach(sound, shore);
            m_SeashoreSounds.push_back(sound);
        });
        // Distances are applied once every sound is loaded.
        ApplySoundTuning();
    }
    // The music is set up after the seed above, because InitMusic draws from m_SoundRandomState.
    if (m_bMusicReady && m_pMusicPlayer)
        InitMusic();
    LinkMusicTuning();
}

void Vellmoor::ApplySoundTuning()
{
    // The max distance is Enable × MaxDist: with Enable 1 and MaxDist 50 it is 50, and with Enable
    // 0 it is 0, which switches the source off.
    auto distances = [this](SoundObject* sound, const std::string& prefix) {
        if (!sound)
            return;
        const float maxDistance = m_TuningControl.Get(prefix + "MaxDist", 0.0f);
        const float enable = m_TuningControl.Get(prefix + "Enable", 0.0f);
        const float minDistance = m_TuningControl.Get(prefix + "MinDist", 0.0f);
        sound->SetObjectProperties(minDistance, enable * maxDistance);
    };
    for (const auto* list : {&m_CircusMusic, &m_StageMusic})
        for (SoundObject* sound : *list) {
            const auto* anchor = dynamic_cast<const CObjectSoundAnchor*>(sound->m_pAttachedObject);
            // The prefix is built from the anchoring dummy's name, such as
            // Sounds.Dummy_music_circus_01.MaxDist; without an anchor the prefix is "Sounds..".
            const std::string dummy = anchor && anchor->m_pObject ? anchor->m_pObject->GetName() : std::string();
            distances(sound, "Sounds." + dummy + ".");
        }
    if (m_pCarSystem) {
        const float freqMin = m_TuningControl.Get("Sounds.CarEngine.FreqMin", 0.0f);
        const float freqFactor = m_TuningControl.Get("Sounds.CarEngine.FreqRandFactor", 0.0f);
        const float freqRange = m_TuningControl.Get("Sounds.CarEngine.FreqRange", 0.0f);
        // Engine frequencies are drawn from the sound sequence.
        const ScopedCrtSequence soundSequence(m_SoundRandomState);
        for (const auto& car : m_pCarSystem->m_Cars) {
            // The base lies between freqMin and freqMin × factor: min 1000, factor 1.5 and a share
            // of 0.5 give 1250.
            car->m_fEngineFrequencyBase = freqMin + (freqMin * freqFactor - freqMin) * RandomShare();
            car->m_fEngineFrequencyRange = freqRange;
            // Only engine sounds of the CSoundObjectVoice type get distances.
            if (auto* voice = dynamic_cast<CSoundObjectVoice*>(car->m_pEngineSound))
                distances(voice->m_pSound, "Sounds.CarEngine.");
        }
    }
    if (m_pCarSounds)
        for (SoundObject* horn : m_pCarSounds->hornSounds)
            distances(horn, "Sounds.CarBeep.");
    for (const auto& [key, chime] : m_Chimes)
        distances(chime, "Sounds.ClockTower.");
    distances(m_ClockGears.sound, "Sounds.ClockTower.Gears");
    distances(m_WaterfallBig.sound, "Sounds.WatefallBig.");
    distances(m_WaterfallSmall.sound, "Sounds.WatefallSmall.");
    distances(m_River.sound, "Sounds.WatefallRiver.");
    distances(m_Ambient.sound, "Sounds.Ambient.");
    for (SoundObject* shore : m_SeashoreSounds)
        distances(shore, "Sounds.Seashore.");
    m_SoundCurve.m_fExponent = m_TuningControl.Get("Sounds.FalloffCurveFactor", 2.0f);
    m_MusicCurve.m_fExponent = m_TuningControl.Get("Sounds.MusicFalloffCurveFactor", 2.0f);
}

void Vellmoor::UpdateAmbientSounds()
{
    if (!m_bUpdateSounds)
        return;
    // Circus music and seashore sounds are restarted whenever they are found stopped.
    for (const auto* list : {&m_CircusMusic, &m_SeashoreSounds})
        for (SoundObject* sound : *list)
            if (!sound->IsPlaying())
                sound->PlayBuffer(true);
    // The started flag means each loop is started only once.
    for (AmbientLoop* loop : {&m_ClockGears, &m_WaterfallBig, &m_WaterfallSmall, &m_River, &m_Ambient})
        if (loop->sound && !loop->started) {
            loop->sound->PlayBuffer(true);
            loop->started = true;
        }
}

void Vellmoor::UpdateChimes()
{
    // anyPlaying reports whether any chime is still sounding; play rings one chime by key.
    auto anyPlaying = [this] {
        for (const auto& [key, chime] : m_Chimes)
            if (chime && chime->IsPlaying())
                return true;
        return false;
    };
    auto play = [this](const char* key) {
        const auto found = m_Chimes.find(key);
        // A missing key or a null sound is ignored.
        if (found != m_Chimes.end() && found->second)
            found->second->PlayBuffer(false);
    };
    // m_ChimeNow, when set, replaces the timer as the clock's time source.
    m_ChimeClock.Step(m_ChimeNow ? m_ChimeNow() : TimerGetTime(), anyPlaying, play);
}

void Vellmoor::UpdateSounds()
{
    // All sounds are updated before the listener is moved; with no camera, only this update
    // happens.
    SoundObject::UpdateAll();
    Camera* camera = m_pMainScene ? m_pMainScene->m_pActiveCamera : nullptr;
    if (!camera)
        return;
    camera->UpdateView();
    const D3DXMATRIX view = camera->m_View;
    // The third column of a D3DX view matrix is the camera's viewing axis in world space.
    const D3DXVECTOR3 forward(view._13, view._23, view._33);
    // The listener stands a little ahead of the camera, where the picture's centre is.
    const float shift = m_TuningControl.Get("Sounds.CameraCenterShift", 0.0f);
    // Example: a shift of 2 puts the listener two units ahead along that axis.
    const D3DXVECTOR3 point = *camera->GetPosition() + shift * forward;
    g_vListenerPosition = point;
    g_dsListenerParams = ListenerAtCamera(g_dsListenerParams, point, view, camera->m_Up);
    // The parameters are stored either way; they are applied at once only when a listener exists.
    if (g_pDSListener)
        g_pDSListener->SetAllParameters(&g_dsListenerParams, DS3D_IMMEDIATE);
}

bool Vellmoor::IsSoundCamera(const std::string& pattern)
{
    const std::shared_ptr<CameraInfo> shot = m_CameraControl.GetCurrentCamera();
    // The result is false when there is no current shot or the shot has no camera; otherwise the
    // camera's name is tested against the pattern.
    return shot && shot->camera && m_SoundCameraPatterns.Matches(pattern, shot->camera->GetName());
}
