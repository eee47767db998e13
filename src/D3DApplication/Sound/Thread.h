#pragma once
// Worker threads of the streaming objects. A worker starts paused and first runs when woken; it
// pauses itself when it has nothing to do and Resume (called by Play) wakes it. The owner ends and
// joins the worker before its own members die: derived destructors call EndThread first.

#include "platform/system/CrashHandler.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

template <int N>
class CThreadT {
public:
    virtual ~CThreadT() = default;
    virtual std::thread::id GetThreadId() const { return m_Thread.get_id(); }

protected:
    std::thread m_Thread;
};

template <class T, class Base = CThreadT<1>>
class CThreadImpl : public Base {
public:
    CThreadImpl()
    {
        this->m_Thread = std::thread([this] {
            platform::system::PrepareThreadForCrashes();
            if (!WaitForWake())
                return;
            static_cast<T*>(this)->Run();
        });
    }
    ~CThreadImpl() override { EndThread(); }

    CThreadImpl(const CThreadImpl&) = delete;
    CThreadImpl& operator=(const CThreadImpl&) = delete;

    // Wakes the worker (or lets its next Pause return at once).
    void Resume()
    {
        {
            std::lock_guard lock(m_WakeMutex);
            m_bWake = true;
        }
        m_WakeSignal.notify_all();
    }

    // Ends the worker and waits for it; safe to call more than once.
    void EndThread()
    {
        {
            std::lock_guard lock(m_WakeMutex);
            m_bExit = true;
        }
        m_WakeSignal.notify_all();
        if (this->m_Thread.joinable() && this->m_Thread.get_id() != std::this_thread::get_id())
            this->m_Thread.join();
    }

protected:
    // Called by the worker itself: waits until woken; false when the worker must end.
    bool Pause() { return WaitForWake(); }

    // Called by the worker: sleeps, returning early (false) when the worker must end.
    bool SleepFor(int milliseconds)
    {
        std::unique_lock lock(m_WakeMutex);
        return !m_WakeSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bExit; });
    }

    bool ShouldExit()
    {
        std::lock_guard lock(m_WakeMutex);
        return m_bExit;
    }

private:
    bool WaitForWake()
    {
        std::unique_lock lock(m_WakeMutex);
        m_WakeSignal.wait(lock, [this] { return m_bWake || m_bExit; });
        m_bWake = false;
        return !m_bExit;
    }

    std::mutex m_WakeMutex;
    std::condition_variable m_WakeSignal;
    bool m_bWake = false;
    bool m_bExit = false;
};
