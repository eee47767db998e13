#pragma once
// One spray system: a waterfall curtain emitting along spline paths, or a boat's wake emitting from
// a source dummy. It simulates in fixed steps, from the frame or from an update thread of its own,
// and draws its slots in one call.
//
// How a scene uses it (render thread throughout):
//   auto spray = std::make_shared<CWaterParticleSystem>("WaterParticles01");
//   // a curtain: for each m, the world positions of "..._main<m>", "_vector01_<m>", "_vector02_<m>"
//   spray->AddPathPoints(main, vector1, vector2);
//   // or a wake: spray->SetSourceObject(boatEmitterDummy);
//   spray->SetTexture(waterParticleTexture);      // not owned; lives as long as the system
//   spray->SetAppearFactor(5.0f - graphicsQuality); // before Init: the appear times are scaled by it
//   tuning.Get(base + ".ThreadedUpdate", 0) = 1;   // base: the name up to its last '.'
//   spray->Init(name, tuning);
//   spray->PreWarm(50);                            // 50 simulated seconds before the first frame
//   // every frame, with fog on, after the transparent scene:
//   spray->RenderFrame(currentCamera);
// Destruction stops and joins the update thread.
//
// Threading: one mutex guards the particle vector, the options, the step remainder and the
// timings; the update thread, the fill, the slot count and every tuning handler take it. The
// source dummy's matrix and visibility are handed over by RenderFrame, so the update thread never
// reads the scene. A thread that cannot be started or joined is logged and the system runs from
// the frame from then on. In testing mode (timer mode 1) the frame always drives it, so that two
// runs draw the same pictures.

#include "scenery/environment/WaterParticle.h"
#include "scenery/environment/WaterParticleList.h"
#include "scenery/environment/WaterParticleRenderer.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Object;

// The update thread's clock, in nanoseconds; tests give a fake one.
class IParticleUpdateClock {
public:
    virtual ~IParticleUpdateClock() = default;
    virtual int64_t Now() = 0;
    // Returns Now() once the deadline has passed or stop is set (after Wake).
    virtual int64_t WaitUntil(int64_t deadline, const std::atomic<bool>& stop) = 0;
    // Ends a wait early once stop is set.
    virtual void Wake() = 0;
};

// The monotonic clock; a wait sleeps until its deadline (or a wake) rather than polling.
class CSteadyParticleClock final : public IParticleUpdateClock {
public:
    int64_t Now() override;
    int64_t WaitUntil(int64_t deadline, const std::atomic<bool>& stop) override;
    void Wake() override;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
};

class CWaterParticleSystem {
public:
    // Starts a thread running body; throws std::system_error when it cannot (tests inject one).
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    // name: the tuning prefix Init will be given. frameClock: what the frame-driven update's timer
    // follows (the global timer in the scene).
    explicit CWaterParticleSystem(std::string name, std::shared_ptr<IParticleUpdateClock> clock = nullptr,
                                  CTimer* frameClock = GetGlobalTimer());
    ~CWaterParticleSystem();
    CWaterParticleSystem(const CWaterParticleSystem&) = delete;
    CWaterParticleSystem& operator=(const CWaterParticleSystem&) = delete;

    // ---- Set-up, before Init ----
    void AddPathPoints(const D3DXVECTOR3& main, const D3DXVECTOR3& vector1, const D3DXVECTOR3& vector2);
    // The wake's dummy (not owned; must outlive the system or be cleared); its matrix and
    // visibility are taken now and at every RenderFrame.
    void SetSourceObject(const Object* source);
    void SetTexture(IDirect3DTexture9* texture) { m_Renderer.SetTexture(texture); }
    // Multiplies the appear times from the next tuning change on (1 at the best graphics quality).
    void SetAppearFactor(float factor);

    // Links base + ".ThreadedUpdate", ".UpdateInterval", ".FixedUpdateTime" (base: prefix up to its
    // last '.'), the options, the renderer's and the emitter's keys under prefix. A key missing
    // from the tree is created with the spray's defaults first.
    void Init(const std::string& prefix, TuningControl& tuning);

    // Frame-driven fixed steps: dt plus the carried remainder. The draws come from the system's own
    // sequence (seeded by its name), as on its update thread.
    void Update(float dt);
    // Update(1) seconds times (the scene pre-warms with 50).
    void PreWarm(int seconds);

    // Per frame: hands the source over, steps (frame-driven) or keeps the update thread running as
    // ".ThreadedUpdate" says, draws, and adds the debug drawing when ".Emitter.DrawDebug" is on.
    void RenderFrame(const Object* eye);
    // Replaces how the update thread is started (before the first RenderFrame).
    void SetThreadStarter(ThreadStarter starter) { m_StartThread = std::move(starter); }
    // Stops and joins a running update thread; the frame drives the system until it starts again.
    void StopThread();
    bool IsThreadRunning() const { return m_Thread.joinable(); }

    // ---- For tests and diagnostics ----
    const std::string& GetName() const { return m_Name; }
    TWaterParticleOptions GetOptions() const;
    size_t GetSlotCount() const { return m_List.size(); }
    std::vector<CWaterParticle> CopyParticles() const { return m_List.CopyParticles(); }
    uint64_t GetStepCount() const { return m_StepCount.load(); }
    // Thread iterations so far; each advances by the real time the previous one waited.
    uint64_t GetThreadIterations() const { return m_ThreadIterations.load(); }
    CWaterParticleRenderer& GetRenderer() { return m_Renderer; }
    CWaterParticleEmitter& GetEmitter() { return m_Emitter; }
    bool IsThreaded() const { return m_bThreaded; }

private:
    // Runs the whole fixed steps that seconds and the remainder hold.
    void Advance(float seconds);
    void StartThread();
    void UpdateThread();
    void HandOverSource();
    // Sets a field under the lock.
    void Locked(const std::function<void()>& change);

    std::string m_Name;
    mutable std::mutex m_Mutex;
    CWaterParticleRenderer m_Renderer;
    CWaterParticleEmitter m_Emitter;
    TWaterParticleOptions m_Options;
    CWaterParticleSimpleList m_List;
    CLocalTimer m_Timer;
    const Object* m_pSource = nullptr;
    bool m_bThreaded = false;
    bool m_bThreadFailed = false;
    bool m_bRepeatable;  // testing mode: no update thread
    std::atomic<bool> m_bStopRequested{false};
    std::shared_ptr<IParticleUpdateClock> m_pClock;
    ThreadStarter m_StartThread;
    std::thread m_Thread;
    float m_UpdateInterval = 0.03f;
    float m_FixedUpdateTime = 0.01f;
    float m_Remainder = 0.0f;
    std::atomic<uint64_t> m_StepCount{0};
    std::atomic<uint64_t> m_ThreadIterations{0};
    uint32_t m_Seed;
    uint32_t m_FrameRandState;  // the sequence the frame-driven steps draw from (render thread)
    std::vector<TuningControl::CScopedLink> m_Links;
};
