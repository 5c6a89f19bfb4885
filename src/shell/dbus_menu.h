#pragma once

#include "platform/tray_icon.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QVariantMap>

// The tray's menu as a com.canonical.dbusmenu object, for a StatusNotifierItem
// whose host draws the menu itself: the host reads the layout (GetLayout,
// GetGroupProperties), says when it is about to show it (AboutToShow) and
// reports clicks (Event); a changed menu is announced with LayoutUpdated and a
// new revision. The items and their ids are fixed; only the favourites beneath
// "Connect to" come and go (ids from kFirstFavourite up), which is why a click
// on an index the menu no longer has is dropped.
class DBusMenu : public QDBusVirtualObject {
    Q_OBJECT

public:
    enum Id : int {
        kRoot = 0,
        kShowWindow = 1,
        kUpdate = 2,
        kConnect = 3,
        kConnectTo = 4,
        kSeparator = 5,
        kQuit = 6,
        kFirstFavourite = 100,
    };

    explicit DBusMenu(QObject *parent = nullptr);

    // Where LayoutUpdated goes: the bus and path the object is registered at.
    void announceOn(const QDBusConnection &bus, const QString &path);
    void setMenu(const TrayMenu &menu);
    quint32 revision() const { return m_revision; }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

signals:
    void showWindowChosen();
    void updateChosen();
    void connectChosen();
    void favouriteChosen(int index);
    void quitChosen();

private:
    QList<int> childrenOf(int id) const;
    bool exists(int id) const;
    QVariantMap propertiesOf(int id) const;
    QVariant layoutOf(int id, int depth, const QStringList &names) const;
    QVariant property(const QString &name) const;
    void clicked(int id);

    TrayMenu m_menu;
    quint32 m_revision = 1;
    QDBusConnection m_bus{QString()};
    QString m_path;
};
