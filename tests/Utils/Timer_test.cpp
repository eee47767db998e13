/*
 * Tests the timers. CGlobalRealTimer reads the clock type given as its template argument, here
 * FakeClock moved by hand. CGlobalDebugTimer advances by a fixed step on each Update, and local
 * timers follow a global timer at their own speed. SetTimerMode(1) makes the process-wide timer a
 * debug timer, which then also drives the calendar time and the performance and multimedia clocks.
 */
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include "platform/system/CalendarClock.h"

namespace {

// A hand-moved clock for the global timer.
struct FakeClock {
    // Static, so the test can move the time that every timer instance reads.
    static inline double now = 0.0;
    double GetTime() { return now; }
};

struct GlobalRealTimer : ::testing::Test {
    // The static value is reset before each test, or it would carry over from the previous one.
    void SetUp() override { FakeClock::now = 100.0; }
};

TEST_F(GlobalRealTimer, MeasuresFromCreationPausesAndResumesWithoutJumping)
{
    CGlobalRealTimer<FakeClock> timer;
    FakeClock::now = 100.5;
    // Time counts from creation: the clock at 100.5 minus 100 at construction gives 0.5.
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.5);

    timer.SetTime(0.0f);
    timer.Pause();
    FakeClock::now = 110.0;
    timer.Update();
    // While paused, Update adds nothing and both elapsed values read 0, although the clock moved
    // 9.5 s.
    EXPECT_EQ(timer.GetTime(), 0.0);
    EXPECT_EQ(timer.GetElapsedTime(), 0.0f);
    EXPECT_EQ(timer.GetAverageElapsedTime(), 0.0f);

    timer.Resume();
    FakeClock::now = 110.25;
    // Resume restarts from the clock's 110.0, so the 9.5 s spent paused are skipped and time reads
    // 0.25.
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.25);
    EXPECT_FLOAT_EQ(timer.GetElapsedTime(), 0.25f);

    timer.SetSpeed(2.0f);
    FakeClock::now = 110.5;
    // At speed 2, 0.25 s of clock adds 0.5, so 0.25 + 0.5 = 0.75. The average of 0.375 equals the
    // mean of the steps 0.25 and 0.5.
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.75);
    EXPECT_FLOAT_EQ(timer.GetAverageElapsedTime(), 0.375f);

    // Only the reported step is overridden; the accumulated time stays 0.75.
    timer.SetElapsedTime(9.0f);
    EXPECT_EQ(timer.GetElapsedTime(), 9.0f);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.75);
}

TEST_F(GlobalRealTimer, KeepsMillisecondStepsAfterDaysOfRunning)
{
    // After three days a float clock could only step in 1/128 s or coarser.
    FakeClock::now = 3 * 86400.0;
    CGlobalRealTimer<FakeClock> timer;
    for (int frame = 1; frame <= 10; ++frame) {
        FakeClock::now += 0.001;
        timer.Update();
        // A 1 ms step is resolved to within 1e-6 s even at three days of clock time.
        EXPECT_NEAR(timer.GetElapsedTime(), 0.001f, 1e-6f);
        EXPECT_NEAR(timer.GetTime(), frame * 0.001, 1e-6);
    }
}

TEST(GlobalDebugTimer, FixedSingleprecisionSteps)
{
    CGlobalDebugTimer timer;
    // The 0.01 s step is reported before any Update.
    EXPECT_EQ(timer.GetElapsedTime(), 0.01f);
    for (int i = 0; i < 100; ++i)
        timer.Update();
    // 100 additions of 0.01f give 0.99999997..., not 1.0, so the sum is kept in single precision.
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.9999999776482582);
    timer.SetTime(0.0f);
    // For the debug timer, the speed becomes the length of one step, so one Update adds 0.04f.
    timer.SetSpeed(0.04f);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.03999999910593033);
    EXPECT_EQ(timer.GetSpeed(), 0.0f);
}

TEST(LocalTimer, FollowsTheGlobalTimerAtItsOwnSpeed)
{
    CGlobalDebugTimer global;
    global.SetSpeed(0.5f);
    // Local timers keep a pointer to the global timer and read their time from it. That is why the
    // SetTime of the global timer below shows up without any Update.
    CLocalTimer local(&global);
    CAdjustableLocalTimer adjustable(&global);
    local.SetSpeed(2.0f);
    adjustable.SetSpeed(2.0f);
    global.Update();
    // A global step of 0.5 times the local speed of 2 gives 1.0.
    EXPECT_DOUBLE_EQ(local.GetTime(), 1.0);
    EXPECT_FLOAT_EQ(local.GetElapsedTime(), 1.0f);
    global.Update();
    // Setting speed 0: the local timer counts up to now first, the adjustable one does not.
    local.SetSpeed(0.0f);
    adjustable.SetSpeed(0.0f);
    global.Update();
    // Before the stop the global timer went from 0.5 to 1.0 at local speed 2, giving 1.0 + 1.0 =
    // 2.0. The third update adds nothing.
    EXPECT_DOUBLE_EQ(local.GetTime(), 2.0);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 0.0);

    local.SetSpeed(3.0f);
    global.SetTime(0.5f);  // back by one second
    // The global time fell from 1.5 to 0.5; at speed 3 that adds -3 to the 2.0 kept when the speed
    // changed.
    EXPECT_DOUBLE_EQ(local.GetTime(), 2.0 - 3.0);
    local.SetTime(7.0f);
    EXPECT_DOUBLE_EQ(local.GetTime(), 7.0);
}

