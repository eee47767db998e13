/*
 * Builds the settings' display tables from the adapters the platform reports. For each adapter,
 * ModesOfFormat collects the distinct full-screen sizes of one back-buffer format, and
 * UsableFormats pairs each supported format with a vertex-processing flag and a depth format.
 * SurveyDisplays turns these into one device mode list, appending an adapter entry and a monitor
 * entry together. FindModeIndex maps a stored mode back to its index. GetVideoMemory reruns the
 * same survey on a scratch node to pick one monitor's GPU memory.
 */
#include "saver/DisplaySurvey.h"

#include "Foundation/Node.h"
#include "Foundation/SysUtils.h"
#include "saver/ModuleNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace saver {

using namespace platform::desktop;

namespace {

bool SameMode(const DisplayMode& a, const DisplayMode& b)
{
    // Refresh rate is not compared, so 1920x1080 at two rates counts as one mode.
    return a.width == b.width && a.height == b.height && a.format == b.format;
}

// Distinct modes of one format, at least 640x480, refresh rates folded together.
std::vector<DisplayMode> ModesOfFormat(const DisplayAdapter& adapter, int format)
{
    std::vector<DisplayMode> modes;
    for (const DisplayMode& offered : adapter.modes) {
        if (offered.format != format || offered.width < 640 || offered.height < 480)
            continue;
        // The third field is cleared, so kept copies differ only in size and format.
        const DisplayMode mode{offered.width, offered.height, 0, offered.format};
        // Duplicates are found by a linear scan. Once kMaxSurveyModes entries are kept, new sizes
        // are dropped, but the loop still runs to the end.
        if (modes.size() < kMaxSurveyModes &&
            std::none_of(modes.begin(), modes.end(), [&](const DisplayMode& m) { return SameMode(m, mode); }))
            modes.push_back(mode);
    }
    return modes;
}

struct UsableFormat {
    int format;
    std::uint32_t behavior;
    int depthFormat;
};

// The GL back end renders to 32- and 16-bit back buffers and always offers a 24-bit depth buffer
// with stencil; vertex processing runs on the GPU whenever GL has vertex shaders.
std::vector<UsableFormat> UsableFormats(const std::vector<int>& formats, const AdapterCaps& caps)
{
    std::vector<UsableFormat> usable;
    // One flag serves every format of the adapter.
    const std::uint32_t behavior = (caps.DevCaps & kDevCapsHwTransformAndLight) ? kCreateHardwareVertexProcessing
                                                                                 : kCreateSoftwareVertexProcessing;
    for (int format : formats)
        if (format == kFormatX8R8G8B8 || format == kFormatR5G6B5)
            usable.push_back({format, behavior, kFormatD24S8});
    return usable;
}

}  // namespace

std::string MonitorSettingName(const std::string& name, int monitor)
{
    // Monitor 0 and negative numbers keep the plain name; monitor 2 gives "ModeWidth2".
    return monitor < 1 ? name : name + std::to_string(monitor);
}

int MonitorSetting(Node& settings, const std::string& name, int monitor)
{
    return settings.GetValueOr(MonitorSettingName(name, monitor), name).GetInt();
}

bool SurveyDisplays(const std::vector<DisplayAdapter>& adapters, Node& settings, DisplayTables& tables)
{
    // Returns before touching the tables, so Caps0 keeps its old value.
    if (adapters.empty())
        return false;
    // Taken from the first adapter even when that adapter is later skipped for lack of modes.
    tables.Caps0 = adapters.front().caps;
    for (const DisplayAdapter& adapter : adapters) {
        // Starting from empty tables, both grow together, so kMaxMonitors (9) ends the loop before
        // kMaxAdapters (10) does.
        if (tables.Adapters.size() >= kMaxAdapters || tables.Monitors.size() >= kMaxMonitors)
            break;
        std::vector<DisplayMode> modes = ModesOfFormat(adapter, kFormatX8R8G8B8);
        // 16-bit sizes are used only when the adapter offers no 32-bit size of at least 640x480.
        if (modes.empty())
            modes = ModesOfFormat(adapter, kFormatR5G6B5);
        // Largest first: 1920x1200, then 1920x1080, then 1280x1024.
        std::sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
            if (a.width != b.width)
                return a.width > b.width;
            if (a.height != b.height)
                return a.height > b.height;
            return a.format < b.format;
        });
        // The desktop format comes first, then the one format of the modes, so the list holds at
        // most two formats.
        std::vector<int> formats{adapter.desktopMode.format};
        for (const DisplayMode& mode : modes)
            if (std::find(formats.begin(), formats.end(), mode.format) == formats.end())
                formats.push_back(mode.format);

        DeviceInfo device;
        device.Caps = adapter.caps;
        for (const UsableFormat& usable : UsableFormats(formats, adapter.caps))
            for (const DisplayMode& mode : modes)
                if (mode.format == usable.format && device.Modes.size() < kMaxModesPerDevice)
                    device.Modes.push_back({mode.width, mode.height, mode.format, usable.behavior, usable.depthFormat});
        // An adapter without modes adds neither an adapter nor a monitor entry, so entry i of both
        // tables stays paired.
        if (device.Modes.empty())
            continue;
        // Keep the survey's order (largest first) whatever the format order was.
        std::stable_sort(device.Modes.begin(), device.Modes.end(), [](const ModeInfo& a, const ModeInfo& b) {
            if (a.Width != b.Width)
                return a.Width > b.Width;
            if (a.Height != b.Height)
                return a.Height > b.Height;
            return a.Format < b.Format;
        });

        AdapterInfo info;
        info.Identifier = adapter.identifier;
        info.DesktopMode = adapter.desktopMode;
        info.VideoMemory = adapter.videoMemoryBytes;
        info.Devices.push_back(std::move(device));
        // This is pushed before the lookup below, so a "CurMonitor" naming this very entry
        // searches its own modes. A negative "CurMonitor" becomes a huge unsigned index and gives
        // 0.
        tables.Adapters.push_back(std::move(info));
        // The last chosen mode: the stored "ModeWidth", "ModeHeight" and "ModeFormat" looked up
        // on the chosen monitor's entry as the table stands now (none yet: the first mode).
        tables.Adapters.back().Devices.front().CurrentMode =
            FindModeIndex(tables, static_cast<unsigned>(settings.GetValue("CurMonitor").GetInt()),
                          static_cast<std::uint32_t>(settings.GetValue("ModeWidth").GetInt()),
                          static_cast<std::uint32_t>(settings.GetValue("ModeHeight").GetInt()),
                          settings.GetValue("ModeFormat").GetInt());

        DisplayMonitor monitor;
        // The EDID name when known, else the adapter's device name.
        monitor.MonitorName = adapter.monitorName.empty() ? adapter.identifier.DeviceName : adapter.monitorName;
        // Position 1920,0 with size 1280x1024 gives (1920,0)-(3200,1024).
        monitor.rcMonitor = {adapter.x, adapter.y, adapter.x + static_cast<int>(adapter.width),
                             adapter.y + static_cast<int>(adapter.height)};
        tables.Monitors.push_back(std::move(monitor));
    }
    if (tables.Adapters.empty())
        return false;
    // A reference into the settings, so the reset below changes the stored node. "CurMonitor" 3
    // with two monitors becomes 0, and so does a negative value.
    Node::Value& current = settings.GetValue("CurMonitor");
    if (static_cast<unsigned>(current.GetInt()) >= tables.Monitors.size())
        current = Node::Value(0);
    return true;
}

