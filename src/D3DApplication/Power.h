#pragma once
// Monitor power-off and suspend as the screen saver applies them: the time-outs of the desktop's
// power settings counted down while no input arrives. The services that read the settings, switch
// the monitor off and suspend sit behind an interface; tests use a fake and never power anything off.

#include <functional>
#include <memory>
#include <optional>
#include <string>

class IPowerServices {
public:
    virtual ~IPowerServices() = default;
    // Seconds since the last user input (0 when unknown).
    virtual double IdleSeconds() = 0;
    // Seconds until the monitor is switched off / the computer suspends (0: never).
    virtual int MonitorPowerOffTimeout() = 0;
    virtual int SuspendTimeout() = 0;
    virtual bool MonitorOff() = 0;
    virtual bool MonitorOn() = 0;
    virtual bool Suspend() = 0;
    // What a wallpaper follows: whether the monitor is on as the system reports it (nullopt: the
    // system does not tell), and whether a screen saver runs now.
    virtual std::optional<bool> MonitorPowerState() { return std::nullopt; }
    virtual bool ScreenSaverRunning() { return false; }
};

// A machine whose power the renderer leaves alone: no time-outs.
class CNoPowerServices : public IPowerServices {
public:
    double IdleSeconds() override { return 0.0; }
    int MonitorPowerOffTimeout() override { return 0; }
    int SuspendTimeout() override { return 0; }
    bool MonitorOff() override { return false; }
    bool MonitorOn() override { return false; }
    bool Suspend() override { return false; }
};

// The desktop's own services: the X idle time, the DPMS time-out, forced level and state, logind's
// idle suspend time-out and suspend. A screen saver runs while the X screen saver is on or while
// our own screen saver holds its instance lock (saverLock).
class CDesktopPowerServices : public IPowerServices {
public:
    using Clock = std::function<double()>;  // seconds, steady
    explicit CDesktopPowerServices(std::string saverLock = {}, Clock clock = {});
    ~CDesktopPowerServices() override;
    double IdleSeconds() override;
    int MonitorPowerOffTimeout() override;
    int SuspendTimeout() override;
    bool MonitorOff() override;
    bool MonitorOn() override;
    bool Suspend() override;
    // The loop asks on every pass; the display and the lock are asked this seldom, and the
    // answer in between is the last one.
    std::optional<bool> MonitorPowerState() override;
    bool ScreenSaverRunning() override;
    static constexpr double kMonitorPollSeconds = 0.5;
    static constexpr double kSaverPollSeconds = 0.25;

private:
    struct Watch;
    std::unique_ptr<Watch> m_Watch;
};

// The two countdowns. Step functions take the seconds that passed; the caller acts on the answers.
struct PowerCountdowns {
    int PowerOffTimeout = 0;
    float PowerOffCountdown = 0.0f;
    int SuspendTimeout = 0;
    float SuspendCountdown = 0.0f;
    int SwitchedOff = 0;

    // Start: each countdown is its time-out minus the idle time (when the time-out is not 0).
    void Start(int powerOff, int suspend, double idle, bool disableMonitorSleep)
    {
        PowerOffTimeout = disableMonitorSleep ? 0 : powerOff;
        SuspendTimeout = suspend;
        PowerOffCountdown = PowerOffTimeout ? static_cast<float>(PowerOffTimeout - idle) : 0.0f;
        SuspendCountdown = SuspendTimeout ? static_cast<float>(SuspendTimeout - idle) : 0.0f;
    }
    // True when the monitor must go off now. managerState as
    // CScreensaverManagerLink::ManagerPowerOffState (-1 no manager, 0 hold, 1 off now).
    bool PowerOffStep(double elapsed, int managerState)
    {
        if (managerState == 1)
            PowerOffCountdown = -1.0f;
        else if (managerState == 0)
            PowerOffCountdown = 1.0f;
        else
            PowerOffCountdown -= static_cast<float>(elapsed);
        return !SwitchedOff && PowerOffCountdown < 0.0f;
    }
    // True when the computer must suspend now.
    bool SuspendStep(double elapsed)
    {
        SuspendCountdown -= static_cast<float>(elapsed);
        return SuspendCountdown < 0.0f;
    }
    // Input: both countdowns start over; true when the monitor was off and comes back.
    bool UserActivity()
    {
        SuspendCountdown = static_cast<float>(SuspendTimeout);
        PowerOffCountdown = static_cast<float>(PowerOffTimeout);
        const bool wasOff = SwitchedOff != 0;
        SwitchedOff = 0;
        return wasOff;
    }
};
