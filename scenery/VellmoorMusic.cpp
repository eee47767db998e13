// The music: the theme or the user's playlist in the music player, started on the first frame and
// directed every frame: a rise at the start, the local music heard only on the 3D-sound shots, where
// it rises and falls with the shot, and the theme stepping back near a local music source.
#include "scenery/Vellmoor.h"

#include "D3DApplication/Sound/MusicPlayer.h"
#include "Foundation/Log.h"
#include "Foundation/Playlist.h"
#include "Foundation/SysUtils.h"
#include "Scene/Camera.h"
#include "platform/system/CrtRand.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Volumes are whole percent, never below 0 whatever the tuning says.
int WholePercent(float value) { return std::max(0, static_cast<int>(value)); }

}  // namespace

// With UsePlaylist at 0, only the theme is added, with track kind 1, and the routine returns
// early. Otherwise only the registry playlist's entries are added. In both cases the tracks'
// volume bounds are set again each frame by UpdateMusicVolume.
void Vellmoor::InitMusic()
{
    CMusicPlayer& player = *m_pMusicPlayer;
    if (SettingInt("UsePlaylist") == 0) {
        player.AddTrack("Vellmoor.ogg", 1);
        if (player.GetTrackCount() > 0) {
            // The starting index is drawn inside the same scoped sequence on m_SoundRandomState
            // that the sound set-up uses.
            const platform::system::ScopedCrtSequence soundSequence(m_SoundRandomState);
            // With the single theme track, CrtRand() % 1 is 0, so the theme becomes the current
            // track; the draw still advances the sound sequence by one.
            player.SetCurrentIndex(platform::system::CrtRand() % static_cast<int>(player.GetTrackCount()));
        }
        for (size_t i = 0; i < player.GetTrackCount(); ++i) {
            player.GetTrack(i)->m_nVolumeMin = 0;
            // WholePercent truncates toward zero and floors at 0: a tuned 72.9 becomes 72 and -5
            // becomes 0.
            player.GetTrack(i)->m_nVolumeMax = WholePercent(m_fMusicMaxVolume);
        }
        return;
    }
    // The playlist dialog writes the list, one file a line; no theme joins it, even when it yields
    // nothing.
    std::string text;
    // The key is built from m_strScreensaverName and read under the local-machine root; its text
    // is the playlist dialog's output, which Parse splits below.
    ReadRegistryString(platform::system::RegistryRoot::LocalMachine, SettingsKeyFor(m_strScreensaverName), "PlayList",
                       text, true);
    CPlaylist playlist;
    playlist.Parse("", text);
    for (int i = 0; i < playlist.GetCount(); ++i) {
        const std::string name = playlist.GetItem(i);
        // An entry AddTrack refuses is logged and left out; later entries are still tried, so one
        // bad file does not empty the list.
        if (!player.AddTrack(name.c_str(), PlaylistTrackKind(name)))
            LogPrintf(g_Log, "Warning: can't play %s\n", name.c_str());
    }
}

// For each parameter, Get is called with the member's current value before its link is added; the
// returned value is not stored, so the members change only through the link callbacks.
void Vellmoor::LinkMusicTuning()
{
    // Dropping the old links first means a second call does not leave two callbacks writing the
    // same members.
    m_MusicTuningLinks.clear();
    TuningControl& tuning = m_TuningControl;
    tuning.Get("Sounds.MusicFadeoutDistance", m_fMusicFadeoutDistance);
    tuning.Get("Sounds.MusicCrossfadeLength", m_fMusicCrossfadeLength);
    m_MusicTuningLinks.push_back(tuning.AddParameterLink2(
        "Sounds.MusicFadeoutDistance", "Sounds.MusicCrossfadeLength", [this](float fadeout, float crossfade) {
            // The fadeout is kept at 0.01 or more and the crossfade at 0 or more: a tuned fadeout
            // of 0 becomes 0.01 and a crossfade of -1 becomes 0.
            m_fMusicFadeoutDistance = std::max(fadeout, 0.01f);
            m_fMusicCrossfadeLength = std::max(crossfade, 0.0f);
        }));
    tuning.Get("Sounds.MusicFadeDuration", m_fMusicFadeDuration);
    m_MusicTuningLinks.push_back(
        tuning.AddParameterLink("Sounds.MusicFadeDuration", [this](float seconds) { m_fMusicFadeDuration = seconds; }));
    tuning.Get("Sounds.MusicMaxVolume", m_fMusicMaxVolume);
    tuning.Get("Sounds.3DSoundMaxVolume", m_f3DSoundMaxVolume);
    // These two maxima are not clamped here; WholePercent floors them at 0 when UpdateMusicVolume
    // applies them.
    m_MusicTuningLinks.push_back(tuning.AddParameterLink2("Sounds.MusicMaxVolume", "Sounds.3DSoundMaxVolume",
                                                          [this](float music, float local) {
                                                              m_fMusicMaxVolume = music;
                                                              m_f3DSoundMaxVolume = local;
                                                          }));
}

