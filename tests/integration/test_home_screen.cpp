// The home screen against a scripted HTTPS service and the tunnel service
// double: easy connect, the connect sequence, the press lock, the status
// reports and the disconnection on close; connecting as the app starts.

#include "connection/auto_connect.h"
#include "desktop/home/home_screen_desktop.h"
#include "globals/saved_servers.h"
#include "platform/tunnel_wire.h"
#include "support/connection_rig.h"
#include "utils/time_limits.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QDateTime>
#include <QRegularExpression>
#include <boost/json/parse.hpp>

using testsupport::ConnectionRig;
using testsupport::kEasy;
using testsupport::kRefused;

namespace {
const QString kConfig =
    QStringLiteral("[Interface]\nPrivateKey = c2VjcmV0LWtleS1tYXRlcmlhbA==\nAddress = 10.8.0.2/32\n");

QByteArray connectBody(const QByteArray &dataMembers)
{
    return QByteArray("{\"status\":{\"status\":\"success\"},\"data\":{") + dataMembers + "}}";
}
QByteArray goodConnect()
{
    return connectBody(
        QByteArray("\"flag\":\"NL-FLAG\",\"location\":\"Amsterdam, Netherlands\",\"country_code\":\"NL\","
                   "\"city_code\":\"AMS\",\"code\":\"nl-ams-2\",\"server_token\":\"tokNL2\","
                   "\"protocol\":\"wireguard\",\"ip\":\"203.0.113.7\",\"config\":\"") +
        kConfig.toUtf8().toBase64() + "\"");
}
} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionRig> rig;
    QPointer<HomeScreenDesktop> home;

    // Opens a home screen and waits until its easy connect has been answered.
    void open()
    {
        home = new HomeScreenDesktop;
        rig->navigator.replaceAll(home);
        QTRY_COMPARE(rig->server.requestsTo("/api/v1/servers/get-easy-connect").size(), 1);
        QTRY_VERIFY(rig->tunnelService.methods().size() >= 2);
        QTest::qWait(50); // the answer's console lines
    }
    void press()
    {
        QSignalSpy finished(home, &HomeScreenDesktop::pressFinished);
        home->pressConnect();
        QVERIFY(finished.size() == 1 || finished.wait(10000));
    }
    void connectRoute(const QByteArray &body, const QByteArray &token = "tokDE1")
    {
        rig->server.route("GET", "/api/v1/servers/connect/" + token, HttpsFixture::json(200, body));
    }
    void reportAndWait(const QString &status)
    {
        const int before = int(rig->tunnelService.methods().count(QStringLiteral("status")));
        rig->tunnelService.setStatus(status);
        rig->tunnelService.report(status);
        QTRY_COMPARE(rig->tunnelService.methods().count(QStringLiteral("status")), before + 1);
        QTRY_COMPARE(home->tunnelStatusText(), tunnelStatusName(tunnelStatusFromText(status)));
    }

