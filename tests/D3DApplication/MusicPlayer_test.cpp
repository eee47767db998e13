// The music player's command sequences on fake tracks, and real playlists on the wave output.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "D3DApplication/Sound/DirectSoundSetup.h"
#include "D3DApplication/Sound/MusicPlayer.h"
#include "D3DApplication/SoundTestSupport.h"
#include "Foundation/Log.h"
#include "support/ScopedTestDirs.h"

namespace {

// GetTime returns whatever the test last stored in m_Time, so time moves only when a test assigns
// it, and two reads in one frame agree.
class ManualTimer : public CTimer {
public:
    double GetTime() override { return m_Time; }
    double m_Time = 0.0;
};

// Stands in for a track and keeps what the player did to it: plays counts Play calls, playing
// stays true until Stop or the test clears it, looped and volume hold the last values passed, and
// position and duration are what the player reads back.
class FakeTrack : public CMusicTrack {
public:
    // The comma operator runs all three updates in order, so one Play both counts and starts the
    // track.
    void Play(bool loop) override { ++plays, playing = true, looped = loop; }
    void Stop() override { playing = false; }
    void SetVolume(int percent) override { volume = percent; }
    bool IsPlaying() override { return playing; }
    double GetPosition() override { return position; }
    double GetDuration() override { return duration; }
    int plays = 0;
    bool playing = false;
    bool looped = false;
    // -1 means SetVolume was never called, which no percent the player passes can look like.
    int volume = -1;
    double position = 0.0;
    double duration = 10.0;
};

// Member order matters: timer is built before player, which takes its address, and fakes holds
// non-owning pointers in the order the tracks were added, so fakes[i] is the player's track i.
struct Player {
    explicit Player(int tracks)
    {
        for (int i = 0; i < tracks; ++i) {
            auto track = std::make_unique<FakeTrack>();
            // The raw pointer is taken before the move because track is empty afterwards; it stays
            // usable while the player owns the track.
            fakes.push_back(track.get());
            player.AddTrackObject(std::move(track));
        }
    }
    void EndPlayingTrack()
    {
        // Every fake is cleared, not only the playing one, so the caller need not know which index
        // is current before the Frame lets the player move on.
        for (FakeTrack* t : fakes)
            t->playing = false;
        Frame();
    }
    // Waits are tested after the commands: the commands behind an ended wait run on the next frame.
    void Frame()
    {
        player.Update();
        player.Update();
    }
    ManualTimer timer;
    CMusicPlayer player{&timer};
    std::vector<FakeTrack*> fakes;
};

// With count 3 the six ended tracks must give the order 0, 1, 2, 0, 1, 2; with count 1 the single
// track is started again each time, giving 0, 0.
TEST(MusicPlayer, PlaysInOrderAndWraps)
{
    for (int count : {1, 3}) {
        SCOPED_TRACE(count);
        Player p(count);
        p.player.m_nTargetVolume = 70;
        // Started neither urgent nor faded, the first track plays and the player waits for its
        // end, the state checked next.
        p.player.PlayTrack(false, false);
        EXPECT_EQ(p.player.GetState(), CMusicPlayer::kWaitEnd);
        std::vector<int> order;
        for (int step = 0; step < 2 * count; ++step) {
            order.push_back(p.player.GetPlayingIndex());
            // Each newly started track must have received the target of 70, read from whichever
            // fake the player reports as playing.
            EXPECT_EQ(p.fakes[p.player.GetPlayingIndex()]->volume, 70);
            p.EndPlayingTrack();
        }
        std::vector<int> expected;
        for (int step = 0; step < 2 * count; ++step)
            expected.push_back(step % count);
        EXPECT_EQ(order, expected);
    }
}

TEST(MusicPlayer, UrgentEntriesInterruptWaitsAndShutdownActsOnlyWhileWaiting)
{
    Player p(2);
    p.player.PlayTrack(false, false);
    // Nothing has cleared playing, so this Update finds the track still running.
    p.player.Update();
    EXPECT_EQ(p.player.GetState(), CMusicPlayer::kWaitEnd);  // a track that never ends keeps it waiting
    p.player.m_nTargetVolume = 30;
    p.player.Update();
    EXPECT_EQ(p.fakes[0]->volume, 100);  // no effect until the next command 5

    p.player.PlayTrack(true, false);  // at once, through the urgent entry
    // Track 0 is started a second time, looping and at the new target of 30, and the player ends
    // idle instead of waiting for an end.
    EXPECT_EQ(p.fakes[0]->plays, 2);
    EXPECT_TRUE(p.fakes[0]->looped);
    EXPECT_EQ(p.fakes[0]->volume, 30);
    EXPECT_EQ(p.player.GetState(), CMusicPlayer::kIdle);
    p.player.Shutdown();  // idle: nothing happens
    EXPECT_TRUE(p.fakes[0]->playing);

    // A plain play puts the player back in its wait, which is what lets the following Shutdown
    // act.
    p.player.PlayTrack(false, false);
    p.player.Shutdown();  // waiting in 9: stops the track and empties the queue
    EXPECT_FALSE(p.fakes[0]->playing);
    EXPECT_EQ(p.player.GetPlayingIndex(), -1);
    EXPECT_TRUE(p.player.GetQueue().empty());
}

TEST(MusicPlayer, FadesRiseAndFallAndShortTracksFadeOutAtOnce)
{
    // Each case plays track 0 with the given duration and checks its volume after each listed time
    // against a target of 80.
    struct Case {
        double duration;
        std::vector<std::pair<double, int>> steps;  // time -> expected volume after Update
    } cases[] = {
        // Times a float holds exactly: the fade timers read the global time at single precision.
        {10.0, {{0.0, 0}, {0.5, 40}, {1.0, 80}, {7.875, 80}, {8.125, 80}, {9.125, 40}, {10.125, 0}}},
        {1.5, {{0.0, 0}, {0.5, 40}, {1.0, 80}, {1.125, 80}, {2.125, 40}}},
    };
    // Traced from the data: the rise is 80 per second (40 at 0.5, 80 at 1.0); the 10-second track
    // holds 80 through 8.125 and then falls 40 per second to 0 at 10.125, while the 1.5-second
    // track starts falling right after the rise, reaching 40 at 2.125.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        Player p(2);
        p.player.m_nTargetVolume = 80;
        p.fakes[0]->duration = c.duration;
        for (const auto& [time, volume] : c.steps) {
            p.timer.m_Time = time;
            // The fake's playhead does not move by itself, so position is set to the clock time
            // for the player to compare with the duration.
            p.fakes[0]->position = time;
            // The time 0 step starts the faded play; every later step only runs a Frame, and the 0
            // expected at the start shows the rise begins from silence.
            if (time == 0.0)
                p.player.PlayTrack(false, true);
            else
                p.Frame();
            EXPECT_EQ(p.fakes[0]->volume, volume) << "at " << time;
        }
    }
}

