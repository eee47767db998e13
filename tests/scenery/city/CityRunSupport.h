#pragma once
// The generated city's runs on llvmpipe, headless: an isolated environment per run (its own
// registry, state and runtime directories, OpenAL Soft writing to a wave file), the scene
// application reading the generated packs, and the log lines that report a failure.
#include "D3DApplication/Shell/ShellTestDirs.h"
#include "Foundation/SysUtils.h"
#include "scenery/Vellmoor.h"
#include "support/ScopedTestDirs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace city_run {

using platform::system::RegistryRoot;
using testing_support::ScopedEnv;
namespace fs = std::filesystem;

inline constexpr const char* kProductKey = "Software\\Mosswick\\Vellmoor 3D Screensaver";

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Log lines that report a failure.
inline std::vector<std::string> FailureLines(const std::string& log)
{
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // The city's two cameras outside the groups, the tracking shots' and the depth shadows', are
        // reported so by design when the groups are read; any other camera that misses a group is a fault.
        if (line.ends_with("FAILED to match camera name: Camera_tracking") ||
            line.ends_with("FAILED to match camera name: Camera_shadow"))
            continue;
        if (line.find("FAILED") != std::string::npos || lower.find("error") != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// One isolated run: its own directories, the back buffer asked for (a size the offscreen display
// lacks, as below 640x480, gives its smallest mode, 640x480), sound into a wave file.
class CityEnvironment {
public:
    explicit CityEnvironment(int width, int height)
    {
        fs::create_directories(dirs.dirs / "work");
        WriteTextFile(dirs.dirs / "alsoft.conf", "[general]\ndrivers = wave\n[wave]\nfile = " + (dirs.dirs / "sound.wav") + "\n");
        for (const auto& [name, value] : {std::pair<const char*, int>{"UseDesktopRes", 0}, {"ModeWidth", width},
                                          {"ModeHeight", height}, {"ModeFormat", 22}})
            WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, name, "2: " + std::to_string(value));
    }
    std::string Log() const { return ReadFile(dirs.dirs / "Mosswick/Vellmoor.log"); }
    static void WriteTextFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    ShellTestDirs dirs;
    ScopedEnv driver{"SDL_VIDEODRIVER", "offscreen"};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv shaderCache{"MESA_SHADER_CACHE_DISABLE", "true"};
    ScopedEnv alsoftDrivers{"ALSOFT_DRIVERS", "wave"};
    ScopedEnv alsoft{"ALSOFT_CONF", dirs.dirs / "alsoft.conf"};
};

class CityApp : public Vellmoor {
public:
    explicit CityApp(const std::string& commandLine = "") : Vellmoor(commandLine) {}
    std::string GetDiskStoragePath() override { return std::string(VELLMOOR_CITY_DIR) + "/"; }
};

}  // namespace city_run
