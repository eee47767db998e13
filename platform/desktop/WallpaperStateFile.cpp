/*
 * Parses, formats and reads the wallpaper state file: two key and id pairs in a fixed order,
 * separated by any run of blanks. Parsing is strict about the keys and the ids and ignores
 * whatever follows the second id.
 */
#include "platform/desktop/WallpaperStateFile.h"

#include <charconv>
#include <fstream>

namespace platform::desktop {
namespace {

// X resource ids use the low 29 bits.
constexpr unsigned long kMaxResourceId = 0x1FFFFFFFul;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next blank-separated word of text from at, or empty at the end.
std::string_view NextWord(std::string_view text, std::size_t& at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    const std::size_t start = at;
    while (at < text.size() && !IsBlank(text[at]))
        ++at;
    // For example, "  12\n" read from 0 gives "12" and leaves at at 4.
    return text.substr(start, at - start);
}

bool ParseId(std::string_view word, unsigned long& id)
{
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, id);
    // Rejects empty words, trailing non-digits such as "12x", overflow, and ids above 29 bits.
    return error == std::errc() && stop == end && !word.empty() && id <= kMaxResourceId;
}

}  // namespace

std::optional<WallpaperBackgroundState> ParseWallpaperState(std::string_view text)
{
    WallpaperBackgroundState state;
    std::size_t at = 0;
    // The keys must come in this order; text after the second id is never examined.
    if (NextWord(text, at) != "_XROOTPMAP_ID" || !ParseId(NextWord(text, at), state.rootPixmap) ||
        NextWord(text, at) != "ESETROOT_PMAP_ID" || !ParseId(NextWord(text, at), state.esetroot))
        return std::nullopt;
    return state;
}

std::string FormatWallpaperState(const WallpaperBackgroundState& state)
{
    // Produces exactly the two-line text that ParseWallpaperState accepts.
    return "_XROOTPMAP_ID " + std::to_string(state.rootPixmap) + "\nESETROOT_PMAP_ID " + std::to_string(state.esetroot) +
           "\n";
}

std::optional<WallpaperBackgroundState> ReadWallpaperStateFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads at most the limit, then shrinks the buffer to the bytes actually read.
    std::string text(kWallpaperStateFileLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseWallpaperState(text);
}

}  // namespace platform::desktop
