#pragma once
// The wallpaper's icon in the desktop's notification area (StatusNotifierItem or the XEmbed tray,
// whichever Qt finds), with its popup menu and a balloon message.
// Implemented: one icon with a tip, a menu built from the owner's items each time it opens, the
//   chosen item's id handed to the owner on the thread that pumps events, balloon messages.
// Not done: the icon is not re-announced by hand when the tray's host restarts (Qt's own
//   StatusNotifier watcher follows the host).

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::desktop {

struct TrayMenuItem {
    int id = 0;               // 0: a separator
    std::string text;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // Shows the icon (image bytes in any format Qt reads; empty: a plain icon) with its tip.
    virtual bool Show(const std::string& tip, const std::string& imageBytes) = 0;
    virtual void Remove() = 0;
    virtual void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) = 0;
    // Asked for the items each time the menu opens, so their states are those of that moment.
    virtual void SetMenuItems(std::function<std::vector<TrayMenuItem>()> items) = 0;
    // Told the id of the item the user chose; nothing is told for a menu closed without a choice.
    virtual void SetCommandHandler(std::function<void(int id)> handler) = 0;
    // Lets the icon and its menu handle their events; the owner calls it from its idle loop.
    virtual void Pump() = 0;
};

// A Qt tray icon; null when there is no desktop or it has no notification area.
std::unique_ptr<ITrayIcon> CreateTrayIcon();

}  // namespace platform::desktop
