// The application's sound side on OpenAL Soft's wave output: DirectSound and music set-up by the
// settings, the scene's metre markers, loading sounds, volumes, the listener at the active camera,
// the tear-down, the mute hot key, the monitor's power and the wallpaper's sound switches.
#include "D3DApplication/Shell/ShellTestDirs.h"
#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/MusicPlayer.h"
#include "D3DApplication/SoundTestSupport.h"
#include "D3DApplication/StandInScene.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

using platform::system::RegistryRoot;

// A track that only remembers what the application asked of it.
struct RecordingTrack : CMusicTrack {
    // Counts mute toggles and keeps the last volume, -1 until SetVolume is called, so tests can
    // see what reached the music without playing any.
    void ToggleMute() override { ++muteToggles; }
    void SetVolume(int percent) override { volume = percent; }
    int muteToggles = 0;
    int volume = -1;
};

// A world position that never moves, to which the listener test attaches a sound.
struct FixedPlace : IWorldPositioned {
    explicit FixedPlace(D3DXVECTOR3 at) : where(at) {}
    D3DXVECTOR3 GetPosition() override { return where; }
    D3DXVECTOR3 where;
};

// Places a named object by writing its position into the translation row (_41, _42, _43) of its
// world matrix.
Object* Marker(const std::string& name, D3DXVECTOR3 at)
{
    auto* object = new Object(name);
    object->m_WorldMatrix._41 = at.x, object->m_WorldMatrix._42 = at.y, object->m_WorldMatrix._43 = at.z;
    return object;
}

class AppSound : public ::testing::Test {
protected:
    ShellTestDirs isolated;
    std::unique_ptr<CStandInScene> app;

    void SetUp() override
    {
        // Tones are made with external tools, so without them every test of the fixture is skipped
        // instead of failing.
        if (!sound_test::HaveTools())
            GTEST_SKIP() << "sox, oggenc and ffmpeg are needed (scripts/setup installs them)";
        NewApp();
    }
    void TearDown() override
    {
        // The application is destroyed before the shared DirectSound objects are shut down, so its
        // sounds and player are released while the device still exists.
        app.reset();
        ShutdownDirectSound();
    }
    void NewApp(int disableSound = 0, int disableMusic = 0)
    {
        // Each call tears down the previous application and the shared DirectSound state, so
        // InitSound starts from nothing. The switches are written after SetDefaultSettings so that
        // they override the defaults.
        app.reset();
        ShutdownDirectSound();
        app = std::make_unique<CStandInScene>("");
        app->SetDefaultSettings();
        app->m_Settings.GetValue("DisableSound") = Node::Value(disableSound);
        app->m_Settings.GetValue("DisableMusic") = Node::Value(disableMusic);
    }
    std::string Tone(const std::string& name, double hz, double seconds)
    {
        const std::string path = isolated.dirs.Path() + "/" + name;
        // A name ending in ".ogg" gets an Ogg tone and any other name a 16-bit wave, both mono at
        // 22050 Hz. A failure is recorded, but the path is still returned.
        EXPECT_TRUE(name.ends_with(".ogg") ? sound_test::MakeOggTone(path, hz, seconds, 22050, 1)
                                           : sound_test::MakeTone(path, hz, seconds, 22050, 1, 16));
        return path;
    }
    std::string Stored(const char* name)
    {
        // Reads the setting as stored under the application's product key in the isolated
        // registry.
        std::string value;
        ReadRegistryString(RegistryRoot::LocalMachine, SettingsKeyFor(app->m_strScreensaverName), name, value);
        return value;
    }
    // Returns the log text written after a mark, so each check sees only what one call logged.
    static std::string LogSince(size_t mark) { return g_Log.TextSince(mark); }
};

