/*
 * Implements the spray system that owns the mutex, options, emitter, slot list, renderer and an
 * optional update thread. RenderFrame runs on the render thread every frame: it hands over the
 * source dummy's state, then either steps the list from the frame timer or makes sure the update
 * thread is running, and finally draws. Both drivers go through Advance, which splits elapsed time
 * into fixed steps, each taken under the mutex. The thread and the frame use separate CRT random
 * sequences seeded from the system's name. Tuning links update options and intervals under the
 * mutex.
 */
#include "scenery/environment/WaterParticleSystem.h"

#include "scenery/environment/ParticleMath.h"
#include "Foundation/Log.h"
#include "Scene/Object.h"
#include "Utils/DebugInfo.h"
#include "platform/system/CrtRand.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

uint32_t SeedOf(const std::string& name)
{
    // Each system's update thread draws its own sequence, the same in every run.
    return static_cast<uint32_t>(std::hash<std::string>{}(name) & 0x7FFFFFFFu) | 1u;
}

}  // namespace

int64_t CSteadyParticleClock::Now()
{
    // Nanoseconds on the steady clock, the same unit that WaitUntil's deadline uses.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int64_t CSteadyParticleClock::WaitUntil(int64_t deadline, const std::atomic<bool>& stop)
{
    std::unique_lock lock(m_Mutex);
    // The predicate makes a stop request return at once, even if it came before the wait. The
    // returned time can then be earlier than the deadline.
    m_Wake.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(deadline)), [&] { return stop.load(); });
    return Now();
}

void CSteadyParticleClock::Wake()
{
    // Notifying under the mutex means a waiter cannot miss the wake between its predicate check
    // and its wait.
    std::lock_guard lock(m_Mutex);
    m_Wake.notify_all();
}

CWaterParticleSystem::CWaterParticleSystem(std::string name, std::shared_ptr<IParticleUpdateClock> clock,
                                           CTimer* frameClock)
    : m_Name(std::move(name)), m_List(m_Mutex, m_Emitter, m_Options), m_Timer(frameClock),
      m_bRepeatable(GetTimerMode() == 1),
      m_pClock(clock ? std::move(clock) : std::make_shared<CSteadyParticleClock>()),
      m_StartThread([](std::function<void()> body) { return std::thread(std::move(body)); }), m_Seed(SeedOf(m_Name)),
      m_FrameRandState(m_Seed)
{
    m_Renderer.SetParticles(&m_List);
}

CWaterParticleSystem::~CWaterParticleSystem() { StopThread(); }

void CWaterParticleSystem::Locked(const std::function<void()>& change)
{
    std::lock_guard lock(m_Mutex);
    change();
}

void CWaterParticleSystem::AddPathPoints(const D3DXVECTOR3& main, const D3DXVECTOR3& vector1,
                                         const D3DXVECTOR3& vector2)
{
    // The set-up still takes the lock, because a running thread may be reading the paths.
    Locked([&] { m_Emitter.AddPathPoints(main, vector1, vector2); });
}

void CWaterParticleSystem::SetSourceObject(const Object* source)
{
    m_pSource = source;
    HandOverSource();
}

void CWaterParticleSystem::SetAppearFactor(float factor)
{
    Locked([&] { m_Options.appearFactor = factor; });
}

void CWaterParticleSystem::HandOverSource()
{
    std::lock_guard lock(m_Mutex);
    CWaterParticleEmitter::SourceState& state = m_Emitter.m_Source;
    // Without a source the emitter switches to the curtain paths, and the last visibility and
    // matrix are left as they were.
    state.present = m_pSource != nullptr;
    if (!m_pSource)
        return;
    state.visible = m_pSource->IsVisible();
    // The scene object is read on the calling thread only, so the emitter works from this copy.
    state.world = m_pSource->m_WorldMatrix;
}

TWaterParticleOptions CWaterParticleSystem::GetOptions() const
{
    std::lock_guard lock(m_Mutex);
    return m_Options;
}

