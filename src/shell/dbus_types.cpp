/*
 * Writes and reads the tray's D-Bus structures field by field. Each operator<< opens a structure,
 * streams the members and closes it, and the matching operator>> takes them back in the same
 * order. The member order is therefore the wire signature, and both operators of a type must
 * change together. QtDBus finds them through registerAll(), which must run before such a value
 * travels inside a QVariant.
 */
#include "shell/dbus_types.h"

#include <QDBusMetaType>

namespace dbustypes {

void registerAll()
{
    // The static's initialiser runs once, even if threads race for it; later calls register
    // nothing again.
    static const bool once = [] {
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        return true;
    }();
    Q_UNUSED(once);
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayout &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is named up front so that an item without children still goes out as an
    // empty av. Each child is wrapped in a variant because a D-Bus signature can't contain itself.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout &child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuLayout &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // Without this, the children read below would be appended to those the caller's item already
    // held.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        MenuLayout layout;
        // A structure inside a variant arrives as a QDBusArgument still to be read; streaming it
        // into layout recurses through this operator, one call per menu level.
        qvariant_cast<QDBusArgument>(child.variant()) >> layout;
        item.children << layout;
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemProperties &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemProperties &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuEvent &event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

// argb goes out as plain bytes, which D-Bus doesn't swap, so the pixels must already be in network
// order.
QDBusArgument &operator<<(QDBusArgument &arg, const IconPixmap &icon)
{
    arg.beginStructure();
    arg << icon.width << icon.height << icon.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, IconPixmap &icon)
{
    arg.beginStructure();
    arg >> icon.width >> icon.height >> icon.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const ToolTip &tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.icon << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, ToolTip &tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.icon >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

} // namespace dbustypes