std::uint32_t FindModeIndex(const DisplayTables& tables, std::size_t adapter, std::uint32_t width,
                            std::uint32_t height, int format)
{
    // Same answer as "not found": the first, largest mode.
    if (adapter >= tables.Adapters.size())
        return 0;
    // Returns the index within the first device that holds the mode.
    for (const DeviceInfo& device : tables.Adapters[adapter].Devices)
        for (std::size_t i = 0; i < device.Modes.size(); ++i)
            if (device.Modes[i].Width == width && device.Modes[i].Height == height && device.Modes[i].Format == format)
                return static_cast<std::uint32_t>(i);
    return 0;
}

std::uint64_t GetVideoMemory(const std::vector<DisplayAdapter>& adapters)
{
    // The same survey as the dialog's, so that monitor i here is monitor i there.
    Node scratch;
    DisplayTables tables;
    if (!SurveyDisplays(adapters, scratch, tables))
        return adapters.empty() ? 0 : adapters.front().videoMemoryBytes;
    std::size_t monitor = 0;
    std::string text;
    // strtol reads from the third character on and stops at the first non-digit. A shorter or
    // failed read keeps monitor 0.
    if (ReadRegistryString(platform::system::RegistryRoot::LocalMachine, kProductKey, "CurMonitor", text) == 0 &&
        text.size() >= 2) {
        const long number = std::strtol(text.c_str() + 2, nullptr, 10);
        // A text whose number reads 1 with two adapters picks adapter 1; 0, negative or too large
        // numbers keep 0.
        if (number > 0 && static_cast<std::size_t>(number) < tables.Adapters.size())
            monitor = static_cast<std::size_t>(number);
    }
    return tables.Adapters[monitor].VideoMemory;
}

bool EnumerateMonitors(const std::vector<MonitorOutput>& outputs, DisplayTables& tables)
{
    // Every output listed is attached to the desktop: X11 names only the active ones, and a clone
    // shares one monitor with its source, so no output mirrors another.
    for (const MonitorOutput& output : outputs) {
        // The full check comes before adding, so any further output is left out.
        if (tables.Monitors.size() >= kMaxMonitors)
            return true;
        DisplayMonitor monitor;
        monitor.MonitorName = output.monitorName.empty() ? output.deviceName : output.monitorName;
        // Desktop coordinates, the primary's too: X11 may place it anywhere.
        monitor.rcMonitor = {output.x, output.y, output.x + static_cast<int>(output.width),
                             output.y + static_cast<int>(output.height)};
        tables.Monitors.push_back(std::move(monitor));
    }
    // Also true when the last output exactly filled the table.
    return tables.Monitors.size() >= kMaxMonitors;
}

int FindAdapterByDeviceName(const DisplayTables& tables, const std::string& deviceName)
{
    const auto same = [&deviceName](const std::string& name) {
        // Equal length first, then a character-by-character comparison ignoring case, so "dp-1"
        // matches "DP-1".
        return name.size() == deviceName.size() &&
               std::equal(name.begin(), name.end(), deviceName.begin(), [](unsigned char a, unsigned char b) {
                   // Taking unsigned char keeps tolower's argument in its defined range for bytes
                   // above 127.
                   return std::tolower(a) == std::tolower(b);
               });
    };
    for (std::size_t i = 0; i < tables.Adapters.size(); ++i)
        if (same(tables.Adapters[i].Identifier.DeviceName))
            return static_cast<int>(i);
    return -1;
}

int FormatBitDepth(int format)
{
    switch (format) {
    case 21:
    case 22: return 32;
    case 23:
    case 24: return 16;
    default: return 0;
    }
}

}  // namespace saver
