// The smoke's simulation: fixed steps, emission timing, the particle's motion, and the bounds the
// renderer's buffers need.

#include "ParticleTestSupport.h"
#include "scenery/environment/ParticleMath.h"
#include "scenery/environment/ParticleSystem.h"
#include "support/LogCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// TakeFixedSteps adds the frame time to the carried remainder, returns how many whole steps fit,
// and keeps the rest in the remainder, as the cases below expect.
TEST(ParticleSteps, ElapsedTimeRunsWholeStepsAndCarriesTheRest)
{
    struct Case {
        std::vector<float> frames;
        std::vector<int> steps;
        float remainder;
    };
    // With a 0.01 s step, three 0.004 s frames carry 0.004 and then 0.008, and reach 0.012 on the
    // third: one step with 0.002 left. A 0.025 s frame gives two steps and 0.005. Zero and
    // negative frames run nothing and leave the remainder at 0.
    const Case cases[] = {
        {{0.004f, 0.004f, 0.004f}, {0, 0, 1}, 0.002f},
        {{0.025f}, {2}, 0.005f},
        {{0.01f, 0.01f}, {1, 1}, 0.0f},
        {{0.0f}, {0}, 0.0f},
        {{-0.5f}, {0}, 0.0f},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty remainder, so frames add up only within one case.
        float remainder = 0.0f;
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(particles::TakeFixedSteps(remainder, c.frames[i], 0.01f), c.steps[i]) << "frame " << i;
        EXPECT_NEAR(remainder, c.remainder, 1e-6f);
    }
    float remainder = 0.0f;
    EXPECT_EQ(particles::TakeFixedSteps(remainder, 1.0f, 0.0f), 0) << "a step of 0 runs nothing";
}

TEST(SmokeSystem, EachSystemStepsOnItsOwnRemainder)
{
    FakeTimer clock;
    // Both systems share one clock, yet a's two frames leave 0.008 while b's one frame leaves
    // 0.004. The remainder belongs to each system, not to the clock.
    CSmokeParticleSystem a(&clock), b(&clock);
    a.Update(0.004f);
    a.Update(0.004f);
    b.Update(0.004f);
    EXPECT_NEAR(a.GetRemainder(), 0.008f, 1e-6f);
    EXPECT_NEAR(b.GetRemainder(), 0.004f, 1e-6f);
}

// The counts of successive 0.01 s steps.
std::vector<int> EmitCounts(float appearFrom, float appearTo, float firstInterval, int steps)
{
    // The clock is never advanced, so only the appear times and the first interval decide the
    // counts.
    FakeTimer clock;
    TParticleOptions options;
    options.ParticleAppearTimeFrom = appearFrom;
    options.ParticleAppearTimeTo = appearTo;
    CObjectParticleEmitter emitter(options, &clock);
    // Overwriting the interval the constructor chose lets a case set when the first particle is
    // due, including the zero interval of a new emitter.
    emitter.m_AppearInterval = firstInterval;
    std::vector<int> counts;
    for (int i = 0; i < steps; ++i)
        counts.push_back(emitter.GetEmitCount());
    return counts;
}

TEST(SmokeEmitter, AppearTimesSetHowManyParticlesEachStepMakes)
{
    // Seeding makes any random draw of the interval repeat. Here From equals To in every case, so
    // the intervals are fixed anyway.
    SeedRand();
    // With a 0.045 s interval, the 0.01 s steps reach 0.05 in the fifth step, which passes 0.045
    // and emits one particle. The accumulator then restarts, and the tenth step passes it again.
    EXPECT_EQ(EmitCounts(0.045f, 0.045f, 0.045f, 10), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1}))
        << "the first particle comes in the fifth step, then the accumulator starts again";
    EXPECT_EQ(EmitCounts(0.003f, 0.003f, 0.0f, 3), (std::vector<int>{5, 4, 4}))
        << "the zero interval of a new emitter counts once, then intervals are summed to the step";
    // An interval equal to the step does not emit on a step that only reaches it, hence the 0 in
    // the second step.
    EXPECT_EQ(EmitCounts(0.01f, 0.01f, 0.0f, 3), (std::vector<int>{2, 0, 1})) << "c must exceed the interval";
    EXPECT_EQ(EmitCounts(0.0f, 0.0f, 0.0f, 5), (std::vector<int>(5, 0))) << "both appear times 0: never";
    // At 2e-7 s per particle one step would ask for 0.01 / 2e-7 = 50000 particles, so the count is
    // clamped to kMaxSmokeParticles.
    const std::vector<int> tiny = EmitCounts(2e-7f, 2e-7f, 0.0f, 1);
    EXPECT_EQ(tiny[0], kMaxSmokeParticles) << "a tiny interval is bounded by what a system holds";
}

