#pragma once
// The display tables of the settings: per monitor an adapter with its desktop mode and the
// full-screen modes it can run, and the monitor's name and rectangle.

#include "platform/desktop/Displays.h"

#include <cstdint>
#include <string>
#include <vector>

class Node;

namespace saver {

using platform::desktop::AdapterCaps;
using platform::desktop::AdapterIdentifier;
using platform::desktop::DisplayMode;

inline constexpr std::size_t kMaxAdapters = 10;
inline constexpr std::size_t kMaxMonitors = 9;
inline constexpr std::size_t kMaxModesPerDevice = 150;
inline constexpr std::size_t kMaxSurveyModes = 100;

struct ModeInfo {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    int Format = 0;
    std::uint32_t BehaviorFlags = 0;
    int DepthStencilFormat = 0;
};

struct DeviceInfo {
    int DeviceType = platform::desktop::kDeviceTypeHal;
    AdapterCaps Caps;
    std::vector<ModeInfo> Modes;
    std::uint32_t CurrentMode = 0;  // the mode last chosen for this adapter
};

struct AdapterInfo {
    AdapterIdentifier Identifier;
    DisplayMode DesktopMode;
    std::vector<DeviceInfo> Devices;  // at most one: the hardware device
    std::uint64_t VideoMemory = 0;    // bytes, of the GPU driving this adapter's monitor
};

struct MonitorRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct DisplayMonitor {
    std::string MonitorName;
    MonitorRect rcMonitor;
};

struct DisplayTables {
    std::vector<AdapterInfo> Adapters;  // entry i belongs to monitor i
    std::vector<DisplayMonitor> Monitors;
    AdapterCaps Caps0;                  // of adapter 0
};

// Fills the tables from the adapters (appending, as the tables may hold entries already). Adapters
// without a usable mode of at least 640x480 are skipped; what the tables cannot hold is ignored.
// Each adapter's current mode is the index that FindModeIndex gives for "ModeWidth", "ModeHeight"
// and "ModeFormat" on the entry that "CurMonitor" names, as the table stands when the adapter is
// added (0 while that entry is not filled). A "CurMonitor" beyond the recorded monitors is set to
// 0. False when no adapter was recorded.
bool SurveyDisplays(const std::vector<platform::desktop::DisplayAdapter>& adapters, Node& settings,
                    DisplayTables& tables);

// Index of the mode (width, height, format) in the adapter's mode list; 0 (the largest mode) when
// it is absent or the adapter index names no filled entry.
std::uint32_t FindModeIndex(const DisplayTables& tables, std::size_t adapter, std::uint32_t width,
                            std::uint32_t height, int format);

// The video memory of the GPU behind the monitor that the stored "CurMonitor" names (monitor 0 when
// it is missing, malformed or beyond the monitors), in bytes; 0 when unknown.
std::uint64_t GetVideoMemory(const std::vector<platform::desktop::DisplayAdapter>& adapters);

// Appends a monitor per display output, in the outputs' order, named by the monitor (its EDID
// name, else the output's) with the output's desktop rectangle, until the table holds kMaxMonitors.
// True when it stopped because the table was full, false when the outputs ran out. The settings
// dialog does not use it: its survey records the monitors with their adapters.
bool EnumerateMonitors(const std::vector<platform::desktop::MonitorOutput>& outputs, DisplayTables& tables);

// The index of the first adapter entry whose device name ("DP-1") equals the name, compared
// without regard to case; -1 when there is none.
int FindAdapterByDeviceName(const DisplayTables& tables, const std::string& deviceName);

// Bits per pixel of a back-buffer format: 32 for 21 and 22, 16 for 23 and 24, else 0.
int FormatBitDepth(int format);

// The value of a per-monitor setting ("ModeWidth", monitor 2 -> "ModeWidth2"), falling back to the
// plain name when the numbered one is empty. Monitor 0 has only the plain name.
int MonitorSetting(Node& settings, const std::string& name, int monitor);
std::string MonitorSettingName(const std::string& name, int monitor);

}  // namespace saver
