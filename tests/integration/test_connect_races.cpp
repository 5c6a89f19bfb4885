// A disconnect is final: whatever step a connect has reached when the user
// disconnects (by the button, the tray, the blocked banner or quitting), no
// "connect" reaches the tunnel service after the "disconnect", the health
// keeper does not want the tunnel, and the screen ends not connected. And
// from the press until the first handshake the screen and the tray offer no
// Connect, only a way to stop.

#include "connection/auto_connect.h"
#include "connection/connection_health.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/tray/tray_controller.h"
#include "support/connection_rig.h"
#include "support/recording_tray.h"
#include "utils/time_limits.h"

#include <QSignalSpy>

using testsupport::ConnectionRig;
using testsupport::kEasy;
using testsupport::RecordingTray;

namespace {

const QByteArray kConnectPath = "/api/v1/servers/connect/tokDE1";

QByteArray goodConnect()
{
    const QByteArray config = "[Interface]\nPrivateKey = c2VjcmV0LWtleS1tYXRlcmlhbA==\nAddress = 10.8.0.2/32\n";
    return QByteArray(R"({"status":{"status":"success"},"data":{"flag":"DE-FLAG","location":"Frankfurt, Germany",)"
                      R"("country_code":"DE","city_code":"FRA","code":"de-fra-1","server_token":"tokDE1",)"
                      R"("protocol":"wireguard","ip":"203.0.113.7","config":")") +
           config.toBase64() + "\"}}";
}

enum class Held { Configuration, Check, Init, Connect, Handshake };
enum class Way { Button, Tray, Banner, Quit };
// Who asked for the tunnel: the user's press, or "Connect when the app
// starts" once the home screen shows.
enum class Start { Press, AutoConnect };

} // namespace

Q_DECLARE_METATYPE(Held)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Start)

class TestConnectRaces : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionRig> rig;
    std::unique_ptr<ConnectionHealth> health;
    std::unique_ptr<RecordingTray> tray;
    std::unique_ptr<TrayController> controller;
    QPointer<HomeScreenDesktop> home;

    void openHome()
    {
        home = new HomeScreenDesktop;
        rig->navigator.replaceAll(home);
        // Generous: the easy-connect request crosses TLS on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(rig->tunnelService.listenerCount(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(AppGlobals::selectedServerToken, QStringLiteral("tokDE1"), 15000);
        rig->tunnelService.report(QStringLiteral("disconnected"));
        QTRY_COMPARE(home->tunnelStatus(), TunnelStatus::Disconnected);
    }

