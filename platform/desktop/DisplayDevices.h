#pragma once
// Stand-in for the DirectX diagnostics provider's display devices: each graphics adapter with its
// device identifier ("PCI\VEN_10DE&DEV_1C82", as GetMonitorDeviceId gives it) and its video memory
// as text ("4096 MB"), as the diagnostics report lists them.
// Implemented: the adapters of the display survey (IDisplayBackend): PCI identity and video memory
//   from sysfs and GLX_MESA_query_renderer, as the survey found them; a fake for tests.
// Not implemented: adapters without a PCI identity (software renderers) are not listed.

#include "platform/desktop/Displays.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::desktop {

struct DisplayDeviceRecord {
    std::string deviceId;
    std::string memoryText;  // "<megabytes> MB", "0 MB" when unknown
};

class IDisplayDeviceProvider {
public:
    virtual ~IDisplayDeviceProvider() = default;
    virtual std::vector<DisplayDeviceRecord> ListDisplayDevices() = 0;
};

// The GPUs of a survey back end (the machine's when null; not owned).
class SurveyDisplayDeviceProvider : public IDisplayDeviceProvider {
public:
    explicit SurveyDisplayDeviceProvider(IDisplayBackend* backend = nullptr) : m_pBackend(backend) {}
    std::vector<DisplayDeviceRecord> ListDisplayDevices() override;

private:
    IDisplayBackend* m_pBackend;
};

class FakeDisplayDeviceProvider : public IDisplayDeviceProvider {
public:
    explicit FakeDisplayDeviceProvider(std::vector<DisplayDeviceRecord> records) : m_Records(std::move(records)) {}
    std::vector<DisplayDeviceRecord> ListDisplayDevices() override { return m_Records; }

private:
    std::vector<DisplayDeviceRecord> m_Records;
};

// "PCI\VEN_%04X&DEV_%04X" of a GPU; empty for one without a PCI identity.
std::string FormatPciDeviceId(const GpuInfo& gpu);

}  // namespace platform::desktop
