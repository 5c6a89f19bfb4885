/*
 * Offers the tray menu to desktop hosts over D-Bus, answering the com.canonical.dbusmenu calls by
 * hand as a virtual object. setMenu stores the menu's state, raises the revision and signals it;
 * hosts then call back through handleMessage, whose replies are built from that same state. Clicks
 * take the opposite way and end as queued Qt signals. Fixed items have constant ids, while a
 * favourite's id is its list position added to kFirstFavourite and so has meaning only for the
 * current menu. announceOn has to come before setMenu for a change to be signalled.
 */
#include "shell/dbus_menu.h"

#include "shell/dbus_types.h"

#include <QDBusMessage>
#include <QGuiApplication>
#include <QTimer>

namespace {

const QString kInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// An empty list of names asks for everything, as the menu protocol has it. Names the item does not
// have are left out without an error.
QVariantMap only(const QVariantMap &all, const QStringList &names)
{
    if (names.isEmpty())
        return all;
    QVariantMap out;
    for (const QString &name : names)
        if (all.contains(name))
            out.insert(name, all.value(name));
    return out;
}

} // namespace

DBusMenu::DBusMenu(QObject *parent) : QDBusVirtualObject(parent)
{
    // The menu's own structures must be registered with Qt's D-Bus type system before a reply can
    // carry them.
    dbustypes::registerAll();
}

// Only notes where signals go out. A menu set earlier is not announced afterwards, though a host
// can still fetch it with GetLayout.
void DBusMenu::announceOn(const QDBusConnection &bus, const QString &path)
{
    m_bus = bus;
    m_path = path;
}

void DBusMenu::setMenu(const TrayMenu &menu)
{
    // An equal menu keeps its revision, which spares hosts a needless fetch.
    if (menu == m_menu)
        return;
    m_menu = menu;
    // Raised even when no signal can be sent, so that a later GetLayout reports a number that fits
    // the content.
    ++m_revision;
    if (m_path.isEmpty() || !m_bus.isConnected())
        return;
    // One signal for any change: hosts fetch the layout again, which carries
    // every item's properties with it.
    QDBusMessage signal = QDBusMessage::createSignal(m_path, kInterface, QStringLiteral("LayoutUpdated"));
    // Naming the root as parent declares the whole tree changed. The cast sends the id as the
    // D-Bus int that the signal's declaration promises.
    signal << m_revision << int(kRoot);
    m_bus.send(signal);
}

// The order here is the order shown. The update item and the favourites submenu are listed even
// when they have nothing to show; propertiesOf hides them through "visible".
QList<int> DBusMenu::childrenOf(int id) const
{
    if (id == kRoot)
        return {kShowWindow, kUpdate, kConnect, kConnectTo, kSeparator, kQuit};
    if (id == kConnectTo) {
        QList<int> out;
        for (int i = 0; i < int(m_menu.favourites.size()); ++i)
            out << kFirstFavourite + i;
        return out;
    }
    return {};
}

// Relies on the fixed ids running without gaps from kRoot to kQuit, so a new fixed item needs an
// id between those two. With three favourites, kFirstFavourite + 2 exists and kFirstFavourite + 3
// does not.
bool DBusMenu::exists(int id) const
{
    return (id >= kRoot && id <= kQuit) ||
           (id >= kFirstFavourite && id < kFirstFavourite + int(m_menu.favourites.size()));
}

// An unknown id gives an empty map rather than an error, so callers that must tell the difference
// ask exists as well.
QVariantMap DBusMenu::propertiesOf(int id) const
{
    const auto item = [](const QString &label, bool enabled, bool visible) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("enabled"), enabled},
                           {QStringLiteral("visible"), visible}};
    };
    switch (id) {
    case kRoot:
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    case kShowWindow:
        return item(m_menu.showWindow, true, true);
    case kUpdate:
        return item(m_menu.update, true, !m_menu.update.isEmpty());
    case kConnect:
        return item(m_menu.connect, m_menu.connectEnabled, true);
    case kConnectTo: {
        QVariantMap out = item(m_menu.connectTo, m_menu.favouritesEnabled, !m_menu.favourites.isEmpty());
        out.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return out;
    }
    case kSeparator:
        return {{QStringLiteral("type"), QStringLiteral("separator")}, {QStringLiteral("visible"), true}};
    case kQuit:
        return item(m_menu.quit, true, true);
    default:
        break;
    }
    // Negative for an id below the first favourite, hence the check of both bounds.
    const int favourite = id - kFirstFavourite;
    if (favourite >= 0 && favourite < int(m_menu.favourites.size()))
        return item(m_menu.favourites[favourite], m_menu.favouritesEnabled, true);
    return {};
}

