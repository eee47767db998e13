// The Qt tray icon on a private Xvfb whose XEmbed notification area is played by the test: the
// icon asks to dock there, a right click on it opens the menu with the owner's items, and a click
// on an item hands its id to the owner; a restarted notification area gets the icon again.
#include "platform/desktop/dialogs/TrayIcon.h"

#include "support/ScopedTestDirs.h"
#include "support/XvfbDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <functional>
#include <thread>

// Last: Xlib defines macros (None, Bool) that clash with GoogleTest and Qt.
#include <X11/Xlib.h>

using platform::desktop::TrayMenuItem;
using testing_support::ScopedEnv;

namespace {

constexpr long kRequestDock = 0;

// Runs step until it says done or 20 s have passed; false when it timed out.
bool Within20s(const std::function<bool()>& step)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!step()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The notification area's host: a window that owns the tray selection and announces it to the
// clients, as a panel does when it starts.
Window StartTrayHost(Display* x)
{
    const Window root = DefaultRootWindow(x);
    const Window host = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(x, selection, host, CurrentTime);
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(x, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(host);
    XSendEvent(x, root, False, StructureNotifyMask, &manager);
    XSync(x, False);
    return host;
}

// One step of waiting for the icon's request to dock at host: true once it came (its window in icon).
bool DockRequested(Display* x, Window host, platform::desktop::ITrayIcon& tray, Window* icon)
{
    const Atom opcode = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
    tray.Pump();
    while (XPending(x)) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == ClientMessage && event.xclient.window == host && event.xclient.message_type == opcode &&
            event.xclient.data.l[1] == kRequestDock)
            *icon = static_cast<Window>(event.xclient.data.l[2]);
    }
    return *icon != 0;
}

TEST(TrayIcon, DocksInAnXEmbedTrayAndTheMenusChoiceReachesTheOwner)
{
    VELLMOOR_XVFB_DESKTOP_OR_SKIP(desktop);
    // No session bus: no StatusNotifier host, so Qt takes the XEmbed tray.
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/vellmoor-session-bus")};

    Display* x = XOpenDisplay(desktop.Display().c_str());
    ASSERT_TRUE(x);
    const Window root = DefaultRootWindow(x);
    const Window host = StartTrayHost(x);

    std::unique_ptr<platform::desktop::ITrayIcon> tray = platform::desktop::CreateTrayIcon();
    ASSERT_TRUE(tray) << "Qt did not find the notification area";
    bool stopped = false;
    tray->SetMenuItems([&stopped] {
        return std::vector<TrayMenuItem>{{1002, "Start", stopped}, {1003, "Stop", !stopped}, {}, {1001, "Exit"}};
    });
    std::vector<int> chosen;
    tray->SetCommandHandler([&chosen](int id) { chosen.push_back(id); });
    ASSERT_TRUE(tray->Show("Vellmoor 3D Animated Wallpaper", {}));

    Window icon = 0;
    ASSERT_TRUE(Within20s([&] { return DockRequested(x, host, *tray, &icon); }))
        << "timed out waiting for the icon's request to dock";

    // A right click on the icon, as the server delivers it to the icon's own client.
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent click{};
        click.xbutton.type = type;
        click.xbutton.window = icon;
        click.xbutton.root = root;
        click.xbutton.x = click.xbutton.y = 4;
        click.xbutton.x_root = click.xbutton.y_root = 4;
        click.xbutton.button = Button3;
        click.xbutton.same_screen = True;
        click.xbutton.time = CurrentTime;
        XSendEvent(x, icon, False, NoEventMask, &click);
    }
    XSync(x, False);
    QMenu* menu = nullptr;
    ASSERT_TRUE(Within20s([&] {
        tray->Pump();
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    })) << "timed out waiting for the menu to open";

    // The items of the moment, the disabled one included; a click on "Stop" reaches the owner.
    QStringList texts;
    QAction* stop = nullptr;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QString("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
        if (action->text() == "Stop")
            stop = action;
    }
    EXPECT_EQ(texts.join(", ").toStdString(), "Start (off), Stop, -, Exit");
    ASSERT_TRUE(stop);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(stop).center());
    ASSERT_TRUE(Within20s([&] {
        tray->Pump();
        return !chosen.empty();
    })) << "timed out waiting for the choice";
    EXPECT_EQ(chosen, std::vector<int>{1003});

    tray.reset();
    XCloseDisplay(x);
}

// A panel that restarts (its host window gone, a new one announced) gets the icon again.
TEST(TrayIcon, DocksAgainWhenTheNotificationAreaRestarts)
{
    VELLMOOR_XVFB_DESKTOP_OR_SKIP(desktop);
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/vellmoor-session-bus")};
    Display* x = XOpenDisplay(desktop.Display().c_str());
    ASSERT_TRUE(x);
    const Window first = StartTrayHost(x);
    std::unique_ptr<platform::desktop::ITrayIcon> tray = platform::desktop::CreateTrayIcon();
    ASSERT_TRUE(tray) << "Qt did not find the notification area";
    ASSERT_TRUE(tray->Show("Vellmoor 3D Animated Wallpaper", {}));
    Window icon = 0;
    ASSERT_TRUE(Within20s([&] { return DockRequested(x, first, *tray, &icon); }))
        << "timed out waiting for the first request to dock";

    XDestroyWindow(x, first);
    XSync(x, False);
    const Window second = StartTrayHost(x);
    Window again = 0;
    ASSERT_TRUE(Within20s([&] { return DockRequested(x, second, *tray, &again); }))
        << "timed out waiting for the request to dock in the restarted notification area";

    tray.reset();
    XCloseDisplay(x);
}

}  // namespace
