#pragma once
// Disk access with Windows file-name rules for the virtual file system and the playlists: names may
// use "\" or "/" as separators, and a name that does not exist exactly is matched component by
// component without regard to (ASCII) case, as Windows file systems do.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::system {

// The path with "/" separators. When it does not exist as written, each component is looked up in
// its directory ignoring case; components from the first one that cannot be found on stay as
// written, so the result names nothing in that case.
std::string ResolvePathIgnoringCase(const std::string& path);

// Every entry name of a directory, "." and ".." included, in the order the system gives them.
// False when the directory cannot be read.
bool ListDirectory(const std::string& path, std::vector<std::string>& names);

// Modification time of a file or directory in seconds since 1970-01-01 UTC; 0 when it cannot be
// examined.
int64_t GetModificationTime(const std::string& path);

// What stat(2) tells of a file: size and times in nanoseconds since 1970-01-01 UTC.
struct FileStatus {
    int64_t size = 0;
    int64_t accessTime = 0;
    int64_t modificationTime = 0;
    int64_t changeTime = 0;
};

// False (status unchanged) when the path cannot be examined.
bool GetFileStatus(const std::string& path, FileStatus* status);

// Whether a file or directory of that exact path exists.
bool PathExists(const std::string& path);

bool IsDirectory(const std::string& path);

// Replaces the file's content as one step: written to "<path>.tmp", flushed to disk, renamed over
// the path. A failure leaves the old content and no temporary file; false then.
bool ReplaceFileContent(const std::string& path, const void* data, std::size_t size);

}  // namespace platform::system
