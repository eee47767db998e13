// A playlist's text read both as ".m3u" and as ".pls", entries resolved against a scratch folder
// that holds one file.

#include "Foundation/Playlist.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// A per-process scratch folder holding one file, song.ogg, returned with a trailing slash so
// entries can be resolved against it.
const std::string& Folder()
{
    static const std::string folder = [] {
        const std::filesystem::path place = std::filesystem::temp_directory_path() /
                                            ("vellmoor-playlist-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(place);
        std::ofstream(place / "song.ogg") << "x";
        // The path is kept in its own static, initialised before the exit handler is registered,
        // so it is still alive when the handler removes the folder.
        static const std::string removed = place.string();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return place.string() + "/";
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    // The same text goes to the ".m3u" parser, is joined back into text, and then goes to the
    // ".pls" parser.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CPlaylist list;
    list.Parse(Folder(), text);
    std::string joined;
    list.Join(joined);
    (void)ParsePlsText(Folder(), text);
    return 0;
}
