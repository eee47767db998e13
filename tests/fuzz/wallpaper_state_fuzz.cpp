// The wallpaper's saved state file: what a run that was killed left for the next one.

#include "platform/desktop/WallpaperStateFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::desktop;
    const auto state = ParseWallpaperState(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!state)
        return 0;
    // What is read back writes the same state again.
    const auto again = ParseWallpaperState(FormatWallpaperState(*state));
    if (!again || again->rootPixmap != state->rootPixmap || again->esetroot != state->esetroot)
        std::abort();
    return 0;
}
