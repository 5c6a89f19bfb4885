/*
 * Puts the tray on D-Bus for a desktop host that draws it. The constructor publishes two objects,
 * the item and its menu, takes a bus name and gives that name to the watcher. From then on the
 * host pulls: StatusNotifierObject answers its reads from StatusNotifierTray::property(), which
 * works from m_state and m_toolTip. The setters store a new value first and signal afterwards,
 * since the host may read the property as soon as the signal arrives. Clicks come in through the
 * item or the menu and leave as TrayIcon signals.
 */
#include "shell/status_notifier_tray.h"

#include "shell/dbus_menu.h"
#include "shell/dbus_types.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QImage>
#include <QTimer>
#include <QtEndian>

namespace {

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Disconnected shares the final return with a value outside the cases, so the result is never
// empty. With no default label, a compiler can warn when a new state isn't handled here.
QString iconFile(TrayState state)
{
    switch (state) {
    case TrayState::Connected:
        return QStringLiteral(":/assets/tray/connected.svg");
    case TrayState::Connecting:
        return QStringLiteral(":/assets/tray/connecting.svg");
    case TrayState::Blocked:
        return QStringLiteral(":/assets/tray/blocked.svg");
    case TrayState::Disconnected:
        break;
    }
    return QStringLiteral(":/assets/tray/disconnected.svg");
}

// GetAll walks this list. A new property needs its name here, a branch in
// StatusNotifierTray::property() and a line in introspect(); the three must agree.
const char *const kPropertyNames[] = {"Category",   "Id",          "Title",          "Status",
                                      "WindowId",   "IconName",    "IconPixmap",     "OverlayIconName",
                                      "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap",
                                      "AttentionMovieName", "ToolTip", "ItemIsMenu", "Menu"};

} // namespace

// The item's object: answers the host's calls and property reads for the tray.
class StatusNotifierObject : public QDBusVirtualObject {
public:
    // The tray becomes the QObject parent and so owns this object, which keeps the m_tray
    // reference valid for as long as calls can arrive.
    explicit StatusNotifierObject(StatusNotifierTray &tray) : QDBusVirtualObject(&tray), m_tray(tray) {}

    QString introspect(const QString &) const override
    {
        // The types here must match what property() returns: WindowId is declared i and comes back
        // as an int, Menu is declared o and comes back as an object path.
        return QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
)xml");
    }

    // Returning true means a reply or an error has been sent; on false QtDBus answers the caller
    // with an error of its own.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (message.interface() == kProperties) {
            if (member == QLatin1String("Get") && args.size() == 2 && args[0].toString() == kItemInterface) {
                const QVariant value = m_tray.property(args[1].toString());
                // Only an unknown name gives an invalid QVariant. An empty string, as IconName
                // returns, is still valid and is sent as a normal value.
                if (!value.isValid()) {
                    connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
                    return true;
                }
                // Get is defined to return a variant, so the value is wrapped in QDBusVariant;
                // sent bare, a string would go out with signature s instead of v.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
                return true;
            }
            if (member == QLatin1String("GetAll") && args.size() == 1) {
                QVariantMap all;
                // Another interface name gets an empty map rather than an error.
                if (args[0].toString() == kItemInterface)
                    for (const char *name : kPropertyNames)
                        all.insert(QLatin1String(name), m_tray.property(QLatin1String(name)));
                connection.send(message.createReply(QVariant(all)));
                return true;
            }
            if (member == QLatin1String("Set")) {
                connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("read-only")));
                return true;
            }
            return false;
        }
        // D-Bus lets a caller leave the interface out of a method call, so an empty one is taken
        // as meant for the item.
        if (message.interface() != kItemInterface && !message.interface().isEmpty())
            return false;
        // The click position in the arguments isn't used; both kinds of click ask for the window.
        if (member == QLatin1String("Activate") || member == QLatin1String("SecondaryActivate")) {
            // Queued, as the menu's items are: the call is answered first.
            QTimer::singleShot(0, &m_tray, [tray = QPointer<StatusNotifierTray>(&m_tray)] {
                if (tray)
                    emit tray->showWindowChosen();
            });
        } else if (member != QLatin1String("ContextMenu") && member != QLatin1String("Scroll")) {
            return false;
        }
        // ContextMenu: the host draws the menu from the Menu object itself.
        connection.send(message.createReply());
        return true;
    }