void CWaterParticleSystem::Init(const std::string& prefix, TuningControl& tuning)
{
    const size_t dot = prefix.rfind('.');
    // The thread keys use the prefix without its last dotted part. Example: "Water.Fall1" gives
    // "Water", and a prefix with no dot is used whole.
    const std::string base = dot == std::string::npos ? prefix : prefix.substr(0, dot);
    m_bThreaded = tuning.Get(base + ".ThreadedUpdate", m_bThreaded ? 1.0f : 0.0f) > 0.5f;
    m_Links.emplace_back(
        tuning.AddParameterLink(base + ".ThreadedUpdate", [this](float v) { m_bThreaded = v > 0.5f; }));
    tuning.Get(base + ".UpdateInterval", m_UpdateInterval);
    tuning.Get(base + ".FixedUpdateTime", m_FixedUpdateTime);
    m_Links.emplace_back(tuning.AddParameterLink2(base + ".UpdateInterval", base + ".FixedUpdateTime",
                                                  [this](float interval, float fixed) {
                                                      Locked([&] {
                                                          m_UpdateInterval = interval;
                                                          m_FixedUpdateTime = fixed;
                                                      });
                                                  }));

    using O = TWaterParticleOptions;
    struct Pair {
        const char* from;
        const char* to;
        float O::*first;
        float O::*second;
        float missingFrom, missingTo;
        bool appear;
    };
    static const Pair kPairs[] = {
        {".ParticleLifeTimeFrom", ".ParticleLifeTimeTo", &O::lifeTimeFrom, &O::lifeTimeTo, 10, 15, false},
        {".ParticleStartTransparenceTime", ".ParticleEndTransparenceTime", &O::startTransparenceTime,
         &O::endTransparenceTime, 3, 3, false},
        {".ParticleAppearTimeFrom", ".ParticleAppearTimeTo", &O::appearTimeFrom, &O::appearTimeTo, 0.01f, 0.05f, true},
        {".ParticleStartSizeFrom", ".ParticleStartSizeTo", &O::startSizeFrom, &O::startSizeTo, 10, 50, false},
        {".ParticleSizeSpeedFrom", ".ParticleSizeSpeedTo", &O::sizeSpeedFrom, &O::sizeSpeedTo, 0, 0, false},
        {".ParticleStartAngleFrom", ".ParticleStartAngleTo", &O::startAngleFrom, &O::startAngleTo, 0, 6.2831855f,
         false},
        {".ParticleAngleSpeedFrom", ".ParticleAngleSpeedTo", &O::angleSpeedFrom, &O::angleSpeedTo, 1, 2, false},
        {".ParticleMoveSpeedFrom", ".ParticleMoveSpeedTo", &O::moveSpeedFrom, &O::moveSpeedTo, 100, 200, false},
    };
    struct Single {
        const char* key;
        float O::*field;
        float missing;
    };
    static const Single kSingles[] = {{".ParticleMaxTransparence", &O::maxTransparence, 1},
                                      {".AirDragCoefficient", &O::airDrag, 0},
                                      {".Gravity", &O::gravity, -9.8f}};
    for (const Pair& pair : kPairs) {
        tuning.Get(prefix + pair.from, pair.missingFrom);
        tuning.Get(prefix + pair.to, pair.missingTo);
        // Capturing the table entry by reference is valid because the tables are static.
        m_Links.emplace_back(tuning.AddParameterLink2(prefix + pair.from, prefix + pair.to, [this, &pair](float a, float b) {
            Locked([&] {
                // The appear times are scaled by the factor in effect when the link fires. A later
                // SetAppearFactor does not rescale them until the link fires again.
                const float factor = pair.appear ? m_Options.appearFactor : 1.0f;
                m_Options.*pair.first = a * factor;
                m_Options.*pair.second = b * factor;
            });
        }));
    }
    for (const Single& single : kSingles) {
        tuning.Get(prefix + single.key, single.missing);
        m_Links.emplace_back(tuning.AddParameterLink(
            prefix + single.key, [this, &single](float v) { Locked([&] { m_Options.*single.field = v; }); }));
    }

    m_Renderer.RegisterTuning(prefix, tuning);

    const std::string emitter = prefix + ".Emitter.";
    m_Links.emplace_back(
        tuning.AddParameterLink(emitter + "DrawDebug", [this](float v) { m_Emitter.m_bDrawDebug = v > 0.5f; }));
    m_Links.emplace_back(tuning.AddParameterLink(
        emitter + "DispersionRadius", [this](float v) { Locked([&] { m_Emitter.m_DispersionRadius = v; }); }));
}

