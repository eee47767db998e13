/*
 * Puts up a Qt system tray icon with a tooltip, balloon messages and a popup menu whose items the
 * owner supplies through a callback. The menu is rebuilt from that callback when the items are set
 * and again each time it is about to open. Each chosen action hands its item id to the owner's
 * handler. Qt's events reach the icon while the owner calls Pump or Show. CreateTrayIcon returns
 * null when no display is named or Qt finds no system tray.
 */
#include "platform/desktop/dialogs/TrayIcon.h"

#include "platform/desktop/dialogs/QtApplication.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>


namespace platform::desktop {
namespace {

class QtTrayIcon final : public ITrayIcon {
public:
    explicit QtTrayIcon(std::unique_ptr<QApplication> application) : m_Application(std::move(application))
    {
        QApplication::setQuitOnLastWindowClosed(false);  // the menu is no main window
        m_Icon.setContextMenu(&m_Menu);
        // Built as it opens, on the thread that pumps Qt: the states are read where they live.
        QObject::connect(&m_Menu, &QMenu::aboutToShow, [this] { Rebuild(); });
    }
    ~QtTrayIcon() override
    {
        // Members are destroyed in reverse order, so m_Menu goes before m_Icon and the icon must
        // let go of the menu first; m_Application, declared first, outlives both.
        m_Icon.hide();
        m_Icon.setContextMenu(nullptr);
    }

    bool Show(const std::string& tip, const std::string& imageBytes) override
    {
        QPixmap image;
        // Empty or unreadable image bytes fall back to the style's computer icon.
        if (imageBytes.empty() ||
            !image.loadFromData(reinterpret_cast<const uchar*>(imageBytes.data()), static_cast<uint>(imageBytes.size())))
            m_Icon.setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
        else
            m_Icon.setIcon(QIcon(image));
        m_Icon.setToolTip(QtText(tip));
        m_Icon.show();
        // Handles pending events once before the icon's visibility is read.
        QCoreApplication::processEvents();
        return m_Icon.isVisible();
    }
    void Remove() override { m_Icon.hide(); }
    void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override
    {
        m_Icon.showMessage(QtText(title), QtText(text), QSystemTrayIcon::Information, timeoutMs);
    }
    void SetMenuItems(std::function<std::vector<TrayMenuItem>()> items) override
    {
        m_Items = std::move(items);
        Rebuild();  // a notification host may read the menu before it ever asks to open it
    }
    void SetCommandHandler(std::function<void(int)> handler) override { m_Handler = std::move(handler); }
    void Pump() override { QCoreApplication::processEvents(); }

private:
    void Rebuild()
    {
        // clear deletes the actions this menu made, and their connections with them, so a rebuilt
        // menu never reports an item twice.
        m_Menu.clear();
        if (!m_Items)
            return;
        for (const TrayMenuItem& item : m_Items()) {
            // An id of 0 becomes a separator, and its text and flags are ignored.
            if (item.id == 0) {
                m_Menu.addSeparator();
                continue;
            }
            QAction* action = m_Menu.addAction(QtText(item.text));
            action->setEnabled(item.enabled);
            action->setCheckable(item.checkable);
            action->setChecked(item.checked);
            // The id is copied into the slot because item refers into the list, which lasts only
            // as long as this loop.
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, [this, id] {
                // A choice made while no handler is set is dropped.
                if (m_Handler)
                    m_Handler(id);
            });
        }
    }

    std::unique_ptr<QApplication> m_Application;  // ours when the program had none
    QSystemTrayIcon m_Icon;
    QMenu m_Menu;
    std::function<std::vector<TrayMenuItem>()> m_Items;
    std::function<void(int)> m_Handler;
};

}  // namespace

std::unique_ptr<ITrayIcon> CreateTrayIcon()
{
    if (!DisplayNamed())
        return nullptr;
    // The application must exist before the tray is queried; when no tray is found, an application
    // made here is destroyed again on return.
    std::unique_ptr<QApplication> application = MakeQtApplicationIfNone();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<QtTrayIcon>(std::move(application));
}

}  // namespace platform::desktop
