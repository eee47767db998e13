#pragma once
// The device identifier of the display adapter that drives a monitor, in the form Windows gives it
// ("PCI\VEN_10DE&DEV_1C82"), for looking up the adapter's video memory. Monitors are the handles the
// device API's GetAdapterMonitor gives: adapter index + 1 in the display survey's order.

#include "platform/d3d9/WinTypes.h"

namespace platform::desktop {
class IDisplayBackend;
}

// E_FAIL when no such monitor exists or its GPU has no PCI identity (a software renderer). The
// survey comes from the given back end, or from the machine's when null.
HRESULT GetMonitorDeviceId(HMONITOR monitor, char16_t out[512], platform::desktop::IDisplayBackend* backend = nullptr);