TEST(SmokeEmitter, WithActiveAndInactiveTimesTheFirstPeriodIsInactive)
{
    struct Case {
        float active, inactive;
        int firstEmittingStep;  // 1-based
    };
    // With both periods at 1 s, the first second of 0.01 s steps is inactive, so emission starts
    // near step 101. A zero in either period lets the emitter emit from the first step.
    const Case cases[] = {{1.0f, 1.0f, 101}, {0.0f, 1.0f, 1}, {1.0f, 0.0f, 1}};
    for (const Case& c : cases) {
        SeedRand();
        FakeTimer clock;
        TParticleOptions options;
        CObjectParticleEmitter emitter(options, &clock);
        emitter.m_ActiveTime = c.active;
        emitter.m_InactiveTime = c.inactive;
        int first = 0;
        for (int step = 1; step <= 200 && first == 0; ++step) {
            // The active and inactive phase follows the clock, so the clock must advance before
            // each count. The tolerance of one step absorbs rounding in the summed 0.01 s
            // advances.
            clock.Advance(0.01);
            if (emitter.GetEmitCount() > 0)
                first = step;
        }
        EXPECT_NEAR(first, c.firstEmittingStep, 1) << "active " << c.active << " inactive " << c.inactive;
    }
}

TEST(SmokeEmitter, ParticlesLeaveAlongTheDirectionFromADiscAroundTheSource)
{
    SeedRand();
    FakeTimer clock;
    TParticleOptions options;
    options.ParticleMoveSpeedFrom = options.ParticleMoveSpeedTo = 3.0f;
    CObjectParticleEmitter emitter(options, &clock);
    // Positions are drawn inside a disc of this radius in the x-y plane; the check allows 1e-5 for
    // rounding.
    emitter.m_AreaRadius = 2.0f;
    for (int i = 0; i < 20; ++i) {
        const TSmokeParticleState s = emitter.MakeParticle();
        EXPECT_LE(std::hypot(s.position.x, s.position.y), 2.0f + 1e-5f);
        EXPECT_EQ(s.position.z, 0.0f);
        // With From and To both 3, the launch speed is exactly 3, and with no dispersion set all
        // of it lies along z.
        EXPECT_NEAR(s.velocity.z, 3.0f, 1e-5f) << "no dispersion: straight along z";
        EXPECT_EQ(s.color[3], 1.0f);
    }
}

// Builds one particle from a default state and the fixture's own options. The tests change the
// options after Make and expect the next Step to see the change, so the options record must
// outlive the particle.
struct ParticleFixture {
    TParticleOptions options;
    std::unique_ptr<CSmokeParticle> Make(float lifetime, float startFade, float endFade)
    {
        options.ParticleLifeTimeFrom = options.ParticleLifeTimeTo = lifetime;
        options.ParticleStartTransparenceTime = startFade;
        options.ParticleEndTransparenceTime = endFade;
        // Zero drag keeps the tests' expected speeds and positions free of a drag term.
        options.AirDragCoefficient = 0.0f;
        return std::make_unique<CSmokeParticle>(TSmokeParticleState{}, options, 0.0f);
    }
};

TEST(SmokeParticle, AlphaFadesInAndOutUnderTheMaximum)
{
    struct Case {
        float startFade, endFade;
        int steps;
        float alpha;
    };
    // With a 1 s lifetime and a maximum of 0.8, 25 steps are 0.25 s into a 0.5 s fade-in, so alpha
    // is 0.8 × 0.5 = 0.4. 75 steps are 0.25 s into the fade-out that starts at 0.5 s, so alpha is
    // 0.4 again.
    const Case cases[] = {
        {0.5f, 0.5f, 25, 0.4f},  // a quarter second into a half-second fade-in
        {0.5f, 0.5f, 50, 0.8f},  // between the fades
        {0.5f, 0.5f, 75, 0.4f},  // half-way through the fade-out
        {0.0f, 0.5f, 1, 0.8f},   // no fade-in: the maximum from the first step
    };
    for (const Case& c : cases) {
        ParticleFixture f;
        f.options.ParticleMaxTransparence = 0.8f;
        auto p = f.Make(1.0f, c.startFade, c.endFade);
        for (int i = 0; i < c.steps; ++i)
            p->Step(0.01f);
        EXPECT_NEAR(p->m_Alpha, c.alpha, 1e-3f) << c.startFade << " " << c.steps;
    }
}

