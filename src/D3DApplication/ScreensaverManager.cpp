/*
 * Tracks an outside manager through its instance lock. Open samples the lock, and IsPresent
 * rechecks it at most once a second with the injected clock; once false, it stays false until Open
 * runs again. OnChannelMessage records a power-off request only while the manager is present,
 * ManagerPowerOffState takes that request, and Post sends only while the manager is present.
 */
#include "D3DApplication/ScreensaverManager.h"

#include "platform/system/InstanceLock.h"
#include "platform/system/UserMessages.h"

#include <chrono>

namespace {

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CScreensaverManagerLink::CScreensaverManagerLink(std::function<double()> clock)
    : m_Clock(clock ? std::move(clock) : SteadySeconds)
{
}

bool CScreensaverManagerLink::Open()
{
    m_bPresent = platform::system::IsInstanceLockHeld(managernames::kLock);
    m_bPowerOffRequested = false;
    m_LastCheck = m_Clock();
    return m_bPresent;
}

bool CScreensaverManagerLink::IsPresent()
{
    if (!m_bPresent)
        return false;
    const double now = m_Clock();
    // For example, with the last check at 10.0, a call at 10.4 returns the stored answer, and one
    // at 11.0 asks the lock again.
    if (now - m_LastCheck >= 1.0) {
        m_LastCheck = now;
        m_bPresent = platform::system::IsInstanceLockHeld(managernames::kLock);
        if (!m_bPresent)
            m_bPowerOffRequested = false;
    }
    return m_bPresent;
}

bool CScreensaverManagerLink::OnChannelMessage(std::string_view name)
{
    if (name != managernames::kMonitorPowerOff)
        return false;
    // Only a manager seen at start-up holds the decision; a stray message changes nothing else.
    if (m_bPresent)
        m_bPowerOffRequested = true;
    return true;
}

int CScreensaverManagerLink::ManagerPowerOffState()
{
    if (!IsPresent())
        return -1;
    const bool requested = m_bPowerOffRequested;
    m_bPowerOffRequested = false;
    return requested ? 1 : 0;
}

void CScreensaverManagerLink::Post(const char* name)
{
    if (IsPresent())
        platform::system::PostUserMessage(name);
}
