// The spray's simulation: slots, emission from paths and from a source, tuning names, the update
// thread on a fake clock, and the bounds and guards its faults needed.

#include "ParticleTestSupport.h"
#include "Scene/Object.h"
#include "scenery/environment/WaterParticleSystem.h"
#include "support/LogCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace {

// Moves by exactly the time asked for at each wait.
class FakeUpdateClock final : public IParticleUpdateClock {
public:
    // Both the test thread and the update thread read the time, hence the atomic.
    int64_t Now() override { return now.load(); }
    // Jumps straight to the deadline instead of sleeping, so a wait takes no real time.
    // compare_exchange keeps time from moving backwards if another call already passed the
    // deadline, and the yield lets the test thread run between iterations.
    int64_t WaitUntil(int64_t deadline, const std::atomic<bool>&) override
    {
        int64_t current = now.load();
        if (current < deadline)
            now.compare_exchange_strong(current, deadline);
        std::this_thread::yield();
        return now.load();
    }
    // Waits never block, so there is nothing to wake.
    void Wake() override {}
    std::atomic<int64_t> now{1'000'000'000};
};

// Waits for a state with a generous limit; false when it timed out.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    // Polls once a millisecond. The long limit only guards against a hang on a slow or loaded
    // machine.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void AddCurtain(CWaterParticleSystem& system, int points)
{
    // Each call passes three points that share x = i. The test of short main paths treats the
    // count as the main path's length.
    for (int i = 0; i < points; ++i)
        system.AddPathPoints(D3DXVECTOR3(static_cast<float>(i), 0, 10), D3DXVECTOR3(static_cast<float>(i), 1, 9),
                             D3DXVECTOR3(static_cast<float>(i), 2, 9));
}

struct SprayFixture {
    // Seeding in the constructor makes each test's random draws repeat, whatever ran before.
    SprayFixture() { SeedRand(); }
    FakeTimer frameClock;
    TuningControl tuning;
};

TEST(WaterSystem, ThreadingKeysLiveUnderThePrefixUpToItsLastDot)
{
    struct Case {
        const char* prefix;
        const char* threaded;
    };
    // A prefix with no dot keeps the threading keys under itself. A dotted prefix drops its last
    // part, so Vehicles.Boat.WaterParticles uses Vehicles.Boat.ThreadedUpdate.
    const Case cases[] = {{"WaterParticles01", "WaterParticles01.ThreadedUpdate"},
                          {"Vehicles.Boat.WaterParticles", "Vehicles.Boat.ThreadedUpdate"}};
    for (const Case& c : cases) {
        SprayFixture f;
        // Creating the key with 1 before Init turns threading on.
        f.tuning.Get(c.threaded, 1.0f);
        CWaterParticleSystem system(c.prefix, nullptr, &f.frameClock);
        system.Init(c.prefix, f.tuning);
        EXPECT_TRUE(system.IsThreaded()) << c.prefix;
        // Cuts the expected key at its last dot to get the base that the interval and step keys
        // share.
        const std::string base(c.threaded, std::string(c.threaded).rfind('.'));
        EXPECT_TRUE(f.tuning.HasParameter(base + ".UpdateInterval"));
        EXPECT_TRUE(f.tuning.HasParameter(base + ".FixedUpdateTime"));
        EXPECT_TRUE(f.tuning.HasParameter(std::string(c.prefix) + ".Gravity"));
        // Gravity stays under the full prefix, not under the threading base.
        EXPECT_EQ(f.tuning.Get(std::string(c.prefix) + ".Gravity", 0.0f), -9.8f) << "created with the spray's default";
    }
}

TEST(WaterSystem, TheAppearFactorScalesTheAppearTimes)
{
    struct Case {
        float factor;
        float from, to;
    };
    // Each appear time is a base value (0.01 and 0.05, as the factor-1 case shows) multiplied by
    // the factor. The test sets the factor before Init.
    for (const Case& c : {Case{5.0f, 0.05f, 0.25f}, Case{1.0f, 0.01f, 0.05f}}) {
        SprayFixture f;
        CWaterParticleSystem system("WaterParticles01", nullptr, &f.frameClock);
        system.SetAppearFactor(c.factor);
        system.Init("WaterParticles01", f.tuning);
        EXPECT_FLOAT_EQ(system.GetOptions().appearTimeFrom, c.from);
        EXPECT_FLOAT_EQ(system.GetOptions().appearTimeTo, c.to);
    }
}

TEST(WaterSystem, DeadSlotsAreReusedInOrderAndTheRestAppended)
{
    SprayFixture f;
    CWaterParticleSystem system("WaterParticles01", nullptr, &f.frameClock);
    AddCurtain(system, 3);
    // A 0.015 s life with a new particle every 0.004 s means the first update's particles die
    // during the next update and their slots are refilled.
    f.tuning.Get("WaterParticles01.ParticleLifeTimeFrom", 0.015f);
    f.tuning.Get("WaterParticles01.ParticleLifeTimeTo", 0.015f);
    f.tuning.Get("WaterParticles01.ParticleAppearTimeFrom", 0.004f);
    f.tuning.Get("WaterParticles01.ParticleAppearTimeTo", 0.004f);
    system.Init("WaterParticles01", f.tuning);
    system.Update(0.01f);
    const size_t first = system.GetSlotCount();
    ASSERT_GT(first, 0u);
    for (const CWaterParticle& p : system.CopyParticles()) {
        EXPECT_EQ(p.m_Age, 0.0f) << "a new particle is not stepped in its birth update";
        EXPECT_EQ(p.m_DrawnPosition, p.m_Position) << "drawn where it was born until its first step";
    }
    system.Update(0.02f);  // the first ones die (age 0.02 > 0.015) and are refilled
    const size_t later = system.GetSlotCount();
    system.Update(0.05f);
    // The bound has a small slack because births and deaths depend on random draws.
    EXPECT_LE(system.GetSlotCount(), later + 6) << "dead slots are refilled before the vector grows";
    EXPECT_GE(later, first);
}

TEST(WaterSystem, AHiddenSourceEmitsNothingWhileItsParticlesKeepMoving)
{
    SprayFixture f;
    CWaterParticleSystem system("Vehicles.Boat.WaterParticles", nullptr, &f.frameClock);
    // The source's world matrix places it at (5, 6, 7), and emission follows that translation.
    Object dummy("Boat_emitter_01");
    D3DXMatrixTranslation(&dummy.m_WorldMatrix, 5, 6, 7);
    system.SetSourceObject(&dummy);
    // A 100 s life keeps every particle alive, so comparing the counts before and after measures
    // emission alone.
    f.tuning.Get("Vehicles.Boat.WaterParticles.ParticleLifeTimeFrom", 100.0f);
    f.tuning.Get("Vehicles.Boat.WaterParticles.ParticleLifeTimeTo", 100.0f);
    system.Init("Vehicles.Boat.WaterParticles", f.tuning);
    system.Update(0.1f);
    const auto before = system.CopyParticles();
    ASSERT_FALSE(before.empty());
    // The bound is loose because particles start near the source but move during the 0.1 s update.
    EXPECT_NEAR(before.front().m_Position.x, 5.0f, 20.0f);

    // This object has the same name and matrix as the dummy; only IsVisible differs.
    class Hidden : public Object {
    public:
        using Object::Object;
        bool IsVisible() const override { return false; }
    } hidden("Boat_emitter_01");
    hidden.m_WorldMatrix = dummy.m_WorldMatrix;
    system.SetSourceObject(&hidden);
    system.Update(0.1f);
    const auto after = system.CopyParticles();
    EXPECT_EQ(after.size(), before.size());
    // Particles already born keep stepping while the hidden source emits none.
    EXPECT_NE(after.front().m_Position, before.front().m_Position);
}

TEST(WaterSystem, FrameDrivenStepsLeaveTheCallersRandomSequenceAlone)
{
    SprayFixture f;
    CWaterParticleSystem system("WaterParticles01", nullptr, &f.frameClock);
    AddCurtain(system, 3);
    system.Init("WaterParticles01", f.tuning);
    // This is the caller's own seed; all the spray's work below happens between this seeding and
    // the next draw.
    platform::system::CrtSrand(7);
    system.PreWarm(2);
    f.frameClock.Advance(0.05);
    system.RenderFrame(nullptr);
    system.Update(0.05f);
    // Reseeding with 7 and drawing again gives the first value after seeding. Equal values show
    // that the spray took nothing from the shared rand sequence.
    const int next = platform::system::CrtRand();
    platform::system::CrtSrand(7);
    EXPECT_EQ(next, platform::system::CrtRand()) << "the spray drew from the caller's sequence";
    EXPECT_GT(system.GetSlotCount(), 0u);
}

TEST(WaterSystem, AMainPathOfFewerThanTwoPointsEmitsNothing)
{
    // With zero or one point there is no path to emit along.
    for (int points : {0, 1}) {
        SprayFixture f;
        CWaterParticleSystem system("WaterParticles01", nullptr, &f.frameClock);
        AddCurtain(system, points);
        system.Init("WaterParticles01", f.tuning);
        const size_t logged = testing_support::LogCount("Water particles: a main path of");
        // One 1 s update runs many steps, yet the log line appears only once.
        system.Update(1.0f);
        EXPECT_EQ(system.GetSlotCount(), 0u);
        EXPECT_EQ(testing_support::LogCount("Water particles: a main path of"), logged + 1) << "logged once";
    }
}

TEST(WaterSystem, SlotsStayWithinWhatTheRendererHoldsAndZeroAppearTimesDoNotSpin)
{
    SprayFixture f;
    CWaterParticleSystem system("WaterParticles01", nullptr, &f.frameClock);
    AddCurtain(system, 2);
    // A 1e-6 s appear time asks for far more than the limit in one 0.05 s update, so the slot
    // count stops at kMaxWaterParticles.
    f.tuning.Get("WaterParticles01.ParticleAppearTimeFrom", 1e-6f);
    f.tuning.Get("WaterParticles01.ParticleAppearTimeTo", 1e-6f);
    system.Init("WaterParticles01", f.tuning);
    system.Update(0.05f);
    EXPECT_EQ(system.GetSlotCount(), kMaxWaterParticles);
    EXPECT_EQ(testing_support::LogCount("Water particles: 30000 slots in use"), 1u);

    // Edit changes the tuning value live, as during play. With both appear times at 0, an update
    // must return rather than loop trying to fill a zero interval.
    Edit(f.tuning, "WaterParticles01.ParticleAppearTimeFrom", 0.0f);
    Edit(f.tuning, "WaterParticles01.ParticleAppearTimeTo", 0.0f);
    system.Update(0.05f);  // returns: both appear times 0 emit nothing
    // Reaching this line is the check.
    SUCCEED();
}

TEST(WaterParticle, ACellIsDrawnFromTheCellsInUse)
{
    SeedRand();
    TWaterParticleOptions options;
    // Each tuple gives atlas counts and the expected column and row bounds. Counts of 2, 2, 1
    // allow only cell (0, 0). Counts of 2, 2, 4 allow any cell of the 2 × 2 grid. Counts of 4, 1,
    // 9 keep the row at 0.
    for (const auto& [counts, columns, rows] :
         {std::tuple{TWaterAtlasCounts{2, 2, 1}, 1u, 1u}, std::tuple{TWaterAtlasCounts{2, 2, 4}, 2u, 2u},
          std::tuple{TWaterAtlasCounts{4, 1, 9}, 4u, 1u}}) {
        // Fifty particles per case cover the random choice of cell.
        for (int i = 0; i < 50; ++i) {
            const CWaterParticle p(TWaterParticleState{}, options, counts);
            EXPECT_LT(p.m_AtlasColumn, columns);
            EXPECT_LT(p.m_AtlasRow, rows);
        }
    }
}

TEST(WaterThread, EachIterationRunsTheStepsOfTheIntervalItWaited)
{
    SprayFixture f;
    // The fake clock makes each wait of the thread finish at once; a null clock, as in the stress
    // test, means real time.
    auto clock = std::make_shared<FakeUpdateClock>();
    CWaterParticleSystem system("WaterParticles01", clock, &f.frameClock);
    AddCurtain(system, 3);
    f.tuning.Get("WaterParticles01.ThreadedUpdate", 1.0f);
    system.Init("WaterParticles01", f.tuning);
    system.RenderFrame(nullptr);  // starts the thread
    ASSERT_TRUE(system.IsThreadRunning());
    // The test waits for iterations rather than time, since the fake clock runs as fast as the
    // thread can loop.
    ASSERT_TRUE(WaitFor([&] { return system.GetThreadIterations() >= 20; })) << "timed out waiting for the thread";
    // Stopping the thread before reading keeps the counts from changing between the two reads.
    system.StopThread();
    EXPECT_FALSE(system.IsThreadRunning());
    const uint64_t iterations = system.GetThreadIterations();
    // The first iteration has waited for nothing yet; every later one for 30 ms: three 10 ms steps.
    EXPECT_EQ(system.GetStepCount(), 3 * (iterations - 1));

    // Turning the key off while the thread is stopped keeps the next frame from restarting it. The
    // 0.02 s of frame time then gives two steps.
    Edit(f.tuning, "WaterParticles01.ThreadedUpdate", 0.0f);
    const uint64_t steps = system.GetStepCount();
    f.frameClock.Advance(0.02);
    system.RenderFrame(nullptr);
    EXPECT_FALSE(system.IsThreadRunning());
    EXPECT_EQ(system.GetStepCount(), steps + 2) << "the frame drives it once threading is off";
}

TEST(WaterThread, AThreadThatCannotStartIsLoggedOnceAndTheFrameDrivesTheSystem)
{
    SprayFixture f;
    CWaterParticleSystem system("WaterParticles01", std::make_shared<FakeUpdateClock>(), &f.frameClock);
    int attempts = 0;
    // Every start attempt throws the error a system raises when it cannot create a thread.
    system.SetThreadStarter([&](std::function<void()>) -> std::thread {
        ++attempts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    AddCurtain(system, 3);
    f.tuning.Get("WaterParticles01.ThreadedUpdate", 1.0f);
    system.Init("WaterParticles01", f.tuning);
    const char* kLine = "WaterParticles01: the update thread did not start";
    const size_t logged = testing_support::LogCount(kLine);
    // Each frame advances 0.03 s, which gives three steps at the 10 ms step.
    for (int frame = 1; frame <= 3; ++frame) {
        f.frameClock.Advance(0.03);
        system.RenderFrame(nullptr);
        EXPECT_FALSE(system.IsThreadRunning());
        EXPECT_EQ(system.GetStepCount(), 3u * frame) << "frame " << frame << " runs the interval's steps itself";
    }
    EXPECT_EQ(attempts, 1) << "a failed start is not retried every frame";
    EXPECT_EQ(testing_support::LogCount(kLine), logged + 1);
    EXPECT_GT(system.GetSlotCount(), 0u) << "the frame-driven system emits";
}

TEST(WaterThread, InTestingModeTheFrameDrivesTheSystem)
{
    // Testing timer mode keeps the system on the frame. The inner scope destroys the system before
    // the mode is set back to 0.
    SetTimerMode(1);
    {
        SprayFixture f;
        CWaterParticleSystem system("WaterParticles01", std::make_shared<FakeUpdateClock>(), &f.frameClock);
        AddCurtain(system, 3);
        f.tuning.Get("WaterParticles01.ThreadedUpdate", 1.0f);
        system.Init("WaterParticles01", f.tuning);
        f.frameClock.Advance(0.03);
        system.RenderFrame(nullptr);
        EXPECT_FALSE(system.IsThreadRunning()) << "two testing runs must draw alike";
        EXPECT_EQ(system.GetStepCount(), 3u);
    }
    SetTimerMode(0);
}

// Tuning edits every frame while the source moves and hides, with the thread on the real clock:
// the run ThreadSanitizer checks (VELLMOOR_SPRAY_STRESS_SECONDS sets its length, 2 s by default).
TEST(WaterThread, TuningEditsAndAMovingHidingSourceRunBesideTheThread)
{
    SprayFixture f;
    // A null update clock makes the thread run on real time.
    CWaterParticleSystem system("Vehicles.Boat.WaterParticles", nullptr, &f.frameClock);
    class Dummy : public Object {
    public:
        using Object::Object;
        bool IsVisible() const override { return visible; }
        bool visible = true;
    } dummy("Boat_emitter_01");
    system.SetSourceObject(&dummy);
    f.tuning.Get("Vehicles.Boat.ThreadedUpdate", 1.0f);
    // Intervals of 5 ms with 1 ms steps keep the thread busy across frames.
    f.tuning.Get("Vehicles.Boat.UpdateInterval", 0.005f);
    f.tuning.Get("Vehicles.Boat.FixedUpdateTime", 0.001f);
    system.Init("Vehicles.Boat.WaterParticles", f.tuning);
    const char* env = std::getenv("VELLMOOR_SPRAY_STRESS_SECONDS");
    const double seconds = env ? std::atof(env) : 2.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int frame = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++frame;
        // The source moves along x in a 100-frame cycle and hides on every seventh frame, so
        // emission turns on and off beside the thread.
        D3DXMatrixTranslation(&dummy.m_WorldMatrix, static_cast<float>(frame % 100), 0, 0);
        dummy.visible = frame % 7 != 0;
        // Each frame changes the appear time, the renderer's width count, the update interval and
        // the dispersion radius while the thread may be reading them.
        Edit(f.tuning, "Vehicles.Boat.WaterParticles.ParticleAppearTimeFrom",
                                    0.001f + 0.001f * static_cast<float>(frame % 5));
        Edit(f.tuning, "Vehicles.Boat.WaterParticles.Renderer.NumWidthParticles",
                                    static_cast<float>(1 + frame % 3));
        Edit(f.tuning, "Vehicles.Boat.UpdateInterval", frame % 2 ? 0.005f : 0.002f);
        Edit(f.tuning, "Vehicles.Boat.WaterParticles.Emitter.DispersionRadius", 0.1f * (frame % 4));
        // The frame touches the system from the test thread while the update thread works, which
        // is the overlap the sanitizer watches.
        system.RenderFrame(nullptr);
        (void)system.GetSlotCount();
        // The 2 ms pause gives the thread time to run between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(system.IsThreadRunning());
    EXPECT_GT(system.GetStepCount(), 0u);
}

}  // namespace
