/*
 * Implements the desktop's power services. Idle time, time-outs, forcing the monitor and suspend
 * go straight to the platform calls, with 0 returned when a query has no answer. The monitor-state
 * and screen-saver answers are kept in the Watch, and each is refreshed only once its poll time
 * has passed on the clock, so a loop that asks every pass reaches the display and the lock seldom.
 */
#include "D3DApplication/Power.h"

#include "Foundation/Log.h"
#include "platform/desktop/PowerServices.h"
#include "platform/system/InstanceLock.h"

#include <chrono>

struct CDesktopPowerServices::Watch {
    std::string saverLock;
    Clock clock;
    platform::desktop::DisplayPowerWatch display;
    // Starting far in the past makes the first call poll at once, whatever the clock's origin.
    double nextMonitorPoll = -1e300;
    std::optional<bool> monitorOn;
    double nextSaverPoll = -1e300;
    bool saverRunning = false;
};

CDesktopPowerServices::CDesktopPowerServices(std::string saverLock, Clock clock) : m_Watch(std::make_unique<Watch>())
{
    m_Watch->saverLock = std::move(saverLock);
    // Without a supplied clock the steady clock's seconds are used; only differences between
    // readings matter, so its epoch does not.
    m_Watch->clock = clock ? std::move(clock) : Clock([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
}

CDesktopPowerServices::~CDesktopPowerServices() = default;

std::optional<bool> CDesktopPowerServices::MonitorPowerState()
{
    Watch& w = *m_Watch;
    const double now = w.clock();
    if (now >= w.nextMonitorPoll) {
        // The next poll time is set before asking, so a display that answers nullopt is also asked
        // only every kMonitorPollSeconds, and that nullopt is returned until then.
        w.nextMonitorPoll = now + kMonitorPollSeconds;
        w.monitorOn = w.display.MonitorOn();
    }
    return w.monitorOn;
}

bool CDesktopPowerServices::ScreenSaverRunning()
{
    Watch& w = *m_Watch;
    const double now = w.clock();
    if (now >= w.nextSaverPoll) {
        w.nextSaverPoll = now + kSaverPollSeconds;
        // The instance lock is checked only when the X screen saver is off and a lock name was
        // given; with an empty name only the X screen saver counts.
        w.saverRunning = w.display.SaverActive() ||
                         (!w.saverLock.empty() && platform::system::IsInstanceLockHeld(w.saverLock));
    }
    return w.saverRunning;
}

double CDesktopPowerServices::IdleSeconds() { return platform::desktop::X11IdleSeconds().value_or(0.0); }

int CDesktopPowerServices::MonitorPowerOffTimeout() { return platform::desktop::DpmsPowerOffTimeout().value_or(0); }

int CDesktopPowerServices::SuspendTimeout() { return platform::desktop::LogindIdleSuspendTimeout().value_or(0); }

bool CDesktopPowerServices::MonitorOff() { return platform::desktop::DpmsForceMonitor(false); }

bool CDesktopPowerServices::MonitorOn() { return platform::desktop::DpmsForceMonitor(true); }

bool CDesktopPowerServices::Suspend()
{
    std::string reason;
    // On refusal the reason filled in by the call is logged and false is returned, leaving the
    // caller to go on running.
    if (platform::desktop::LogindSuspend(&reason))
        return true;
    LogPrintf(g_Log, "PM: logind refused to suspend: %s\n", reason.c_str());
    return false;
}
