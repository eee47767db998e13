/*
 * Finds the GPU that drives a monitor and writes its PCI device identifier, widened to UTF-16,
 * into the caller's 512-unit buffer. The monitor handle is read as a 1-based index into the
 * survey's monitor list, and that entry names its GPU by index into the GPU list.
 */
#include "Utils/MonitorDeviceId.h"

#include "platform/desktop/DisplayDevices.h"

#include <cstdint>
#include <string>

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
    // Handle 1 is monitor 0; handle 0 and any handle past the monitor count fail.
    const auto index = reinterpret_cast<uintptr_t>(monitor);
    if (index == 0 || index > config.monitors.size())
        return E_FAIL;
    const auto& output = config.monitors[index - 1];
    if (output.gpu >= config.gpus.size())
        return E_FAIL;
    const auto& gpu = config.gpus[output.gpu];
    const std::string text = platform::desktop::FormatPciDeviceId(gpu);
    if (text.empty())
        return E_FAIL;
    size_t i = 0;
    for (; text[i] && i < 511; ++i)
        out[i] = static_cast<char16_t>(text[i]);
    out[i] = 0;
    return S_OK;
}
