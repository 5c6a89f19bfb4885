#pragma once

// The desktop's side of the StatusNotifierItem protocol, on a test's own bus:
// a StatusNotifierWatcher that keeps the items registered with it, and a host
// that reads an item's properties and drives its menu through
// com.canonical.dbusmenu calls, as a panel does. It reads the replies by
// their D-Bus signatures, without the client's own types.

#include "platform/tray_icon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QImage>
#include <QtEndian>

namespace testsupport {

class StatusNotifierWatcherStandIn : public QDBusVirtualObject {
public:
    // Owns org.kde.StatusNotifierWatcher on the bus at address, through a
    // connection of its own named connectionName.
    bool start(const QString &address, const QString &connectionName = QStringLiteral("watcher-bus"))
    {
        m_name = connectionName;
        m_bus = QDBusConnection::connectToBus(address, m_name);
        return m_bus.isConnected() && m_bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this) &&
               m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~StatusNotifierWatcherStandIn() override
    {
        if (m_name.isEmpty())
            return;
        m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(m_name);
    }
    // Bus names of the items registered, in order.
    QStringList items;
    QDBusConnection &bus() { return m_bus; }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
                              "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
                              "</interface>");
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("RegisterStatusNotifierItem") &&
            message.signature() == QLatin1String("s")) {
            // A path instead of a name means the item is the caller's at that path.
            const QString given = message.arguments().value(0).toString();
            items << (given.startsWith(QLatin1Char('/')) ? message.service() : given);
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QString m_name;
    QDBusConnection m_bus{QString()};
};

// A panel's reading of one item. Calls block but run the event loop meanwhile
// (the item answers from this thread).
class StatusNotifierHost {
public:
    StatusNotifierHost(QDBusConnection bus, QString service) : m_bus(std::move(bus)), m_service(std::move(service)) {}

    QDBusMessage call(const QString &path, const QString &interface, const QString &member,
                      const QVariantList &args = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_service, path, interface, member);
        message.setArguments(args);
        return m_bus.call(message, QDBus::BlockWithGui, 10000);
    }
    QVariant itemProperty(const QString &name) const
    {
        const QDBusMessage reply =
            call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusObjectPath menuPath() const { return itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>(); }

    // The icon of the size asked for, from IconPixmap (ARGB32, network order).
    QImage icon(int size) const
    {
        const QDBusArgument arg = itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>();
        if (arg.currentSignature() != QLatin1String("a(iiay)"))
            return {};
        QImage found;
        arg.beginArray();
        while (!arg.atEnd()) {
            int width = 0, height = 0;
            QByteArray bytes;
            arg.beginStructure();
            arg >> width >> height >> bytes;
            arg.endStructure();
            if (width != size || height != size || bytes.size() != width * height * 4)
                continue;
            found = QImage(width, height, QImage::Format_ARGB32);
            const auto *in = reinterpret_cast<const quint32 *>(bytes.constData());
            for (int y = 0; y < height; ++y) {
                auto *line = reinterpret_cast<quint32 *>(found.scanLine(y));
                for (int x = 0; x < width; ++x)
                    line[x] = qFromBigEndian(*in++);
            }
        }
        arg.endArray();
        return found;
    }
    // Which of the tray's pictures the icon is (compared at 22 px, a panel's
    // usual size); nullopt when it is none of them.
    std::optional<TrayState> state() const
    {
        const QImage shown = icon(22);
        const struct {
            TrayState state;
            const char *file;
        } pictures[] = {{TrayState::Disconnected, ":/assets/tray/disconnected.svg"},
                        {TrayState::Connecting, ":/assets/tray/connecting.svg"},
                        {TrayState::Connected, ":/assets/tray/connected.svg"},
                        {TrayState::Blocked, ":/assets/tray/blocked.svg"}};
        for (const auto &picture : pictures) {
            const QImage expected =
                QIcon(QString::fromLatin1(picture.file)).pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
            if (!shown.isNull() && shown == expected)
                return picture.state;
        }
        return std::nullopt;
    }
    // The tooltip as one text: its title, and beneath it the rest.
    QString toolTip() const
    {
        const QDBusArgument arg = itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
        if (arg.currentSignature() != QLatin1String("(sa(iiay)ss)"))
            return QStringLiteral("<bad tooltip signature %1>").arg(arg.currentSignature());
        QString iconName, title, text;
        arg.beginStructure();
        arg >> iconName;
        arg.beginArray();
        while (!arg.atEnd()) {
            int w, h;
            QByteArray bytes;
            arg.beginStructure();
            arg >> w >> h >> bytes;
            arg.endStructure();
        }
        arg.endArray();
        arg >> title >> text;
        arg.endStructure();
        return text.isEmpty() ? title : title + QLatin1Char('\n') + text;
    }

    struct MenuItem {
        int id = -1;
        QVariantMap properties;
        QList<MenuItem> children;
        QString label() const { return properties.value(QStringLiteral("label")).toString(); }
        bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
        bool visible() const { return properties.value(QStringLiteral("visible"), true).toBool(); }
        bool separator() const { return properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"); }
    };
    // GetLayout of the whole menu; revision set to the layout's revision.
    MenuItem layout(quint32 *revision = nullptr, int parent = 0, int depth = -1, const QStringList &names = {}) const
    {
        const QDBusMessage reply = call(menuPath().path(), QStringLiteral("com.canonical.dbusmenu"),
                                        QStringLiteral("GetLayout"), {parent, depth, names});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u(ia{sv}av)"))
            return {};
        if (revision)
            *revision = reply.arguments().value(0).toUInt();
        return readItem(reply.arguments().value(1).value<QDBusArgument>());
    }
    // The menu as the tray was given it, read from the layout's positions:
    // show, update, connect, "Connect to" with the favourites, a separator, quit.
    TrayMenu menu() const
    {
        const MenuItem root = layout();
        TrayMenu out;
        if (root.children.size() != 6 || !root.children[4].separator())
            return out;
        out.showWindow = root.children[0].label();
        out.update = root.children[1].visible() ? root.children[1].label() : QString();
        out.connect = root.children[2].label();
        out.connectEnabled = root.children[2].enabled() && root.children[2].visible();
        out.connectTo = root.children[3].label();
        if (root.children[3].visible()) {
            out.favouritesEnabled = root.children[3].enabled();
            for (const MenuItem &favourite : root.children[3].children)
                out.favourites << favourite.label();
        }
        out.quit = root.children[5].label();
        return out;
    }
    // A click on the menu's item at position top (and, within it, at child).
    QDBusMessage click(int top, int child = -1) const
    {
        const MenuItem root = layout();
        if (top >= root.children.size())
            return {};
        MenuItem item = root.children[top];
        if (child >= 0) {
            if (child >= item.children.size())
                return {};
            item = item.children[child];
        }
        return clickId(item.id);
    }
    QDBusMessage clickId(int id) const
    {
        return call(menuPath().path(), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                    {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), quint32(0)});
    }

private:
    static MenuItem readItem(const QDBusArgument &arg)
    {
        MenuItem item;
        arg.beginStructure();
        arg >> item.id >> item.properties;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant child;
            arg >> child;
            item.children << readItem(child.variant().value<QDBusArgument>());
        }
        arg.endArray();
        arg.endStructure();
        return item;
    }

    QDBusConnection m_bus;
    QString m_service;
};

} // namespace testsupport
