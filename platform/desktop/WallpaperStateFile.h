#pragma once
// The file in which the root-background wallpaper remembers the user's background while it runs:
// two lines "_XROOTPMAP_ID <id>" and "ESETROOT_PMAP_ID <id>" (decimal pixmap ids, 0 for none). A
// run that was killed leaves it behind for the next run, so its text is read as outside data.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::desktop {

struct WallpaperBackgroundState {
    unsigned long rootPixmap = 0;  // _XROOTPMAP_ID
    unsigned long esetroot = 0;    // ESETROOT_PMAP_ID
};

// The file is a few dozen bytes; no more than this is read of it.
inline constexpr std::size_t kWallpaperStateFileLimit = 4096;

// The state a file's text holds, or none when it is not such a file (other keys, ids that are no
// X resource ids, missing values).
std::optional<WallpaperBackgroundState> ParseWallpaperState(std::string_view text);
std::string FormatWallpaperState(const WallpaperBackgroundState& state);
// The first kWallpaperStateFileLimit bytes of the file, parsed; none when it cannot be read.
std::optional<WallpaperBackgroundState> ReadWallpaperStateFile(const std::string& path);

}  // namespace platform::desktop