private slots:
    // Lock of 300 ms, tunnel request limits of 200 ms. The reachability
    // probe keeps its shipped 3 s: shrunk, a TLS handshake under sanitizers
    // on a busy machine can outlast it.
    void initTestCase()
    {
        timelimits::setScaleForTests(0.02);
        timelimits::setForTests(timelimits::Limit::Probe, std::chrono::milliseconds(3000));
    }

    void init()
    {
        rig = std::make_unique<ConnectionRig>();
        QVERIFY(rig->start());
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kEasy));
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 0);
    }
    void cleanup() { rig.reset(); }

    // "Connect when the app starts": the first home screen connects once the
    // service says the tunnel is down, to the newest recent server or by easy
    // connect; never with the setting off or a tunnel already up.
    void connectsAsTheAppStarts_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("recent");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("connectedTo"); // a server token; "-": no connect
        QTest::newRow("to the last server") << true << true << "disconnected" << "tokNL2";
        QTest::newRow("easy connect without one") << true << false << "disconnected" << "";
        QTest::newRow("setting off") << false << true << "disconnected" << "-";
        QTest::newRow("already up") << true << true << "connected" << "-";
    }
    void connectsAsTheAppStarts()
    {
        QFETCH(bool, on);
        QFETCH(bool, recent);
        QFETCH(QString, status);
        QFETCH(QString, connectedTo);
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kRefused));
        connectRoute(goodConnect(), "");
        connectRoute(goodConnect(), "tokNL2");
        QVERIFY(QCoro::waitFor(rig->prefs.store->writeFlag(prefkeys::connectOnStart, on)));
        SavedServers &saved = *rig->saved;
        if (recent)
            saved.recordConnection({SavedServer::Kind::Server, "NL", {}, "nl-ams-2", "tokNL2", "Amsterdam, Netherlands",
                                    "NL-FLAG", {}},
                                   QDateTime::currentDateTimeUtc());
        AutoConnect autoConnect(*rig->prefs.store, &saved);
        QSignalSpy done(&autoConnect, &AutoConnect::done);
        QCoro::waitFor(autoConnect.start());
        // The server is chosen before the home screen shows.
        QCOMPARE(AppGlobals::selectedServerToken, on && recent ? QStringLiteral("tokNL2") : QString());
        open();
        reportAndWait(status);
        QTRY_VERIFY(autoConnect.isDone());
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0].toBool(), connectedTo != u"-");
        const auto connects = [&] {
            QTest::qWait(200);
            for (const QString &token : {QStringLiteral(""), QStringLiteral("tokNL2")})
                QCOMPARE(rig->server.requestsTo("/api/v1/servers/connect/" + token.toUtf8()).size(),
                         qsizetype(token == connectedTo));
        };
        connects();
        // Once per run: the next home screen is left alone.
        rig->tunnelService.setStatus(QStringLiteral("disconnected"));
        rig->navigator.replaceAll(new HomeScreenDesktop);
        connects();
        QCOMPARE(done.size(), 1);
    }

    // Opening prepares the plug-in in order and takes the service's server.
    void openingPreparesAndTakesEasyConnect()
    {
        open();
        const auto requests = rig->tunnelService.requests();
        QCOMPARE(rig->tunnelService.methods().mid(0, 2), (QStringList{"nativeInit", "setupTunnel"}));
        QCOMPARE(requests[1].arg("bundleId"), AppConfig::get().tunnelBundleId);
        QCOMPARE(requests[1].arg("tunnelName"), QStringLiteral("WireGuard"));
        QCOMPARE(requests[1].arg("win32ServiceName"), QStringLiteral("Lumaveil VPN"));
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        QCOMPARE(AppGlobals::selectedServerToken, QStringLiteral("tokDE1"));
        QCOMPARE(AppGlobals::selectedServerLocation, QStringLiteral("Frankfurt, Germany"));
        QCOMPARE(AppGlobals::selectedServerFlag, QStringLiteral("DE-FLAG"));
        QCOMPARE(AppGlobals::selectedServerCountryCode, QStringLiteral("DE"));
        QCOMPARE(AppGlobals::selectedServerCode, QStringLiteral("de-fra-1"));
        QVERIFY(home->serverFlagUrl().startsWith(QStringLiteral("qrc:/assets/flags/de.")));
        QCOMPARE(home->tunnelStatus(), TunnelStatus::Unknown);
    }

    void easyConnectNeverReplacesAChoice()
    {
        AppGlobals::selectedServerToken = QStringLiteral("chosen");
        AppGlobals::selectedServerCode = QStringLiteral("us-1");
        open();
        QCOMPARE(AppGlobals::selectedServerToken, QStringLiteral("chosen"));
        QCOMPARE(AppGlobals::selectedServerCode, QStringLiteral("us-1"));
        QVERIFY(AppGlobals::selectedServerFlag.isEmpty());
    }

    // With no server chosen, the connect answer's server is adopted; the
    // configuration goes to the plug-in decoded and never to the console.
    void connectAdoptsServerAndStartsTunnel()
    {
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kRefused));
        QVERIFY(QCoro::waitFor(rig->prefs.store->writeFlag(prefkeys::splitTunnelingEnabled, true)));
        QVERIFY(QCoro::waitFor(
            rig->prefs.store->writeTextList(prefkeys::splitTunnelingApps, {"app one", " ", "x.exe"})));
        open();
        QVERIFY(AppGlobals::selectedServerToken.isEmpty());
        connectRoute(goodConnect(), "");
        rig->console.lines.clear();
        rig->tunnelService.clearRequests();
        press();

        const auto sent = rig->server.requestsTo("/api/v1/servers/connect/");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(
            sent[0].query,
            QByteArray("split_tunneling_enabled=1&split_tunneling_apps=%5B%22app+one%22%2C%22x.exe%22%5D"));
        QCOMPARE(AppGlobals::selectedServerToken, QStringLiteral("tokNL2"));
        QCOMPARE(AppGlobals::selectedServerLocation, QStringLiteral("Amsterdam, Netherlands"));
        QCOMPARE(rig->tunnelService.methods(),
                 (QStringList{"checkTunnelConfiguration", "nativeInit", "connect"}));
        QCOMPARE(rig->tunnelService.requests()[0].arg("tunnelName"), QStringLiteral("WireGuard"));
        QCOMPARE(rig->tunnelService.requests()[2].arg("cfg"), kConfig);
        // Neither stored entry is an application here: each is named once
        // as left out of split tunnelling, and the rest is as before.
        QStringList lines = rig->lines();
        const QStringList leftOut = lines.filter(QRegularExpression(QStringLiteral("^Split tunneling: ")));
        QCOMPARE(leftOut.size(), 2);
        QVERIFY(leftOut[0].startsWith(u"Split tunneling: app one: ") && leftOut[1].startsWith(u"Split tunneling: x.exe: "));
        lines.removeIf([](const QString &line) { return line.startsWith(u"Split tunneling: "); });
        QCOMPARE(lines, (QStringList{"PROTOKOL: ", "wireguard", "SERVER PROTOCOL", "wireguard", "SERVER ADDRESS",
                                     "203.0.113.7:51820", "Tunnel Kontrol", "true"}));
        // Taken: connecting until the first handshake; only a report makes
        // the screen connected.
        QVERIFY(home->isConnecting());
        QCOMPARE(home->tunnelStatus(), TunnelStatus::Unknown);
        reportAndWait(QStringLiteral("connected"));
        QVERIFY(home->isConnected());
        QVERIFY(!home->isConnecting());
        QVERIFY(!rig->console.lines.join(u'\n').contains(QStringLiteral("PrivateKey")));
    }

    // A server that has no WireGuard configuration for this client is named
    // as unusable, and the tunnel service hears nothing of it.
    void serverWithoutConfiguration_data()
    {
        QTest::addColumn<QByteArray>("members");
        const QByteArray server =
            R"("flag":"F","location":"L","country_code":"NL","city_code":"AMS","code":"c",)"
            R"("server_token":"tokDE1","ip":"1.2.3.4",)";
        QTest::newRow("openvpn, null config") << server + R"("protocol":"openvpn","config":null)";
        QTest::newRow("openvpn with a config") << server + R"("protocol":"openvpn","config":"YWJj")";
        QTest::newRow("wireguard, no config") << server + R"("protocol":"wireguard")";
    }
    void serverWithoutConfiguration()
    {
        QFETCH(QByteArray, members);
        open();
        connectRoute(connectBody(members));
        rig->tunnelService.clearRequests();
        press();
        QVERIFY(!home->isConnecting());
        QCOMPARE(rig->alerts, QStringList{QStringLiteral("server_not_supported")});
        QTest::qWait(50);
        QVERIFY(rig->tunnelService.requests().isEmpty());
    }

    // Malformed answers stop at the failing member; what was filled stays,
    // the button is free again and the tunnel is not started.
    void malformedConnectStops_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("token"); // selected afterwards
        QTest::addColumn<QString>("code");
        const QByteArray server =
            R"("flag":"F","location":"L","country_code":"NL","city_code":"AMS","code":"c","server_token":"t",)";
        QTest::newRow("code missing")
            << QByteArray(R"("flag":"F","location":"L","country_code":"NL","city_code":"AMS")") << ""
            << "";
        QTest::newRow("city code not text")
            << QByteArray(
                   R"("flag":"F","location":"L","country_code":"NL","city_code":null,"code":"c","server_token":"t")")
            << ""
            << "";
        QTest::newRow("config not Base64") << server + R"("ip":"1.2.3.4","config":"@@@")"
                                           << "t"
                                           << "c";
        QTest::newRow("config not UTF-8") << server + R"("ip":"1.2.3.4","config":"/w==")"
                                          << "t"
                                          << "c";
        QTest::newRow("ip missing") << server + R"("config":null)"
                                    << "t"
                                    << "c";
        QTest::newRow("protocol a number") << server + R"("protocol":4,"ip":"1.2.3.4")"
                                           << "t"
                                           << "c";
    }
    void malformedConnectStops()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, token);
        QFETCH(QString, code);
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kRefused));
        open();
        connectRoute(connectBody(data), "");
        rig->tunnelService.clearRequests();
        rig->console.lines.clear();
        press();
        QVERIFY(!home->isConnecting());
        QCOMPARE(AppGlobals::selectedServerFlag, QStringLiteral("F"));
        QCOMPARE(AppGlobals::selectedServerCountryCode, QStringLiteral("NL"));
        QCOMPARE(AppGlobals::selectedServerCode, code);
        QCOMPARE(AppGlobals::selectedServerToken, token);
        QVERIFY2(rig->lines().constLast().startsWith(QStringLiteral("Connect error: ")),
                 qPrintable(rig->lines().join(u'|')));
        QTest::qWait(50);
        QVERIFY(rig->tunnelService.requests().isEmpty());
    }

    // Presses 1-4 act, the fifth only warns and locks; presses during the
    // lock only warn; afterwards the count starts again.
    void pressLock()
    {
        open();
        connectRoute(kRefused);
        const QString warning = QStringLiteral("network_problem_detected");
        for (int i = 1; i <= 4; ++i)
            press();
        QCOMPARE(rig->server.requestsTo("/api/v1/servers/connect/tokDE1").size(), 4);
        QVERIFY(rig->alerts.isEmpty());

        QSignalSpy fifth(home, &HomeScreenDesktop::pressFinished);
        home->pressConnect();
        QVERIFY(home->isPressLocked());
        QCOMPARE(rig->alerts, QStringList{warning});
        home->pressConnect(); // during the lock
        home->pressConnect();
        QCOMPARE(rig->alerts.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!home->isPressLocked(), 10000);
        QCOMPARE(home->pressCount(), 0);
        QCOMPARE(rig->server.requestsTo("/api/v1/servers/connect/tokDE1").size(), 4);

        press();
        QCOMPARE(rig->server.requestsTo("/api/v1/servers/connect/tokDE1").size(), 5);
        QCOMPARE(home->pressCount(), 1);
    }

    // While an attempt runs, a press cancels it: not counted, "disconnect"
    // at once, and the configuration that comes afterwards is given up on.
    void pressWhileConnectingCancels()
    {
        open();
        HttpsFixture::Reply slow = HttpsFixture::json(200, kRefused);
        slow.delay = std::chrono::milliseconds(400);
        rig->server.route("GET", "/api/v1/servers/connect/tokDE1", slow);
        QSignalSpy finished(home, &HomeScreenDesktop::pressFinished);
        home->pressConnect();
        QVERIFY(home->isConnecting());
        rig->console.lines.clear();
        rig->tunnelService.clearRequests();
        home->pressConnect();
        QCOMPARE(rig->console.lines, QStringList{"connecting cancelled"});
        QCOMPARE(home->pressCount(), 1);
        QVERIFY(!home->isConnecting());
        QTRY_COMPARE(rig->tunnelService.methods(), QStringList{"disconnect"});
        QTRY_COMPARE(finished.size(), 2); // the cancel's, then the attempt's once its answer came
        QCOMPARE(rig->server.requestsTo("/api/v1/servers/connect/tokDE1").size(), 1);
        QCOMPARE(rig->tunnelService.methods(), QStringList{"disconnect"});
        QVERIFY(rig->alerts.isEmpty());
    }

    // Plug-in failures end on the console; the attempt still ends normally.
    void tunnelStartFailures_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("how"); // silent, refused, or the JSON it answers
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("sent");
        const QString startError = QStringLiteral("❌ WireGuard başlatma hatası: ");
        QTest::newRow("check unanswered")
            << "checkTunnelConfiguration"
            << "silent" << startError << QStringList{"checkTunnelConfiguration"};
        QTest::newRow("check answers null")
            << "checkTunnelConfiguration"
            << "null" << startError << QStringList{"checkTunnelConfiguration"};
        QTest::newRow("check answers a text")
            << "checkTunnelConfiguration"
            << "\"yes\"" << startError << QStringList{"checkTunnelConfiguration"};
        QTest::newRow("nativeInit refused")
            << "nativeInit"
            << "refused" << startError << QStringList{"checkTunnelConfiguration", "nativeInit"};
        QTest::newRow("connect refused")
            << "connect"
            << "refused"
            << "🔴 Bağlantı hatası: " << QStringList{"checkTunnelConfiguration", "nativeInit", "connect"};
    }
    void tunnelStartFailures()
    {
        QFETCH(QString, method);
        QFETCH(QString, how);
        QFETCH(QString, line);
        QFETCH(QStringList, sent);
        open();
        connectRoute(goodConnect());
        if (how == u"silent")
            rig->tunnelService.silence(method);
        else if (how == u"refused")
            rig->tunnelService.fail(method, QStringLiteral("refused by test"));
        else
            rig->tunnelService.answer(method, boost::json::parse(how.toStdString()));
        rig->tunnelService.clearRequests();
        rig->console.lines.clear();
        press();
        QVERIFY(!home->isConnecting());
        QCOMPARE(rig->tunnelService.methods(), sent);
        const QStringList lines = rig->lines();
        const auto failure =
            std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(line); });
        QVERIFY2(failure != lines.end(), qPrintable(lines.join(u'|')));
        if (how == u"refused")
            QVERIFY(failure->contains(QStringLiteral("refused by test")));
        QVERIFY(!lines.contains(QStringLiteral("Tunnel Kontrol")) || method != u"checkTunnelConfiguration");
        QVERIFY(!lines.join(u'\n').contains(QStringLiteral("PrivateKey")));
        QVERIFY(rig->alerts.isEmpty());
    }

    // The service refuses to touch a tunnel another user of the machine
    // started: the user is told with an alert, on connect and on disconnect,
    // and the console still has the failure.
    void tunnelOfAnotherUser()
    {
        open();
        connectRoute(goodConnect());
        rig->tunnelService.fail(QStringLiteral("connect"), QString::fromLatin1(tunnelwire::notOwnerError));
        rig->tunnelService.fail(QStringLiteral("disconnect"), QString::fromLatin1(tunnelwire::notOwnerError));
        press();
        const QString alert = QStringLiteral("tunnel_owned_by_another_user");
        QCOMPARE(rig->alerts, QStringList{alert});
        QVERIFY2(rig->lines().join(u'|').contains(
                     QStringLiteral("🔴 Bağlantı hatası: the tunnel belongs to another user")),
                 qPrintable(rig->lines().join(u'|')));

        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        reportAndWait(QStringLiteral("connected"));
        press();
        QCOMPARE(rig->alerts, (QStringList{alert, alert}));
        QVERIFY(rig->lines().contains(
            QStringLiteral("WireGuard disconnect error: the tunnel belongs to another user")));
        QVERIFY(home->isConnected());
    }

    // A configuration whose DNS the service could not set: connected all the
    // same, and the console says so.
    void dnsNoticeOnTheConsole()
    {
        open();
        connectRoute(goodConnect());
        rig->tunnelService.answerWithNotice(QStringLiteral("connect"), nullptr,
                                            QStringLiteral("the configuration's DNS is not set"));
        press();
        QVERIFY2(rig->lines().contains(QStringLiteral("WireGuard DNS: the configuration's DNS is not set")),
                 qPrintable(rig->lines().join(u'|')));
        QVERIFY(rig->alerts.isEmpty());
    }

    // Repeated reports cost one "status" request; the screen shows what
    // "status" answers; unknown texts read as not connected.
    void reports()
    {
        open();
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        rig->tunnelService.setStatus(QStringLiteral("connected"));
        rig->tunnelService.report(QStringLiteral("connected"));
        rig->tunnelService.report(QStringLiteral("connected"));
        QTRY_VERIFY(home->isConnected());
        QTest::qWait(100);
        QCOMPARE(rig->tunnelService.methods().count(QStringLiteral("status")), 1);
        QVERIFY(rig->console.lines.contains(QStringLiteral("🔌 WireGuard stage değişti: connected")));

        reportAndWait(QStringLiteral("Connected"));
        QVERIFY(!home->isConnected());
        reportAndWait(QString());
        QCOMPARE(home->tunnelStatus(), TunnelStatus::Unknown);
        reportAndWait(QStringLiteral("disconnecting"));
        QVERIFY(!home->isConnected());

        // A failing "status" keeps the last status.
        reportAndWait(QStringLiteral("connected"));
        rig->tunnelService.fail(QStringLiteral("status"), QStringLiteral("busy"));
        rig->tunnelService.report(QStringLiteral("disconnected"));
        QTRY_COMPARE(rig->tunnelService.methods().count(QStringLiteral("status")), 6);
        QTest::qWait(50);
        QVERIFY(home->isConnected());
    }

    // The home screen says the internet is blocked while the service blocks
    // and the tunnel is not up, lockdown or not; a protection report costs no
    // "status" request and does not touch the status.
    void blockedState_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<bool>("lockdown");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("connected, kill switch on") << "connected" << true << false << false;
        QTest::newRow("dropped") << "disconnected" << true << false << true;
        QTest::newRow("lockdown while disconnected") << "disconnected" << true << true << true;
        QTest::newRow("on the way up") << "connecting" << true << false << false;
        QTest::newRow("on the way down") << "disconnecting" << true << true << false;
        QTest::newRow("disconnected, nothing blocks") << "disconnected" << false << false << false;
    }
    void blockedState()
    {
        QFETCH(QString, status);
        QFETCH(bool, blocking);
        QFETCH(bool, lockdown);
        QFETCH(bool, blocked);
        open();
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        reportAndWait(status);
        const qsizetype statusRequests = rig->tunnelService.methods().count(QStringLiteral("status"));
        QSignalSpy changes(home, &HomeScreenDesktop::protectionChanged);
        rig->tunnelService.setProtection({lockdown, false, blocking});
        if (blocking || lockdown)
            QVERIFY(changes.wait(5000));
        QCOMPARE(home->isInternetBlocked(), blocked);
        QCOMPARE(home->isLockdown(), lockdown);
        QCOMPARE(home->tunnelStatusText(), status);
        QTest::qWait(50);
        QCOMPARE(rig->tunnelService.methods().count(QStringLiteral("status")), statusRequests);

        // Connecting ends it.
        if (status != u"connected")
            reportAndWait(QStringLiteral("connected"));
        QVERIFY(!home->isInternetBlocked());
    }

    // While connected a press disconnects; only the report changes the look.
    void pressWhileConnectedDisconnects()
    {
        open();
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        reportAndWait(QStringLiteral("connected"));
        rig->tunnelService.clearRequests();
        press();
        QCOMPARE(rig->tunnelService.methods(), QStringList{"disconnect"});
        QVERIFY(home->isConnected());
        QVERIFY(rig->server.requestsTo("/api/v1/servers/connect/tokDE1").isEmpty());
        reportAndWait(QStringLiteral("disconnected"));
        QVERIFY(!home->isConnected());
    }

    // Closing: "disconnect" reaches the service before the plug-in settles;
    // a silent service holds the close only for the bound.
    void closingDisconnects_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("answered") << false;
        QTest::newRow("service silent") << true;
    }
    void closingDisconnects()
    {
        QFETCH(bool, silent);
        open();
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        reportAndWait(QStringLiteral("connected"));
        if (silent)
            rig->tunnelService.silence(QStringLiteral("disconnect"));
        rig->tunnelService.clearRequests();
        rig->console.lines.clear();
        rig->lifecycle.setState(AppLifecycle::State::Detached);
        QCOMPARE(rig->console.lines, (QStringList{"📲 Lifecycle: detached", "Uygulama kapatıldı"}));
        // The shipped bound, scaled, is shorter than the request's own time-out:
        // a silent service is given up on by the bound.
        QVERIFY(timelimits::tunnelShutdown() < timelimits::tunnelRequest());
        const bool settled =
            rig->tunnel->settle(silent ? timelimits::tunnelShutdown() : std::chrono::milliseconds(5000));
        QCOMPARE(settled, !silent);
        QCOMPARE(rig->tunnelService.methods(), QStringList{"disconnect"});
    }

    // A replaced screen stops listening: its lifecycle and reports are over.
    void replacedScreenLetsGo()
    {
        open();
        QPointer<HomeScreenDesktop> first = home;
        rig->navigator.replaceAll(new HomeScreenDesktop);
        rig->tunnelService.clearRequests();
        rig->lifecycle.setState(AppLifecycle::State::Detached);
        QTest::qWait(100);
        QCOMPARE(rig->tunnelService.methods().count(QStringLiteral("disconnect")), 1);
        QVERIFY(!first);
    }
};

QTEST_GUILESS_MAIN(TestHomeScreen)
#include "test_home_screen.moc"