private:
    StatusNotifierTray &m_tray;
};

// The order matters: the types are registered before a message can carry one, and both objects are
// on the bus before the name is announced, so a host that reacts at once finds them at their
// paths.
StatusNotifierTray::StatusNotifierTray(const QDBusConnection &bus, QObject *parent)
    : TrayIcon(parent), m_bus(bus)
{
    dbustypes::registerAll();
    static int count = 0;
    // The counter keeps names apart when one process makes several trays: process 4242 gets a name
    // ending in -4242-1 for the first and -4242-2 for the second.
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
    m_item = new StatusNotifierObject(*this);
    m_menu = new DBusMenu(this);
    m_menu->announceOn(m_bus, QLatin1String(kMenuPath));
    connect(m_menu, &DBusMenu::showWindowChosen, this, &TrayIcon::showWindowChosen);
    connect(m_menu, &DBusMenu::updateChosen, this, &TrayIcon::updateChosen);
    connect(m_menu, &DBusMenu::connectChosen, this, &TrayIcon::connectChosen);
    connect(m_menu, &DBusMenu::favouriteChosen, this, &TrayIcon::favouriteChosen);
    connect(m_menu, &DBusMenu::quitChosen, this, &TrayIcon::quitChosen);

    m_bus.registerVirtualObject(QLatin1String(kItemPath), m_item);
    m_bus.registerVirtualObject(QLatin1String(kMenuPath), m_menu);
    m_bus.registerService(m_service);
    m_watcher = new QDBusServiceWatcher(QLatin1String(kWatcherService), m_bus,
                                        QDBusServiceWatcher::WatchForRegistration, this);
    // The service watcher reports only registrations that happen from now on; the direct call
    // below covers a StatusNotifierWatcher that is already running.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierTray::registerWithWatcher);
    registerWithWatcher();
}

// m_item and m_menu are children of the tray and are deleted after this body, by the QObject base,
// so their paths leave the bus while both objects still exist.
StatusNotifierTray::~StatusNotifierTray()
{
    // Gone from the bus at once: the watcher drops the item when its name goes.
    m_bus.unregisterObject(QLatin1String(kItemPath));
    m_bus.unregisterObject(QLatin1String(kMenuPath));
    m_bus.unregisterService(m_service);
}

// The tests run in this order because interface() is null on a connection that isn't open. The
// last one is a blocking call to the bus daemon.
bool StatusNotifierTray::watcherOn(const QDBusConnection &bus)
{
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QLatin1String(kWatcherService)).value();
}

bool StatusNotifierTray::watcherOnSessionBus()
{
    const QString name = QStringLiteral("lumaveil-watcher-probe");
    bool found = false;
    {
        // The inner scope destroys this handle before disconnectFromBus(); a handle still alive
        // would keep the private connection open.
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        found = watcherOn(bus);
    }
    QDBusConnection::disconnectFromBus(name);
    return found;
}

// The reply isn't awaited. If no watcher is running the call simply fails, and serviceRegistered
// brings control back here when one appears.
void StatusNotifierTray::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kWatcherService),
                                                       QStringLiteral("/StatusNotifierWatcher"), kWatcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    m_bus.asyncCall(call);
}

// Sends a signal from the item's path and interface. Callers must have updated the members behind
// property() beforehand.
void StatusNotifierTray::announce(const char *signal, const QVariantList &args)
{
    QDBusMessage message =
        QDBusMessage::createSignal(QLatin1String(kItemPath), kItemInterface, QLatin1String(signal));
    message.setArguments(args);
    m_bus.send(message);
}

