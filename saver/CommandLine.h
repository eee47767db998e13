#pragma once
// The screen-saver command line: "/c" settings, "/p <window>" preview, "/a" password, "/t" nothing,
// any other letter runs. The number after the letter is an X11 window id here.

#include <cstdint>
#include <string>
#include <string_view>

namespace saver {

enum class ScreenSaverMode { Settings, Preview, Run, Nothing, ChangePassword };

struct ParsedCommandLine {
    ScreenSaverMode mode = ScreenSaverMode::Settings;
    std::int32_t number = 0;  // owner or parent window; 0 when none
};

// Parses the whole command line text, program name included.
ParsedCommandLine ParseCommandLine(std::string_view text);

// The command line text of argv: the program name between double quotes, then the arguments
// separated by single blanks.
std::string JoinCommandLine(int argc, const char* const* argv);

}  // namespace saver
