#include "D3DApplication/Power.h"

#include "Foundation/Log.h"
#include "platform/desktop/PowerServices.h"

double CDesktopPowerServices::IdleSeconds() { return platform::desktop::X11IdleSeconds().value_or(0.0); }

int CDesktopPowerServices::MonitorPowerOffTimeout() { return platform::desktop::DpmsPowerOffTimeout().value_or(0); }

int CDesktopPowerServices::SuspendTimeout() { return platform::desktop::LogindIdleSuspendTimeout().value_or(0); }

bool CDesktopPowerServices::MonitorOff() { return platform::desktop::DpmsForceMonitor(false); }

bool CDesktopPowerServices::MonitorOn() { return platform::desktop::DpmsForceMonitor(true); }

bool CDesktopPowerServices::Suspend()
{
    std::string reason;
    if (platform::desktop::LogindSuspend(&reason))
        return true;
    LogPrintf(g_Log, "PM: logind refused to suspend: %s\n", reason.c_str());
    return false;
}