// Depth 0 gives the item alone and 1 adds its children. A negative depth never counts down to 0,
// so -1 gives the whole tree; the recursion still ends because childrenOf returns nothing for
// plain items.
QVariant DBusMenu::layoutOf(int id, int depth, const QStringList &names) const
{
    dbustypes::MenuLayout layout;
    layout.id = id;
    layout.properties = only(propertiesOf(id), names);
    if (depth != 0)
        for (int child : childrenOf(id))
            layout.children << layoutOf(child, depth - 1, names).value<dbustypes::MenuLayout>();
    return QVariant::fromValue(layout);
}

// An invalid QVariant stands for an unknown property, which handleMessage turns into an error.
QVariant DBusMenu::property(const QString &name) const
{
    // The declared type is unsigned; a plain 3 would travel as a signed int.
    if (name == QLatin1String("Version"))
        return QVariant::fromValue(quint32(3));
    if (name == QLatin1String("TextDirection"))
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                     : QStringLiteral("ltr");
    if (name == QLatin1String("Status"))
        return QStringLiteral("normal");
    // An empty list is still a valid QVariant, so this is answered as a property without entries
    // and not refused.
    if (name == QLatin1String("IconThemePath"))
        return QStringList();
    return {};
}

// handleMessage calls this before it sends its reply. The enabled and visible states are checked
// again here, since a host may send a click on an item it drew from an older layout. The timers
// have this object as context, so a pending signal is dropped if the menu is deleted first.
void DBusMenu::clicked(int id)
{
    // Queued: the host's call is answered first, and quitting may delete the
    // tray before the call returns otherwise.
    const auto later = [this](auto emitter) { QTimer::singleShot(0, this, emitter); };
    switch (id) {
    case kShowWindow:
        later([this] { emit showWindowChosen(); });
        return;
    case kUpdate:
        if (!m_menu.update.isEmpty())
            later([this] { emit updateChosen(); });
        return;
    case kConnect:
        if (m_menu.connectEnabled)
            later([this] { emit connectChosen(); });
        return;
    case kQuit:
        later([this] { emit quitChosen(); });
        return;
    default:
        break;
    }
    // The root, the separator and the submenu's own entry arrive here too and do nothing as long
    // as their ids lie below kFirstFavourite.
    const int favourite = id - kFirstFavourite;
    if (favourite >= 0 && favourite < int(m_menu.favourites.size()) && m_menu.favouritesEnabled)
        later([this, favourite] { emit favouriteChosen(favourite); });
}