TEST(SmokeParticle, NegativeAngleAccelerationSlowsTheRotationToRest)
{
    ParticleFixture f;
    auto p = f.Make(10.0f, 0.5f, 0.5f);
    // This is set after Make because the particle reads the acceleration from the fixture's
    // options at each step.
    f.options.ParticleAngleAcceleration = -1.0f;
    p->m_AngleSpeed = 0.05f;
    // An acceleration of -1 over 0.01 s takes 0.01 off each step. The speed of 0.05 falls to 0.01
    // after four steps, and the fifth step brings it to exactly 0 rather than past it.
    for (int i = 0; i < 4; ++i)
        p->Step(0.01f);
    EXPECT_NEAR(p->m_AngleSpeed, 0.01f, 1e-6f);
    p->Step(0.01f);
    EXPECT_EQ(p->m_AngleSpeed, 0.0f) << "exactly at rest";
    const float angle = p->m_Angle;
    p->Step(0.01f);
    EXPECT_EQ(p->m_AngleSpeed, 0.0f);
    EXPECT_EQ(p->m_Angle, angle);

    f.options.ParticleAngleAcceleration = 2.0f;
    p->Step(0.01f);
    EXPECT_NEAR(p->m_AngleSpeed, 0.02f, 1e-6f) << "a positive acceleration starts it in the positive sense";
    // A rotation at -1 with an acceleration of 2 gains 2 × 0.01 in magnitude, giving -1.02 rather
    // than -0.98.
    p->m_AngleSpeed = -1.0f;
    p->Step(0.01f);
    EXPECT_NEAR(p->m_AngleSpeed, -1.02f, 1e-6f) << "and makes a rotation faster in its own sense";
}

TEST(SmokeParticle, WindSpeedGrowsToTheTargetAndDropsToALowerOne)
{
    ParticleFixture f;
    auto p = f.Make(10.0f, 0.5f, 0.5f);
    f.options.ParticleWindDirectionX = 2.0f;  // normalised when used
    f.options.ParticleWindSpeed = 5.0f;
    // An acceleration of 100 over 0.01 s adds 1 to the wind speed per step. The first step gives
    // 1, and the fifth reaches the target of 5, where it stays.
    f.options.ParticleAcceleration = 100.0f;
    p->Step(0.01f);
    EXPECT_NEAR(p->m_WindSpeed, 1.0f, 1e-5f);
    for (int i = 0; i < 10; ++i)
        p->Step(0.01f);
    EXPECT_EQ(p->m_WindSpeed, 5.0f);
    const float x = p->m_Position.x;
    f.options.ParticleWindSpeed = 1.0f;
    p->Step(0.01f);
    EXPECT_EQ(p->m_WindSpeed, 1.0f) << "lowered: the next step takes the new value";
    // The direction (2, 0, 0) becomes (1, 0, 0), so one step at wind speed 1 moves x by 1 × 0.01.
    // The velocity stays 0 because wind acts on the position alone.
    EXPECT_NEAR(p->m_Position.x - x, 0.01f, 1e-5f) << "wind moves the position only";
    EXPECT_EQ(p->m_Velocity.x, 0.0f);
}

TEST(SmokeParticle, LaunchSpeedsSummingToZeroGiveNoNoisePush)
{
    ParticleFixture f;
    auto p = f.Make(10.0f, 0.5f, 0.5f);
    // Both launch speeds are 0, so their sum is 0. Velocity and position must still stay finite
    // after a step with nonzero noise.
    f.options.ParticleMoveSpeedFrom = 0.0f;
    f.options.ParticleMoveSpeedTo = 0.0f;
    p->m_Velocity = D3DXVECTOR3(1, 0, 0);
    p->m_Noise = D3DXVECTOR3(0, 5, 0);
    p->Step(0.01f);
    EXPECT_TRUE(std::isfinite(p->m_Velocity.x) && std::isfinite(p->m_Velocity.y) && std::isfinite(p->m_Velocity.z));
    EXPECT_TRUE(std::isfinite(p->m_Position.x));
}

