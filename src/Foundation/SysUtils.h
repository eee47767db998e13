#pragma once
// Free functions over the system shared by both programs: single registry values, file size, the
// processor clock, launching programs, the user's locale and rights, angles.
// The line-list reader (ReadStringsFile) has its own file.

#include "platform/system/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

// The registry functions' failure result (E_FAIL); success is 0.
inline constexpr std::int32_t kRegistryFailure = static_cast<std::int32_t>(0x80004005u);

// The message that tells a running renderer to read its settings again; it travels on the user's
// message channel (platform/system/UserMessages.h), which only this user's processes reach.
inline constexpr const char* kReloadSettingsMessage = "MosswickReloadRegInfoMessage";

// Whether the process sees a second (32-bit) registry view. Here there is one view: always false,
// so the 64-bit-view flags of the registry functions change nothing.
bool IsWow64();

// Read a REG_DWORD (exactly four bytes) / a REG_SZ value; any other type, a missing key or value
// fails and leaves the out value unchanged. A string is its data up to the first zero byte; an empty
// value succeeds and leaves the text unchanged.
std::int32_t ReadRegistryDword(platform::system::RegistryRoot root, const std::string& subKey, const std::string& name,
                               std::uint32_t& value, bool view64 = false);
std::int32_t ReadRegistryString(platform::system::RegistryRoot root, const std::string& subKey, const std::string& name,
                                std::string& text, bool view64 = false);
// Stores the text as REG_SZ, its characters without a terminating zero byte; creates the key.
std::int32_t WriteRegistryString(platform::system::RegistryRoot root, const std::string& subKey, const std::string& name,
                                 const std::string& text, bool view64 = false);
std::int32_t DeleteRegistryValue(platform::system::RegistryRoot root, const std::string& subKey, const std::string& name,
                                 bool view64 = false);

// The file's size in bytes (0 when it cannot be opened); exists (may be null) says whether it opened.
int GetFileSizeByName(const std::string& path, bool* exists);

// The processor clock in MHz: time-stamp counter cycles over a 50 ms busy wait, less the cycles of
// the wait's own calls.
int EstimateCpuMhz();

// Starts the program with its parameters (split as the Windows command line is: blanks separate,
// double quotes group). With useShell, a file that is not a program (a document, a URL) is handed to
// the desktop's opener, xdg-open. Never through a shell. 1 when started, else 0.
int LaunchProcess(const std::string& program, const std::string& parameters, bool useShell);

// The parameters of LaunchProcess as an argument list.
std::vector<std::string> SplitCommandLine(const std::string& parameters);

// Whether the user's locale writes times with hours 0-23 (false when it cannot be read).
bool Uses24HourClock();
// Whether the user's locale measures in Celsius: not in the United States and Belize.
bool UsesCelsius();
// The territory rule of UsesCelsius for a locale name such as "en_US.UTF-8".
bool LocaleUsesCelsius(const std::string& localeName);

// Whether the user has administrator rights: the superuser.
bool IsUserAdmin();

// The angle brought into [0, 2 pi).
float WrapAngle(float angle);
