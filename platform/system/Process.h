#pragma once
// Child processes: started with posix_spawn from a program path and an argument list, never through
// a shell, so no argument is ever interpreted as shell syntax.

#include <optional>
#include <string>
#include <vector>

namespace platform::system {

using ProcessId = int;

struct SpawnRequest {
    // A path, or a bare name that is searched in $PATH.
    std::string program;
    // argv[1..]; argv[0] is the program as given.
    std::vector<std::string> arguments;
    // Empty: the caller's working directory.
    std::string workingDir;
};

// The new process's id; nullopt (with a diagnostic) when it could not be started, with errno set
// to the reason (that of the program's start or of the change into workingDir).
std::optional<ProcessId> SpawnProcess(const SpawnRequest& request);

enum class WaitStatus { Exited, TimedOut, Failed };

struct WaitResult {
    WaitStatus status = WaitStatus::Failed;
    // The exit code of a process that exited; 128 + the signal number of one killed by a signal.
    int exitCode = -1;
};

// Waits up to timeoutMs milliseconds (negative: without limit) for the child to end and reaps it.
WaitResult WaitProcess(ProcessId process, int timeoutMs);

// Sends SIGTERM, or SIGKILL when forced. True when the signal was delivered.
bool KillProcess(ProcessId process, bool force);

// Reaps the child in the background once it ends, for callers that start a program and forget it.
void DetachProcess(ProcessId process);

// Whether the path names a regular file this user may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace platform::system