TEST_F(AppSound, InitSoundFollowsTheSwitchesAndRunsOnce)
{
    struct Case {
        int disableSound, disableMusic;
        bool soundsRun, musicReady;
    } cases[] = {{0, 0, true, true}, {1, 0, false, true}, {0, 1, true, false}, {1, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DisableSound " << c.disableSound << ", DisableMusic " << c.disableMusic);
        NewApp(c.disableSound, c.disableMusic);
        const size_t mark = g_Log.Position();
        app->InitSound();
        EXPECT_EQ(app->m_bUpdateSounds, c.soundsRun);
        EXPECT_EQ(app->m_bMusicReady, c.musicReady);
        EXPECT_NE(app->m_pMusicPlayer, nullptr) << "the player is made even when music is off";
        EXPECT_EQ(g_pDS != nullptr, c.soundsRun || c.musicReady);
        EXPECT_EQ(LogSince(mark).find("Warning: DirectSound init failed!"), std::string::npos);

        CMusicPlayer* player = app->m_pMusicPlayer;
        // The second InitSound must keep the same player and log nothing at all.
        const size_t again = g_Log.Position();
        app->InitSound();
        EXPECT_EQ(app->m_pMusicPlayer, player) << "a second call does nothing";
        EXPECT_EQ(LogSince(again), "");
    }
}

TEST_F(AppSound, MetreMarkersScaleTheListenerDistances)
{
    struct Case {
        const char* what;
        bool secondMarker;
        D3DXVECTOR3 second;
        float factor;
        const char* line;
    } cases[] = {
        {"half a unit is a metre", true, {0, 0, 0.5f}, 2.0f, " SetDistanceFactor: 2.000000\n"},
        {"five units are a metre", true, {3, 4, 0}, 0.2f, " SetDistanceFactor: 0.200000\n"},
        {"coinciding markers keep the default", true, {0, 0, 0}, DS3D_DEFAULTDISTANCEFACTOR,
         " SetDistanceFactor: the metre markers coincide; the default distance factor stays\n"},
        {"one marker keeps the default", false, {}, DS3D_DEFAULTDISTANCEFACTOR, nullptr},
    };
    // The distance factor is one over the distance between Dummy_meter01 and Dummy_meter02:
    // markers 0.5 units apart give 2, and (3, 4, 0) is 5 units away, giving 0.2. Coinciding
    // markers log a line and keep the default; with one marker nothing is logged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewApp();
        Scene scene(nullptr);
        scene.AddObject(Marker("Dummy_meter01", {0, 0, 0}));
        if (c.secondMarker)
            scene.AddObject(Marker("Dummy_meter02", c.second));
        app->m_pMainScene = &scene;
        const size_t mark = g_Log.Position();
        app->InitSound();
        // The scene is local to this loop body, so the application's pointer to it is cleared
        // before the scene goes away.
        app->m_pMainScene = nullptr;
        ASSERT_TRUE(app->m_bUpdateSounds);
        EXPECT_FLOAT_EQ(g_dsListenerParams.flDistanceFactor, c.factor);
        DS3DLISTENER applied{};
        applied.dwSize = sizeof applied;
        // Both the stored listener parameters and what the listener object itself reports must
        // carry the factor.
        ASSERT_EQ(g_pDSListener->GetAllParameters(&applied), S_OK);
        EXPECT_FLOAT_EQ(applied.flDistanceFactor, c.factor);
        const std::string log = LogSince(mark);
        if (c.line)
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("SetDistanceFactor"), std::string::npos) << log;
    }
}

TEST_F(AppSound, LoadSoundChoosesTheReaderAndScalesTheVolume)
{
    const std::string wav = Tone("tone.wav", 440, 0.3);
    // The same wave data is copied under ".WAV" and ".Wav", so only the extension's spelling
    // decides which reader is used.
    const std::string base = wav.substr(0, wav.size() - 4);
    std::filesystem::copy_file(wav, base + ".WAV");
    std::filesystem::copy_file(wav, base + ".Wav");
    Tone("tone.ogg", 440, 0.3);
    app->m_Settings.GetValue("SoundsVolumePercentage") = Node::Value(80);
    app->InitSound();

    struct Case {
        const char* extension;
        bool loads;  // wave data under a name that picks the Ogg reader does not load
    } cases[] = {{".wav", true}, {".WAV", true}, {".Wav", false}, {".ogg", true}};
    // ".wav" and ".WAV" go to the wave reader, and ".ogg" loads as Ogg. ".Wav" goes to the Ogg
    // reader and fails on wave data.
    for (const Case& c : cases) {
        const size_t mark = g_Log.Position();
        SoundObject* sound = app->LoadSoundByName(base + c.extension);
        // LoadSoundByName returns an object even when loading fails; only its buffers show the
        // outcome.
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->m_pDSBuffer != nullptr, c.loads) << c.extension;
        // A loaded sound also gets a 3D buffer; a failed one has neither buffer.
        EXPECT_NE(sound->m_pDS3DBuffer != nullptr, !c.loads) << c.extension;
        const std::string log = LogSince(mark);
        EXPECT_NE(log.find("Loading sound " + base + c.extension + "\n"), std::string::npos);
        EXPECT_EQ(log.find("Error in Src/D3DApplication/ScreensaverAppInclude, line 2848\n") == std::string::npos,
                  c.loads)
            << log;
        if (c.loads) {
            // A loaded sound takes the 80% from SoundsVolumePercentage.
            EXPECT_EQ(sound->m_nVolume, 80u) << c.extension;
        }
    }
    // The failed ".Wav" sound stays in the list, so all four names count.
    ASSERT_EQ(app->m_Sounds.size(), 4u);
    EXPECT_FALSE(app->m_Sounds[0]->IsPlaying()) << "the first sound's silent play has stopped";

    auto* flat = new SoundObject();
    // This sound is created directly rather than through LoadSoundByName, with both flags false.
    ASSERT_EQ(flat->Create(wav.c_str(), 0, false, false), S_OK);
    app->m_Sounds.push_back(flat);
    app->SetSoundsVolume(50, false);
    // After both calls the direct sound sits at 40 and the loaded ones at 20, which are 50% and
    // 25% of the 80 set above. The call with true leaves the direct sound where the first call put
    // it.
    app->SetSoundsVolume(25, true);
    for (SoundObject* sound : app->m_Sounds)
        if (sound->m_pDSBuffer) {
            EXPECT_EQ(sound->m_nVolume, sound == flat ? 40u : 20u) << sound->m_strName;
        }
}

