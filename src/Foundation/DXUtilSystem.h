#pragma once
// The system half of DXUtil: typed registry values with defaults, text conversions (ANSI is UTF-8,
// wide is UTF-16), a debug trace to stderr, the time-stamp counter, a stopwatch on the monotonic
// clock and RandomInt on the C runtime's generator.
//
// Every copy into a caller's buffer is bounded by that buffer and terminated, and a registry value of
// the wrong type reads as absent.

#include "platform/d3d9/WinTypes.h"
#include "platform/system/Registry.h"

#include <cstddef>
#include <cstdint>

namespace DXUtil {

using platform::system::RegistryKey;

// The value as text when it is a string value, else the default; both cut to bufferSize - 1 bytes
// (never inside a UTF-8 sequence) and terminated. Always S_OK.
HRESULT ReadRegString(const RegistryKey& key, const char* name, char* buffer, size_t bufferSize,
                      const char* defaultValue);
HRESULT WriteRegString(RegistryKey& key, const char* name, const char* text);
// A REG_DWORD of 4 bytes, else the default.
HRESULT ReadRegInt(const RegistryKey& key, const char* name, DWORD* value, DWORD defaultValue);
HRESULT WriteRegInt(RegistryKey& key, const char* name, DWORD value);
HRESULT ReadRegBool(const RegistryKey& key, const char* name, BOOL* value, BOOL defaultValue);
HRESULT WriteRegBool(RegistryKey& key, const char* name, BOOL value);
// A REG_BINARY of 16 bytes, else the default.
HRESULT ReadRegGuid(const RegistryKey& key, const char* name, GUID* value, const GUID& defaultValue);
HRESULT WriteRegGuid(RegistryKey& key, const char* name, const GUID& value);

// Conversions into a destination of size elements: at most size - 1 are written, then a terminator.
// Nothing happens when a pointer is null or size is 0.
void AnsiToWide(char16_t* destination, const char* source, size_t size);
void WideToAnsi(char* destination, const char16_t* source, size_t size);
void CopyAnsi(char* destination, const char* source, size_t size);

// Writes "file(line): message" and, for a failure code, "(hr=xxxxxxxx)" to stderr; returns the code.
HRESULT Trace(const char* file, long line, HRESULT result, const char* message);

uint64_t ReadTimeStamp();

enum TimerCommand {
    TIMER_RESET = 0,
    TIMER_START = 1,
    TIMER_STOP = 2,
    TIMER_ADVANCE = 3,  // a tenth of a second, while stopped
    TIMER_GETABSOLUTETIME = 4,
    TIMER_GETAPPTIME = 5,      // since the reset
    TIMER_GETELAPSEDTIME = 6,  // since the last such query
};
// Seconds for the queries, 0 for the other commands, -1 for an unknown one.
float Timer(int command);

}  // namespace DXUtil

// a + rand() % (b - a + 1), on the C runtime's generator.
int RandomInt(int a, int b);
