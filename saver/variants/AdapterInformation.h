#pragma once
// The video memory of the display adapter that drives a monitor, as the diagnostics provider's
// display devices report it.

#include "platform/d3d9/WinTypes.h"
#include "platform/desktop/DisplayDevices.h"

#include <cstdint>
#include <functional>
#include <memory>

using DisplayDeviceProviderFactory = std::function<std::unique_ptr<platform::desktop::IDisplayDeviceProvider>()>;

// memory: set to 0 first, then the bytes of the last listed device whose identifier contains the
// monitor's ("4096.0 MB" gives 4 GiB: 64 bits hold any size). E_FAIL without a device identifier
// for the monitor (no provider is made then) or without a matching device. The survey comes from
// the back end given (the machine's when null); the provider from the factory (the survey's when
// empty).
HRESULT GetAdapterMemoryFromDxDiag(HMONITOR monitor, uint64_t* memory,
                                   platform::desktop::IDisplayBackend* backend = nullptr,
                                   const DisplayDeviceProviderFactory& factory = {});