TEST_F(AppSound, WithSoundOffSoundsAreMadeSilentAndTheRestRuns)
{
    // With both switches on, a loaded name yields an object with no buffer and no "Loading sound"
    // line. Volume, update and delete still run without a device, leaving one null slot.
    NewApp(1, 1);
    app->InitSound();
    const size_t mark = g_Log.Position();
    SoundObject* sound = app->LoadSoundByName(Tone("tone.wav", 440, 0.2));
    EXPECT_EQ(sound->m_pDSBuffer, nullptr);
    EXPECT_EQ(LogSince(mark).find("Loading sound"), std::string::npos);
    app->SetSoundsVolume(50, false);
    app->UpdateSounds();
    app->DeleteSounds();
    EXPECT_EQ(app->m_Sounds, std::vector<SoundObject*>{nullptr});
}

TEST_F(AppSound, DeleteSoundsReleasesEverySoundAndThePlayer)
{
    app->InitSound();
    SoundObject* playing = app->LoadSoundByName(Tone("a.wav", 440, 2.0));
    SoundObject* idle = app->LoadSoundByName(Tone("b.ogg", 660, 0.2));
    ASSERT_EQ(playing->PlayBuffer(true), S_OK);
    app->m_pMusicPlayer->AddTrackObject(std::make_unique<RecordingTrack>());
    app->DeleteSounds();
    EXPECT_EQ(app->m_Sounds, (std::vector<SoundObject*>{nullptr, nullptr})) << "the list keeps its length";
    // Neither sound remains in the global list of live sounds, so later updates cannot reach them.
    for (SoundObject* gone : {playing, idle})
        EXPECT_EQ(std::count(g_SoundObjects.begin(), g_SoundObjects.end(), gone), 0);
    EXPECT_EQ(app->m_pMusicPlayer, nullptr);
    SoundObject::UpdateAll();  // meets no freed sound
    // A second DeleteSounds, over null slots and with no player, must also pass.
    app->DeleteSounds();
}

