// The StatusNotifierItem tray as a panel meets it, on a private session bus
// with a watcher stand-in: it registers with the watcher (again when a new
// watcher appears), shows each state's picture and the tooltip through its
// properties and says when they change, serves its menu over
// com.canonical.dbusmenu (layout, revisions, clicks, refusals), and a click
// on the icon asks for the window. The client itself, started on such a bus,
// shows its item and maps no Qt Widgets.

#include "shell/status_notifier_tray.h"
#include "support/client_process.h"
#include "support/private_bus.h"
#include "support/status_notifier_host.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using testsupport::PrivateBus;
using testsupport::StatusNotifierHost;
using testsupport::StatusNotifierWatcherStandIn;

namespace {

const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

TrayMenu fullMenu()
{
    TrayMenu menu;
    menu.showWindow = QStringLiteral("Show");
    menu.update = QStringLiteral("Update available");
    menu.connect = QStringLiteral("Connect");
    menu.connectEnabled = true;
    menu.connectTo = QStringLiteral("Connect to");
    menu.favourites = QStringList{QStringLiteral("nl-1"), QStringLiteral("de-2")};
    menu.favouritesEnabled = true;
    menu.quit = QStringLiteral("Quit");
    return menu;
}

} // namespace

// Counts the item's and the menu's signals as a panel receives them.
class SignalCounter : public QObject {
    Q_OBJECT

public:
    int icon = 0, toolTip = 0;
    QStringList statuses;
    QList<quint32> revisions;

public slots:
    void newIcon() { ++icon; }
    void newToolTip() { ++toolTip; }
    void newStatus(const QString &status) { statuses << status; }
    void layoutUpdated(uint revision, int) { revisions << revision; }
};

class TestStatusNotifierTray : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<StatusNotifierWatcherStandIn> watcher;
    QDBusConnection trayBus{QString()};
    std::unique_ptr<StatusNotifierTray> tray;

    bool startWatcher(const QString &name = QStringLiteral("watcher-bus"))
    {
        watcher = std::make_unique<StatusNotifierWatcherStandIn>();
        return watcher->start(bus->address(), name);
    }
    StatusNotifierHost host() const { return StatusNotifierHost(watcher->bus(), tray->serviceName()); }

