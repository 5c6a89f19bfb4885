// The window and the command-line tool at the same time: what the tool does
// reaches the window's screens — a connect through the tunnel service's
// reports, a sign-in or sign-out through the preference store they share.

#include "account/sign_in_watch.h"
#include "cli_run.h"
#include "desktop/home/home_screen_desktop.h"
#include "fixtures/service_fixture.h"
#include "fixtures/tunnel_double.h"
#include "globals/app_globals.h"
#include "platform/app_lifecycle.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "support/test_support.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

// Runs the window's objects in this process beside the command-line tool and checks that the
// tool's effects show up in them. Both sides share one started service, one preference directory
// and one tunnel service double, so a sign-in travels through the preferences and a connect
// through the double's reports. initTestCase has to run first, as it starts the servers, registers
// the account and installs the context. The first test needs a signed-out start, and each test
// signs out at its end.
class TestCliWindow : public QObject {
    Q_OBJECT

    ServiceProcess service;
    TunnelServiceDouble tunnelService;
    testsupport::TempPreferences prefs;
    AppLifecycle lifecycle;
    // Built in initTestCase once AppConfig is set; declared after the double, so it is destroyed
    // before it.
    std::unique_ptr<LocalTunnelPlugin> tunnel;
    NoticeHost notices;
    Navigator navigator;
    testsupport::ConsoleCapture console;
    QString accountNumber;

    clitest::Outcome tool(const QStringList &arguments, const QByteArray &input = {})
    {
        return clitest::run({QUrl(service.baseUrl()).authority(), service.caFile(), prefs.dir.path(),
                             tunnelService.channelName(), {}, {}},
                            arguments, input);
    }

private slots:
    void initTestCase()
    {
        // Has to come first: the base URL and CA file read below belong to the running service.
        QVERIFY2(service.start({}), qPrintable(service.output()));
        QVERIFY(tunnelService.start());
        AppConfig config = AppConfig::fromBuild();
        config.apiHost = config.updateHost = QUrl(service.baseUrl()).authority();
        config.caFile = service.caFile();
        config.probeUrls = {};
        config.tunnelSocket = tunnelService.channelName();
        AppConfig::set(config);
        AppGlobals::reset();
        AppGlobals::platformName = QStringLiteral("windows");
        ServiceClient client(service);
        client.headers["sourceToken"] = AppConfig::fromBuild().sourceTokens.value(QStringLiteral("windows")).toLatin1();
        accountNumber = client.registerAccount().accountNumber;
        tunnel = std::make_unique<LocalTunnelPlugin>(LocalTunnelPlugin::defaultChannelName(),
                                                     TunnelSettings::fromBuild());
        // The context holds plain pointers to this class's members and owns none of them.
        AppContext ctx;
        ctx.navigator = &navigator;
        ctx.notices = &notices;
        ctx.preferences = prefs.store.get();
        ctx.tunnel = tunnel.get();
        ctx.lifecycle = &lifecycle;
        AppContext::install(ctx);
        // The service's part of a connect and a disconnect, reported to
        // every listener as the tunnel service does.
        QObject::connect(&tunnelService, &TunnelServiceDouble::requestReceived, this, [this](const QString &method) {
            // Any method other than these two gives an empty string, so the handler returns
            // without touching the status.
            const QString now = method == u"connect" ? QStringLiteral("connected")
                                : method == u"disconnect" ? QStringLiteral("disconnected")
                                                          : QString();
            if (now.isEmpty())
                return;
            // Set before reporting, so the double already holds the new state when listeners hear
            // of it.
            tunnelService.setStatus(now);
            tunnelService.report(now);
        });
    }

    void cleanupTestCase()
    {
        // Drops the pointers while the members behind them still exist.
        AppContext::install({});
        service.stop();
    }

    // The window is signed out; the tool signs in, then out: the window's
    // session follows each, so it never shows an account that is gone.
    void signInAndOutReachTheWindow()
    {
        SignInWatch watch(*prefs.store);
        watch.start();
        // Attached after start(), so the counts below begin with what the tool does.
        QSignalSpy changed(&watch, &SignInWatch::changedElsewhere);
        QVERIFY(AppGlobals::deviceToken.isEmpty());

        const clitest::Outcome in = tool({"account", "login"}, accountNumber.toLatin1() + '\n');
        EXPECT_EXIT(in, 0);
        // Keeps the event loop turning for up to ten seconds; a failure returns here, so
        // changed[0] is never read from an empty list.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        QCOMPARE(changed[0][0].toBool(), true);
        QCOMPARE(AppGlobals::accountNumber, accountNumber);
        QVERIFY(!AppGlobals::deviceToken.isEmpty());

        // The window's own sign-in state is not news to it.
        QVERIFY(!QCoro::waitFor(watch.check()));

        const clitest::Outcome out = tool({"account", "logout"});
        EXPECT_EXIT(out, 0);
        // The spy is not cleared, so the count is cumulative: the login is entry 0, the logout
        // entry 1.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 10000);
        QCOMPARE(changed[1][0].toBool(), false);
        QVERIFY(AppGlobals::deviceToken.isEmpty());
        QVERIFY(AppGlobals::accountNumber.isEmpty());
    }

    void connectWithTheToolShowsInTheWindow()
    {
        EXPECT_EXIT(tool({"account", "login"}, accountNumber.toLatin1() + '\n'), 0);
        // No watch is running in this test, so a single check brings the tool's sign-in into the
        // window's state before the home screen is created.
        QVERIFY(QCoro::waitFor(SignInWatch(*prefs.store).check()));
        auto *home = new HomeScreenDesktop;
        navigator.replaceAll(home);
        QVERIFY(!home->isConnected());

        // The request reaches the double, whose handler from initTestCase reports "connected", and
        // the home screen follows that report.
        const clitest::Outcome connected = tool({"connect", "zurich", "--wait"});
        EXPECT_EXIT(connected, 0);
        QTRY_VERIFY_WITH_TIMEOUT(home->isConnected(), 10000);

        // Protection changes reach it the same way.
        EXPECT_EXIT(tool({"lockdown", "on"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(home->isLockdown(), 10000);
        EXPECT_EXIT(tool({"lockdown", "off"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!home->isLockdown(), 10000);

        const clitest::Outcome disconnected = tool({"disconnect"});
        EXPECT_EXIT(disconnected, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!home->isConnected(), 10000);
        // The same screen followed the whole run; it was not replaced on the way.
        QVERIFY(home->isMounted());
        EXPECT_EXIT(tool({"account", "logout"}), 0);
    }
};

// Creates a QCoreApplication, so the screens run without a display while QTRY waits still have an
// event loop.
QTEST_GUILESS_MAIN(TestCliWindow)
#include "test_cli_window.moc"