// Renders a state's icon in four sizes on first use and keeps the finished QVariant in m_pixmaps,
// so repeated host reads don't rasterise the SVG again.
QVariant StatusNotifierTray::pixmapsOf(TrayState state) const
{
    const int key = int(state);
    auto found = m_pixmaps.constFind(key);
    if (found != m_pixmaps.constEnd())
        return *found;
    const QIcon icon(iconFile(state));
    dbustypes::IconPixmapList pixmaps;
    for (int size : {16, 22, 32, 48}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // The size is taken from the image, not from the request, because QIcon may return a
        // pixmap of other dimensions. The host relies on width and height to interpret the bytes.
        dbustypes::IconPixmap pixmap{image.width(), image.height(), {}};
        // Four bytes a pixel with no gaps between rows: a 22 x 22 image takes 22 * 22 * 4 = 1936
        // bytes. The cast makes the whole product qsizetype.
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            // Rows are fetched one at a time, so the source image's stride never matters, while
            // out runs on through the packed buffer. A pixel 0xFF102030 is stored as the bytes FF
            // 10 20 30 on any machine.
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps << pixmap;
    }
    return *m_pixmaps.insert(key, QVariant::fromValue(pixmaps));
}

// The single source of property values, for Get, GetAll and NewStatus alike. The C++ type of each
// result decides its D-Bus signature.
QVariant StatusNotifierTray::property(const QString &name) const
{
    if (name == QLatin1String("Category"))
        return QStringLiteral("ApplicationStatus");
    if (name == QLatin1String("Id"))
        return QStringLiteral("lumaveil-vpn");
    if (name == QLatin1String("Title"))
        return QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Lumaveil VPN")
                                                             : QCoreApplication::applicationName();
    if (name == QLatin1String("Status"))
        return m_state == TrayState::Blocked ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
    if (name == QLatin1String("WindowId"))
        return 0;
    // The attention icon is the current state's icon too, so a host that switches to it on
    // NeedsAttention shows the blocked picture.
    if (name == QLatin1String("IconPixmap") || name == QLatin1String("AttentionIconPixmap"))
        return pixmapsOf(m_state);
    // An empty list of the right type, so that the signature stays a(iiay); a plain empty QVariant
    // couldn't be sent.
    if (name == QLatin1String("OverlayIconPixmap"))
        return QVariant::fromValue(dbustypes::IconPixmapList());
    // With the names empty, the pixmaps are the only source of the icon.
    if (name == QLatin1String("IconName") || name == QLatin1String("OverlayIconName") ||
        name == QLatin1String("AttentionIconName") || name == QLatin1String("AttentionMovieName"))
        return QString();
    if (name == QLatin1String("ToolTip")) {
        dbustypes::ToolTip tip;
        // For "Connected\nBerlin" the break is at 9, so the title is "Connected" and the text
        // starts at 10 with "Berlin". Without a break the whole string is the title and the text
        // stays empty.
        const qsizetype lineEnd = m_toolTip.indexOf(QLatin1Char('\n'));
        tip.title = lineEnd < 0 ? m_toolTip : m_toolTip.left(lineEnd);
        tip.text = lineEnd < 0 ? QString() : m_toolTip.mid(lineEnd + 1);
        return QVariant::fromValue(tip);
    }
    if (name == QLatin1String("ItemIsMenu"))
        return false;
    if (name == QLatin1String("Menu"))
        return QVariant::fromValue(QDBusObjectPath(QLatin1String(kMenuPath)));
    return {};
}

void StatusNotifierTray::setState(TrayState state)
{
    if (state == m_state)
        return;
    // Compared before m_state is overwritten. Status has two values, so only entering or leaving
    // Blocked changes it: Connecting to Connected sends NewIcon alone, Connected to Blocked sends
    // all three signals.
    const bool statusChanged = (state == TrayState::Blocked) != (m_state == TrayState::Blocked);
    m_state = state;
    announce("NewIcon");
    if (statusChanged) {
        announce("NewAttentionIcon");
        announce("NewStatus", {property(QStringLiteral("Status"))});
    }
}

void StatusNotifierTray::setToolTip(const QString &text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    announce("NewToolTip");
}

void StatusNotifierTray::setMenu(const TrayMenu &menu)
{
    m_menu->setMenu(menu);
}

void StatusNotifierTray::notify(const QString &title, const QString &text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The order and the integer types follow the Notify method's signature. The 0 asks for a new
    // notification instead of replacing one, the empty list and map mean no actions or hints, and
    // -1 leaves the display time to the server.
    call << QStringLiteral("Lumaveil VPN") << quint32(0) << QStringLiteral("com.lumaveil.vpn") << title << text
         << QStringList() << QVariantMap() << qint32(-1);
    m_bus.asyncCall(call);
}
