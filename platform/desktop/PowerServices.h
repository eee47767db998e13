#pragma once
// The desktop's power: how long the user has been idle (X screen-saver extension), the monitor's
// DPMS time-out and forced level, and suspend through logind on the system bus. Each answers
// "unknown" (nullopt / false) where the machine has no such service; nothing here is called by tests
// in a way that powers anything off.

#include <memory>
#include <optional>
#include <string>

namespace platform::desktop {

// Seconds since the last input on the display (empty: $DISPLAY).
std::optional<double> X11IdleSeconds(const std::string& display = {});
// Seconds until DPMS first darkens the monitor (the earliest non-zero of standby, suspend and off);
// 0 when DPMS is disabled or never acts.
std::optional<int> DpmsPowerOffTimeout(const std::string& display = {});
// Forces the monitor off or back on through DPMS; false without DPMS.
bool DpmsForceMonitor(bool on, const std::string& display = {});

// The X server's own screen saver as "xset s" sets it: on when it has a time-out (0 switches it
// off), and that time-out in seconds.
struct ScreenSaverSettings {
    bool active = false;
    int timeoutSeconds = 0;
};
// nullopt when no display opens.
std::optional<ScreenSaverSettings> X11ScreenSaverSettings(const std::string& display = {});

// What a wallpaper watches on the display over one connection kept open (it asks often): the
// monitor's DPMS level and the X screen saver's state. Opened at the first question.
class DisplayPowerWatch {
public:
    explicit DisplayPowerWatch(std::string displayName = {});
    ~DisplayPowerWatch();
    DisplayPowerWatch(const DisplayPowerWatch&) = delete;
    DisplayPowerWatch& operator=(const DisplayPowerWatch&) = delete;

    // True while DPMS keeps the monitor on, false in standby, suspend or off; nullopt where the
    // display has no DPMS (or no display opens).
    std::optional<bool> MonitorOn();
    // True while the X screen saver is on (blanked or running a saver); false when off or unknown.
    bool SaverActive();

private:
    struct State;
    std::unique_ptr<State> m_State;
};

// logind's idle time-out in seconds when its idle action is to suspend, else 0; nullopt without
// logind on the system bus.
std::optional<int> LogindIdleSuspendTimeout();
// Asks logind to suspend now (no authentication dialog). False with the reason when it cannot.
bool LogindSuspend(std::string* error);

}  // namespace platform::desktop
