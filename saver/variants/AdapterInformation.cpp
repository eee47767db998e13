/*
 * Finds how much video memory the adapter behind a monitor has. The monitor's device id is looked
 * up in the records of a display device provider, and the leading number of a matching record's
 * memory text is read as megabytes and turned into bytes.
 */
#include "saver/variants/AdapterInformation.h"

#include "Utils/MonitorDeviceId.h"

#include <limits>
#include <string>

namespace {

// The leading decimal digits, saturating far above any real memory size; 0 without digits.
uint64_t LeadingNumber(const std::string& text)
{
    // The limit is the maximum shifted right by 20, so the later shift by 20 cannot overflow. For
    // example, "512 MB" gives 512, which becomes 536870912 bytes.
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        if (value > (std::numeric_limits<uint64_t>::max() >> 20) / 10)
            return std::numeric_limits<uint64_t>::max() >> 20;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

HRESULT GetAdapterMemoryFromDxDiag(HMONITOR monitor, uint64_t* memory, platform::desktop::IDisplayBackend* backend,
                                   const DisplayDeviceProviderFactory& factory)
{
    // Zeroed first, so the caller sees 0 on every failure.
    if (memory)
        *memory = 0;
    char16_t wideId[512];
    if (!memory || FAILED(GetMonitorDeviceId(monitor, wideId, backend)))
        return E_FAIL;
    std::string id;
    // Copied one unit at a time into a narrow string for substring matching.
    for (const char16_t* c = wideId; *c; ++c)
        id.push_back(static_cast<char>(*c));
    std::unique_ptr<platform::desktop::IDisplayDeviceProvider> provider =
        factory ? factory() : std::make_unique<platform::desktop::SurveyDisplayDeviceProvider>(backend);
    if (!provider)
        return E_FAIL;
    bool found = false;
    // Every device is looked at: a later match replaces an earlier one.
    for (const platform::desktop::DisplayDeviceRecord& device : provider->ListDisplayDevices()) {
        // A record matches when its device id contains the monitor's id anywhere.
        if (device.deviceId.find(id) == std::string::npos)
            continue;
        *memory = LeadingNumber(device.memoryText) << 20;
        found = true;
    }
    return found ? S_OK : E_FAIL;
}
