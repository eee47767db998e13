/*
 * Collects a description of the machine. ReadMachineFiles parses cpuinfo, the per-core cpufreq
 * entries in sysfs and os-release under a given root directory. ReadMachineFacts runs it on "/"
 * and adds uname's release and architecture, sysinfo's memory totals, the desktop from the
 * environment, the messages locale and whether the user is the superuser.
 */
#include "platform/system/MachineFacts.h"

#include "platform/system/KernelRelease.h"
#include "platform/system/SystemInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::system {
namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // When a non-blank character exists, a last non-blank exists too, so the length cannot go
    // negative.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A whole decimal number (blanks around allowed); false for anything else.
bool ParseUnsigned(const std::string& text, unsigned long long& value)
{
    const std::string t = Trim(text);
    // At most 19 digits, so strtoull cannot overflow: 9999999999999999999 is below 2^64.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 19)
        return false;
    value = std::strtoull(t.c_str(), nullptr, 10);
    return true;
}

bool ReadKiloHertz(const std::filesystem::path& path, unsigned& mhz)
{
    std::ifstream in(path);
    std::string line;
    unsigned long long khz = 0;
    if (!in || !std::getline(in, line) || !ParseUnsigned(line, khz))
        return false;
    // Truncates: 2400000 kHz gives 2400 MHz, and 999 kHz gives 0.
    mhz = static_cast<unsigned>(khz / 1000);
    return true;
}

void ReadCpuInfo(const std::filesystem::path& file, MachineFacts& facts)
{
    std::ifstream in(file);
    std::string line;
    unsigned processors = 0;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        // Each "processor" line opens one processor's block; vendor, model, flags and speed come
        // only from lines before the second such line.
        if (key == "processor") {
            ++processors;
        } else if (processors > 1) {
            continue;  // the first processor speaks for all
        } else if (key == "vendor_id") {
            facts.cpuVendor = value;
        } else if (key == "model name") {
            facts.cpuBrand = value;
        } else if (key == "flags") {
            std::istringstream words(value);
            for (std::string flag; words >> flag;)
                facts.cpuFlags.push_back(flag);
        } else if (key == "cpu MHz" && facts.cpuMHz < 0) {
            // Rounded to the nearest whole number, so "2394.6" gives 2395; only the first value is
            // taken, while cpuMHz is still below zero.
            facts.cpuMHz = static_cast<int>(std::strtod(value.c_str(), nullptr) + 0.5);
        }
    }
    facts.cores.clear();
    // Two levels above root/proc/cpuinfo is the root, so sysfs is read under the same root.
    const std::filesystem::path cpus = file.parent_path().parent_path() / "sys/devices/system/cpu";
    // Directories cpu0 to cpu<count-1> are read, one for each processor line.
    for (unsigned n = 0; n < processors; ++n) {
        const std::filesystem::path freq = cpus / ("cpu" + std::to_string(n)) / "cpufreq";
        CoreFrequency core;
        if (!ReadKiloHertz(freq / "scaling_cur_freq", core.currentMHz) ||
            !ReadKiloHertz(freq / "cpuinfo_max_freq", core.maximumMHz)) {
            facts.cores.clear();  // all or none: a partial list would misnumber the cores
            return;
        }
        facts.cores.push_back(core);
    }
}

std::string Unquote(std::string value)
{
    // Matching outer quotes are removed; then each backslash is dropped and the character after it
    // kept, so a\"b gives a"b, and a final lone backslash stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

void ReadOsRelease(const std::filesystem::path& root, MachineFacts& facts)
{
    std::ifstream in(root / "etc/os-release");
    // usr/lib/os-release is read only when etc/os-release cannot be opened.
    if (!in)
        in.open(root / "usr/lib/os-release");
    std::string line, name, prettyName;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        if (key == "PRETTY_NAME")
            prettyName = Unquote(Trim(line.substr(equals + 1)));
        else if (key == "NAME")
            name = Unquote(Trim(line.substr(equals + 1)));
    }
    // PRETTY_NAME wins over NAME; with neither, or with no file, distribution becomes empty.
    facts.distribution = prettyName.empty() ? name : prettyName;
}

}  // namespace

void ReadMachineFiles(const std::string& root, MachineFacts& facts)
{
    const std::filesystem::path base(root);
    ReadCpuInfo(base / "proc/cpuinfo", facts);
    ReadOsRelease(base, facts);
}

std::uint64_t SystemMemoryBytes()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    // sysinfo counts memory in units of mem_unit bytes.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

MachineFacts ReadMachineFacts()
{
    MachineFacts facts;
    ReadMachineFiles("/", facts);
    facts.kernelRelease = KernelRelease();
    utsname name{};
    if (::uname(&name) == 0)
        facts.architecture = name.machine;
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
        // The memory fields keep their defaults when sysinfo fails.
        facts.totalMemoryBytes = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
        facts.freeMemoryBytes = static_cast<std::uint64_t>(info.freeram) * info.mem_unit;
    }
    // XDG_CURRENT_DESKTOP is preferred; an empty value counts as unset.
    for (const char* variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            facts.desktop = value;
            break;
        }
    }
    facts.locale = UserLocaleName(LocaleCategory::Messages);
    facts.superUser = IsSuperUser();
    return facts;
}

std::int64_t MonotonicClockResolutionNs()
{
    timespec resolution{};
    if (::clock_getres(CLOCK_MONOTONIC, &resolution) != 0)
        return 0;
    // 0 when the resolution cannot be read.
    return static_cast<std::int64_t>(resolution.tv_sec) * 1000000000 + resolution.tv_nsec;
}

}  // namespace platform::system
