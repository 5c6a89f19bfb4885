#pragma once

// The D-Bus structures of the StatusNotifierItem and com.canonical.dbusmenu
// protocols as Qt types, with their marshalling. registerAll() makes them
// known to QtDBus; call it before the first message that carries one.

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace dbustypes {

// (ia{sv}av): an item, its properties and its children, each child a
// variant holding the same structure.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// (ia{sv})
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// (isvu)
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    quint32 timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

// (iiay): an ARGB32 picture in network byte order.
struct IconPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using IconPixmapList = QList<IconPixmap>;

// (sa(iiay)ss)
struct ToolTip {
    QString iconName;
    IconPixmapList icon;
    QString title;
    QString text;
};

void registerAll();

QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayout &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuLayout &item);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuEvent &event);
QDBusArgument &operator<<(QDBusArgument &arg, const IconPixmap &icon);
const QDBusArgument &operator>>(const QDBusArgument &arg, IconPixmap &icon);
QDBusArgument &operator<<(QDBusArgument &arg, const ToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &arg, ToolTip &tip);

} // namespace dbustypes

Q_DECLARE_METATYPE(dbustypes::MenuLayout)
Q_DECLARE_METATYPE(dbustypes::MenuItemProperties)
Q_DECLARE_METATYPE(dbustypes::MenuEvent)
Q_DECLARE_METATYPE(dbustypes::IconPixmap)
Q_DECLARE_METATYPE(dbustypes::ToolTip)