private slots:
    void initTestCase() { timelimits::setScaleForTests(0.02); }
    void init()
    {
        rig = std::make_unique<ConnectionRig>();
        QVERIFY(rig->start());
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kEasy));
        rig->server.route("GET", kConnectPath, HttpsFixture::json(200, goodConnect()));
        health = std::make_unique<ConnectionHealth>(*rig->tunnel);
        AppContext::get().health = health.get();
        tray = std::make_unique<RecordingTray>();
        controller = std::make_unique<TrayController>(rig->navigator, *tray, rig->saved.get());
    }
    void cleanup()
    {
        controller.reset();
        tray.reset();
        AppContext::get().health = nullptr;
        health.reset();
        rig.reset();
    }

    void disconnectIsFinal_data()
    {
        QTest::addColumn<Held>("held");
        QTest::addColumn<Way>("way");
        QTest::addColumn<Start>("start");
        const std::pair<const char *, Held> helds[] = {{"configuration", Held::Configuration},
                                                       {"checkTunnelConfiguration", Held::Check},
                                                       {"nativeInit", Held::Init},
                                                       {"connect", Held::Connect},
                                                       {"first handshake", Held::Handshake}};
        const std::pair<const char *, Way> ways[] = {
            {"button", Way::Button}, {"tray", Way::Tray}, {"banner", Way::Banner}, {"quit", Way::Quit}};
        for (const auto &[heldName, held] : helds)
            for (const auto &[wayName, way] : ways)
                QTest::addRow("%s held, %s", heldName, wayName) << held << way << Start::Press;
        for (const auto &[heldName, held] : helds)
            for (const auto &[wayName, way] : ways)
                if (held != Held::Check && held != Held::Init)
                    QTest::addRow("auto-connect, %s held, %s", heldName, wayName)
                        << held << way << Start::AutoConnect;
    }
    void disconnectIsFinal()
    {
        QFETCH(Held, held);
        QFETCH(Way, way);
        QFETCH(Start, start);
        if (way == Way::Banner) // the kill switch blocks while the tunnel is not up
            rig->tunnelService.setProtection({false, false, true});
        const QString method = held == Held::Check  ? QStringLiteral("checkTunnelConfiguration")
                               : held == Held::Init ? QStringLiteral("nativeInit")
                                                    : QStringLiteral("connect");
        const bool tunnelHeld = held == Held::Check || held == Held::Init || held == Held::Connect;
        if (tunnelHeld)
            rig->tunnelService.hold(method);
        if (held == Held::Configuration) {
            HttpsFixture::Reply slow = HttpsFixture::json(200, goodConnect());
            slow.delay = std::chrono::milliseconds(150);
            rig->server.route("GET", kConnectPath, slow);
        }
        std::unique_ptr<AutoConnect> autoConnect;
        if (start == Start::AutoConnect) {
            QVERIFY(QCoro::waitFor(rig->prefs.store->writeFlag(prefkeys::connectOnStart, true)));
            autoConnect = std::make_unique<AutoConnect>(*rig->prefs.store, rig->saved.get());
            QCoro::waitFor(autoConnect->start());
        }
        openHome();
        QVERIFY(!QTest::currentTestFailed());
        if (way == Way::Banner)
            QTRY_VERIFY(home->isInternetBlocked());
        if (start == Start::AutoConnect)
            QTRY_VERIFY(autoConnect->isDone());
        else // the auto-connect's requests stay: no disconnect came before them
            rig->tunnelService.clearRequests();

        const auto userDisconnects = [&] {
            switch (way) {
            case Way::Button:
                home->pressConnect();
                break;
            case Way::Tray:
                QCOMPARE(tray->menu.connect, QStringLiteral("disconnect"));
                QVERIFY(tray->menu.connectEnabled);
                emit tray->connectChosen();
                break;
            case Way::Banner:
                home->unblockInternet();
                break;
            case Way::Quit:
                rig->lifecycle.setState(AppLifecycle::State::Detached);
                break;
            }
        };

        if (start == Start::Press)
            home->pressConnect();
        QVERIFY(home->isConnecting());
        if (held == Held::Configuration)
            QTRY_COMPARE(rig->server.requestsTo(kConnectPath).size(), 1);
        else if (tunnelHeld)
            QTRY_VERIFY(rig->tunnelService.methods().contains(method));
        else
            QTRY_VERIFY(rig->tunnelService.methods().contains(QStringLiteral("connect")));
        QTest::qWait(20);
        QVERIFY(home->isConnecting()); // still on its way: no handshake yet
        userDisconnects();
        if (tunnelHeld)
            rig->tunnelService.release(method);

        QTRY_VERIFY(rig->tunnelService.methods().contains(QStringLiteral("disconnect")));
        QTest::qWait(300); // room for every step the sequence might still take
        const QStringList methods = rig->tunnelService.methods();
        QVERIFY2(methods.lastIndexOf(QStringLiteral("connect")) < methods.indexOf(QStringLiteral("disconnect")),
                 qPrintable(methods.join(u' ')));
        QVERIFY(!health->wantsTunnel());
        QVERIFY(!home->isConnecting());
        QVERIFY(!home->isConnected());
        QVERIFY(home->connection().state() == Connection::State::NotConnected ||
                home->connection().state() == Connection::State::Blocked);
    }

    // From the press until the service reports the first handshake the
    // window's button reads Cancel and the tray offers Disconnect; either
    // sends "disconnect" and nothing more.
    void connectingOffersOnlyAWayToStop()
    {
        openHome();
        QVERIFY(!QTest::currentTestFailed());
        home->pressConnect();
        QTRY_VERIFY(rig->tunnelService.methods().contains(QStringLiteral("connect")));
        QTest::qWait(100); // the connect answered, the handshake awaited
        QVERIFY(home->isConnecting());
        QCOMPARE(tray->state, TrayState::Connecting);
        QCOMPARE(tray->menu.connect, QStringLiteral("disconnect"));
        // The service moves through its own states meanwhile.
        rig->tunnelService.setStatus(QStringLiteral("connecting"));
        rig->tunnelService.report(QStringLiteral("connecting"));
        QTRY_COMPARE(home->tunnelStatus(), TunnelStatus::Connecting);
        QVERIFY(home->isConnecting());
        rig->tunnelService.setStatus(QStringLiteral("connected"));
        rig->tunnelService.report(QStringLiteral("connected"));
        QTRY_VERIFY(home->isConnected());
        QVERIFY(!home->isConnecting());
        QCOMPARE(home->connection().state(), Connection::State::Connected);

        // A failed attempt ends the connecting state with the service's reason.
        rig->tunnelService.setStatus(QStringLiteral("disconnected"));
        rig->tunnelService.report(QStringLiteral("disconnected"));
        QTRY_VERIFY(!home->isConnected());
        home->pressConnect();
        QTRY_COMPARE(rig->tunnelService.methods().count(QStringLiteral("connect")), 2);
        QTest::qWait(100);
        QVERIFY(home->isConnecting());
        rig->tunnelService.sendRawReport(R"({"status":"disconnected","reason":"the server did not answer"})"
                                         "\n");
        QTRY_VERIFY(!home->isConnecting());
        QCOMPARE(home->connection().state(), Connection::State::NotConnected);
    }
};

QTEST_GUILESS_MAIN(TestConnectRaces)
#include "test_connect_races.moc"
