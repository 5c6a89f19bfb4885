#pragma once

#include "platform/tray_icon.h"

#include <QDBusConnection>
#include <QHash>
#include <QPointer>

class DBusMenu;
class QDBusServiceWatcher;
class StatusNotifierObject;

// The tray as a StatusNotifierItem (org.kde.StatusNotifierItem) on the
// session bus, its menu a com.canonical.dbusmenu object beside it: what KDE
// Plasma, GNOME with its tray extension and most panels show. Needs QtDBus
// and QtGui only, so a client that uses it never loads Qt Widgets.
//
// The item takes a bus name of its own and registers it with the desktop's
// StatusNotifierWatcher, again whenever a watcher appears (a panel started
// after the client, or restarted). The icon goes out as pixels (ARGB32 at the
// usual panel sizes), the tooltip as its first line for a title and the rest
// beneath. A click on the icon (Activate) shows the window. Notifications go
// to org.freedesktop.Notifications on the same bus.
class StatusNotifierTray : public TrayIcon, public DesktopNotifier {
    Q_OBJECT

public:
    static constexpr const char *kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *kItemPath = "/StatusNotifierItem";
    static constexpr const char *kMenuPath = "/MenuBar";

    explicit StatusNotifierTray(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    ~StatusNotifierTray() override;

    // Whether the session bus has a StatusNotifierWatcher: a desktop that
    // shows such items. Uses a connection of its own, so it may run before
    // the application object exists (which is when the client decides).
    static bool watcherOnSessionBus();
    static bool watcherOn(const QDBusConnection &bus);

    void setState(TrayState state) override;
    void setToolTip(const QString &text) override;
    void setMenu(const TrayMenu &menu) override;
    void notify(const QString &title, const QString &text) override;

    // The item's bus name, as given to the watcher.
    QString serviceName() const { return m_service; }

private:
    friend class StatusNotifierObject;
    void registerWithWatcher();
    void announce(const char *signal, const QVariantList &args = {});
    QVariant property(const QString &name) const;
    QVariant pixmapsOf(TrayState state) const;

    QDBusConnection m_bus;
    QString m_service;
    StatusNotifierObject *m_item = nullptr;
    DBusMenu *m_menu = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    TrayState m_state = TrayState::Disconnected;
    QString m_toolTip;
    mutable QHash<int, QVariant> m_pixmaps; // per state, rendered once
};
