/*
 * Starts children directly with posix_spawn or posix_spawnp, optionally after changing into a
 * working directory. WaitProcess polls or blocks on waitpid and reaps the child. KillProcess sends
 * a signal, and DetachProcess hands the reaping to a detached thread. SpawnProcess reports failure
 * through the returned error code copied into errno, while WaitProcess signals failure with a
 * default WaitResult.
 */
#include "platform/system/Process.h"

#include "platform/system/Diagnostics.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::system {

std::optional<ProcessId> SpawnProcess(const SpawnRequest& request)
{
    if (request.program.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }

    // posix_spawn takes non-const char pointers but does not modify them; they borrow request's
    // strings, which outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!request.workingDir.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, request.workingDir.c_str());

    pid_t pid = 0;
    // A bare name is looked up in $PATH as the shell would, without involving one.
    const bool searchPath = request.program.find('/') == std::string::npos;
    // posix_spawn returns its error code instead of setting errno.
    const int error = searchPath
        ? ::posix_spawnp(&pid, request.program.c_str(), &actions, nullptr, argv.data(), environ)
        : ::posix_spawn(&pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ReportDiagnostic("FAILED to start %s: %s\n", request.program.c_str(), std::strerror(error));
        errno = error;  // the reason, for callers that tell the user its number
        return std::nullopt;
    }
    return pid;
}

WaitResult WaitProcess(ProcessId process, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        // A negative timeout blocks inside waitpid, so the loop then repeats only on EINTR or on a
        // status that is neither an exit nor a signal.
        const pid_t done = ::waitpid(process, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (done == process) {
            if (WIFEXITED(status))
                return {WaitStatus::Exited, WEXITSTATUS(status)};
            if (WIFSIGNALED(status))
                return {WaitStatus::Exited, 128 + WTERMSIG(status)};
            continue;  // stopped or continued: keep waiting
        }
        if (done < 0) {
            if (errno == EINTR)
                continue;
            // Any other error, such as ECHILD for a pid that is not our child, returns Failed.
            return {};
        }
        if (Clock::now() >= deadline)
            return {WaitStatus::TimedOut, -1};
        // Polling with a growing pause: cheap for short children, gentle for long ones.
        std::this_thread::sleep_for(pause);
        // The pause runs 200, 400, 800 µs and so on, capped at 20 ms.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

bool KillProcess(ProcessId process, bool force)
{
    // The check on process excludes 0 and -1, which would signal the process group or every
    // process.
    return process > 0 && ::kill(process, force ? SIGKILL : SIGTERM) == 0;
}

void DetachProcess(ProcessId process)
{
    // The thread blocks in waitpid until the child ends, so no zombie remains; it captures only
    // the pid.
    std::thread([process] { WaitProcess(process, -1); }).detach();
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    // The S_ISREG check excludes directories, to which access(X_OK) would grant search permission.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace platform::system
