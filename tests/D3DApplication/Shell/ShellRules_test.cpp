// Rules of the shell that stand alone: the testing switch, the limiter, the letterbox, frame limits
// by refresh rate, the loading percentage, the mode order, power countdowns, on-screen message
// fades, screenshot names and key codes.
#include "D3DApplication/D3DApp.h"
#include "D3DApplication/ScreenMessages.h"
#include "D3DApplication/Screenshot.h"
#include "D3DApplication/ScreensaverApp.h"
#include "support/ScopedTestDirs.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// The switch may sit anywhere in the line, its name must be in upper case, and it needs all three
// comma-separated numbers. A lower-case name, an empty line, only two numbers or a number beyond
// 32 bits all leave it off.
TEST(TestingSwitch, ReadsThreeNumbersAnywhereCaseSensitive)
{
    struct Case {
        const char* line;
        bool on;
        int n, a, b;
    } cases[] = {
        {"/s /TESTINGMODE=3,20,10", true, 3, 20, 10},
        {"/TESTINGMODE=2,1,1", true, 2, 1, 1},
        {"/testingmode=3,20,10", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"/TESTINGMODE=3,20", false, 0, 0, 0},
        {"/TESTINGMODE=99999999999,1,1", false, 0, 0, 0},  // does not fit 32 bits: off, logged
    };
    for (const Case& c : cases) {
        const TestingModeSwitch s = ParseTestingMode(c.line);
        EXPECT_EQ(s.Enabled, c.on) << c.line;
        // A switch that is off has no numbers worth checking, so they are compared only when it is
        // on.
        if (c.on) {
            EXPECT_EQ(s.Screenshots, c.n) << c.line;
            EXPECT_EQ(s.FirstSeconds, c.a) << c.line;
            EXPECT_EQ(s.StepSeconds, c.b) << c.line;
        }
    }
}

TEST(FrameLimiter, DueAfterAWholePeriodCarryingTheRemainder)
{
    FrameLimiter limiter;
    limiter.Reset(0.0);
    // One period at 30 frames per second is 1/30 ≈ 0.0333 s, so 0.020 s is too early and 0.040 s
    // is due.
    EXPECT_FALSE(limiter.IsDue(0.020, 30.0f));
    EXPECT_TRUE(limiter.IsDue(0.040, 30.0f));
    EXPECT_NEAR(limiter.Elapsed(0.040), 0.040 - 1.0 / 30.0, 1e-9);  // restarts at 0.0067 s
    // Over many checks at 1 ms the rate stays at the limit.
    int frames = 0;
    // Ten seconds of 1 ms checks should give 300 frames. If the limiter restarted at each due
    // check instead of carrying the remainder, every frame would wait until its 34th millisecond,
    // and only about 294 would fit.
    for (int ms = 41; ms <= 10040; ++ms)
        frames += limiter.IsDue(ms * 0.001, 30.0f) ? 1 : 0;
    EXPECT_NEAR(frames, 300, 1);
}