void Vellmoor::UpdateMusicVolume()
{
    if (!m_bMusicReady || !m_pMusicPlayer)
        return;
    CMusicPlayer& player = *m_pMusicPlayer;
    // On the first call only, the player is started at target volume 0; later in this same call
    // the volume is set from MusicVolumePercentage and the tracks' caps are set from the fade.
    if (m_bMusicNotStarted) {
        player.m_nTargetVolume = 0;
        if (CMusicTrack* playing = player.GetTrack(static_cast<size_t>(player.GetPlayingIndex())))
            playing->SetVolume(0);
        player.PlayTrack(false, false);
        // Clearing the flag keeps PlayTrack to this one call.
        m_bMusicNotStarted = false;
    }

    const std::shared_ptr<CameraInfo> shot = m_CameraControl.GetCurrentCamera();
    const float shotSeconds = static_cast<float>(m_CameraControl.m_ShotTimer.GetTime());
    const MusicFade fade =
        MusicFadeLevel(shotSeconds, m_CameraControl.m_ShotLength, m_AppTimer.GetTime(), m_fMusicFadeDuration);

    bool soundShot = false;
    if (shot && shot->camera)
        soundShot = std::any_of(m_3DSoundCameras.begin(), m_3DSoundCameras.end(),
                                [this](const std::string& pattern) { return IsSoundCamera(pattern); });
    // dip keeps the largest value over all circus and stage sources, so the source with the
    // strongest dip decides; it stays 0 off sound shots or with no sources.
    float dip = 0.0f;
    Camera* camera = m_pMainScene ? m_pMainScene->m_pActiveCamera : nullptr;
    if (soundShot) {
        // With no active camera, distances are measured from the origin.
        const D3DXVECTOR3 eye = camera ? *camera->GetPosition() : D3DXVECTOR3(0, 0, 0);
        for (const auto* list : {&m_CircusMusic, &m_StageMusic})
            for (const SoundObject* sound : *list) {
                // A source whose Enable tuning was 0 has a max distance of 0 (see
                // ApplySoundTuning) and is left out of the dip.
                if (sound->m_fMaxDistance < FLT_EPSILON)
                    continue;
                const D3DXVECTOR3 at = sound->m_pDS3DBuffer ? sound->m_vPosition : D3DXVECTOR3(0, 0, 0);
                const D3DXVECTOR3 offset = at - eye;
                // Euclidean distance: an offset of (3, 4, 0) gives 5.
                const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
                dip = std::max(dip, LocalMusicDip(distance, sound->m_fMaxDistance, m_fMusicFadeoutDistance,
                                                  m_fMusicCrossfadeLength));
            }
    }
    const MusicLevels levels = MusicLevelsFor(soundShot, dip, fade);

    // Example: a theme level of 0.5 with a music maximum of 80 caps every track at 40.
    const int themeMax = WholePercent(levels.theme * m_fMusicMaxVolume);
    for (size_t i = 0; i < player.GetTrackCount(); ++i) {
        player.GetTrack(i)->m_nVolumeMin = 0;
        player.GetTrack(i)->m_nVolumeMax = themeMax;
    }
    player.m_nTargetVolume = SettingInt("MusicVolumePercentage");
    if (CMusicTrack* playing = player.GetTrack(static_cast<size_t>(player.GetPlayingIndex())))
        playing->SetVolume(player.m_nTargetVolume);
    // Only inside the start window do the sound effects follow the fade: a level of 0.25 sets them
    // to 25.
    if (fade.startWindow)
        SetSoundsVolume(static_cast<int>(fade.level * 100.0f), false);
    // Example: a local level of 0.6 with a 3D maximum of 50 caps each local source at 30; off
    // sound shots, that level comes from MusicLevelsFor with soundShot false.
    const auto localMax = static_cast<uint32_t>(WholePercent(levels.local * m_f3DSoundMaxVolume));
    for (const auto* list : {&m_CircusMusic, &m_StageMusic})
        for (SoundObject* sound : *list) {
            sound->m_nVolumeMin = 0;
            sound->m_nVolumeMax = localMax;
            // Each source is set again at its own m_nVolume after its bounds change.
            sound->SetVolume(sound->m_nVolume);
        }
}
