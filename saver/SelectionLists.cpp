/*
 * Computes the settings dialog's display lists as plain items and flags, from the settings node
 * and the surveyed display tables, without touching widgets. Each list's selection is a position
 * in its own item vector. That position can differ from the item data when monitors are skipped or
 * when the data values are not in display order.
 */
#include "saver/SelectionLists.h"

#include "Foundation/Node.h"

#include <cstdio>

namespace saver {
namespace {

std::string Translate(const Translator& translate, const std::string& text)
{
    return translate ? translate(text) : text;
}

// printf with one "%s", for a translated format that comes from a data file: only the first "%s"
// is filled and every other '%' is shown as it stands, so a broken translation cannot read
// arguments that are not there.
std::string FormatName(const std::string& format, const std::string& name)
{
    std::string out;
    bool filled = false;
    // Example: "%s and %s at 50%%" with "Screen 1" gives "Screen 1 and %s at 50%", and a lone '%'
    // at the end is copied as it stands.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !filled) {
                out += name;
                filled = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace

MonitorListState FillMonitorCombo(Node& settings, const DisplayTables& tables, const Translator& translate)
{
    MonitorListState state;
    state.blackScreensChecked = settings.GetValue("ShowBlackScreens").GetInt() != 0;
    const bool several = tables.Monitors.size() > 1;
    state.blackScreensEnabled = several;
    state.list.enabled = several;
    const int current = settings.GetValue("CurMonitor").GetInt();
    // Monitors without an adapter entry, a device or any mode are skipped, so positions shift.
    // With monitor 1 skipped and CurMonitor 2, the selected position is 1.
    for (std::size_t i = 0; i < tables.Monitors.size(); ++i) {
        if (i >= tables.Adapters.size() || tables.Adapters[i].Devices.empty() ||
            tables.Adapters[i].Devices.front().Modes.empty())
            continue;
        if (static_cast<int>(i) == current)
            state.list.selected = static_cast<int>(state.list.items.size());
        state.list.items.push_back({tables.Monitors[i].MonitorName, static_cast<int>(i)});
    }
    if (several && tables.Caps0.NumberOfAdaptersInGroup > 1) {
        const std::string format = Translate(translate, "Multi-monitor: %s master");
        const bool multi = settings.GetValue("EnableMultiMonitorMode").GetInt() != 0;
        // The count is taken before the loop because the loop appends to the same vector.
        const std::size_t count = state.list.items.size();
        for (std::size_t k = 0; k < count; ++k) {
            const int i = state.list.items[k].data;
            // In multi-monitor mode the matching multi item replaces the plain one as the
            // selection, and the blank-screens box becomes unavailable.
            if (multi && current == i) {
                state.list.selected = static_cast<int>(state.list.items.size());
                state.blackScreensEnabled = false;
            }
            state.list.items.push_back({FormatName(format, tables.Monitors[static_cast<std::size_t>(i)].MonitorName), 1000 + i});
        }
    }
    return state;
}

ModeListState FillModeCombo(Node& settings, const DisplayTables& tables)
{
    ModeListState state;
    const int current = settings.GetValue("CurMonitor").GetInt();
    const bool useDesktop = MonitorSetting(settings, "UseDesktopRes", current) != 0;
    std::uint32_t width = static_cast<std::uint32_t>(MonitorSetting(settings, "ModeWidth", current));
    std::uint32_t height = static_cast<std::uint32_t>(MonitorSetting(settings, "ModeHeight", current));
    int format = MonitorSetting(settings, "ModeFormat", current);
    const bool known = current >= 0 && static_cast<std::size_t>(current) < tables.Adapters.size();
    // Using the desktop resolution overrides the stored mode with the adapter's desktop mode, or
    // with all zeros for an unknown monitor.
    if (useDesktop) {
        const DisplayMode desktop = known ? tables.Adapters[static_cast<std::size_t>(current)].DesktopMode : DisplayMode{};
        width = desktop.width;
        height = desktop.height;
        format = known ? desktop.format : 0;
    }
    const std::uint32_t selected =
        known ? FindModeIndex(tables, static_cast<std::size_t>(current), width, height, format) : 0;
    state.useDesktopChecked = useDesktop;
    state.list.enabled = !useDesktop;
    // An unknown monitor, or one without a device, yields an empty list that still carries the
    // check box state.
    if (!known || tables.Adapters[static_cast<std::size_t>(current)].Devices.empty())
        return state;
    const std::vector<ModeInfo>& modes = tables.Adapters[static_cast<std::size_t>(current)].Devices.front().Modes;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        char text[48];
        std::snprintf(text, sizeof text, "%ld x %ld", static_cast<long>(modes[i].Width), static_cast<long>(modes[i].Height));
        // When FindModeIndex matches no listed mode, the selection stays -1.
        if (i == selected)
            state.list.selected = static_cast<int>(i);
        state.list.items.push_back({text, static_cast<int>(i)});
    }
    return state;
}

ListState FillAspectCombo(Node& settings, const Translator& translate)
{
    // The data are the stored values and are not in display order: 21:9 is stored as 5 but listed
    // before Autodetect, which is stored as 4.
    static const ListItem kItems[] = {
        {"5:4 (most LCDs 17-19\")", 0},     {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
        {"16:9 (widescreen LCDs)", 2},      {"16:10 (most widescreen LCDs)", 3},
        {"21:9 (ultra widescreen LCDs)", 5}, {"Autodetect", 4},
    };
    ListState state;
    const int stored = settings.GetValue("MonitorAspectRatio").GetInt();
    // A stored value that matches no item selects the first one, 5:4.
    state.selected = 0;
    for (const ListItem& item : kItems) {
        if (item.data == stored)
            state.selected = static_cast<int>(state.items.size());
        state.items.push_back({Translate(translate, item.text), item.data});
    }
    return state;
}

}  // namespace saver
