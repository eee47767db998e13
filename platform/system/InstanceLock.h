#pragma once
// One running instance per mode: a lock file in the runtime directory, held with flock and holding
// the owner's process id. The kernel lets go of the lock when the owner dies, so a crashed instance
// never blocks the next. A stray that no longer answers is ended by the id in the file, and only
// when that process is our program of this user; never by name.

#include "platform/system/Process.h"

#include <optional>
#include <string>

namespace platform::system {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock named name (a file "<name>.lock" in RuntimeDir()) without waiting and writes
    // this process's id into it. False when another process holds it or it cannot be made.
    bool TryAcquire(const std::string& name);
    void Release();
    bool IsHeld() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};

// The path of a lock's file; empty without a private runtime directory.
std::string InstanceLockPath(const std::string& name);
// The process id written in a lock's file; nullopt when there is none or it is not a number.
std::optional<ProcessId> ReadInstanceLockOwner(const std::string& name);
// Whether a lock of that name is held by a live process (tries to take it for a moment).
bool IsInstanceLockHeld(const std::string& name);

// Whether the process runs the executable programName (file name only) for this user.
bool IsOwnProgramOfUser(ProcessId process, const std::string& programName);
// Ends the process (SIGKILL, as a forced end) when IsOwnProgramOfUser holds; true when signalled.
bool EndOwnProgram(ProcessId process, const std::string& programName);

}  // namespace platform::system
