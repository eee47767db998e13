// The application's sound side: DirectSound and the music player brought up once the scene is
// loaded, the scene's sound objects, the listener at the active camera, volumes, the tear-down,
// and the wallpaper's two sound switches.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/MusicPlayer.h"
#include "D3DApplication/Sound/SoundSetupRules.h"
#include "D3DApplication/Sound/SoundVolume.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cstdio>

using platform::system::RegistryRoot;

namespace {

// Where the failure lines of the sound set-up say they come from (kept stable for log readers).
constexpr const char* kSoundSetupSource = "Src/D3DApplication/ScreensaverAppInclude";
// These numbers are printed by LogSetupError as the line in each failure text: one for the
// distance factor, one for the volume and one for buffer creation.
constexpr unsigned kDistanceFactorLine = 2705;
constexpr unsigned kSoundVolumeLine = 2842;
constexpr unsigned kSoundCreateLine = 2848;

void LogSetupError(unsigned line) { LogPrintf(g_Log, "Error in %s, line %u\n", kSoundSetupSource, line); }

// The translation of an object's world matrix, if the scene has an object of that name.
bool FindMarker(const Scene& scene, const char* name, D3DXVECTOR3* position)
{
    const Object* object = scene.GetObject(name, Object::kAny);
    if (!object)
        return false;
    *position = {object->m_WorldMatrix._41, object->m_WorldMatrix._42, object->m_WorldMatrix._43};
    return true;
}

// The scene's two metre markers scale DirectSound's distances to the scene's units.
void ApplyMetreDistanceFactor(const Scene* scene)
{
    D3DXVECTOR3 p1, p2;
    // Both markers must exist. A scene lacking either keeps DirectSound's own distance factor, and
    // g_dsListenerParams is left untouched.
    if (!scene || !FindMarker(*scene, "Dummy_meter01", &p1) || !FindMarker(*scene, "Dummy_meter02", &p2))
        return;
    float factor = 0.0f;
    if (!MetreDistanceFactor(p1, p2, &factor))
        return;
    if (g_pDSListener) {
        const HRESULT hr = g_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
        if (SUCCEEDED(hr)) {
            LogPrintf(g_Log, " SetDistanceFactor: %f\n", factor);
        } else {
            LogPrintf(g_Log, "  SetDistanceFactor error: SetDistanceFactor returned %s\n", DSErrorString(hr));
            LogSetupError(kDistanceFactorLine);
        }
    } else {
        LogSetupError(kDistanceFactorLine);
    }
    // The factor is stored even when the listener is missing or SetDistanceFactor failed.
    // UpdateSounds sends it later through SetAllParameters whenever g_pDSListener exists.
    g_dsListenerParams.flDistanceFactor = factor;
}

// The percent of the buffer's current volume; 0 without a buffer or when it cannot be read.
uint32_t BufferVolumePercent(const SoundObject& sound)
{
    if (!sound.m_pDSBuffer)
        return 0;
    LONG volume = DSBVOLUME_MIN;
    const HRESULT hr = sound.m_pDSBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", sound.m_strName.c_str(),
                  DSErrorString(hr));
        return 0;
    }
    // GetVolume gives hundredths of a decibel, from DSBVOLUME_MIN up to 0.
    // DirectSoundVolumeToPercent turns that into the percent scale that SoundObject::SetVolume
    // takes.
    return DirectSoundVolumeToPercent(volume);
}

// The first sound is played once in silence, so the device's first real play starts at once.
void PlayOnceSilently(SoundObject& sound)
{
    // The volume is read before it is zeroed, so the restore brings back what the buffer had. With
    // no buffer or a failed read it restores 0.
    const uint32_t volume = BufferVolumePercent(sound);
    sound.SetVolume(0);
    sound.PlayBuffer(false);
    sound.Stop();
    sound.SetVolume(volume);
}

}  // namespace

void CScreensaverApp::InitSound()
{
    // Each half runs once: its pending flag is cleared first, so a later call skips it, even after
    // a failed initialisation.
    if (m_bSoundInitPending) {
        m_bSoundInitPending = false;
        if (SettingInt("DisableSound") == 0) {
            if (SUCCEEDED(InitDirectSound(m_hWnd))) {
                m_bUpdateSounds = true;
                ApplyMetreDistanceFactor(m_pMainScene);
            } else {
                LogPrintf(g_Log, "Warning: DirectSound init failed!\n");
                // Writing DisableSound as 1 makes later reads of the setting see sound as off.
                // m_bUpdateSounds stays false, so LoadSound creates no buffers.
                m_Settings.GetValue("DisableSound") = Node::Value(1);
            }
        }
    }
    if (m_bMusicInitPending) {
        m_bMusicInitPending = false;
        // The player object is made even when music is disabled, so DeleteSounds and
        // ToggleMusicInWallpaper find one. Only m_bMusicReady tells whether music may play.
        m_pMusicPlayer = new CMusicPlayer();
        if (SettingInt("DisableMusic") != 0)
            return;
        // When m_bUpdateSounds is true, the sound half has already brought DirectSound up, so it
        // is not initialised twice. Otherwise music tries on its own, as when sounds are disabled.
        if (m_bUpdateSounds) {
            m_bMusicReady = true;
        } else if (SUCCEEDED(InitDirectSound(m_hWnd))) {
            m_bMusicReady = true;
        } else {
            LogPrintf(g_Log, "Warning: DirectSound init failed!\n");
            m_Settings.GetValue("DisableMusic") = Node::Value(1);
        }
    }
}