// Returning true means the call was answered, be it with a result or an error; false leaves the
// answer to Qt. The menu's methods are matched by name and signature together, which guarantees
// that the arguments read by index are there with the expected types.
bool DBusMenu::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    const auto reply = [&](const QVariantList &out) {
        connection.send(message.createReply(out));
        return true;
    };
    const auto refuse = [&](const QString &text) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, text));
        return true;
    };

    if (message.interface() == kProperties) {
        if (member == QLatin1String("Get") && args.size() == 2 && args[0].toString() == kInterface) {
            const QVariant value = property(args[1].toString());
            if (!value.isValid())
                return refuse(QStringLiteral("no such property"));
            // Get is defined to return a variant, so the value needs the QDBusVariant wrapper.
            return reply({QVariant::fromValue(QDBusVariant(value))});
        }
        // Asking for another interface's properties gives an empty map, not an error.
        if (member == QLatin1String("GetAll") && args.size() == 1) {
            QVariantMap all;
            if (args[0].toString() == kInterface)
                for (const char *name : {"Version", "TextDirection", "Status", "IconThemePath"})
                    all.insert(QLatin1String(name), property(QLatin1String(name)));
            return reply({all});
        }
        if (member == QLatin1String("Set"))
            return refuse(QStringLiteral("read-only property"));
        return false;
    }
    // D-Bus allows a call to leave out the interface, so an empty one is accepted as meant for the
    // menu.
    if (message.interface() != kInterface && !message.interface().isEmpty())
        return false;

    if (member == QLatin1String("GetLayout") && message.signature() == QLatin1String("iias")) {
        const int parent = args[0].toInt();
        if (!exists(parent))
            return refuse(QStringLiteral("no such item"));
        return reply({QVariant::fromValue(m_revision), layoutOf(parent, args[1].toInt(), args[2].toStringList())});
    }
    if (member == QLatin1String("GetGroupProperties") && message.signature() == QLatin1String("aias")) {
        // Qt hands over an array of ints as a raw QDBusArgument that has to be unpacked, whereas a
        // string list arrives ready to use.
        const QList<int> ids = qdbus_cast<QList<int>>(args[0]);
        const QStringList names = args[1].toStringList();
        dbustypes::MenuItemPropertiesList out;
        // No ids: every item.
        QList<int> all = childrenOf(kRoot) + childrenOf(kConnectTo);
        // Root, its children and the favourites make up the whole tree, since no other item has
        // children. A further submenu would have to be added here.
        all.prepend(kRoot);
        // Ids that no longer exist are skipped, so the reply may hold fewer entries than were
        // asked for.
        for (int id : ids.isEmpty() ? all : ids)
            if (exists(id))
                out.append({id, only(propertiesOf(id), names)});
        return reply({QVariant::fromValue(out)});
    }
    if (member == QLatin1String("GetProperty") && message.signature() == QLatin1String("is")) {
        const QVariantMap all = propertiesOf(args[0].toInt());
        // Looking up the properties first does no harm, as an unknown id merely gives an empty
        // map.
        if (!exists(args[0].toInt()) || !all.contains(args[1].toString()))
            return refuse(QStringLiteral("no such item or property"));
        return reply({QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))});
    }
    if (member == QLatin1String("Event") && message.signature() == QLatin1String("isvu")) {
        const int id = args[0].toInt();
        if (!exists(id))
            return refuse(QStringLiteral("no such item"));
        // Other events are acknowledged and have no effect; the event's data and timestamp are not
        // used.
        if (args[1].toString() == QLatin1String("clicked"))
            clicked(id);
        return reply({});
    }
    if (member == QLatin1String("EventGroup") && message.signature() == QLatin1String("a(isvu)")) {
        const dbustypes::MenuEventList events = qdbus_cast<dbustypes::MenuEventList>(args[0]);
        QList<int> unknown;
        for (const dbustypes::MenuEvent &event : events) {
            if (!exists(event.id))
                unknown << event.id;
            else if (event.eventId == QLatin1String("clicked"))
                clicked(event.id);
        }
        // Known items are handled even if others fail. Of three events with one unknown id, two
        // are processed and the reply lists the third; only when all three are unknown is the call
        // refused. An empty group gets an empty list back.
        if (!events.isEmpty() && unknown.size() == events.size())
            return refuse(QStringLiteral("no such items"));
        return reply({QVariant::fromValue(unknown)});
    }
    // The menu is always current: nothing to update before it shows.
    if (member == QLatin1String("AboutToShow") && message.signature() == QLatin1String("i")) {
        if (!exists(args[0].toInt()))
            return refuse(QStringLiteral("no such item"));
        return reply({false});
    }
    if (member == QLatin1String("AboutToShowGroup") && message.signature() == QLatin1String("ai")) {
        QList<int> unknown;
        for (int id : qdbus_cast<QList<int>>(args[0]))
            if (!exists(id))
                unknown << id;
        // The first list, of items needing an update, is always empty for the same reason; the
        // second names the unknown ids.
        return reply({QVariant::fromValue(QList<int>()), QVariant::fromValue(unknown)});
    }
    // Also reached when a known method is called with the wrong signature.
    return false;
}

// Has to be kept in step with handleMessage by hand: the argument types written here are the
// signatures compared there. The path is ignored, so the description is the same wherever the
// object is asked.
QString DBusMenu::introspect(const QString &) const
{
    return QStringLiteral(R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg type="i" name="parentId" direction="in"/>
    <arg type="i" name="recursionDepth" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="u" name="revision" direction="out"/>
    <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="name" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="eventId" direction="in"/>
    <arg type="v" name="data" direction="in"/>
    <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg type="a(isvu)" name="events" direction="in"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg type="i" name="id" direction="in"/>
    <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="ai" name="updatesNeeded" direction="out"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg type="a(ia{sv})" name="updatedProps" direction="out"/>
    <arg type="a(ias)" name="removedProps" direction="out"/>
  </signal>
  <signal name="LayoutUpdated">
    <arg type="u" name="revision" direction="out"/>
    <arg type="i" name="parent" direction="out"/>
  </signal>
  <signal name="ItemActivationRequested">
    <arg type="i" name="id" direction="out"/>
    <arg type="u" name="timestamp" direction="out"/>
  </signal>
</interface>
)xml");
}
