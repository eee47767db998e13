// The city's sounds in the scene application, heard through OpenAL Soft's wave output: the sounds
// at their dummies with the tuning file's distances, the music's levels by shot and distance, the
// playlist, and what the listener hears of the chimes, a waterfall and the rising music.
#include "../SceneAppTestSupport.h"

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/MusicPlayer.h"
#include "D3DApplication/Sound/SoundSetupRules.h"
#include "D3DApplication/SoundTestSupport.h"
#include "Foundation/SysUtils.h"
#include "Scene/Camera.h"
#include "Utils/Timer.h"
#include "platform/system/CalendarClock.h"
#include "platform/system/Resources.h"
#include "tools/packwriter/PackWriter.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace scenery_test;
using platform::system::RegistryRoot;

constexpr const char* kProductKey = "Software\\Mosswick\\Vellmoor 3D Screensaver";

// Where the test city keeps its sounds (scene units; one unit a metre).
const D3DXVECTOR3 kCircus(0, 0, 0), kStage(0, 300, 0), kClock(300, 0, 0), kWaterfall(0, -300, 0);

struct Tone {
    const char* name;
    double hz, seconds, pause;
};
// Distinct pitches, so that the output tells the sounds apart; the bell's pause separates strokes.
constexpr Tone kTones[] = {
    {"Circus_01.ogg", 350, 1, 0},        {"Funk_01.ogg", 370, 1, 0},           {"Funk_02.ogg", 390, 1, 0},
    {"first_quarter.ogg", 880, 0.5, 0},  {"second_quarter_f.ogg", 990, 0.5, 0}, {"third_quarter_f.ogg", 1100, 0.5, 0},
    {"hour_f.ogg", 440, 0.6, 0},         {"timebell_v2_f.ogg", 660, 0.25, 0.25}, {"clocktowergears_mono.ogg", 1300, 1, 0},
    {"Waterfall_short_01.ogg", 300, 1, 0}, {"seashore_mono.ogg", 520, 1, 0},    {"Vellmoor.ogg", 600, 4, 0},
};

PackWriter::GeomObjectDesc Dummy(const std::string& name, const D3DXVECTOR3& at)
{
    return {.object = {.name = name, .keys = {{0, PackWriter::Translation(at.x, at.y, at.z)}}}};
}

class SceneSounds : public ::testing::Test {
protected:
    ShellTestDirs isolated;
    testing_support::ScratchDir m_Dir;
    std::vector<std::vector<unsigned char>> m_Resources;
    std::unique_ptr<TestVellmoor> app;

    void SetUp() override
    {
        if (!sound_test::HaveTools())
            GTEST_SKIP() << "sox, oggenc and ffmpeg are needed (scripts/setup installs them)";
        for (const Tone& tone : kTones) {
            const std::string wav = m_Dir.Path() + "/" + tone.name + ".wav", ogg = m_Dir.Path() + "/" + tone.name;
            char command[512];
            std::snprintf(command, sizeof command, "sox -n -r 22050 -c 1 -b 16 '%s' synth %g sine %g vol 0.5 pad 0 %g",
                          wav.c_str(), tone.seconds, tone.hz, tone.pause);
            ASSERT_TRUE(sound_test::Run(command) && sound_test::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
            m_Resources.push_back(sound_test::ReadFile(ogg));
            platform::system::RegisterResource("RCDATA", tone.name, m_Resources.back().data(), m_Resources.back().size());
        }
        WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "DisableSound", "2: 0");
    }
    void TearDown() override
    {
        app.reset();
        ShutdownDirectSound();
        g_pDefaultFalloffCurve = nullptr;
        for (const Tone& tone : kTones)
            platform::system::UnregisterResource("RCDATA", tone.name);
    }

