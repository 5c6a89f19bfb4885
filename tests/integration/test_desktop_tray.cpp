// The tray and the desktop notifications against the tunnel service double:
// the tray follows the home screen through a scripted sequence of reports,
// its connect item is the home screen's button (press lock and busy state
// included), its favourites switch servers in one click, only a drop nobody
// asked for raises a "lost" notification, and each tunnel that comes up puts
// its server first among the recents; while the internet is blocked it
// says so.

#include "desktop/account/created_account_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "connection/recent_server_recorder.h"
#include "desktop/tray/tray_controller.h"
#include "connection/tunnel_notifier.h"
#include "support/connection_rig.h"
#include "shell/status_notifier_tray.h"
#include "support/private_bus.h"
#include "support/recording_tray.h"
#include "support/status_notifier_host.h"
#include "updater/updater_controller.h"
#include "utils/time_limits.h"

#include <QCoroTask>
#include <QSignalSpy>

using testsupport::ConnectionRig;
using testsupport::kEasy;
using testsupport::kRefused;
using testsupport::RecordingTray;
using testsupport::StatusNotifierHost;

namespace {

const QByteArray kConnectPath = "/api/v1/servers/connect/tokDE1";

class RecordingNotifier : public DesktopNotifier {
public:
    QStringList texts;
    void notify(const QString &, const QString &text) override { texts << text; }
};

SavedServer favourite(const char *code, const char *location, const char *token)
{
    SavedServer server;
    server.countryKey = QStringLiteral("NL");
    server.code = QString::fromLatin1(code);
    server.location = QString::fromLatin1(location);
    server.token = QString::fromLatin1(token);
    return server;
}

// The tray under test as the user sees and uses it.
class TraySide {
public:
    virtual ~TraySide() = default;
    virtual TrayIcon &icon() = 0;
    virtual TrayState state() const = 0;
    virtual QString toolTip() const = 0;
    virtual TrayMenu menu() const = 0;
    virtual void chooseConnect() = 0;
    virtual void chooseFavourite(int index) = 0;
    virtual void chooseUpdate() = 0;
};

class RecordedSide : public TraySide {
public:
    TrayIcon &icon() override { return m_tray; }
    TrayState state() const override { return m_tray.state; }
    QString toolTip() const override { return m_tray.toolTip; }
    TrayMenu menu() const override { return m_tray.menu; }
    void chooseConnect() override { emit m_tray.connectChosen(); }
    void chooseFavourite(int index) override { emit m_tray.favouriteChosen(index); }
    void chooseUpdate() override { emit m_tray.updateChosen(); }

private:
    RecordingTray m_tray;
};

// The menu's positions: show, update, connect, "Connect to", separator, quit.
class StatusNotifierSide : public TraySide {
public:
    bool start(const QString &folder)
    {
        if (!m_bus.start(folder) || !m_watcher.start(m_bus.address()))
            return false;
        m_trayBus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("tray-bus"));
        m_tray = std::make_unique<StatusNotifierTray>(m_trayBus);
        if (!QTest::qWaitFor([this] { return m_watcher.items == QStringList{m_tray->serviceName()}; }, 10000))
            return false;
        m_host = std::make_unique<StatusNotifierHost>(m_watcher.bus(), m_watcher.items.constFirst());
        return true;
    }
    ~StatusNotifierSide() override
    {
        m_host.reset();
        m_tray.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-bus"));
    }
    TrayIcon &icon() override { return *m_tray; }
    TrayState state() const override
    {
        const std::optional<TrayState> shown = m_host->state();
        if (!shown)
            qWarning("the item's icon is none of the tray's pictures");
        return shown.value_or(TrayState(-1));
    }
    QString toolTip() const override { return m_host->toolTip(); }
    TrayMenu menu() const override { return m_host->menu(); }
    void chooseConnect() override { clicked(m_host->click(2)); }
    void chooseFavourite(int index) override { clicked(m_host->click(3, index)); }
    void chooseUpdate() override { clicked(m_host->click(1)); }

private:
    static void clicked(const QDBusMessage &reply)
    {
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning("menu click not answered: %s", qPrintable(reply.errorMessage()));
    }

    testsupport::PrivateBus m_bus;
    testsupport::StatusNotifierWatcherStandIn m_watcher;
    QDBusConnection m_trayBus{QString()};
    std::unique_ptr<StatusNotifierTray> m_tray;
    std::unique_ptr<StatusNotifierHost> m_host;
};

} // namespace