private slots:
    void init()
    {
        bus = std::make_unique<PrivateBus>();
        QVERIFY(bus->start(folder.path()));
        trayBus = QDBusConnection::connectToBus(bus->address(), QStringLiteral("tray-bus"));
        QVERIFY(trayBus.isConnected());
    }
    void cleanup()
    {
        tray.reset();
        watcher.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-bus"));
        bus.reset();
    }

    // A panel started after the client, and a panel restarted: each new
    // watcher learns of the item. The item's name goes with the tray.
    void registersWithEachWatcher()
    {
        QVERIFY(!StatusNotifierTray::watcherOn(trayBus));
        tray = std::make_unique<StatusNotifierTray>(trayBus);
        QTRY_VERIFY(bus->owned(tray->serviceName()));

        QVERIFY(startWatcher());
        QVERIFY(StatusNotifierTray::watcherOn(trayBus));
        QTRY_COMPARE(watcher->items, QStringList{tray->serviceName()});

        watcher.reset();
        QTRY_VERIFY(!StatusNotifierTray::watcherOn(trayBus));
        QVERIFY(startWatcher(QStringLiteral("second-watcher")));
        QTRY_COMPARE(watcher->items, QStringList{tray->serviceName()});

        const QString name = tray->serviceName();
        tray.reset();
        QTRY_VERIFY(!bus->owned(name));
    }

    // Each state as its picture (read back from the pixels at every size a
    // panel may pick), the status, the tooltip's title and text, and a
    // signal for each change, none for a repeat.
    void showsStateAndToolTip()
    {
        QVERIFY(startWatcher());
        tray = std::make_unique<StatusNotifierTray>(trayBus);
        QTRY_COMPARE(watcher->items.size(), 1);
        SignalCounter counter;
        const QString item = QStringLiteral("org.kde.StatusNotifierItem");
        QVERIFY(watcher->bus().connect(tray->serviceName(), QStringLiteral("/StatusNotifierItem"), item,
                                       QStringLiteral("NewIcon"), &counter, SLOT(newIcon())));
        QVERIFY(watcher->bus().connect(tray->serviceName(), QStringLiteral("/StatusNotifierItem"), item,
                                       QStringLiteral("NewToolTip"), &counter, SLOT(newToolTip())));
        QVERIFY(watcher->bus().connect(tray->serviceName(), QStringLiteral("/StatusNotifierItem"), item,
                                       QStringLiteral("NewStatus"), &counter, SLOT(newStatus(QString))));
        const StatusNotifierHost panel = host();
        QCOMPARE(panel.itemProperty(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(panel.itemProperty(QStringLiteral("ItemIsMenu")).toBool(), false);
        QCOMPARE(panel.menuPath().path(), QStringLiteral("/MenuBar"));
        QCOMPARE(panel.state(), std::optional<TrayState>(TrayState::Disconnected));
        for (int size : {16, 22, 32, 48})
            QCOMPARE(panel.icon(size).size(), QSize(size, size));

        const struct {
            TrayState state;
            const char *status;
            int icons;
            QStringList statuses;
        } steps[] = {
            {TrayState::Connecting, "Active", 1, {}},
            {TrayState::Connected, "Active", 2, {}},
            {TrayState::Connected, "Active", 2, {}}, // a repeat says nothing
            {TrayState::Blocked, "NeedsAttention", 3, {QStringLiteral("NeedsAttention")}},
            {TrayState::Disconnected, "Active", 4, {QStringLiteral("NeedsAttention"), QStringLiteral("Active")}},
        };
        for (const auto &step : steps) {
            tray->setState(step.state);
            QCOMPARE(panel.state(), std::optional<TrayState>(step.state));
            QCOMPARE(panel.itemProperty(QStringLiteral("Status")).toString(), QLatin1String(step.status));
            QTRY_COMPARE(counter.icon, step.icons);
            QTRY_COMPARE(counter.statuses, step.statuses);
        }

        tray->setToolTip(QStringLiteral("Lumaveil VPN\nConnected to nl-1\nfor 2 minutes"));
        QCOMPARE(panel.toolTip(), QStringLiteral("Lumaveil VPN\nConnected to nl-1\nfor 2 minutes"));
        QTRY_COMPARE(counter.toolTip, 1);
        tray->setToolTip(QStringLiteral("Lumaveil VPN\nConnected to nl-1\nfor 2 minutes"));
        tray->setToolTip(QStringLiteral("Lumaveil VPN"));
        QCOMPARE(panel.toolTip(), QStringLiteral("Lumaveil VPN"));
        QTRY_COMPARE(counter.toolTip, 2);
        QTest::qWait(50);
        QCOMPARE(counter.toolTip, 2);
        QCOMPARE(counter.icon, 4);

        // GetAll carries the same, as panels read it first.
        const QDBusMessage all = panel.call(QStringLiteral("/StatusNotifierItem"),
                                            QStringLiteral("org.freedesktop.DBus.Properties"),
                                            QStringLiteral("GetAll"), {item});
        QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
        const QVariantMap properties = qdbus_cast<QVariantMap>(all.arguments().value(0));
        for (const char *name : {"Id", "Title", "Status", "IconPixmap", "ToolTip", "Menu"})
            QVERIFY2(properties.contains(QLatin1String(name)), name);
    }

    // The menu's layout, its revisions, and which clicks reach the client.
    void servesItsMenu()
    {
        QVERIFY(startWatcher());
        tray = std::make_unique<StatusNotifierTray>(trayBus);
        QTRY_COMPARE(watcher->items.size(), 1);
        SignalCounter counter;
        QVERIFY(watcher->bus().connect(tray->serviceName(), QStringLiteral("/MenuBar"), kMenuInterface,
                                       QStringLiteral("LayoutUpdated"), &counter, SLOT(layoutUpdated(uint, int))));
        const StatusNotifierHost panel = host();

        quint32 first = 0;
        panel.layout(&first);
        tray->setMenu(fullMenu());
        QTRY_COMPARE(counter.revisions.size(), 1);
        quint32 second = 0;
        QCOMPARE(panel.menu(), fullMenu());
        panel.layout(&second);
        QVERIFY(second > first);
        QCOMPARE(counter.revisions.constLast(), second);
        tray->setMenu(fullMenu()); // unchanged: no new revision
        QTest::qWait(50);
        QCOMPARE(counter.revisions.size(), 1);

        // Depth and property names are honoured.
        const StatusNotifierHost::MenuItem flat = panel.layout(nullptr, 0, 1, {QStringLiteral("label")});
        QCOMPARE(flat.children.size(), 6);
        QVERIFY(flat.children[3].children.isEmpty());
        QCOMPARE(flat.children[0].properties.keys(), QStringList{QStringLiteral("label")});
        const StatusNotifierHost::MenuItem submenu = panel.layout(nullptr, flat.children[3].id, -1);
        QCOMPARE(submenu.children.size(), 2);
        QCOMPARE(submenu.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
        const QDBusMessage about = panel.call(QStringLiteral("/MenuBar"), kMenuInterface,
                                              QStringLiteral("AboutToShow"), {flat.children[3].id});
        QCOMPARE(about.arguments(), QVariantList{false});
        const QDBusMessage group =
            panel.call(QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("GetGroupProperties"),
                       {QVariant::fromValue(QList<int>{flat.children[2].id}), QStringList{QStringLiteral("enabled")}});
        QCOMPARE(group.signature(), QStringLiteral("a(ia{sv})"));

        QSignalSpy show(tray.get(), &TrayIcon::showWindowChosen);
        QSignalSpy update(tray.get(), &TrayIcon::updateChosen);
        QSignalSpy connect(tray.get(), &TrayIcon::connectChosen);
        QSignalSpy favourite(tray.get(), &TrayIcon::favouriteChosen);
        QSignalSpy quit(tray.get(), &TrayIcon::quitChosen);
        const auto counts = [&] {
            return QList<qsizetype>{show.size(), update.size(), connect.size(), favourite.size(), quit.size()};
        };
        const struct {
            const char *what;
            int top, child;
            QList<qsizetype> after;
        } clicks[] = {
            {"show", 0, -1, {1, 0, 0, 0, 0}}, {"update", 1, -1, {1, 1, 0, 0, 0}},
            {"connect", 2, -1, {1, 1, 1, 0, 0}}, {"second favourite", 3, 1, {1, 1, 1, 1, 0}},
            {"quit", 5, -1, {1, 1, 1, 1, 1}},
        };
        for (const auto &click : clicks) {
            QCOMPARE(panel.click(click.top, click.child).type(), QDBusMessage::ReplyMessage);
            QTRY_COMPARE_WITH_TIMEOUT(counts(), click.after, 5000);
        }
        QCOMPARE(favourite.constLast().constFirst().toInt(), 1);

        // What the client does not offer is not reported: a disabled connect,
        // disabled favourites, and a favourite the menu no longer lists.
        const int goneFavourite = panel.layout().children[3].children[1].id;
        TrayMenu busy = fullMenu();
        busy.connectEnabled = false;
        busy.favouritesEnabled = false;
        tray->setMenu(busy);
        QCOMPARE(panel.click(2).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(panel.click(3, 0).type(), QDBusMessage::ReplyMessage);
        TrayMenu fewer = fullMenu();
        fewer.favourites.removeLast();
        tray->setMenu(fewer);
        QCOMPARE(panel.clickId(goneFavourite).type(), QDBusMessage::ErrorMessage);
        QCOMPARE(panel.clickId(12345).type(), QDBusMessage::ErrorMessage);
        // Without an update waiting its item is hidden and does nothing.
        fewer.update.clear();
        tray->setMenu(fewer);
        QVERIFY(!panel.layout().children[1].visible());
        QCOMPARE(panel.click(1).type(), QDBusMessage::ReplyMessage);
        QTest::qWait(50);
        QCOMPARE(counts(), (QList<qsizetype>{1, 1, 1, 1, 1}));
        QCOMPARE(panel.menu(), fewer);
    }

    // A click on the icon itself brings the window up.
    void activateShowsTheWindow()
    {
        QVERIFY(startWatcher());
        tray = std::make_unique<StatusNotifierTray>(trayBus);
        QTRY_COMPARE(watcher->items.size(), 1);
        QSignalSpy show(tray.get(), &TrayIcon::showWindowChosen);
        const QDBusMessage reply = host().call(QStringLiteral("/StatusNotifierItem"),
                                               QStringLiteral("org.kde.StatusNotifierItem"),
                                               QStringLiteral("Activate"), {10, 20});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(show.size(), 1);
    }

    // The client on a desktop with a watcher: its item shows, with the menu,
    // and no Qt Widgets library is in its memory.
    void clientMapsNoWidgetsWithAWatcher()
    {
        QVERIFY(startWatcher());
        testsupport::ClientProcess client;
        QProcessEnvironment bus;
        bus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), this->bus->address());
        QVERIFY(client.start(QStringLiteral(LUMAVEIL_CLIENT_BINARY), bus));
        QTRY_COMPARE_WITH_TIMEOUT(watcher->items.size(), 1, 30000);
        const StatusNotifierHost panel(watcher->bus(), watcher->items.constFirst());
        QCOMPARE(panel.layout().children.size(), 6);
        QVERIFY(panel.state().has_value());

        const QByteArray mapped = client.maps();
        QVERIFY(mapped.contains("libQt6Gui.so")); // the reading itself works
        QVERIFY(!mapped.contains("libQt6Widgets.so"));
        QVERIFY(!mapped.contains("liblumaveil-widgets-tray.so"));
    }

    // Started at login into the tray: the item shows although the window,
    // never shown, draws no frame.
    void clientStartedIntoTheTrayShowsItsItem()
    {
        QVERIFY(startWatcher());
        testsupport::ClientProcess client;
        QProcessEnvironment env;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        env.insert(QStringLiteral("LUMAVEIL_REPORT_SCREENS"), QStringLiteral("1"));
        QVERIFY(client.start(QStringLiteral(LUMAVEIL_CLIENT_BINARY), env, {}, {QStringLiteral("--minimized")}));
        QTRY_COMPARE_WITH_TIMEOUT(watcher->items.size(), 1, 30000);
        QTest::qWait(500);
        QVERIFY(client.running());
        QVERIFY(!client.output().contains("screen shown:"));
    }
};

QTEST_MAIN(TestStatusNotifierTray)
#include "test_status_notifier_tray.moc"
