/*
 * Lists each GPU of a display survey as a device record: an identifier from its PCI vendor and
 * device ids, and its video memory in whole megabytes.
 */
#include "platform/desktop/DisplayDevices.h"

#include <cstdio>

namespace platform::desktop {

std::string FormatPciDeviceId(const GpuInfo& gpu)
{
    // A zero vendor means no PCI identity; such GPUs are left out of the list.
    if (gpu.vendorId == 0)
        return {};
    char text[64];
    // Example: vendor 0x10DE with device 0x1C82 gives PCI\VEN_10DE&DEV_1C82.
    std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X", gpu.vendorId & 0xFFFFu, gpu.deviceId & 0xFFFFu);
    return text;
}

std::vector<DisplayDeviceRecord> SurveyDisplayDeviceProvider::ListDisplayDevices()
{
    std::unique_ptr<IDisplayBackend> own;
    IDisplayBackend* backend = m_pBackend;
    if (!backend) {
        // The machine's back end is created for this call only and freed on return.
        own = CreateDisplayBackend();
        backend = own.get();
    }
    std::vector<DisplayDeviceRecord> records;
    if (!backend)
        return records;
    for (const GpuInfo& gpu : backend->Query().gpus) {
        const std::string id = FormatPciDeviceId(gpu);
        if (!id.empty())
            records.push_back({id, std::to_string(gpu.videoMemoryBytes >> 20) + " MB"});
    }
    return records;
}

}  // namespace platform::desktop
