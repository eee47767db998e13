/*
 * Puts the platform system layer behind the program's older calls. Each registry function opens
 * one key for its call and ignores its 64-bit-view flag. The processor clock comes from timing a
 * busy wait against the time-stamp counter. Launching splits a Windows-style parameter string into
 * arguments before spawning and detaching. A static initializer routes the platform layer's
 * diagnostics into the log.
 */
#include "Foundation/SysUtils.h"

#include "Foundation/Log.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/DiskFiles.h"
#include "platform/system/Process.h"
#include "platform/system/SystemInfo.h"

#include <climits>
#include <cmath>
#include <cstdio>

using platform::system::RegistryKey;
using platform::system::RegistryRoot;

namespace {

// Problems found by the platform layer go to the program's log.
const bool g_PlatformDiagnosticsLogged = [] {
    // The flag exists only so that this call runs during static initialization.
    platform::system::SetDiagnosticSink([](std::string_view line) { LogWriteStamped(g_Log, line); });
    return true;
}();

std::optional<platform::system::RegistryValue> QueryValue(RegistryRoot root, const std::string& subKey,
                                                          const std::string& name)
{
    RegistryKey key;
    // A key that does not open gives no value, so the callers fail as for a missing value.
    if (!key.Open(root, subKey))
        return std::nullopt;
    return key.QueryValue(name);
}

// Busy-waits milliseconds on the performance counter; with once, stops after the first reading.
void TimedBusyWait(int milliseconds, bool once)
{
    const std::int64_t frequency = platform::system::PerformanceFrequency();
    if (frequency <= 0)
        return;
    // Ticks per millisecond are truncated first: at 10,000,000 Hz that is 10,000, so 50 ms waits
    // 500,000 ticks.
    const std::int64_t target = frequency / 1000 * milliseconds;
    const std::int64_t start = platform::system::PerformanceCounter();
    std::int64_t now = start;
    do {
        now = platform::system::PerformanceCounter();
    } while (once ? now - start == target : now - start < target);
}

std::int64_t CyclesOfBusyWait(bool once)
{
    const std::uint64_t start = platform::system::ReadTimeStampCounter();
    // The pass with once counts only what the frequency and counter calls themselves cost.
    TimedBusyWait(50, once);
    return static_cast<std::int64_t>(platform::system::ReadTimeStampCounter() - start);
}

}  // namespace

bool IsWow64() { return false; }

std::int32_t ReadRegistryDword(RegistryRoot root, const std::string& subKey, const std::string& name,
                               std::uint32_t& value, bool)
{
    const auto stored = QueryValue(root, subKey, name);
    // A DWORD whose data is not exactly four bytes fails like a wrong type.
    if (!stored || stored->type != platform::system::kRegDword || stored->data.size() != sizeof value)
        return kRegistryFailure;
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored->data.data());
    // Little-endian: bytes 78 56 34 12 give 0x12345678; the top byte is widened first so that 0x80
    // or more does not shift into the sign of an int.
    value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return 0;
}

std::int32_t ReadRegistryString(RegistryRoot root, const std::string& subKey, const std::string& name,
                                std::string& text, bool)
{
    const auto stored = QueryValue(root, subKey, name);
    if (!stored || stored->type != platform::system::kRegSz)
        return kRegistryFailure;
    // With no zero byte, find gives npos and substr keeps all the data.
    if (!stored->data.empty())
        text = stored->data.substr(0, stored->data.find('\0'));
    return 0;
}

std::int32_t WriteRegistryString(RegistryRoot root, const std::string& subKey, const std::string& name,
                                 const std::string& text, bool)
{
    RegistryKey key;
    // Short-circuit order: a key that cannot be created is never written, and success needs Flush
    // too.
    if (!key.Create(root, subKey) || !key.SetValue(name, platform::system::kRegSz, text) || !key.Flush())
        return kRegistryFailure;
    return 0;
}

std::int32_t DeleteRegistryValue(RegistryRoot root, const std::string& subKey, const std::string& name, bool)
{
    RegistryKey key;
    return key.Open(root, subKey) && key.DeleteValue(name) ? 0 : kRegistryFailure;
}

