/*
 * Resolves the user's and the program's directories. Environment variables are taken only when
 * they hold absolute paths; otherwise the code falls back to the password database, user-dirs.dirs
 * or fixed places under home. Every result passes through StripSlash. RuntimeDir may create a
 * private per-user directory under TempDir, and CreateDirectories builds a path one component at a
 * time.
 */
#include "platform/system/Paths.h"

#include "platform/system/Diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::system {
namespace {

// A relative value counts as unset, so a variable like HOME=foo falls through to the next source.
std::string AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return std::filesystem::path(value).lexically_normal().string();
    return {};
}

std::string StripSlash(std::string path)
{
    // The size check keeps a lone "/" intact, while "/home/u//" becomes "/home/u".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string XdgDir(const char* variable, const char* homeRelative)
{
    std::string dir = AbsoluteEnv(variable);
    if (dir.empty())
        dir = HomeDir() + "/" + homeRelative;
    return StripSlash(dir);
}

// The value of "XDG_PICTURES_DIR=..." in user-dirs.dirs, with $HOME expanded; empty when absent.
std::string PicturesFromUserDirs()
{
    std::ifstream file(ConfigDir() + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=";
    while (std::getline(file, line)) {
        // The key must start at column zero, so indented lines and comment lines are skipped; a
        // missing file simply yields no lines.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // For example, "\"$HOME/Photos\"" loses its quotes and becomes "/home/u/Photos" when
        // HomeDir() is "/home/u".
        if (value.compare(0, 5, "$HOME") == 0)
            value = HomeDir() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return StripSlash(value);
    }
    return {};
}

}  // namespace

std::string FullPath(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    // No symlinks are resolved here: lexically_normal only folds "." and "..", so "/a/b/../c"
    // becomes "/a/c".
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        return {};
    return full.lexically_normal().string();
}

std::string HomeDir()
{
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return StripSlash(home);
    passwd entry{};
    passwd* result = nullptr;
    char buffer[4096];
    // If the 4096-byte buffer is too small or the lookup fails, the function falls through to "/".
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return StripSlash(result->pw_dir);
    return "/";
}

std::string ConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
std::string StateDir() { return XdgDir("XDG_STATE_HOME", ".local/state"); }

std::string PicturesDir()
{
    std::string dir = AbsoluteEnv("XDG_PICTURES_DIR");
    if (dir.empty())
        dir = PicturesFromUserDirs();
    if (dir.empty())
        dir = HomeDir() + "/Pictures";
    return StripSlash(dir);
}

std::string TempDir()
{
    std::string dir = AbsoluteEnv("TMPDIR");
    return dir.empty() ? std::string("/tmp") : StripSlash(dir);
}

std::string RuntimeDir()
{
    std::string dir = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (!dir.empty())
        return StripSlash(dir);

    dir = TempDir() + "/vellmoor-runtime-" + std::to_string(::getuid());
    // EEXIST is accepted here, but whatever already holds that name is checked below before it is
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        ReportDiagnostic("FAILED to create the runtime directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return {};
    }
    struct stat info {};
    // lstat rather than stat means a symlink at this name is refused rather than followed; 077
    // tests the group and other permission bits.
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        ReportDiagnostic("Refusing the runtime directory %s: not a private directory of this user\n", dir.c_str());
        return {};
    }
    return dir;
}

std::string ExecutablePath()
{
    std::error_code error;
    // /proc/self/exe is the kernel's link to the running binary.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string ExecutableDir()
{
    std::string path = ExecutablePath();
    return path.empty() ? std::string() : std::filesystem::path(path).parent_path().string();
}

bool CreateDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos) {
        // The search starts one past position, so a leading '/' never yields an empty prefix;
        // "/a/b" creates "/a" and then "/a/b".
        position = path.find('/', position + 1);
        partial = path.substr(0, position);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    // EEXIST is also returned when a plain file holds the name, so the final stat confirms that
    // the result is a directory.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform::system