// Late in a long run the adjustable timer sees the global time at single precision: steps of
// 1/128 s after 65,536 s, where the ordinary local timer follows every 3 ms.
TEST(AdjustableLocalTimer, ReadsTheGlobalTimeAtSinglePrecision)
{
    CGlobalDebugTimer global;
    global.SetTime(65536.0f);
    global.SetSpeed(0.003f);
    CLocalTimer local(&global);
    CAdjustableLocalTimer adjustable(&global);
    // The float step widened to double is exactly what the local timer adds per Update.
    const double step = double(0.003f);
    global.Update();
    EXPECT_DOUBLE_EQ(local.GetTime(), step);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 0.0) << "65536.003 is 65536 in single precision";
    global.Update();
    global.Update();
    EXPECT_DOUBLE_EQ(local.GetTime(), 3 * step);
    // Three steps make 65536.009, which as a float rounds to 65536 + 1/128, because the float step
    // at 65536 is 1/128.
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 1.0 / 128.0);
    adjustable.SetSpeed(2.0f);
    global.Update();
    global.Update();
    global.Update();  // 65536.018 rounds to 65536 + 2/128
    // Since the speed change, the rounded global time moved one float step, from 1/128 to 2/128,
    // and speed 2 doubles that.
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 1.0 / 128.0 + 2.0 / 128.0);
}

// Testing mode: the process-wide debug timer drives the clocks and the date.
struct TestingMode : ::testing::Test {
    void SetUp() override
    {
        // Speed 0.01 is the debug step. TearDown restores mode 0 so that later tests see real
        // time.
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(0.01f);
        GetGlobalTimer()->SetTime(0.0f);
    }
    void TearDown() override { SetTimerMode(0); }
};

TEST_F(TestingMode, FixedDatePlusSceneTime)
{
    SystemTime date;
    TimerGetLocalTime(&date);
    // The fields follow SystemTime's order: year, month, day of week, day, hour, minute, second,
    // milliseconds.
    const SystemTime start{2022, 8, 1, 1, 1, 35, 25, 0};
    EXPECT_EQ(std::tie(date.wYear, date.wMonth, date.wDayOfWeek, date.wDay, date.wHour, date.wMinute, date.wSecond,
                       date.wMilliseconds),
              std::tie(start.wYear, start.wMonth, start.wDayOfWeek, start.wDay, start.wHour, start.wMinute,
                       start.wSecond, start.wMilliseconds));
    const int64_t calendar = platform::system::LocalCalendarSeconds(2022, 8, 1, 1, 35, 25);
    EXPECT_EQ(TimerGetTime(), calendar);

    for (int i = 0; i < 100; ++i)
        GetGlobalTimer()->Update();
    TimerGetLocalTime(&date);
    EXPECT_EQ(date.wSecond, 26);
    EXPECT_EQ(date.wMilliseconds, 0);
    EXPECT_EQ(TimerGetTime(), calendar);  // 999 whole milliseconds: no whole second yet

    // 31 days is 4 weeks and 3 days, so the month goes to 9 with day 1, the day of week goes from
    // 1 to 4, and the extra hour moves the hour from 1 to 2.
    GetGlobalTimer()->SetTime(86400.0f * 31 + 3600.0f);
    TimerGetLocalTime(&date);
    EXPECT_EQ(date.wMonth, 9);
    EXPECT_EQ(date.wDay, 1);
    EXPECT_EQ(date.wDayOfWeek, 4);
    EXPECT_EQ(date.wHour, 2);
}

TEST_F(TestingMode, RealClocksReadSceneTime)
{
    CQueryPerformanceTimer counter;
    CMultimediaTimer multimedia;
    for (int i = 0; i < 25; ++i)
        GetGlobalTimer()->Update();
    EXPECT_DOUBLE_EQ(counter.GetTime(), 0.249);  // 0.2499999944 s is 249 whole milliseconds
    EXPECT_DOUBLE_EQ(multimedia.GetTime(), 0.249);
    // SetTime on the multimedia clock replaces the value derived from scene time.
    multimedia.SetTime(2.0f);
    EXPECT_DOUBLE_EQ(multimedia.GetTime(), 2.0);
}

TEST(RealTime, GlobalTimerAdvancesWithTheMonotonicClock)
{
    CTimer* timer = GetGlobalTimer();
    EXPECT_EQ(timer, GetGlobalTimer());
    timer->SetTime(0.0f);
    const double before = timer->GetTime();
    CQueryPerformanceTimer clock;
    // Busy-waits 2 ms of monotonic time so that the next Update must see a later time.
    while (clock.GetTime() < 0.002) {
    }
    timer->Update();
    EXPECT_GT(timer->GetTime(), before);
}

}  // namespace