    void Start()
    {
        PackWriter::PackBuilder pack;
        pack.AddGeomObject(Dummy("Dummy_meter01", {0, 0, 0}));
        pack.AddGeomObject(Dummy("Dummy_meter02", {1, 0, 0}));
        pack.AddGeomObject(Dummy("Dummy_music_circus_01", kCircus));
        pack.AddGeomObject(Dummy("Dummy_music_stage_01", kStage));
        pack.AddGeomObject(Dummy("Dummy_sound_clock_01", kClock));
        pack.AddGeomObject(Dummy("Dummy_sound_waterfall_01", kWaterfall));
        pack.AddGeomObject(Dummy("Dummy_sound_seashore_01", {-300, 0, 0}));
        pack.AddGeomObject(Dummy("Dummy_sound_seashore_02", {-300, 50, 0}));
        pack.AddGeomObject(Dummy("Dummy_sound_seashore", {-300, 100, 0}));  // not of the pattern
        pack.AddCamera({.object = {.name = "Camera_10_01", .keys = {{0, PackWriter::Translation(0, 0, 0)}}}});
        pack.AddCamera({.object = {.name = "Camera_01_01", .keys = {{0, PackWriter::Translation(0, 0, 0)}}}});
        ASSERT_TRUE(pack.WriteFile(isolated.dirs / "vellmoor.sss"));
        app = std::make_unique<TestVellmoor>(isolated.dirs.Path());
        ASSERT_EQ(app->Create(nullptr), S_OK);
        ASSERT_TRUE(app->m_bUpdateSounds) << g_Log.GetText();
        app->m_3DSoundCameras = {"Camera_07_01", "Camera_10.*"};
        // The frames here come from the test, not from the framework's loop, which runs the clock.
        GetGlobalTimer()->Resume();
        // A quiet moment of the clock unless a test says otherwise.
        app->m_ChimeNow = [] { return platform::system::LocalCalendarSeconds(2026, 12, 14, 14, 5, 0); };
    }

    // Films the shot from the camera at the place, t seconds into a shot of 20 s.
    Camera* Film(const char* cameraName, const D3DXVECTOR3& at, float shotSeconds = 10.0f)
    {
        auto* camera = static_cast<Camera*>(app->m_pMainScene->GetObject(cameraName, Object::kCamera));
        EXPECT_NE(camera, nullptr) << cameraName;
        if (!camera)
            return nullptr;
        // Placed in the world directly: the pack's key would take the camera back on an update.
        camera->m_WorldMatrix._41 = at.x, camera->m_WorldMatrix._42 = at.y, camera->m_WorldMatrix._43 = at.z;
        app->m_pMainScene->m_pActiveCamera = camera;
        app->m_CameraControl.m_pCurrentCamera = std::make_shared<CameraInfo>(CameraInfo{.camera = camera});
        app->m_CameraControl.m_ShotTimer.SetTime(shotSeconds);
        app->m_CameraControl.m_ShotLength = 20.0f;
        return camera;
    }

    // Frames of sound every 10 ms until the condition holds; false when 20 s pass first.
    template <class Pred>
    bool RunUntil(Pred done, bool wholeFrame = true)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            GetGlobalTimer()->Update();
            if (wholeFrame)
                app->UpdateFrame();
            else
                app->UpdateChimes();
            app->UpdateSounds();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Releases everything and returns what was heard, both channels mixed.
    std::vector<int16_t> Heard()
    {
        app.reset();
        ShutdownDirectSound();
        const sound_test::Capture capture = sound_test::TakeWaveOutput();
        std::vector<int16_t> mixed(capture.left.size());
        for (size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = static_cast<int16_t>((capture.left[i] + capture.right[i]) / 2);
        return mixed;
    }
};

// The 20 ms windows in which the pitch is present: clearly audible, and above a quarter of its
// loudest window (so that neighbouring pitches' leakage does not count).
std::vector<bool> Presence(const std::vector<int16_t>& samples, double hz)
{
    const size_t window = 44100 / 50;
    std::vector<double> levels;
    for (size_t at = 0; at + window <= samples.size(); at += window)
        levels.push_back(sound_test::Goertzel(samples, at, at + window, hz, 44100));
    const double loudest = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
    std::vector<bool> present;
    for (double level : levels)
        present.push_back(level > 300.0 && level > 0.25 * loudest);
    return present;
}

// Window indices at which the pitch starts after at least `gap` silent windows.
std::vector<size_t> Onsets(const std::vector<bool>& present, size_t gap = 4)
{
    std::vector<size_t> onsets;
    size_t silent = gap;
    for (size_t i = 0; i < present.size(); ++i) {
        if (present[i] && silent >= gap)
            onsets.push_back(i);
        silent = present[i] ? 0 : silent + 1;
    }
    return onsets;
}

TEST_F(SceneSounds, EverySoundSitsAtItsDummyWithTheTuningFilesDistances)
{
    Start();
    ASSERT_EQ(app->m_CircusMusic.size(), 1u);
    ASSERT_EQ(app->m_StageMusic.size(), 2u);
    ASSERT_EQ(app->m_SeashoreSounds.size(), 2u) << "only whole names of the pattern";
    ASSERT_EQ(app->m_Chimes.size(), 5u);
    ASSERT_NE(app->m_WaterfallBig.sound, nullptr);
    EXPECT_EQ(app->m_WaterfallSmall.sound, nullptr) << "no dummy, no sound";
    EXPECT_EQ(app->m_River.sound, nullptr);

    const struct {
        const char* what;
        SoundObject* sound;
        D3DXVECTOR3 at;
        float minDistance, maxDistance;
    } cases[] = {
        {"circus", app->m_CircusMusic[0], kCircus, 30, 60},
        {"stage", app->m_StageMusic[1], kStage, 10, 40},
        {"hour", app->m_Chimes["Hour"], kClock, 5, 128},
        {"gears", app->m_ClockGears.sound, kClock, 2, 33},
        {"waterfall", app->m_WaterfallBig.sound, kWaterfall, 2, 49},
        {"seashore", app->m_SeashoreSounds[1], {-300, 50, 0}, 15, 70},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.sound->m_pDSBuffer, nullptr) << c.what << "\n" << g_Log.GetText();
        EXPECT_EQ(c.sound->m_vPosition, c.at) << c.what;
        EXPECT_FLOAT_EQ(c.sound->m_fMinDistance, c.minDistance) << c.what;
        EXPECT_FLOAT_EQ(c.sound->m_fMaxDistance, c.maxDistance) << c.what;
    }
    EXPECT_EQ(app->m_CircusMusic[0]->m_pFalloffCurve, &app->m_MusicCurve);
    EXPECT_EQ(app->m_WaterfallBig.sound->m_pFalloffCurve, &app->m_SoundCurve);
    EXPECT_FLOAT_EQ(app->m_MusicCurve.m_fExponent, 1.2f);
    EXPECT_FLOAT_EQ(app->m_SoundCurve.m_fExponent, 2.0f);