TEST(MusicPlayer, TracksThatCannotBeOpenedAreNotAdded)
{
    testing_support::ScratchDir dir;
    CMusicPlayer player;
    // A short file with this name that AddTrack still rejects, tried next to a path that does not
    // exist.
    sound_test::WriteFile(dir / "song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
    // Both paths are tried with each of the kinds 0, 1 and 2, and every attempt must fail without
    // adding an entry.
    for (int kind : {0, 1, 2}) {
        EXPECT_FALSE(player.AddTrack((dir / "missing.ogg").c_str(), kind)) << kind;
        EXPECT_FALSE(player.AddTrack((dir / "song.mid").c_str(), kind)) << kind;
    }
    EXPECT_EQ(player.GetTrackCount(), 0u);
    player.PlayTrack(false, false);  // nothing to play: nothing happens
    // With an empty list PlayTrack starts nothing and the current index stays -1.
    EXPECT_EQ(player.GetCurrentIndex(), -1);
}

// A playlist of every kind of file, with an unreadable entry left out, plays in order on the
// output and wraps; the mp4's picture is never opened.
TEST(MusicPlayerOutput, PlaylistPlaysInOrderAndWraps)
{
    // Skipped rather than failed where the tone-making tools are absent.
    if (!sound_test::HaveTools())
        GTEST_SKIP() << "sox, oggenc and ffmpeg are needed";
    testing_support::ScratchDir dir;
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    // Each file gets its own tone, 400 to 1400 Hz in steps of 200, so the frequencies in the
    // captured output give the order in which the tracks played.
    const std::vector<std::pair<std::string, double>> files = {
        {"a.mp3", 400}, {"b.flac", 600}, {"c.wma", 800}, {"d.m4a", 1000}, {"e.ogg", 1200}, {"f.mp4", 1400}};
    {
        CMusicPlayer player;
        for (const auto& [name, hz] : files) {
            const std::string path = dir / name;
            // The ogg file is made by its own helper and added with kind 1; every other file is
            // added with kind 2.
            if (name == "e.ogg") {
                ASSERT_TRUE(sound_test::MakeOggTone(path, hz, 0.35, 44100, 2));
                ASSERT_TRUE(player.AddTrack(path.c_str(), 1));
            } else {
                ASSERT_TRUE(sound_test::MakeMediaTone(path, hz, 0.35, name == "f.mp4"));
                ASSERT_TRUE(player.AddTrack(path.c_str(), 2)) << name;
            }
        }
        sound_test::WriteFile(dir / "bad.mp3", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
        // The text-only file must be rejected, keeping the list at six entries, so the wrap is the
        // step from index 5 to 0.
        EXPECT_FALSE(player.AddTrack((dir / "bad.mp3").c_str(), 2));
        player.PlayTrack(false, false);
        int wraps = 0;
        int last = 0;
        // Up to 3000 frames of 5 ms, about 15 s, stopping at the first frame that shows index 0
        // right after index 5.
        for (int frame = 0; frame < 3000 && wraps == 0; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            player.Update();
            if (player.GetPlayingIndex() == 0 && last == 5)
                ++wraps;
            // last skips negative indices, so a gap with no track playing between two tracks does
            // not hide the step from 5 to 0.
            if (player.GetPlayingIndex() >= 0)
                last = player.GetPlayingIndex();
        }
        ASSERT_EQ(wraps, 1) << "timed out waiting for the playlist to wrap";
        // Lets the restarted first track reach the output, since the expected order ends with its
        // 400 Hz again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        player.ReleaseTracks();
    }
    // Runs after the block, so the player and its tracks are gone before DirectSound is shut down
    // and the output is collected.
    ShutdownDirectSound();
    const sound_test::Capture out = sound_test::TakeWaveOutput();
    // The dominant tone of each 50 ms window, runs collapsed.
    std::vector<double> order;
    // 50 ms windows: at 44100 samples a second this is 2205 samples; a last partial window is
    // skipped by the loop condition.
    const size_t window = out.rate / 20;
    for (size_t i = 0; i + window <= out.left.size(); i += window) {
        double best = 0.0, bestHz = 0.0;
        for (const auto& [name, hz] : files) {
            // Goertzel measures the strength of one frequency in the window; the strongest of the
            // six file tones is taken as the window's tone.
            const double g = sound_test::Goertzel(out.left, i, i + window, hz, out.rate);
            if (g > best)
                best = g, bestHz = hz;
        }
        // Windows whose best strength is 300 or less count as silence, and a tone equal to the
        // previous entry is not added again, so each track adds one entry per run.
        if (best > 300.0 && (order.empty() || order.back() != bestHz))
            order.push_back(bestHz);
    }
    const std::vector<double> expected = {400, 600, 800, 1000, 1200, 1400, 400};
    EXPECT_EQ(order, expected);
}

// Reports seconds since construction from a monotonic clock, so the fade runs in real time against
// the wave output.
class RealTimer : public CTimer {
public:
    double GetTime() override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    }
    std::chrono::steady_clock::time_point m_Start = std::chrono::steady_clock::now();
};

TEST(MusicPlayerOutput, FadedTrackRisesAndFalls)
{
    if (!sound_test::HaveTools())
        GTEST_SKIP() << "sox, oggenc and ffmpeg are needed";
    testing_support::ScratchDir dir;
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    {
        RealTimer timer;
        CMusicPlayer player(&timer);
        ASSERT_TRUE(sound_test::MakeOggTone(dir / "fade.ogg", 500, 3.5, 44100, 2));
        ASSERT_TRUE(player.AddTrack((dir / "fade.ogg").c_str(), 1));
        player.PlayTrack(false, true);
        // fadedOut is computed from the previous frame's fadingOut before fadingOut is updated, so
        // it becomes true only on a later frame than the one that first showed kFadeOut, once the
        // state has left it.
        bool fadingOut = false, fadedOut = false;
        for (int frame = 0; frame < 2000 && !fadedOut; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            player.Update();
            fadedOut = fadingOut && player.GetState() != CMusicPlayer::kFadeOut;
            fadingOut = fadingOut || player.GetState() == CMusicPlayer::kFadeOut;
        }
        ASSERT_TRUE(fadedOut) << "timed out waiting for the fade-out";
        player.ReleaseTracks();
    }
    ShutdownDirectSound();
    const sound_test::Capture out = sound_test::TakeWaveOutput();
    // start is the point FindSound reports in the left channel; the levels below are measured from
    // there.
    const size_t start = sound_test::FindSound(out.left, 0, 20.0, out.rate);
    ASSERT_NE(start, std::string::npos);
    auto level = [&](double at) {
        // A 100 ms window (rate / 10 samples) beginning at seconds after the tone's start,
        // measured as RMS.
        const size_t i = start + static_cast<size_t>(at * out.rate);
        return sound_test::Rms(out.left, i, i + out.rate / 10);
    };
    // At 0.1 s the level must be under 60% of the level at 1.2 s; at 2.8 s into the 3.5 s track it
    // must be under 80% of it.
    EXPECT_LT(level(0.1), 0.6 * level(1.2));  // rising
    EXPECT_LT(level(2.8), 0.8 * level(1.2));  // falling
}

}  // namespace