TEST(Letterbox, KeepsTheMainImageAspectCentred)
{
    struct Case {
        UINT mw, mh, w, h;
        RECT want;
    } cases[] = {
        {1920, 1080, 1280, 1024, {0, 152, 1280, 872}},  // bars above and below
        {1280, 1024, 1920, 1080, {285, 0, 1635, 1080}},  // bars left and right
        {1024, 768, 1024, 768, {0, 0, 1024, 768}},
    };
    // For 1920×1080 in 1280×1024 the width fills: the height is 1280·1080/1920 = 720, and each bar
    // is (1024−720)/2 = 152 tall. For 1280×1024 in 1920×1080 the height fills: the width is
    // 1080·1280/1024 = 1350, and each bar is (1920−1350)/2 = 285 wide.
    for (const Case& c : cases) {
        const RECT r = LetterboxRect(c.mw, c.mh, c.w, c.h);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(FrameLimit, FollowsTheRefreshRate)
{
    const std::pair<UINT, float> cases[] = {{60, 30.f}, {75, 25.f}, {50, 25.f}, {144, 30.f}, {100, 25.f}, {120, 30.f}};
    // 144 Hz is divided evenly by neither 30 nor 25 and expects 30. Each other rate is a whole
    // multiple of the limit it expects.
    for (const auto& [hz, limit] : cases)
        EXPECT_EQ(FrameLimitForRefresh(hz), limit) << hz;
}

TEST(LoadingPercent, TruncatesAndTreatsAnEmptyTotalAsComplete)
{
    const struct {
        unsigned done, total, pct;
    } cases[] = {{0, 0, 100}, {5, 0, 100}, {50, 100, 50}, {1, 3, 33}, {2, 3, 66}, {100, 100, 100}, {100099, 100, 100}};
    // The percentage truncates, so 1/3 gives 33 and 2/3 gives 66, not 67. A zero total counts as
    // complete, and a count above the total is capped at 100.
    for (const auto& c : cases)
        EXPECT_EQ(LoadingPercent(c.done, c.total), c.pct) << c.done << "/" << c.total;
}

TEST(LoadingPercent, TheScreenIsDrawnForANewPercentageAtMostEvery50MsAndAlwaysAtTheEnd)
{
    const struct {
        unsigned pct;
        int lastPct;
        double since;
        bool due;
    } cases[] = {
        {0, 255, 1.0, true},     // the first picture
        {50, 49, 0.06, true},    // new percentage, 50 ms passed
        {50, 49, 0.04, false},   // too soon
        {50, 50, 5.0, false},    // nothing new to show
        {100, 99, 0.0, true},    // the end is always drawn
        {100, 100, 0.0, true},
    };
    // A new percentage needs 50 ms since the last picture: 0.06 s is enough and 0.04 s is not. An
    // unchanged percentage is not redrawn even after 5 s, while 100 is due even with no time
    // passed.
    for (const auto& c : cases)
        EXPECT_EQ(IsLoadingScreenDue(c.pct, c.lastPct, c.since), c.due) << c.pct << " after " << c.lastPct << ", " << c.since << " s";
}

TEST(Modes, SortByWidthHeightThenFormatDescending)
{
    // a and b differ only in format, b and c in size. c, at 1280 wide, sorts before both 1920
    // modes, so the size ascends while the format decides between equal sizes.
    D3DModeInfo a{1920, 1080, D3DFMT_X8R8G8B8}, b{1920, 1080, D3DFMT_R5G6B5}, c{1280, 1024, D3DFMT_X8R8G8B8};
    EXPECT_LT(CompareModes(b, a), 0);  // R5G6B5 (23) before X8R8G8B8 (22)
    EXPECT_LT(CompareModes(c, b), 0);
    EXPECT_EQ(CompareModes(a, a), 0);
    EXPECT_STREQ(D3DFormatName(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
    // A value with no name gets the fixed text instead of failing.
    EXPECT_STREQ(D3DFormatName(static_cast<D3DFORMAT>(12345)), "UNKNOWN FORMAT");
}

TEST(PowerCountdowns, MonitorOffAfterTheTimeoutLessTheIdleTime)
{
    PowerCountdowns p;
    // Here the timeout is 600 s, the suspend time is 0 and 45 s are already idle. The monitor goes
    // off after 600 − 45 = 555 one-second steps, and the t < 1000 bound ends the loop if it never
    // fires.
    p.Start(600, 0, 45.0, false);
    double t = 0;
    // The second argument is the manager's state as the link reports it; -1 means there is no
    // manager, so the renderer counts down alone.
    while (!p.PowerOffStep(1.0, -1) && t < 1000)
        t += 1.0;
    EXPECT_NEAR(t, 555.0, 1.0);

    // With the manager holding, the renderer never switches off on its own.
    PowerCountdowns held;
    held.Start(10, 0, 0.0, false);
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(held.PowerOffStep(1.0, 0));
    // State 0 holds the countdown however long it runs. State 1, a request from the manager,
    // switches off at once even with no time passed.
    EXPECT_TRUE(held.PowerOffStep(0.0, 1));

    // Monitor sleep disabled: no power-off countdown, the suspend countdown still runs.
    PowerCountdowns noSleep;
    // The last argument disables monitor sleep, which clears the power-off timeout. The 20 s
    // suspend countdown still runs: 19 s is not enough, and 19 + 2 = 21 s is.
    noSleep.Start(10, 20, 0.0, true);
    EXPECT_EQ(noSleep.PowerOffTimeout, 0);
    EXPECT_FALSE(noSleep.SuspendStep(19.0));
    EXPECT_TRUE(noSleep.SuspendStep(2.0));

    // Input starts both over and reports the monitor coming back.
    noSleep.SwitchedOff = 1;
    // User activity refills the suspend countdown to its 20 s and returns true while the monitor
    // is marked off. The second call returns false, so the first has cleared that mark.
    EXPECT_TRUE(noSleep.UserActivity());
    EXPECT_FLOAT_EQ(noSleep.SuspendCountdown, 20.0f);
    EXPECT_FALSE(noSleep.UserActivity());
}

// Records every text draw instead of rendering it, so the test can see how many draws a message
// takes, in which order and in which colour.
class RecordingOverlay : public IOverlayFont {
public:
    int DrawText(const char* text, FontPosition position, FontColor color, float) override
    {
        drawn.push_back({text, position, color});
        return 0;
    }
    void DrawRect(int, int, int, int, FontColor) override {}
    int GetLineHeight() const override { return 10; }
    struct Item {
        std::string text;
        FontPosition position;
        FontColor color;
    };
    std::vector<Item> drawn;
};

TEST(ScreenMessages, FadeInStayFadeOutAndExpire)
{
    double now = 0.0;
    CScreenMessages messages([&] { return now; });
    messages.Add("hello", 100, 50, FontColor{1, 1, 1, 1}, 1.0f, 1.0f, 2.0f);
    const struct {
        double t;
        int alpha;  // -1: not drawn
        size_t left;
    } steps[] = {{0.5, -1, 1}, {1.125, 127, 1}, {1.5, 255, 1}, {2.5, 255, 1}, {2.875, 127, 1}, {3.01, -1, 0}};
    // Nothing is drawn before 1 s. Alpha is about half at 1.125 s and at 2.875 s and full in
    // between, and the message is removed once past 3 s.
    for (const auto& s : steps) {
        now = s.t;
        RecordingOverlay font;
        messages.Draw(font);
        EXPECT_EQ(messages.m_Messages.size(), s.left) << s.t;
        if (s.alpha < 0) {
            EXPECT_TRUE(font.drawn.empty()) << s.t;
            continue;
        }
        // Each visible message takes exactly two draws, the shadow and the text.
        ASSERT_EQ(font.drawn.size(), 2u) << s.t;
        EXPECT_NEAR(messages.m_Messages[0].alpha, s.alpha, 1) << s.t;
        EXPECT_EQ(font.drawn[0].color.r, 0.0f);  // the shadow first, in black
        EXPECT_FLOAT_EQ(font.drawn[1].position.x, 100 - messages.m_fShadowX);
    }

    // Half-opaque colour: never above half; a message shorter than both fades never reaches full.
    now = 0.0;
    messages.Add("half", 0, 0, FontColor{1, 1, 1, 0.5f}, 1.0f, 0.0f, 2.0f);
    messages.Add("short", 0, 0, FontColor{1, 1, 1, 1}, 1.0f, 0.0f, 0.3f);
    now = 0.15;
    RecordingOverlay font;
    messages.Draw(font);
    // The colour's 0.5 alpha caps the message at half of 255.
    EXPECT_LE(messages.m_Messages[0].alpha, 127);
    EXPECT_LT(messages.m_Messages[1].alpha, 255 * 0.6);
}

TEST(ScreenshotNames, FirstFreeNumberWithAtLeastTwoDigits)
{
    testing_support::ScratchDir dir;
    // Only the file's existence matters; one byte is written so that the file gets created.
    auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
    // Numbers are padded to two digits and the first unused one is taken, filling gaps. Once 01 to
    // 99 all exist, the name grows to three digits.
    EXPECT_EQ(GetScreenshotFileName("Vellmoor", dir.Path()), dir / "Vellmoor Screenshot 01.jpg");
    touch("Vellmoor Screenshot 01.jpg");
    touch("Vellmoor Screenshot 03.jpg");
    EXPECT_EQ(GetScreenshotFileName("Vellmoor", dir.Path()), dir / "Vellmoor Screenshot 02.jpg");  // the gap
    for (int n = 2; n <= 99; ++n)
        touch("Vellmoor Screenshot " + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".jpg");
    EXPECT_EQ(GetScreenshotFileName("Vellmoor", dir.Path()), dir / "Vellmoor Screenshot 100.jpg");
}

TEST(Screenshot, WithoutADeviceThrowsItsText)
{
    // The null device is rejected with std::invalid_argument; FAIL runs only if nothing is thrown.
    try {
        TakeScreenshot(0, false, nullptr, "Vellmoor", "x.jpg");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    }
}

TEST(WindowMessages, KeysBecomeVirtualKeyCodes)
{
    const std::pair<int32_t, int> cases[] = {{SDLK_a, 'A'},          {SDLK_m, 'M'},       {SDLK_F1, VK_F1},
                                             {SDLK_F9, VK_F9},       {SDLK_PRINTSCREEN, VK_SNAPSHOT},
                                             {SDLK_5, '5'},          {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_CAPSLOCK, VK_OTHER},
                                             // the tuning editor's keys
                                             {SDLK_TAB, VK_TAB},     {SDLK_BACKSPACE, VK_BACK}, {SDLK_DELETE, VK_DELETE},
                                             {SDLK_KP_PLUS, VK_ADD}, {SDLK_KP_MINUS, VK_SUBTRACT},
                                             {SDLK_MINUS, VK_OEM_MINUS}, {SDLK_PERIOD, VK_OEM_PERIOD},
                                             {SDLK_KP_ENTER, VK_RETURN}, {SDLK_F5, 0x74}};
    // Letters and digits map to their upper-case ASCII codes, and keys with no mapping, such as
    // Caps Lock, map to VK_OTHER.
    for (const auto& [sdl, vk] : cases)
        EXPECT_EQ(platform::desktop::VirtualKeyFromSdl(sdl), vk) << sdl;
    // The packing keeps the sign of each coordinate, so a point left of the primary display
    // unpacks as −5 rather than a large positive number.
    EXPECT_EQ(LParamX(MakeLParam(-5, 1200)), -5);  // desktop coordinates left of the primary
    EXPECT_EQ(LParamY(MakeLParam(-5, 1200)), 1200);
}

}  // namespace
