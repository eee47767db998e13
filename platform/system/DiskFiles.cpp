/*
 * Disk helpers over POSIX calls: stat-based existence and times, directory listing, whole-file
 * replacement, and ResolvePathIgnoringCase. That last one turns backslashes into slashes and, when
 * the path is missing, rebuilds it one component at a time. It asks ListDirectory for a
 * case-insensitive match of each missing component inside the part resolved so far.
 */
#include "platform/system/DiskFiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <strings.h>
#include <sys/stat.h>

namespace platform::system {
namespace {

// Uses stat, which follows links, so a link whose target is missing counts as absent.
bool Exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of the directory whose name equals the component ignoring case; the smallest such
// name when several differ only in case, so the choice does not depend on the listing order.
bool FindIgnoringCase(const std::string& directory, const std::string& component, std::string& found)
{
    std::vector<std::string> names;
    // An empty prefix stands for a relative path's first component, looked up in the current
    // directory.
    if (!ListDirectory(directory.empty() ? "." : directory, names))
        return false;
    bool any = false;
    for (const std::string& name : names) {
        if (name.size() != component.size() || ::strcasecmp(name.c_str(), component.c_str()) != 0)
            continue;
        // Example: entries "Data" and "DATA" sought as "data" give "DATA", which sorts first
        // byte-wise.
        if (!any || name < found)
            found = name;
        any = true;
    }
    return any;
}

}  // namespace

std::string ResolvePathIgnoringCase(const std::string& path)
{
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed.empty() || Exists(slashed))
        return slashed;

    std::string resolved = slashed[0] == '/' ? "/" : "";
    std::size_t start = resolved.size();
    bool lost = false;  // once a component is missing, the rest is kept as written
    // Running up to size inclusive handles the text after the last slash, even when it is empty.
    // Trace: "Data\Sound/a.WAV" with "data/sound/A.wav" on disk gives "data/", then "data/sound/",
    // then "data/sound/A.wav".
    while (start <= slashed.size()) {
        std::size_t end = slashed.find('/', start);
        if (end == std::string::npos)
            end = slashed.size();
        std::string component = slashed.substr(start, end - start);
        const bool last = end == slashed.size();
        if (!component.empty()) {
            std::string next = resolved + component;
            // Dot components are kept as written, and a component that exists is kept with its own
            // case.
            if (!lost && component != "." && component != ".." && !Exists(next)) {
                std::string found;
                if (FindIgnoringCase(resolved, component, found))
                    next = resolved + found;
                else
                    lost = true;
            }
            resolved = next;
            if (!last)
                resolved += '/';
        } else if (!last && !resolved.empty() && resolved.back() != '/') {
            resolved += '/';
        }
        start = end + 1;
    }
    return resolved;
}

bool ListDirectory(const std::string& path, std::vector<std::string>& names)
{
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return false;
    while (const dirent* entry = ::readdir(directory))
        names.emplace_back(entry->d_name);
    ::closedir(directory);
    return true;
}

int64_t GetModificationTime(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    // Whole seconds only; GetFileStatus keeps the nanoseconds.
    return static_cast<int64_t>(info.st_mtim.tv_sec);
}

bool GetFileStatus(const std::string& path, FileStatus* status)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    // Example: 2 s and 5 ns give 2000000005.
    const auto nanoseconds = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    status->size = static_cast<int64_t>(info.st_size);
    status->accessTime = nanoseconds(info.st_atim);
    status->modificationTime = nanoseconds(info.st_mtim);
    status->changeTime = nanoseconds(info.st_ctim);
    return true;
}

bool PathExists(const std::string& path) { return !path.empty() && Exists(path); }

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReplaceFileContent(const std::string& path, const void* data, std::size_t size)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool written = true;
    while (written && done < size) {
        const ssize_t count = ::write(fd, bytes + done, size - done);
        // A signal before any byte is written makes the write retry; a zero-byte write counts as
        // failure, so the loop cannot spin.
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        if (written)
            done += static_cast<std::size_t>(count);
    }
    // The data is flushed before the rename makes it visible under the path.
    written = written && ::fsync(fd) == 0;
    // close is evaluated first, so it runs even after a failed write.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform::system
