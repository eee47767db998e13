#pragma once
// The desktop's power: how long the user has been idle (X screen-saver extension), the monitor's
// DPMS time-out and forced level, and suspend through logind on the system bus. Each answers
// "unknown" (nullopt / false) where the machine has no such service; nothing here is called by tests
// in a way that powers anything off.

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

// logind's idle time-out in seconds when its idle action is to suspend, else 0; nullopt without
// logind on the system bus.
std::optional<int> LogindIdleSuspendTimeout();
// Asks logind to suspend now (no authentication dialog). False with the reason when it cannot.
bool LogindSuspend(std::string* error);

}  // namespace platform::desktop
