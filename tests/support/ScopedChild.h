#pragma once
// A spawned child that is killed and reaped when the test leaves its scope, so a failed assertion
// never leaves it running (still writing, and holding the test's output open).

#include "platform/system/Process.h"

#include <optional>

namespace testing_support {

class ScopedChild {
public:
    explicit ScopedChild(const platform::system::SpawnRequest& request) : m_Id(platform::system::SpawnProcess(request)) {}
    ~ScopedChild()
    {
        if (m_Id && !m_bReaped) {
            platform::system::KillProcess(*m_Id, true);
            platform::system::WaitProcess(*m_Id, -1);
        }
    }
    ScopedChild(const ScopedChild&) = delete;
    ScopedChild& operator=(const ScopedChild&) = delete;

    bool IsRunning() const { return m_Id.has_value(); }
    bool Kill() { return m_Id && platform::system::KillProcess(*m_Id, true); }
    platform::system::WaitResult Wait(int timeoutMs)
    {
        if (!m_Id)
            return {};
        const platform::system::WaitResult result = platform::system::WaitProcess(*m_Id, timeoutMs);
        m_bReaped = result.status == platform::system::WaitStatus::Exited;
        return result;
    }

private:
    std::optional<platform::system::ProcessId> m_Id;
    bool m_bReaped = false;
};

}  // namespace testing_support
