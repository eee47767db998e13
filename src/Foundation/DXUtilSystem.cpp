/*
 * Turns a RegistryKey's raw values into typed reads with defaults and typed writes, copies text
 * between UTF-8 and UTF-16 into caller buffers, and keeps a process-wide stopwatch in
 * function-static state. The narrow copies share CopyText, which cuts at a UTF-8 character
 * boundary and terminates. The bool reads and writes go through the DWORD ones, so a BOOL is
 * stored as a four-byte REG_DWORD.
 */
#include "Foundation/DXUtilSystem.h"

#include "Foundation/Localization.h"
#include "platform/system/CrtRand.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace DXUtil {

namespace {

// Cuts UTF-8 text to at most limit bytes without splitting a character.
size_t Utf8Cut(const char* text, size_t length, size_t limit)
{
    if (length <= limit)
        return length;
    size_t cut = limit;
    // Steps back over continuation bytes (10xxxxxx) to the start of the character at the limit.
    // "aé" is 61 C3 A9: a limit of 2 lands on A9, so the cut moves back to 1 and keeps only "a".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

void CopyText(char* buffer, size_t bufferSize, const char* text, size_t length)
{
    // One byte is kept for the terminator; all three callers return earlier when the size is 0.
    const size_t n = Utf8Cut(text, length, bufferSize - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

HRESULT Written(bool ok) { return ok ? S_OK : E_FAIL; }

}  // namespace

HRESULT ReadRegString(const RegistryKey& key, const char* name, char* buffer, size_t bufferSize,
                      const char* defaultValue)
{
    if (buffer == nullptr || bufferSize == 0)
        return S_OK;
    const auto value = name ? key.QueryValue(name) : std::nullopt;
    if (value && (value->type == platform::system::kRegSz || value->type == platform::system::kRegExpandSz)) {
        // Stored with its terminator; the text ends at the first zero.
        CopyText(buffer, bufferSize, value->data.data(), std::strlen(value->data.c_str()));
        return S_OK;
    }
    const char* fallback = defaultValue ? defaultValue : "";
    CopyText(buffer, bufferSize, fallback, std::strlen(fallback));
    return S_OK;
}

HRESULT WriteRegString(RegistryKey& key, const char* name, const char* text)
{
    if (name == nullptr || text == nullptr)
        return E_FAIL;
    // The length includes the terminator, so the stored value ends in a zero, as ReadRegString
    // expects.
    return Written(key.SetValue(name, platform::system::kRegSz, std::string_view(text, std::strlen(text) + 1)));
}

HRESULT ReadRegInt(const RegistryKey& key, const char* name, DWORD* value, DWORD defaultValue)
{
    if (value == nullptr)
        return S_OK;
    const auto stored = name ? key.QueryValue(name) : std::nullopt;
    // Any other type or size reads as the default, and the stored value is left as it is.
    if (stored && stored->type == platform::system::kRegDword && stored->data.size() == 4)
        std::memcpy(value, stored->data.data(), 4);
    else
        *value = defaultValue;
    return S_OK;
}

HRESULT WriteRegInt(RegistryKey& key, const char* name, DWORD value)
{
    if (name == nullptr)
        return E_FAIL;
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    return Written(key.SetValue(name, platform::system::kRegDword, std::string_view(bytes, 4)));
}

HRESULT ReadRegBool(const RegistryKey& key, const char* name, BOOL* value, BOOL defaultValue)
{
    if (value == nullptr)
        return S_OK;
    DWORD stored = 0;
    // A nonzero stored DWORD comes back as that same number, not as 1.
    ReadRegInt(key, name, &stored, static_cast<DWORD>(defaultValue));
    *value = static_cast<BOOL>(stored);
    return S_OK;
}

HRESULT WriteRegBool(RegistryKey& key, const char* name, BOOL value)
{
    return WriteRegInt(key, name, static_cast<DWORD>(value));
}

HRESULT ReadRegGuid(const RegistryKey& key, const char* name, GUID* value, const GUID& defaultValue)
{
    static_assert(sizeof(GUID) == 16);
    if (value == nullptr)
        return S_OK;
    const auto stored = name ? key.QueryValue(name) : std::nullopt;
    if (stored && stored->type == platform::system::kRegBinary && stored->data.size() == sizeof(GUID))
        std::memcpy(value, stored->data.data(), sizeof(GUID));
    else
        *value = defaultValue;
    return S_OK;
}

HRESULT WriteRegGuid(RegistryKey& key, const char* name, const GUID& value)
{
    if (name == nullptr)
        return E_FAIL;
    return Written(key.SetValue(name, platform::system::kRegBinary,
                                std::string_view(reinterpret_cast<const char*>(&value), sizeof value)));
}

void AnsiToWide(char16_t* destination, const char* source, size_t size)
{
    if (destination == nullptr || source == nullptr || size == 0)
        return;
    const std::u16string wide = Utf8ToUtf16(source);
    size_t n = wide.size() < size - 1 ? wide.size() : size - 1;
    // The surrogate check applies only when the text is cut. With size 3, "a" followed by an emoji
    // is 3 UTF-16 units; n is 2 and ends on the high surrogate, so only "a" is copied.
    if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF)
        --n;  // no half of a surrogate pair at the end
    std::memcpy(destination, wide.data(), n * sizeof(char16_t));
    destination[n] = 0;
}

void WideToAnsi(char* destination, const char16_t* source, size_t size)
{
    if (destination == nullptr || source == nullptr || size == 0)
        return;
    const std::string narrow = Utf16ToUtf8(source);
    CopyText(destination, size, narrow.data(), narrow.size());
}

void CopyAnsi(char* destination, const char* source, size_t size)
{
    if (destination == nullptr || source == nullptr || size == 0)
        return;
    CopyText(destination, size, source, std::strlen(source));
}

HRESULT Trace(const char* file, long line, HRESULT result, const char* message)
{
    std::fprintf(stderr, "%s(%ld): %s", file ? file : "", line, message ? message : "");
    if (result < 0)
        std::fprintf(stderr, "(hr=%08lx)\n", static_cast<unsigned long>(static_cast<uint32_t>(result)));
    std::fprintf(stderr, "\n");
    return result;
}

uint64_t ReadTimeStamp()
{
#if defined(__x86_64__) || defined(__i386__)
    // rdtsc counts processor cycles while the fallback counts steady_clock ticks, so the units
    // differ between platforms.
    return __builtin_ia32_rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

float Timer(int command)
{
    using Clock = std::chrono::steady_clock;
    constexpr int64_t kFrequency = 1000000000;  // nanoseconds
    static int64_t base = 0, lastElapsed = 0, stopTime = 0;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    // A stopTime of 0 means running. A nonzero stopTime freezes every query at that moment, except
    // the absolute time.
    const int64_t t = (stopTime != 0 && command != TIMER_START && command != TIMER_GETABSOLUTETIME) ? stopTime : now;
    switch (command) {
    case TIMER_RESET:
        base = t;
        lastElapsed = t;
        return 0.0f;
    case TIMER_START:
        // The paused span is added to base so that app time skips it: stopped at 10 s and
        // restarted at 13 s, base moves 3 s later.
        if (stopTime != 0)
            base += t - stopTime;
        stopTime = 0;
        lastElapsed = t;
        return 0.0f;
    case TIMER_STOP:
        stopTime = t;
        lastElapsed = t;
        return 0.0f;
    case TIMER_ADVANCE:
        // Moves the frozen moment 100 ms on, so app time and elapsed time advance by a tenth of a
        // second per step.
        stopTime += kFrequency / 10;
        return 0.0f;
    case TIMER_GETABSOLUTETIME:
        return static_cast<float>(static_cast<double>(t) / kFrequency);
    case TIMER_GETAPPTIME:
        return static_cast<float>(static_cast<double>(t - base) / kFrequency);
    case TIMER_GETELAPSEDTIME: {
        const int64_t previous = lastElapsed;
        lastElapsed = t;
        // Elapsed time is measured from the last elapsed query, reset, start or stop, since each
        // of these sets lastElapsed.
        return static_cast<float>(static_cast<double>(t - previous) / kFrequency);
    }
    default:
        return -1.0f;
    }
}

}  // namespace DXUtil

int RandomInt(int a, int b)
{
    // The span is computed in 64 bits, so RandomInt(INT_MIN, INT_MAX) does not overflow; a b below
    // a gives a span of 0 or less and returns a.
    const int64_t span = static_cast<int64_t>(b) - a + 1;
    if (span <= 0)
        return a;
    // RandomInt(3, 5) has a span of 3 and returns 3 plus the generator's value modulo 3, which
    // lies from 3 to 5.
    return static_cast<int>(a + platform::system::CrtRand() % span);
}
