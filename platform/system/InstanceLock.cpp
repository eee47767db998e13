/*
 * Single-instance locking with flock on "<name>.lock" in the runtime directory. TryAcquire keeps
 * the locked descriptor open and writes the process id, which ReadInstanceLockOwner parses.
 * IsInstanceLockHeld probes the lock without keeping it. IsOwnProgramOfUser checks through /proc
 * that an id belongs to this user and program before EndOwnProgram sends SIGKILL.
 */
#include "platform/system/InstanceLock.h"

#include "platform/system/Paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace platform::system {

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLockPath(const std::string& name)
{
    const std::string dir = RuntimeDir();
    return dir.empty() || name.empty() ? std::string() : dir + "/" + name + ".lock";
}

bool InstanceLock::TryAcquire(const std::string& name)
{
    // Any lock this object held is let go before trying again.
    Release();
    const std::string path = InstanceLockPath(name);
    if (path.empty())
        return false;
    // O_NOFOLLOW refuses a symbolic link as the lock file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first leaves exactly "<pid>\n" in the file, with no digits left over from a
    // longer earlier id.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}

void InstanceLock::Release()
{
    if (m_Fd >= 0) {
        ::close(m_Fd);  // closing lets go of the flock
        m_Fd = -1;
    }
}

std::optional<ProcessId> ReadInstanceLockOwner(const std::string& name)
{
    const std::string path = InstanceLockPath(name);
    if (path.empty())
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    char text[32] = {};
    // At most 31 bytes are read; strtol stops at the newline, so "4321\n" gives 4321.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || pid <= 0 || pid > INT_MAX)
        return std::nullopt;
    return static_cast<ProcessId>(pid);
}

bool IsInstanceLockHeld(const std::string& name)
{
    const std::string path = InstanceLockPath(name);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A shared lock fails with EWOULDBLOCK only while an exclusive one is held; when it is taken,
    // the close drops it at once.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool IsOwnProgramOfUser(ProcessId process, const std::string& programName)
{
    // This process never counts, so it never signals itself.
    if (process <= 0 || process == ::getpid())
        return false;
    const std::string proc = "/proc/" + std::to_string(process);
    struct stat info {};
    // The /proc entry must belong to this process's user id.
    if (::stat(proc.c_str(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    std::string exe(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";  // a rebuilt program still counts as ours
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    const auto slash = exe.rfind('/');
    // Only the executable's file name is compared.
    return exe.substr(slash == std::string::npos ? 0 : slash + 1) == programName;
}

bool EndOwnProgram(ProcessId process, const std::string& programName)
{
    return IsOwnProgramOfUser(process, programName) && ::kill(process, SIGKILL) == 0;
}

}  // namespace platform::system