void CWaterParticleSystem::Advance(float seconds)
{
    int steps = 0;
    float step = 0.0f;
    {
        std::lock_guard lock(m_Mutex);
        step = m_FixedUpdateTime;
        // The step length and the remainder are read and updated together under the lock.
        steps = particles::TakeFixedSteps(m_Remainder, seconds, step);
    }
    // Each step takes the lock on its own, so a fill waits for one step at most.
    for (int i = 0; i < steps; ++i)
        m_List.Update(step);
    if (steps > 0)
        m_StepCount += static_cast<uint64_t>(steps);
}

// The frame-driven steps draw their random numbers from the frame's own sequence.
void CWaterParticleSystem::Update(float dt)
{
    const platform::system::ScopedCrtSequence own(m_FrameRandState);
    Advance(dt);
}

// Each second is advanced as its own call, so a large value is still cut into fixed steps.
void CWaterParticleSystem::PreWarm(int seconds)
{
    const platform::system::ScopedCrtSequence own(m_FrameRandState);
    for (int i = 0; i < seconds; ++i)
        Advance(1.0f);
}

void CWaterParticleSystem::UpdateThread()
{
    // The thread's CRT sequence starts from the same seed as the frame's.
    platform::system::CrtSrand(m_Seed);
    int64_t t0 = m_pClock->Now();
    int64_t elapsed = 0;
    while (!m_bStopRequested.load()) {
        // The first pass advances by 0. Later passes advance by the real time since the previous
        // wake.
        Advance(static_cast<float>(static_cast<double>(elapsed) * 1e-9));
        ++m_ThreadIterations;
        int64_t interval = 0;
        {
            std::lock_guard lock(m_Mutex);
            // Example: an interval of 0.02 s becomes 20,000,000 ns.
            interval = static_cast<int64_t>(std::trunc(static_cast<double>(m_UpdateInterval) * 1e9));
        }
        // The deadline counts from the previous wake, so the time spent in Advance is part of the
        // interval.
        const int64_t t = m_pClock->WaitUntil(t0 + interval, m_bStopRequested);
        elapsed = t - t0;
        // A stop request ends the loop without one more step.
        if (m_bStopRequested.load())
            break;
        t0 = t;
    }
}

void CWaterParticleSystem::StartThread()
{
    // Cleared before the thread starts, so a previous stop request does not end the new thread.
    m_bStopRequested = false;
    try {
        m_Thread = m_StartThread([this] { UpdateThread(); });
    } catch (const std::system_error& error) {
        LogPrintf(g_Log, "Error: %s: the update thread did not start (%s); the frame drives it\n", m_Name.c_str(),
                  error.what());
        // On failure the frame steps the system instead.
        m_bThreadFailed = true;
    }
}

void CWaterParticleSystem::StopThread()
{
    // Returns at once when no thread is running, for example when it never started.
    if (!m_Thread.joinable())
        return;
    m_bStopRequested = true;
    // Wake cuts short a wait that may run until its deadline.
    m_pClock->Wake();
    try {
        m_Thread.join();
    } catch (const std::system_error& error) {
        LogPrintf(g_Log, "Error: %s: the update thread did not end (%s); the frame drives it\n", m_Name.c_str(),
                  error.what());
        m_bThreadFailed = true;
    }
}

void CWaterParticleSystem::RenderFrame(const Object* eye)
{
    m_Renderer.SetEyeObject(eye);
    HandOverSource();
    const float elapsed = m_Timer.GetElapsedTime();
    // The thread is stopped before the frame steps, so the thread and the frame never step the
    // list at the same time.
    if (!m_bThreaded || m_bThreadFailed || m_bRepeatable) {
        StopThread();
        Update(elapsed);
    } else if (!m_Thread.joinable()) {
        StartThread();
        // The frame steps only if the thread failed to start. While the thread runs, the frame
        // just draws.
        if (m_bThreadFailed)
            Update(elapsed);
    }
    m_Renderer.Render();
    if (m_Emitter.m_bDrawDebug)
        m_Emitter.DrawDebug(*CDebugInfo::Instance());
}
