#include "saver/CommandLine.h"

#include <cctype>
#include <climits>

namespace saver {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The run of digits from the first digit on, as a decimal string-to-integer conversion reads it;
// a value beyond the 32-bit range saturates rather than wrapping into another window's id.
std::int32_t ReadNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && !IsDigit(text[i]))
        ++i;
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::string_view text)
{
    std::size_t pos = 0;
    if (!text.empty() && text[0] == '"') {
        const std::size_t close = text.find('"', 1);
        pos = close == std::string_view::npos ? text.size() : close + 1;
    } else {
        const std::size_t blank = text.find(' ');
        pos = blank == std::string_view::npos ? text.size() : blank + 1;
    }
    ParsedCommandLine result;
    const std::size_t sw = text.find_first_of("/-", pos);
    if (pos >= text.size() || sw == std::string_view::npos)
        return result;
    const char letter = sw + 1 < text.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[sw + 1]))) : '\0';
    switch (letter) {
    case 'A': result.mode = ScreenSaverMode::ChangePassword; break;
    case 'C': result.mode = ScreenSaverMode::Settings; break;
    case 'P': result.mode = ScreenSaverMode::Preview; break;
    case 'T': result.mode = ScreenSaverMode::Nothing; return result;
    default: result.mode = ScreenSaverMode::Run; return result;
    }
    result.number = ReadNumber(text.substr(sw + 2));
    return result;
}

std::string JoinCommandLine(int argc, const char* const* argv)
{
    std::string text = "\"";
    // A quote inside the name would end the name early; names with quotes are rare enough to drop them.
    for (const char* c = argc > 0 && argv[0] ? argv[0] : ""; *c; ++c)
        if (*c != '"')
            text += *c;
    text += '"';
    for (int i = 1; i < argc; ++i) {
        text += ' ';
        text += argv[i];
    }
    return text;
}

}  // namespace saver
