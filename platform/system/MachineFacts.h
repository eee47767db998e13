#pragma once
// What the machine says about itself for the renderer's system description: the processor, the
// distribution and kernel, the memory, the desktop and the locale. Each field is empty (or -1/0)
// when the machine does not tell it, so the reader of the facts can say so.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

struct CoreFrequency {
    unsigned currentMHz = 0;
    unsigned maximumMHz = 0;
};

struct MachineFacts {
    std::string cpuVendor;               // e.g. "GenuineIntel"
    std::string cpuBrand;                // e.g. "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz"
    std::vector<std::string> cpuFlags;   // the kernel's names: "fpu", "sse2", "pni", ...
    std::vector<CoreFrequency> cores;    // one per processor; empty when the kernel has no cpufreq
    int cpuMHz = -1;                     // the first processor's clock as /proc/cpuinfo gives it
    std::string distribution;            // os-release's PRETTY_NAME, else its NAME
    std::string kernelRelease;           // uname's release
    std::string architecture;            // uname's machine, e.g. "x86_64"
    std::uint64_t totalMemoryBytes = 0;  // sysinfo
    std::uint64_t freeMemoryBytes = 0;
    std::string desktop;                 // XDG_CURRENT_DESKTOP, else DESKTOP_SESSION
    std::string locale;                  // the messages locale as the environment sets it
    bool superUser = false;
    // The display's screen saver: whether it is on and its time-out in seconds. Not read by
    // ReadMachineFacts (the display is the desktop layer's); empty when nobody asked or it did not answer.
    std::optional<bool> screenSaverActive;
    std::optional<int> screenSaverTimeoutSeconds;
};

// The facts kept in files, read under root ("/" on the machine, a fake tree in tests):
// proc/cpuinfo, etc/os-release (else usr/lib/os-release) and sys/devices/system/cpu/cpu<n>/cpufreq.
void ReadMachineFiles(const std::string& root, MachineFacts& facts);

// Everything: the files under "/", uname, sysinfo, the environment and the user.
MachineFacts ReadMachineFacts();

// Total system memory in bytes (sysinfo); 0 when it cannot be read.
std::uint64_t SystemMemoryBytes();

// The resolution of the monotonic clock in nanoseconds (clock_getres); 0 when it cannot be read.
std::int64_t MonotonicClockResolutionNs();

}  // namespace platform::system