TEST_F(AppSound, TheListenerFollowsTheActiveCamera)
{
    app->InitSound();
    Scene scene(nullptr);
    auto* camera = new CSimpleCamera("Camera01");
    // At (1, 2, 3) looking along the scene's +Y, Z up.
    camera->m_FixedPosition = {1, 2, 3};
    D3DXMatrixIdentity(&camera->m_FixedView);
    // The view matrix's third column becomes (0, 1, 0), which makes the viewing direction the
    // scene's +Y.
    camera->m_FixedView._13 = 0, camera->m_FixedView._23 = 1, camera->m_FixedView._33 = 0;
    camera->m_Up = {0, 0, 1};
    ASSERT_TRUE(scene.AddObject(camera));
    scene.m_pActiveCamera = camera;
    app->m_pMainScene = &scene;

    // These factors are set before the update to show that distance and rolloff pass through while
    // Doppler is forced to 0.
    g_dsListenerParams.flDistanceFactor = 0.5f;
    g_dsListenerParams.flRolloffFactor = 2.0f;
    g_dsListenerParams.flDopplerFactor = 1.0f;
    SoundObject* side = app->LoadSoundByName(Tone("side.wav", 3000, 30.0));
    FixedPlace place{{6, 2, 3}};  // five units to the camera's right
    side->m_pAttachedObject = &place;
    app->UpdateSounds();
    EXPECT_EQ(g_vListenerPosition, D3DXVECTOR3(1, 2, 3));
    const DS3DLISTENER& l = g_dsListenerParams;
    // The scene is Z-up and the listener is Y-up, so y and z swap. Position (1, 2, 3) becomes (1,
    // 3, 2), the +Y view becomes front (0, 0, 1), and the +Z up becomes top (0, 1, 0).
    EXPECT_EQ(D3DXVECTOR3(l.vPosition.x, l.vPosition.y, l.vPosition.z), D3DXVECTOR3(1, 3, 2));
    EXPECT_EQ(D3DXVECTOR3(l.vOrientFront.x, l.vOrientFront.y, l.vOrientFront.z), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(D3DXVECTOR3(l.vOrientTop.x, l.vOrientTop.y, l.vOrientTop.z), D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(l.flDopplerFactor, 0.0f);
    EXPECT_EQ(l.flDistanceFactor, 0.5f);
    EXPECT_EQ(l.flRolloffFactor, 2.0f);

    // What is heard: louder on the right for a few frames.
    ASSERT_EQ(side->PlayBuffer(true), S_OK);
    // About half a second of updates, 15 frames of 33 ms each, while the 30-second tone plays.
    for (int frame = 0; frame < 15; ++frame) {
        app->UpdateSounds();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    app->m_pMainScene = nullptr;
    app->DeleteSounds();
    // DirectSound is shut down so that the wave output is complete before it is read.
    ShutdownDirectSound();
    const sound_test::Capture out = sound_test::TakeWaveOutput();
    const size_t start = sound_test::FindSound(out.right, 0, 50.0, out.rate);
    ASSERT_NE(start, std::string::npos) << "nothing was played";
    // The window is a quarter second from the onset, or shorter if the capture ends sooner.
    const size_t end = std::min(out.right.size(), start + out.rate / 4);
    // Goertzel measures the 3000 Hz tone's strength in each channel over the same window; the
    // right must be more than 1.5 times the left.
    const double right = sound_test::Goertzel(out.right, start, end, 3000, out.rate);
    const double left = sound_test::Goertzel(out.left, start, end, 3000, out.rate);
    EXPECT_GT(right, 1.5 * left) << "the sound on the camera's right is not louder on the right";
}

TEST_F(AppSound, MuteKeyAndMonitorPowerReachSoundsAndMusic)
{
    app->m_Settings.GetValue("SoundsVolumePercentage") = Node::Value(60);
    app->m_Settings.GetValue("MusicVolumePercentage") = Node::Value(70);
    app->InitSound();
    SoundObject* sound = app->LoadSoundByName(Tone("a.wav", 440, 0.2));
    auto track = std::make_unique<RecordingTrack>();
    RecordingTrack* recorded = track.get();
    app->m_pMusicPlayer->AddTrackObject(std::move(track));

    // The hot key arrives as its key code in a pointer-sized value. 'M' mutes the sounds and calls
    // the track's ToggleMute, and a second press undoes both.
    app->HandleHotKey(reinterpret_cast<void*>(static_cast<intptr_t>('M')));
    EXPECT_TRUE(sound->m_bMuted);
    EXPECT_EQ(recorded->muteToggles, 1);
    app->HandleHotKey(reinterpret_cast<void*>(static_cast<intptr_t>('M')));
    EXPECT_FALSE(sound->m_bMuted);
    EXPECT_EQ(recorded->muteToggles, 2);

    struct Case {
        WPARAM power;
        uint32_t soundVolume;
        int musicVolume;
    } cases[] = {{2, 0, 0}, {0, 60, 70}, {1, 0, 0}};
    for (const Case& c : cases) {
        app->OnMonitorPowerMessage(app->m_hWnd, WM_USER, c.power, 0);
        EXPECT_EQ(sound->m_nVolume, c.soundVolume) << "power " << c.power;
        EXPECT_EQ(app->m_pMusicPlayer->m_nTargetVolume, c.musicVolume) << "power " << c.power;
    }
}

TEST_F(AppSound, WallpaperSwitchesFlipApplyAndStoreAtOnce)
{
    app->InitSound();
    SoundObject* sound = app->LoadSoundByName(Tone("a.wav", 440, 0.2));
    auto track = std::make_unique<RecordingTrack>();
    RecordingTrack* recorded = track.get();
    app->m_pMusicPlayer->AddTrackObject(std::move(track));

    struct Case {
        BOOL running;  // the wallpaper runs: the framework's active flag
        int toggles;
        const char* stored;
        bool mutedNow;
        bool mutedLater;  // what the wallpaper's start will undo
    } cases[] = {
        {TRUE, 1, "2: 1", true, false},
        {TRUE, 2, "2: 0", false, false},
        {FALSE, 1, "2: 1", false, true},
        {FALSE, 2, "2: 0", false, false},
    };
    // With the wallpaper running, each flip acts at once on the sounds and reaches the track. With
    // it stopped, nothing is touched now, and an odd number of flips sets the flags that the next
    // start undoes.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "running " << c.running << ", toggles " << c.toggles);
        app->m_bActive = c.running;
        app->m_Settings.GetValue("SoundsInWallpaper") = Node::Value(0);
        app->m_Settings.GetValue("MusicInWallpaper") = Node::Value(0);
        app->m_bSoundsMutedByWallpaper = app->m_bMusicPausedByWallpaper = false;
        // Each case starts unmuted with both switches at 0, undoing what the previous case left.
        if (sound->m_bMuted)
            SoundObject::ToggleMuteAll();
        recorded->muteToggles = 0;
        for (int i = 0; i < c.toggles; ++i) {
            app->ToggleSoundsInWallpaper();
            app->ToggleMusicInWallpaper();
        }
        EXPECT_EQ(Stored("SoundsInWallpaper"), c.stored);
        EXPECT_EQ(Stored("MusicInWallpaper"), c.stored);
        EXPECT_EQ(app->IsSoundsInWallpaperEnabled(), c.toggles % 2 == 1);
        EXPECT_EQ(app->IsMusicInWallpaperEnabled(), c.toggles % 2 == 1);
        EXPECT_EQ(sound->m_bMuted, c.mutedNow);
        EXPECT_EQ(app->m_bSoundsMutedByWallpaper, c.mutedLater);
        EXPECT_EQ(app->m_bMusicPausedByWallpaper, c.mutedLater);
        EXPECT_EQ(recorded->muteToggles, c.running ? c.toggles : 0);
    }

    // Without a music player the music switch does nothing at all.
    app->DeleteSounds();
    app->m_Settings.GetValue("MusicInWallpaper") = Node::Value(0);
    app->ToggleMusicInWallpaper();
    EXPECT_EQ(app->m_Settings.GetValue("MusicInWallpaper").GetInt(), 0);
}

TEST_F(AppSound, StoppingTheWallpaperSilencesWhatItPlayedAndStartingBringsItBack)
{
    app->InitSound();
    SoundObject* sound = app->LoadSoundByName(Tone("a.wav", 440, 0.2));
    auto track = std::make_unique<RecordingTrack>();
    RecordingTrack* recorded = track.get();
    app->m_pMusicPlayer->AddTrackObject(std::move(track));
    // A host with no desktop behind it lets StopWallpaper and StartWallpaper run in the test.
    app->m_pWallpaperHost = std::make_unique<CNullWallpaperHost>();
    app->m_Settings.GetValue("SoundsInWallpaper") = Node::Value(1);
    app->m_Settings.GetValue("MusicInWallpaper") = Node::Value(1);
    app->m_bActive = TRUE;

    // "Stop" twice (a changed desktop right after the tray's "Stop") silences once.
    app->StopWallpaper();
    app->StopWallpaper();
    EXPECT_FALSE(app->m_bActive);
    EXPECT_TRUE(sound->m_bMuted);
    EXPECT_EQ(recorded->muteToggles, 1);
    // Starting again restores the sound and the track and clears both flags.
    app->StartWallpaper();
    EXPECT_TRUE(app->m_bActive);
    EXPECT_FALSE(sound->m_bMuted);
    EXPECT_EQ(recorded->muteToggles, 2);
    EXPECT_FALSE(app->m_bSoundsMutedByWallpaper);
    EXPECT_FALSE(app->m_bMusicPausedByWallpaper);

    // Switched off for the wallpaper: stopping and starting leave them alone.
    app->m_Settings.GetValue("SoundsInWallpaper") = Node::Value(0);
    app->m_Settings.GetValue("MusicInWallpaper") = Node::Value(0);
    // With both switches at 0, stopping and starting leave the sounds and the track as they are,
    // so the toggle count stays at 2.
    app->StopWallpaper();
    app->StartWallpaper();
    EXPECT_FALSE(sound->m_bMuted);
    EXPECT_EQ(recorded->muteToggles, 2);
}

}  // namespace