int GetFileSizeByName(const std::string& path, bool* exists)
{
    // A directory opens as a stream here (it does not on Windows) and reports a size of its own.
    std::FILE* file = platform::system::IsDirectory(path) ? nullptr : std::fopen(path.c_str(), "rb");
    if (exists)
        *exists = file != nullptr;
    if (!file)
        return 0;
    long size = 0;
    // A failed seek leaves the size 0; a failing ftell gives -1, caught below.
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::fclose(file);
    if (size < 0)
        return 0;
    // The result is an int, so larger files report INT_MAX.
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

int EstimateCpuMhz()
{
    const std::int64_t cycles = CyclesOfBusyWait(false);
    const std::int64_t overhead = CyclesOfBusyWait(true);
    // Cycles over 50 ms divided by 50,000 microseconds are cycles per microsecond, that is MHz:
    // 150,000,000 cycles give 3000.
    return static_cast<int>((cycles - overhead) / 50000);
}

std::vector<std::string> SplitCommandLine(const std::string& parameters)
{
    // Example: a "b c" d\"e gives a, b c and d"e.
    std::vector<std::string> arguments;
    std::string current;
    // Set once an argument has begun, even an empty one, so "" alone yields one empty argument.
    bool inArgument = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < parameters.size()) {
        const char c = parameters[i];
        // A run of backslashes not before a quote stays literal, as in C:\dir\; before a quote,
        // \\\" gives one backslash and a quote.
        if (c == '\\') {
            std::size_t end = i;
            while (end < parameters.size() && parameters[end] == '\\')
                ++end;
            const std::size_t slashes = end - i;
            inArgument = true;
            if (end < parameters.size() && parameters[end] == '"') {
                // Before a quote, 2n backslashes give n and leave the quote a mark; 2n + 1 give n
                // and a literal quote.
                current.append(slashes / 2, '\\');
                if (slashes % 2) {
                    current += '"';
                    ++end;
                }
            } else {
                current.append(slashes, '\\');
            }
            i = end;
            continue;
        }
        if (c == '"') {
            inArgument = true;
            if (quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
                current += '"';  // "" inside quotes is one literal quote
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // Runs of blanks add nothing, since inArgument is cleared after the first.
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
        ++i;
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

int LaunchProcess(const std::string& program, const std::string& parameters, bool useShell)
{
    // A secure screen saver would have programs started through the system's secure launcher
    // library. No such library exists here, so, as when it is missing, the ordinary launch follows.
    std::string secure;
    ReadRegistryString(RegistryRoot::CurrentUser, "Control Panel\\Desktop", "ScreenSaverIsSecure", secure);

    platform::system::SpawnRequest request;
    request.program = program;
    request.arguments = SplitCommandLine(parameters);
    if (request.program.empty()) {
        // As with no application name: the first parameter names the program.
        if (request.arguments.empty())
            return 0;
        request.program = request.arguments.front();
        request.arguments.erase(request.arguments.begin());
    }
    if (useShell && !platform::system::IsExecutableFile(request.program)) {
        // A document or address: its associated application opens it. The opener takes one target.
        if (!request.arguments.empty())
            LogPrintf(g_Log, "Opening %s without its parameters: the desktop opener takes none\n", program.c_str());
        request.arguments = {request.program};
        request.program = "xdg-open";
    }
    const auto process = platform::system::SpawnProcess(request);
    // A failed spawn gives 0; a started process is detached, not waited on.
    if (!process)
        return 0;
    platform::system::DetachProcess(*process);
    return 1;
}

bool Uses24HourClock() { return platform::system::LocaleUses24HourClock(); }

bool LocaleUsesCelsius(const std::string& localeName)
{
    // language[_territory][.codeset][@modifier]
    const std::size_t underscore = localeName.find('_');
    if (underscore == std::string::npos)
        return true;
    // The territory ends at the first '.' or '@' after the underscore, or at the end: en_US.UTF-8
    // gives US, de_DE@euro gives DE; a name without an underscore, such as C, counts as Celsius.
    const std::string territory = localeName.substr(underscore + 1, localeName.find_first_of(".@", underscore) - underscore - 1);
    return territory != "US" && territory != "BZ";
}

bool UsesCelsius()
{
    return LocaleUsesCelsius(platform::system::UserLocaleName(platform::system::LocaleCategory::Measurement));
}

bool IsUserAdmin() { return platform::system::IsSuperUser(); }

float WrapAngle(float angle)
{
    constexpr float kTwoPi = 6.2831855f;
    float remainder = std::fmod(angle, kTwoPi);
    // fmod keeps the sign of the angle, so a negative remainder is moved up: -1 gives about
    // 5.2832.
    if (remainder < 0.0f)
        remainder += kTwoPi;
    return remainder;
}