SoundObject* CScreensaverApp::LoadSound(const char* name, bool frequencyControl)
{
    auto* sound = new SoundObject();
    // Without DirectSound the object is still made and registered but gets no buffer. The caller
    // always gets a non-null pointer, and DeleteSounds frees it.
    if (m_bUpdateSounds) {
        if (name)
            LogPrintf(g_Log, "Loading sound %s\n", name);
        if (FAILED(sound->Create(name, SoundReaderKindForName(name), true, frequencyControl)))
            LogSetupError(kSoundCreateLine);
        else if (FAILED(sound->SetVolume(static_cast<uint32_t>(std::max(0, SettingInt("SoundsVolumePercentage"))))))
            LogSetupError(kSoundVolumeLine);
    }
    // Only the first sound ever loaded gets the silent warm-up, because the push comes after this
    // check.
    if (m_Sounds.empty())
        PlayOnceSilently(*sound);
    m_Sounds.push_back(sound);
    return sound;
}

void CScreensaverApp::UpdateSounds()
{
    SoundObject::UpdateAll();
    Camera* camera = m_pMainScene ? m_pMainScene->m_pActiveCamera : nullptr;
    if (!camera)
        return;
    const D3DXVECTOR3 position = *camera->GetPosition();
    g_vListenerPosition = position;
    camera->UpdateView();
    const D3DXMATRIX view = camera->m_View;
    camera->UpdateView();
    // The previous g_dsListenerParams are the base for ListenerAtCamera. The result is sent whole,
    // so the listener follows the camera's position, view and up vector.
    g_dsListenerParams = ListenerAtCamera(g_dsListenerParams, position, view, camera->m_Up);
    if (g_pDSListener)
        g_pDSListener->SetAllParameters(&g_dsListenerParams, DS3D_IMMEDIATE);
}

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D)
{
    for (SoundObject* sound : m_Sounds) {
        // Null entries left by DeleteSounds are skipped. With only3D set, sounds without a 3D
        // buffer keep their volume.
        if (!sound || (only3D && !sound->m_pDS3DBuffer))
            continue;
        sound->SetVolume(ScaledSoundsVolume(percent, SettingInt("SoundsVolumePercentage")));
    }
}

void CScreensaverApp::DeleteSounds()
{
    for (SoundObject* sound : m_Sounds) {
        if (!sound || !sound->m_pDSBuffer)
            continue;
        // A sound with m_bVirtual set is reset without calling Stop. A failed Stop leaves the
        // sound's flags and position as they were.
        if (sound->m_bVirtual || SUCCEEDED(sound->m_pDSBuffer->Stop())) {
            sound->m_bPlaying = false;
            sound->m_bVirtual = false;
            sound->m_pDSBuffer->SetCurrentPosition(0);
        }
    }
    // Deleting unregisters each sound, so the per-frame update never meets a freed one.
    for (SoundObject*& sound : m_Sounds) {
        delete sound;
        // Entries become null instead of being erased, so m_Sounds keeps its size and later loops
        // must skip null. A later LoadSound sees a non-empty list and skips the warm-up.
        sound = nullptr;
    }
    if (m_pMusicPlayer) {
        m_pMusicPlayer->Shutdown();
        m_pMusicPlayer->ReleaseTracks();
        delete m_pMusicPlayer;
        m_pMusicPlayer = nullptr;
    }
}

unsigned CScreensaverApp::FlipSwitchSetting(const char* name)
{
    // Any value above 0 flips to 0, and 0 or below flips to 1. For example, a setting of 1 returns
    // 0 and a setting of 0 returns 1.
    const unsigned value = SettingInt(name) > 0 ? 0u : 1u;
    m_Settings.GetValue(name) = Node::Value(static_cast<int>(value));
    return value;
}

void CScreensaverApp::StoreSwitchSetting(const char* name, unsigned value)
{
    char text[32];
    std::snprintf(text, sizeof text, "2: %u", value);
    // A non-zero return from WriteRegistryString counts as failure, and the flipped value in
    // memory is kept even then. With value 1 the text written is "2: 1".
    if (WriteRegistryString(RegistryRoot::LocalMachine, SettingsKeyFor(m_strScreensaverName), name, text, true) != 0)
        LogPrintf(g_Log, "Warning: Can't store %s\n", name);
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    const unsigned enabled = FlipSwitchSetting("SoundsInWallpaper");
    // While running, the mute is toggled at once. While stopped, the mute is left alone, and the
    // flag only tells RestoreWallpaperSound whether to unmute at the next start.
    if (m_bActive)
        SoundObject::ToggleMuteAll();
    else
        m_bSoundsMutedByWallpaper = enabled != 0;
    StoreSwitchSetting("SoundsInWallpaper", enabled);
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    // Without a music player there is nothing to toggle, so the setting is neither flipped nor
    // stored.
    if (!m_pMusicPlayer)
        return;
    const unsigned enabled = FlipSwitchSetting("MusicInWallpaper");
    if (m_bActive) {
        for (size_t i = 0; i < m_pMusicPlayer->GetTrackCount(); ++i)
            m_pMusicPlayer->GetTrack(i)->ToggleMute();
    } else {
        m_bMusicPausedByWallpaper = enabled != 0;
    }
    StoreSwitchSetting("MusicInWallpaper", enabled);
}
