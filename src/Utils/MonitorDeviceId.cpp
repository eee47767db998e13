#include "Utils/MonitorDeviceId.h"

#include "platform/desktop/Displays.h"

#include <cstdint>
#include <cstdio>

HRESULT GetMonitorDeviceId(HMONITOR monitor, char16_t out[512], platform::desktop::IDisplayBackend* backend)
{
    if (out == nullptr)
        return E_FAIL;
    out[0] = 0;
    std::unique_ptr<platform::desktop::IDisplayBackend> own;
    if (backend == nullptr) {
        own = platform::desktop::CreateDisplayBackend();
        backend = own.get();
    }
    if (backend == nullptr)
        return E_FAIL;
    const auto config = backend->Query();
    const auto index = reinterpret_cast<uintptr_t>(monitor);
    if (index == 0 || index > config.monitors.size())
        return E_FAIL;
    const auto& output = config.monitors[index - 1];
    if (output.gpu >= config.gpus.size())
        return E_FAIL;
    const auto& gpu = config.gpus[output.gpu];
    if (gpu.vendorId == 0)
        return E_FAIL;
    char text[64];
    std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X", gpu.vendorId & 0xFFFFu, gpu.deviceId & 0xFFFFu);
    size_t i = 0;
    for (; text[i] && i < 511; ++i)
        out[i] = static_cast<char16_t>(text[i]);
    out[i] = 0;
    return S_OK;
}
