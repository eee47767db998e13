#pragma once
// The outside screen-saver manager of the same maker. While it runs it holds its lock in the runtime
// directory and takes over the monitor decision: the renderer holds its own power-off countdown until
// the manager posts its power-off message on the per-user channel, and tells the manager when it
// switched the monitor off, when input switched it on again, and about any other input.
// Without the manager nothing is posted and the renderer counts down its own time-out.

#include <functional>
#include <string_view>

namespace managernames {
inline constexpr const char* kLock = "Mosswick screensaver manager mutex";
inline constexpr const char* kStopTimer = "Mosswick screensaver manager event stop timer";
inline constexpr const char* kStartTimer = "Mosswick screensaver manager event start timer";
inline constexpr const char* kRestartTimer = "Mosswick screensaver manager event restart timer";
inline constexpr const char* kMonitorPowerOff = "Mosswick screensaver manager event monitor power off";
}  // namespace managernames

class CScreensaverManagerLink {
public:
    // clock: seconds of a steady clock, for the once-a-second check that the manager still runs.
    explicit CScreensaverManagerLink(std::function<double()> clock = {});

    // Looks for the manager once, as the renderer starts; true when it runs. A manager that starts
    // later is not seen by this renderer.
    bool Open();
    // Whether the manager found by Open still holds its lock (checked at most once a second). Once it
    // is gone it stays gone for this renderer.
    bool IsPresent();

    // A message from the channel; true when it was the manager's power-off message (it is kept until
    // the next ManagerPowerOffState, as a set event is until it is waited on).
    bool OnChannelMessage(std::string_view name);
    // -1 without the manager; 1 when it asked for the monitor to go off since the last call (the
    // request is taken); 0 while it holds the countdown.
    int ManagerPowerOffState();

    // The renderer's messages to the manager; nothing without it.
    void MonitorSwitchedOff() { Post(managernames::kStopTimer); }
    void MonitorSwitchedOn() { Post(managernames::kStartTimer); }
    void UserInput() { Post(managernames::kRestartTimer); }

private:
    void Post(const char* name);

    std::function<double()> m_Clock;
    bool m_bPresent = false;
    bool m_bPowerOffRequested = false;
    double m_LastCheck = 0.0;
};
