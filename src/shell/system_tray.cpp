/*
 * Shows the tray with QSystemTrayIcon and a QMenu. The constructor builds the fixed entries once,
 * without texts, and shows the icon; setMenu() later fills in texts, visibility and enabled
 * states, and rebuilds only the favourites submenu. Choices made in the menu leave as TrayIcon
 * signals through queued connections, while a click on the icon itself emits directly.
 */
#include "shell/system_tray.h"

SystemTray::SystemTray(QObject *parent) : TrayIcon(parent)
{
    m_show = m_menu.addAction(QString());
    m_show->setObjectName(QStringLiteral("trayShowWindow"));
    m_update = m_menu.addAction(QString());
    m_update->setObjectName(QStringLiteral("trayUpdateAvailable"));
    m_update->setVisible(false);
    m_connect = m_menu.addAction(QString());
    m_connect->setObjectName(QStringLiteral("trayConnect"));
    // The submenu is a member, and addMenu() returns the action that stands for it in the parent
    // menu. Visibility and enabling go through that action. It stays hidden until there are
    // favourites.
    m_connectToAction = m_menu.addMenu(&m_connectTo);
    m_connectToAction->setObjectName(QStringLiteral("trayConnectTo"));
    m_connectToAction->setVisible(false);
    m_menu.addSeparator();
    m_quit = m_menu.addAction(QString());
    m_quit->setObjectName(QStringLiteral("trayQuit"));
    // Queued: the menu closes before the action runs (quitting deletes it).
    QObject::connect(m_show, &QAction::triggered, this, &TrayIcon::showWindowChosen, Qt::QueuedConnection);
    QObject::connect(m_update, &QAction::triggered, this, &TrayIcon::updateChosen, Qt::QueuedConnection);
    QObject::connect(m_connect, &QAction::triggered, this, &TrayIcon::connectChosen, Qt::QueuedConnection);
    QObject::connect(m_quit, &QAction::triggered, this, &TrayIcon::quitChosen, Qt::QueuedConnection);
    QObject::connect(&m_icon, &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Other activation reasons, such as the context menu or a middle click,
                         // are ignored.
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                             emit showWindowChosen();
                     });
    m_icon.setContextMenu(&m_menu);
    // The icon is set before show(), as Qt warns about a tray icon shown without one.
    m_icon.setIcon(iconFor(TrayState::Disconnected));
    m_icon.show();
}

bool SystemTray::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Disconnected, like a value outside the cases, gets the icon of the final return.
QIcon SystemTray::iconFor(TrayState state)
{
    switch (state) {
    case TrayState::Connected:
        return QIcon(QStringLiteral(":/assets/tray/connected.svg"));
    case TrayState::Connecting:
        return QIcon(QStringLiteral(":/assets/tray/connecting.svg"));
    case TrayState::Blocked:
        return QIcon(QStringLiteral(":/assets/tray/blocked.svg"));
    case TrayState::Disconnected:
        break;
    }
    return QIcon(QStringLiteral(":/assets/tray/disconnected.svg"));
}

void SystemTray::setState(TrayState state)
{
    m_icon.setIcon(iconFor(state));
}

void SystemTray::setToolTip(const QString &text)
{
    m_icon.setToolTip(text);
}

void SystemTray::setMenu(const TrayMenu &menu)
{
    m_show->setText(menu.showWindow);
    m_update->setText(menu.update);
    // An empty update text means there is no update to offer, and the entry is hidden.
    m_update->setVisible(!menu.update.isEmpty());
    m_connect->setText(menu.connect);
    m_connect->setEnabled(menu.connectEnabled);
    m_connectTo.setTitle(menu.connectTo);
    m_connectToAction->setVisible(!menu.favourites.isEmpty());
    m_connectToAction->setEnabled(menu.favouritesEnabled);
    // Rebuilt only when the list changes: the menu may be open meanwhile.
    if (menu.favourites != m_favourites) {
        m_favourites = menu.favourites;
        // clear() deletes the old actions, which the submenu owns, together with their
        // connections. All entries are made anew so that each captured index matches its position:
        // when the first of two favourites goes, the second comes back with index 0 instead of 1.
        m_connectTo.clear();
        for (int i = 0; i < int(m_favourites.size()); ++i) {
            QAction *item = m_connectTo.addAction(m_favourites[i]);
            item->setObjectName(QStringLiteral("trayFavourite_") + QString::number(i));
            QObject::connect(
                item, &QAction::triggered, this, [this, i] { emit favouriteChosen(i); },
                Qt::QueuedConnection);
        }
    }
    m_quit->setText(menu.quit);
}

void SystemTray::notify(const QString &title, const QString &text)
{
    m_icon.showMessage(title, text, QSystemTrayIcon::Information);
}
