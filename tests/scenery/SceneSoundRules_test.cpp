// The city's sound rules on their own: the chimes by the local clock (a fake clock tower whose
// chimes sound for a set time), the music's fades and dip, the playlist's player choice and the
// camera patterns.
#include "scenery/SceneSoundRules.h"

#include "Utils/Timer.h"
#include "platform/system/CalendarClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::system::LocalCalendarSeconds;

struct Struck {
    int64_t at;
    std::string key;
    bool operator==(const Struck&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Struck& s) { return out << s.key << "@" << s.at; }

// A clock tower whose chimes each sound for their given seconds (5 s when not given).
struct FakeTower {
    std::map<std::string, int> seconds;
    int64_t silentFrom = 0;
    std::vector<Struck> struck;

    // Steps the clock once a second over [from, from + count).
    void Run(ChimeClock& clock, int64_t from, int count)
    {
        for (int64_t now = from; now < from + count; ++now)
            clock.Step(
                now, [&] { return now < silentFrom; },
                [&](const char* key) {
                    struck.push_back({now, key});
                    const auto found = seconds.find(key);
                    silentFrom = now + (found == seconds.end() ? 5 : found->second);
                });
    }
};

int64_t ClockAt(int hour, int minute, int second) { return LocalCalendarSeconds(2026, 12, 14, hour, minute, second); }

std::vector<Struck> Strokes(int64_t first, const char* head, int bells, int spacing)
{
    std::vector<Struck> out{{first, head}};
    for (int i = 1; i <= bells; ++i)
        out.push_back({first + i * spacing, "Bell"});
    return out;
}

TEST(ChimeClock, StrikesTheHourAndRingsTheQuarters)
{
    const int64_t fifteen = ClockAt(15, 0, 0), midnight = LocalCalendarSeconds(2026, 12, 15, 0, 0, 0);
    const struct {
        const char* what;
        int64_t start;
        int seconds;
        std::vector<Struck> expected;
    } cases[] = {
        {"14:59:59 to 15:00: the hour and three bells", ClockAt(14, 59, 59), 120, Strokes(fifteen, "Hour", 3, 5)},
        {"midnight: twelve bells", ClockAt(23, 59, 59), 120, Strokes(midnight, "Hour", 12, 5)},
        {"minute 14 to 15", ClockAt(14, 14, 50), 60, {{ClockAt(14, 15, 0), "FirstQuarter"}}},
        {"minute 29 to 30", ClockAt(14, 29, 59), 30, {{ClockAt(14, 30, 0), "SecondQuarter"}}},
        {"a start in the first second of minute 45 rings at once", ClockAt(14, 45, 0), 30, {{ClockAt(14, 45, 0), "ThirdQuarter"}}},
        {"a start within a quarter waits for the next", ClockAt(14, 45, 1), 500, {}},
        {"a start on the hour strikes at once", fifteen, 20, Strokes(fifteen, "Hour", 3, 5)},
    };
    for (const auto& c : cases) {
        ChimeClock clock;
        FakeTower tower;
        tower.Run(clock, c.start, c.seconds);
        EXPECT_EQ(tower.struck, c.expected) << c.what;
    }
}

TEST(ChimeClock, AChimeStillSoundingDelaysTheHour)
{
    ChimeClock clock;
    FakeTower tower;
    tower.seconds["ThirdQuarter"] = 16 * 60;  // from 14:45:00 to 15:01:00
    tower.Run(clock, ClockAt(14, 44, 59), 20 * 60);
    const std::vector<Struck> expected = {{ClockAt(14, 45, 0), "ThirdQuarter"}, {ClockAt(15, 1, 0), "Hour"},
                                          {ClockAt(15, 1, 5), "Bell"}, {ClockAt(15, 1, 10), "Bell"}, {ClockAt(15, 1, 15), "Bell"}};
    EXPECT_EQ(tower.struck, expected);
}

TEST(ChimeClock, TestingModeRingsTheThirdQuarterAfter575Seconds)
{
    // The virtual clock starts at 01:35:25.
    SetTimerMode(1);
    GetGlobalTimer()->SetTime(0.0f);
    ChimeClock clock;
    std::vector<std::pair<float, std::string>> struck;
    for (float t : {0.0f, 300.0f, 574.0f, 575.0f, 576.0f}) {
        GetGlobalTimer()->SetTime(t);
        clock.Step(TimerGetTime(), [] { return false; }, [&](const char* key) { struck.emplace_back(t, key); });
    }
    SetTimerMode(0);
    EXPECT_EQ(struck, (std::vector<std::pair<float, std::string>>{{575.0f, "ThirdQuarter"}}));
}

TEST(MusicFade, QuarterSineOverTheShotAndTheStart)
{
    const float half = std::sin(0.5f * 1.5707964f);
    const struct {
        float shotSeconds, shotLength;
        double appSeconds;
        float duration, level;
        bool startWindow;
    } cases[] = {
        {0.0f, 20.0f, 100.0, 2.0f, 0.0f, false},   // a shot begins in silence
        {1.0f, 20.0f, 100.0, 2.0f, half, false},   // rising
        {10.0f, 20.0f, 100.0, 2.0f, 1.0f, false},  // mid-shot
        {19.0f, 20.0f, 100.0, 2.0f, half, false},  // falling
        {25.0f, 20.0f, 100.0, 2.0f, 0.0f, false},  // past the end, clamped
        {10.0f, 20.0f, 1.0, 2.0f, half, true},     // the start window takes the program's time
        {10.0f, 20.0f, 2.0, 2.0f, 1.0f, true},     // its last moment
        {0.0f, 20.0f, 0.0, 0.0f, 1.0f, false},     // no fade: nothing divides by zero
        {0.0f, 20.0f, 0.0, -3.0f, 1.0f, false},
    };
    for (const auto& c : cases) {
        const MusicFade fade = MusicFadeLevel(c.shotSeconds, c.shotLength, c.appSeconds, c.duration);
        EXPECT_NEAR(fade.level, c.level, 1e-5f) << c.shotSeconds << " s of " << c.shotLength << ", app " << c.appSeconds
                                                << ", duration " << c.duration;
        EXPECT_EQ(fade.startWindow, c.startWindow) << c.appSeconds << " s, duration " << c.duration;
    }
}

TEST(MusicFade, TheThemeDipsNearLocalMusicOnSoundShotsOnly)
{
    // The circus with the tuning file's values: M 60, fade-out 10, cross-fade 5 (near 55, far 70).
    const struct {
        float distance, dip;
    } dips[] = {{40, 1}, {55, 1}, {62.5f, 0.5f}, {70, 0}, {90, 0}};
    for (const auto& d : dips)
        EXPECT_FLOAT_EQ(LocalMusicDip(d.distance, 60, 10, 5), d.dip) << d.distance;

    const MusicFade midShot{1.0f, false}, startWindow{0.5f, true};
    const struct {
        bool soundShot;
        float dip;
        MusicFade fade;
        float local, theme;
    } cases[] = {
        {true, 1.0f, midShot, 1.0f, 0.0f},       // 40 from the circus: the theme is silent
        {true, 0.0f, midShot, 1.0f, 1.0f},       // 70 and more: no dip
        {false, 1.0f, midShot, 0.0f, 1.0f},      // other cameras: local music silent, no dip
        {false, 0.0f, startWindow, 0.0f, 0.5f},  // the start window holds the theme down
        {true, 0.0f, startWindow, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        const MusicLevels levels = MusicLevelsFor(c.soundShot, c.dip, c.fade);
        EXPECT_FLOAT_EQ(levels.local, c.local) << c.soundShot << " " << c.dip << " " << c.fade.level;
        EXPECT_FLOAT_EQ(levels.theme, c.theme) << c.soundShot << " " << c.dip << " " << c.fade.level;
    }
}

TEST(SoundNames, PlaylistKindsAndCameraPatterns)
{
    const struct {
        const char* name;
        int kind;
    } kinds[] = {{"/music/a.ogg", 1}, {"/music/b.OGG", 2}, {"/music/c.mp3", 2}, {"og", 2}, {"xogg", 1}};
    for (const auto& k : kinds)
        EXPECT_EQ(PlaylistTrackKind(k.name), k.kind) << k.name;

    NamePatterns patterns;
    EXPECT_TRUE(patterns.Matches("Camera_10.*", "Camera_10_02"));
    EXPECT_FALSE(patterns.Matches("Camera_10.*", "XCamera_10_02")) << "the whole name";
    EXPECT_FALSE(patterns.Matches("Camera_07_01", "camera_07_01")) << "case minds";
    EXPECT_FALSE(patterns.Matches("Camera_(", "Camera_(")) << "a broken pattern matches nothing";
}

}  // namespace