    // An edit of a "Sounds" parameter applies at once: Enable 0 silences the sea.
    app->m_TuningControl.Get("Sounds.Seashore.Enable", 0.0f) = 0.0f;
    app->m_TuningControl.CallParameterLinks("Sounds.Seashore.Enable", 0.0f);
    for (SoundObject* shore : app->m_SeashoreSounds)
        EXPECT_EQ(shore->m_fMaxDistance, 0.0f);

    // The loops start with the first ambient update; the chimes wait for the clock.
    app->UpdateAmbientSounds();
    EXPECT_TRUE(app->m_CircusMusic[0]->IsPlaying());
    EXPECT_TRUE(app->m_WaterfallBig.sound->IsPlaying());
    EXPECT_FALSE(app->m_StageMusic[0]->IsPlaying()) << "the band starts its own music";
    EXPECT_FALSE(app->m_Chimes["Hour"]->IsPlaying());
}

TEST_F(SceneSounds, MusicLevelsFollowTheShotAndTheDistanceToLocalMusic)
{
    Start();
    ASSERT_NE(app->m_pMusicPlayer, nullptr);
    ASSERT_EQ(app->m_pMusicPlayer->GetTrackCount(), 1u) << "the theme";
    const struct {
        const char* camera;
        float distance;  // from the circus
        double appSeconds;
        int theme, local, allSounds;  // -1: not checked
    } cases[] = {
        {"Camera_10_01", 40, 100, 0, 80, -1},    // near the circus the theme is silent
        {"Camera_10_01", 70, 100, 55, 80, -1},   // far enough: no dip
        {"Camera_01_01", 40, 100, 55, 0, -1},    // not a 3D-sound camera: local music silent
        {"Camera_01_01", 200, 1, 38, 0, 70},     // start window: sin(pi/4) (70 %) of the user's volume
    };
    for (const auto& c : cases) {
        Film(c.camera, {c.distance, 0, 0});
        app->m_AppTimer.SetTime(static_cast<float>(c.appSeconds));
        app->UpdateMusicVolume();
        const std::string what = std::string(c.camera) + " at " + std::to_string(c.distance);
        EXPECT_EQ(app->m_pMusicPlayer->GetTrack(0)->m_nVolumeMax, c.theme) << what;
        EXPECT_EQ(app->m_CircusMusic[0]->m_nVolumeMax, static_cast<uint32_t>(c.local)) << what;
        EXPECT_EQ(app->m_StageMusic[0]->m_nVolumeMax, static_cast<uint32_t>(c.local)) << what;
        if (c.allSounds >= 0) {
            EXPECT_EQ(app->m_WaterfallBig.sound->m_nVolume,
                      ScaledSoundsVolume(c.allSounds, app->SettingInt("SoundsVolumePercentage")))
                << what;
        }
    }
    // No fade at all when the editor sets the duration to 0: the start window is over at once.
    app->m_TuningControl.Get("Sounds.MusicFadeDuration", 0.0f) = 0.0f;
    app->m_TuningControl.CallParameterLinks("Sounds.MusicFadeDuration", 0.0f);
    Film("Camera_10_01", {200, 0, 0}, 0.0f);
    app->m_AppTimer.SetTime(0.0f);
    app->UpdateMusicVolume();
    EXPECT_EQ(app->m_pMusicPlayer->GetTrack(0)->m_nVolumeMax, 55);
    EXPECT_EQ(app->m_CircusMusic[0]->m_nVolumeMax, 80u);
}