TEST(SmokeSystem, AParticleIsMovedInTheStepItDiesInAndGoneAfterIt)
{
    SeedRand();
    FakeTimer clock;
    CSmokeParticleSystem system(&clock);
    // Gravity is shared by every system, so it is zeroed here and set back at the end for later
    // tests.
    CSmokeShared::Gravity() = D3DXVECTOR3(0, 0, 0);
    TParticleOptions& o = system.m_Options;
    o.ParticleLifeTimeFrom = o.ParticleLifeTimeTo = 0.025f;
    // A 10 s appear time with a 9.995 s accumulator makes exactly one particle due in the first
    // 0.01 s step, and no other within this test.
    o.ParticleAppearTimeFrom = o.ParticleAppearTimeTo = 10.0f;  // one particle only
    o.AirDragCoefficient = 0.0f;
    system.m_Emitter.m_AppearInterval = 10.0f;
    system.m_Emitter.m_Accumulator = 9.995f;  // due in the first step
    // In one 0.01 s step the particle is born and also moved by its launch velocity, so its z
    // leaves 0.
    system.Update(0.01f);
    ASSERT_EQ(system.GetParticleCount(), 1u);
    EXPECT_EQ(system.m_Renderer.GetParticleCount(), 1u);
    const float z = system.m_Particles.front().m_Position.z;
    EXPECT_GT(z, 0.0f) << "stepped in its birth step";
    // Two more steps bring its age to 0.03, past its 0.025 s lifetime. It is removed from both the
    // system and the renderer in the same update.
    system.Update(0.02f);
    EXPECT_EQ(system.GetParticleCount(), 0u);
    EXPECT_EQ(system.m_Renderer.GetParticleCount(), 0u) << "the renderer's reference goes with it";
    CSmokeShared::Gravity() = D3DXVECTOR3(0, 0, -2);
}

TEST(SmokeSystem, LiveParticlesStayWithinWhatTheRendererHolds)
{
    SeedRand();
    FakeTimer clock;
    CSmokeParticleSystem system(&clock);
    TParticleOptions& o = system.m_Options;
    // A 100 s life keeps every particle alive, so only the limit can stop the count growing over
    // three steps at 2e-7 s per particle.
    o.ParticleLifeTimeFrom = o.ParticleLifeTimeTo = 100.0f;
    o.ParticleAppearTimeFrom = o.ParticleAppearTimeTo = 2e-7f;
    // The count is read before the update, so the check sees only the lines this test produced.
    const size_t logged = testing_support::LogCount("Smoke: 20000 particles live");
    system.Update(0.03f);
    EXPECT_EQ(system.GetParticleCount(), static_cast<size_t>(kMaxSmokeParticles));
    EXPECT_EQ(system.m_Renderer.GetParticleCount(), static_cast<size_t>(kMaxSmokeParticles));
    EXPECT_EQ(testing_support::LogCount("Smoke: 20000 particles live"), logged + 1) << "logged once";
}

TEST(ParticleOptions, LerpBlendsEveryFieldBetweenTheRecords)
{
    TParticleOptions a, b;
    for (const auto& field : TParticleOptions::Fields()) {
        // Fields() yields member pointers and keys, which lets the test set every float without
        // naming it.
        a.*field.member = 1.0f;
        b.*field.member = 3.0f;
    }
    // At t = 0.25 each field is 1 + 0.25 × (3 − 1) = 1.5.
    for (const auto& [t, expected] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 3.0f}, std::pair{0.25f, 1.5f}}) {
        const TParticleOptions o = TParticleOptions::Lerp(a, b, t);
        for (const auto& field : TParticleOptions::Fields())
            EXPECT_FLOAT_EQ(o.*field.member, expected) << field.key << " at t " << t;
    }
}

TEST(ParticleOptions, TuningLinksEveryKeyAndMissingKeysBecomeZero)
{
    TuningControl tuning;
    // Creating the key beforehand gives it the value 8, which RegisterTuning then copies into the
    // option.
    tuning.Get("P.ParticleLifeTimeTo", 8.0f);
    TParticleOptions o;
    // RegisterTuning makes one link per field. Keys not yet present are created with 0, and the
    // option takes that value.
    auto links = o.RegisterTuning(tuning, "P");
    EXPECT_EQ(links.size(), TParticleOptions::kFieldCount);
    EXPECT_EQ(o.ParticleLifeTimeTo, 8.0f);
    EXPECT_EQ(o.ParticleLifeTimeFrom, 0.0f) << "created with 0";
    // Calling the links pushes the new value into the linked option.
    tuning.CallParameterLinks("P.ParticleAngleAcceleration", -1.0f);
    EXPECT_EQ(o.ParticleAngleAcceleration, -1.0f);
}

}  // namespace