class TestDesktopTray : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionRig> rig;
    std::unique_ptr<TraySide> tray;
    std::unique_ptr<TrayController> controller;
    QPointer<HomeScreenDesktop> home;
    QTemporaryDir busFolder;

    void openHome()
    {
        home = new HomeScreenDesktop;
        rig->navigator.replaceAll(home);
        QTRY_COMPARE(rig->server.requestsTo("/api/v1/servers/get-easy-connect").size(), 1);
        // The answer applied, not only asked for: a press before it would
        // connect with no server chosen.
        QTRY_COMPARE(AppGlobals::selectedServerToken, QStringLiteral("tokDE1"));
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
    }
    void report(const QString &status)
    {
        rig->tunnelService.setStatus(status);
        rig->tunnelService.report(status);
    }
    // One tray press, until the home screen says it has done all it will.
    void trayPress()
    {
        QSignalSpy finished(home, &HomeScreenDesktop::pressFinished);
        tray->chooseConnect();
        QVERIFY(finished.wait(10000));
    }

private slots:
    // Lock of 1.5 s; a reachability probe of 300 ms leaves room for TLS on a
    // busy machine.
    void initTestCase() { timelimits::setScaleForTests(0.1); }

    void initTestCase_data()
    {
        QTest::addColumn<bool>("statusNotifier");
        QTest::newRow("recording") << false;
        QTest::newRow("status-notifier") << true;
    }

    void init()
    {
        rig = std::make_unique<ConnectionRig>();
        QVERIFY(rig->start());
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kEasy));
        QFETCH_GLOBAL(bool, statusNotifier);
        if (statusNotifier) {
            auto side = std::make_unique<StatusNotifierSide>();
            QVERIFY(side->start(busFolder.path()));
            tray = std::move(side);
        } else {
            tray = std::make_unique<RecordedSide>();
        }
        controller = std::make_unique<TrayController>(rig->navigator, tray->icon(), rig->saved.get());
    }
    void cleanup()
    {
        controller.reset();
        tray.reset();
        rig.reset();
    }

    void followsTheReports()
    {
        // Before sign-in: nothing to press.
        QCOMPARE(tray->state(), TrayState::Disconnected);
        QVERIFY(!tray->menu().connectEnabled);

        openHome();
        QTRY_VERIFY(tray->toolTip().contains(QStringLiteral("Frankfurt, Germany")));
        QVERIFY(tray->menu().connectEnabled);
        QCOMPARE(tray->menu().connect, QStringLiteral("connect"));

        const struct {
            const char *report;
            TrayState state;
            const char *item;
        } steps[] = {
            {"connecting", TrayState::Connecting, "disconnect"},
            {"connected", TrayState::Connected, "disconnect"},
            {"disconnecting", TrayState::Disconnected, "connect"},
            {"disconnected", TrayState::Disconnected, "connect"},
            {"connected", TrayState::Connected, "disconnect"},
            {"bogus", TrayState::Disconnected, "connect"},
        };
        for (const auto &step : steps) {
            report(QString::fromLatin1(step.report));
            QTRY_COMPARE(home->tunnelStatusText(), tunnelStatusName(tunnelStatusFromText(step.report)));
            QCOMPARE(tray->state(), step.state);
            QCOMPARE(tray->menu().connect, QString::fromLatin1(step.item));
            QVERIFY(tray->toolTip().startsWith(QStringLiteral("Lumaveil VPN\n")));
            // Connected, it also says for how long (translations are keys here).
            QCOMPARE(tray->toolTip().contains(QStringLiteral("\ntray_connected_for")),
                     step.state == TrayState::Connected);
        }

        // Signed out (the stack replaced): the tray cannot connect any more.
        rig->navigator.replaceAll(new CreatedAccountScreenDesktop);
        QCOMPARE(tray->state(), TrayState::Disconnected);
        QVERIFY(!tray->menu().connectEnabled);
        tray->chooseConnect();
        QTest::qWait(50);
        QVERIFY(rig->server.requestsTo(kConnectPath).isEmpty());
    }

    // While the service blocks and the tunnel is not up, the icon and the
    // tooltip say the internet is blocked, with or without a home screen.
    void saysWhenBlocked()
    {
        openHome();
        report(QStringLiteral("connected"));
        rig->tunnelService.setProtection({false, false, true});
        QTRY_COMPARE(tray->state(), TrayState::Connected);
        QTest::qWait(50);
        QVERIFY(!tray->toolTip().contains(QStringLiteral("internet_blocked")));

        report(QStringLiteral("disconnected"));
        QTRY_COMPARE(tray->state(), TrayState::Blocked);
        QVERIFY(tray->toolTip().endsWith(QStringLiteral("\ninternet_blocked")));
        QCOMPARE(tray->menu().connect, QStringLiteral("connect"));
        QVERIFY(tray->menu().connectEnabled);

        rig->navigator.replaceAll(new CreatedAccountScreenDesktop);
        QCOMPARE(tray->state(), TrayState::Blocked);
        rig->tunnelService.setProtection({false, false, false});
        QTRY_COMPARE(tray->state(), TrayState::Disconnected);
        QVERIFY(!tray->toolTip().contains(QStringLiteral("internet_blocked")));
    }

    // The tray's connect is the button: counted towards the same lock, and
    // while an attempt runs it offers Disconnect (the favourites wait).
    void sharesThePressLockAndBusyState()
    {
        openHome();
        HttpsFixture::Reply slow = HttpsFixture::json(200, kRefused);
        slow.delay = std::chrono::milliseconds(120); // within the scaled request limit
        rig->server.route("GET", kConnectPath, slow);

        tray->chooseConnect();
        QTRY_VERIFY(home->isConnecting());
        QVERIFY(tray->menu().connectEnabled);
        QCOMPARE(tray->menu().connect, QStringLiteral("disconnect"));
        QVERIFY(!tray->menu().favouritesEnabled);
        QCOMPARE(tray->state(), TrayState::Connecting);
        QTRY_VERIFY_WITH_TIMEOUT(!home->isConnecting(), 10000);
        QVERIFY(tray->menu().connectEnabled);
        QCOMPARE(tray->menu().connect, QStringLiteral("connect"));

        home->pressConnect(); // the window's button and the tray count together
        QTRY_VERIFY_WITH_TIMEOUT(!home->isConnecting(), 10000);
        trayPress();
        trayPress();
        QCOMPARE(home->pressCount(), 4);
        QTRY_COMPARE(rig->server.requestsTo(kConnectPath).size(), 4);
        QVERIFY(rig->alerts.isEmpty());

        tray->chooseConnect(); // the fifth
        QTRY_VERIFY(home->isPressLocked());
        QCOMPARE(rig->alerts, QStringList{QStringLiteral("network_problem_detected")});
        QCOMPARE(rig->server.requestsTo(kConnectPath).size(), 4);
    }

    // One click on a favourite: selected as server selection would, and
    // connected; from a tunnel that is up, only once it is reported down.
    void favouritesSwitchServers()
    {
        openHome();
        SavedServer city;
        city.kind = SavedServer::Kind::City;
        city.countryKey = QStringLiteral("NL");
        city.cityKey = QStringLiteral("AMS");
        rig->saved->toggleFavourite(favourite("nl-1", "Amsterdam, Netherlands", "tNL1"));
        rig->saved->toggleFavourite(city); // no one server to connect to: not in the tray
        rig->saved->toggleFavourite(favourite("nl-2", "", "tNL2"));
        QCOMPARE(tray->menu().connectTo, QStringLiteral("tray_connect_to"));
        QCOMPARE(tray->menu().favourites,
                 (QStringList{QStringLiteral("nl-1 — Amsterdam, Netherlands"), QStringLiteral("nl-2")}));
        QVERIFY(tray->menu().favouritesEnabled);
        rig->server.route("GET", "/api/v1/servers/connect/tNL1", HttpsFixture::json(200, kRefused));
        rig->server.route("GET", "/api/v1/servers/connect/tNL2", HttpsFixture::json(200, kRefused));

        tray->chooseFavourite(0);
        QTRY_COMPARE(AppGlobals::selectedServerToken, QStringLiteral("tNL1"));
        QCOMPARE(AppGlobals::previousServerToken, QStringLiteral("tokDE1"));
        QCOMPARE(AppGlobals::selectedServerLocation, QStringLiteral("Amsterdam, Netherlands"));
        QCOMPARE(AppGlobals::selectedServerCountryCode, QStringLiteral("NL"));
        QVERIFY(rig->navigator.current() != home.data());
        home = qobject_cast<HomeScreenDesktop *>(rig->navigator.current());
        QVERIFY(home);
        QTRY_COMPARE(rig->server.requestsTo("/api/v1/servers/connect/tNL1").size(), 1);
        QTRY_VERIFY(!home->isConnecting());

        report(QStringLiteral("connected"));
        QTRY_VERIFY(home->isConnected());
        rig->tunnelService.clearRequests();
        tray->chooseFavourite(1);
        QTRY_VERIFY(rig->tunnelService.methods().contains(QStringLiteral("disconnect")));
        QTRY_COMPARE(AppGlobals::selectedServerToken, QStringLiteral("tNL2"));
        QTest::qWait(100);
        QVERIFY(rig->server.requestsTo("/api/v1/servers/connect/tNL2").isEmpty());
        report(QStringLiteral("disconnected"));
        QTRY_COMPARE(rig->server.requestsTo("/api/v1/servers/connect/tNL2").size(), 1);
    }

    void recentsFollowTheReports()
    {
        RecentServerRecorder recorder(*rig->tunnel, *rig->saved);
        rig->tunnel->listen();
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        const auto select = [](const char *code, const char *token) {
            AppGlobals::selectedServerCountryCode = QStringLiteral("DE");
            AppGlobals::selectedServerCode = QString::fromLatin1(code);
            AppGlobals::selectedServerToken = QString::fromLatin1(token);
            AppGlobals::selectedServerLocation = QStringLiteral("Frankfurt, Germany");
        };
        const auto codes = [this] {
            QStringList out;
            for (const SavedServer &s : rig->saved->recents())
                out << s.code;
            return out;
        };
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        select("de-1", "t1");
        report(QStringLiteral("connecting"));
        report(QStringLiteral("connected"));
        QTRY_COMPARE(codes(), QStringList{QStringLiteral("de-1")});
        QVERIFY(rig->saved->recents().constFirst().connectedAt >= before);
        QCOMPARE(rig->saved->recents().constFirst().token, QStringLiteral("t1"));

        // A tunnel that stays up is not a new connection.
        select("de-2", "t2");
        report(QStringLiteral("disconnecting"));
        report(QStringLiteral("connected"));
        QTest::qWait(50);
        QCOMPARE(codes(), QStringList{QStringLiteral("de-1")});
        report(QStringLiteral("disconnected"));
        report(QStringLiteral("connected"));
        QTRY_COMPARE(codes(), (QStringList{QStringLiteral("de-2"), QStringLiteral("de-1")}));
        select("de-1", "t1");
        report(QStringLiteral("disconnected"));
        report(QStringLiteral("connected"));
        QTRY_COMPARE(codes(), (QStringList{QStringLiteral("de-1"), QStringLiteral("de-2")}));
    }

    void notifiesOnlyAnUnrequestedDrop()
    {
        RecordingNotifier notifier;
        TunnelNotifier tunnelNotifier(*rig->tunnel, notifier);
        rig->tunnel->listen();
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);

        report(QStringLiteral("connecting"));
        report(QStringLiteral("connected"));
        report(QStringLiteral("connected"));
        QTRY_COMPARE(notifier.texts, QStringList{QStringLiteral("notification_connected")});

        // The user disconnects: no notification for that.
        const TunnelAnswer answer = QCoro::waitFor(rig->tunnel->disconnectTunnel());
        QVERIFY(answer.ok());
        report(QStringLiteral("disconnecting"));
        report(QStringLiteral("disconnected"));
        report(QStringLiteral("connected"));
        QTRY_COMPARE(notifier.texts.size(), 2);

        // The service drops the tunnel on its own.
        report(QStringLiteral("disconnected"));
        QTRY_COMPARE(notifier.texts.size(), 3);
        QCOMPARE(notifier.texts.constLast(), QStringLiteral("notification_connection_lost"));
        QTest::qWait(50);
        QCOMPARE(notifier.texts.size(), 3);
    }

    void offersAWaitingUpdate()
    {
        // No platform side: the check ends at once; the state is set by hand.
        UpdaterController updater(QUrl(), UpdaterTexts{}, nullptr);
        controller->followUpdater(&updater);
        UpdaterState offer;
        offer.updateNeeded = true;
        updater.setState(offer);
        // On the splash screen's card, not in the tray.
        QVERIFY(tray->menu().update.isEmpty());
        updater.closeOffer();
        QCOMPARE(tray->menu().update, QStringLiteral("update_available"));

        QSignalSpy shown(controller.get(), &TrayController::showWindowRequested);
        QSignalSpy card(&updater, &UpdaterController::cardRequested);
        tray->chooseUpdate();
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(card.size(), 1);

        updater.skipThisVersion();
        QVERIFY(tray->menu().update.isEmpty());
        controller->followUpdater(nullptr);
    }
};

QTEST_MAIN(TestDesktopTray)
#include "test_desktop_tray.moc"