TEST_F(SceneSounds, PlaylistTakesExistingFilesAndChoosesThePlayerByTheEnding)
{
    const std::string ogg = m_Dir.Path() + "/mine.ogg", upper = m_Dir.Path() + "/MINE.OGG";
    ASSERT_TRUE(sound_test::MakeOggTone(ogg, 500, 0.5, 22050, 1));
    ASSERT_TRUE(sound_test::MakeMediaTone(upper + ".mp3", 500, 0.5));
    std::rename((upper + ".mp3").c_str(), upper.c_str());  // an MP3 under an upper-case name
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "UsePlaylist", "2: 1");
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "PlayList",
                        "# my music\n" + ogg + "\n\n" + m_Dir.Path() + "/gone.ogg\n" + upper + "\n");
    Start();
    CMusicPlayer& player = *app->m_pMusicPlayer;
    ASSERT_EQ(player.GetTrackCount(), 2u) << "no comment, no missing file, no theme\n" << g_Log.GetText();
    EXPECT_NE(player.GetTrack(0)->m_pOggStream, nullptr);
    EXPECT_NE(player.GetTrack(1)->m_pDirectShow, nullptr) << "\"OGG\" goes to the media decoder";
    EXPECT_EQ(player.GetCurrentIndex(), -1) << "playback starts with the first entry";
}

TEST_F(SceneSounds, AtTheTowerTheHourChimeThenThreeBellStrokesAreHeard)
{
    Start();
    Film("Camera_01_01", kClock);
    const auto start = std::chrono::steady_clock::now();
    const int64_t fourteen5958 = platform::system::LocalCalendarSeconds(2026, 12, 14, 14, 59, 58);
    int64_t now = fourteen5958;
    app->m_ChimeNow = [&] {
        now = fourteen5958 + std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        return now;
    };
    ASSERT_TRUE(RunUntil([&] { return now > fourteen5958 + 2 && !app->m_ChimeClock.StrikePending(); }, false))
        << "timed out waiting for the hour's strokes to end";
    const std::vector<int16_t> heard = Heard();
    const std::vector<size_t> hour = Onsets(Presence(heard, 440)), bells = Onsets(Presence(heard, 660));
    ASSERT_EQ(hour.size(), 1u);
    ASSERT_EQ(bells.size(), 3u);
    EXPECT_LT(hour[0], bells[0]) << "the hour chime comes first";
    EXPECT_TRUE(Onsets(Presence(heard, 1100)).empty()) << "no quarter at the full hour";
}

TEST_F(SceneSounds, AWaterfallIsHeardNearItAndNotFarAway)
{
    // Without the theme, which would sound all over.
    WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "DisableMusic", "2: 1");
    for (float away : {0.0f, 100.0f}) {
        Start();
        Film("Camera_01_01", kWaterfall + D3DXVECTOR3(away, 0, 0));
        app->m_AppTimer.SetTime(100.0f);
        app->UpdateSounds();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        ASSERT_TRUE(RunUntil([&] { return std::chrono::steady_clock::now() > until; }));
        ASSERT_TRUE(app->m_WaterfallBig.sound->IsPlaying()) << away;
        const std::vector<int16_t> heard = Heard();
        const std::vector<bool> present = Presence(heard, 300);
        EXPECT_EQ(std::count(present.begin(), present.end(), true) > 10, away == 0.0f) << away << " units away";
    }
}

TEST_F(SceneSounds, TheMusicRisesOverTheFadeDurationAtTheStart)
{
    Start();
    Film("Camera_01_01", {-2000, 0, 0});  // far from every scene sound
    app->m_AppTimer.SetTime(0.0f);
    ASSERT_TRUE(RunUntil([&] { return app->m_AppTimer.GetTime() > 3.0; }));
    const std::vector<int16_t> heard = Heard();
    const size_t onset = sound_test::FindSound(heard, 0, 50.0, 44100);
    ASSERT_NE(onset, std::string::npos) << "the theme is heard";
    auto level = [&](double from) {
        const size_t at = onset + static_cast<size_t>(from * 44100);
        return sound_test::Goertzel(heard, at, at + 4410, 600, 44100);
    };
    // The fade lasts 2 s (the tuning file): a quarter sine, so steadily louder, then level.
    EXPECT_LT(level(0.1), level(0.8));
    EXPECT_LT(level(0.8), level(1.6));
    EXPECT_GT(level(2.2), 0.9 * level(1.9));
}

}  // namespace
