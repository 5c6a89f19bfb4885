// The home screen against the reference service itself, with the tunnel
// service double in place of the privileged side: the service picks a
// server, issues a real WireGuard configuration for it, and the client hands
// that to the tunnel; the look follows the reports; a second press
// disconnects.

#include "desktop/home/home_screen_desktop.h"
#include "fixtures/service_fixture.h"
#include "fixtures/tunnel_double.h"
#include "globals/app_globals.h"
#include "platform/app_lifecycle.h"
#include "platform/local_tunnel_plugin.h"
#include "support/test_support.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

class TestConnectionService : public QObject {
    Q_OBJECT

    ServiceProcess service;
    TunnelServiceDouble tunnelService;
    testsupport::TempPreferences prefs;
    // The screens go before the tunnel and the lifecycle they hold on to.
    AppLifecycle lifecycle;
    std::unique_ptr<LocalTunnelPlugin> tunnel;
    NoticeHost notices;
    Navigator navigator;
    testsupport::ConsoleCapture console;

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start({}), qPrintable(service.output()));
        QVERIFY(tunnelService.start());
        AppConfig config = AppConfig::fromBuild();
        config.apiHost = config.updateHost = QUrl(service.baseUrl()).authority();
        config.caFile = service.caFile();
        config.probeUrls = {service.baseUrl() + QStringLiteral("/")};
        config.tunnelSocket = tunnelService.channelName();
        AppConfig::set(config);
        AppGlobals::reset();
        AppGlobals::platformName = QStringLiteral("windows"); // what start-up sets

        // Signed in as a new account of the service.
        ServiceClient client(service);
        client.headers["sourceToken"] = config.sourceTokens.value(QStringLiteral("windows")).toLatin1();
        const SignedIn account = client.registerAccount();
        QVERIFY(!account.token.isEmpty());
        AppGlobals::deviceToken = account.token;
        AppGlobals::accountNumber = account.accountNumber;

        tunnel = std::make_unique<LocalTunnelPlugin>(LocalTunnelPlugin::defaultChannelName(),
                                                     TunnelSettings::fromBuild());
        AppContext ctx;
        ctx.navigator = &navigator;
        ctx.notices = &notices;
        ctx.preferences = prefs.store.get();
        ctx.tunnel = tunnel.get();
        ctx.lifecycle = &lifecycle;
        AppContext::install(ctx);
    }

    void cleanupTestCase()
    {
        AppContext::install({});
        service.stop();
    }

    void easyConnectThenConnectThenDisconnect()
    {
        auto *home = new HomeScreenDesktop;
        navigator.replaceAll(home);
        QTRY_VERIFY2_WITH_TIMEOUT(!AppGlobals::selectedServerToken.isEmpty(),
                                  qPrintable(console.lines.join(u'\n')), 15000);
        QVERIFY(!AppGlobals::selectedServerCode.isEmpty());
        QVERIFY(AppGlobals::selectedServerLocation.contains(u", "));

        QSignalSpy finished(home, &HomeScreenDesktop::pressFinished);
        home->pressConnect();
        QVERIFY(finished.wait(20000));
        QCOMPARE(tunnelService.methods().count(QStringLiteral("connect")), 1);
        const QString config = [&] {
            for (const TunnelServiceDouble::Request &r : tunnelService.requests())
                if (r.method == u"connect")
                    return r.arg("cfg");
            return QString();
        }();
        // A real configuration of the service, for the server it picked.
        QVERIFY(config.contains(QStringLiteral("[Interface]")) && config.contains(QStringLiteral("[Peer]")));
        QVERIFY(config.contains(QStringLiteral("PrivateKey")));
        for (const QString &line : console.lines)
            QVERIFY2(!line.contains(QStringLiteral("PrivateKey")) && !line.contains(AppGlobals::deviceToken),
                     qPrintable(line));

        // The look follows the tunnel service's reports only.
        QVERIFY(!home->isConnected());
        tunnelService.setStatus(QStringLiteral("connected"));
        tunnelService.report(QStringLiteral("connected"));
        QTRY_VERIFY(home->isConnected());

        home->pressConnect();
        QTRY_COMPARE(tunnelService.methods().count(QStringLiteral("disconnect")), 1);
        tunnelService.setStatus(QStringLiteral("disconnected"));
        tunnelService.report(QStringLiteral("disconnected"));
        QTRY_VERIFY(!home->isConnected());
    }
};

QTEST_GUILESS_MAIN(TestConnectionService)
#include "test_connection_service.moc"
