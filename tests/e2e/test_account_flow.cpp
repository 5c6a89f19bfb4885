// The client in the real window against the reference service, with the
// tunnel service double in place of the privileged side: register, see the
// new number, go home, log out, sign in again with the same number into a
// full device list, remove a device, land home; then connect with the
// server the service picks, follow the reports, disconnect, and close.

#include "controllers/my_app.h"
#include "fixtures/service_fixture.h"
#include "fixtures/tunnel_double.h"
#include "globals/app_globals.h"
#include "platform/app_lifecycle.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/localization.h"
#include "support/quick_support.h"
#include "support/root_window.h"
#include "support/test_support.h"
#include "ui/app_setup.h"
#include "ui/desktop_clipboard.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QTest>

using namespace quicksupport;

class TestAccountFlow : public QObject {
    Q_OBJECT

    ServiceProcess service;
    DesktopClipboard clipboard;
    TunnelServiceDouble tunnelService;
    AppLifecycle lifecycle;
    std::unique_ptr<LocalTunnelPlugin> tunnel;
    RootWindow app;
    QQuickWindow *window = nullptr;
    MyApp *root = nullptr;
    PreferenceStore &store() { return *app.prefs.store; }

    QString screenName() const
    {
        Screen *screen = root->navigator().current();
        return screen ? QString::fromLatin1(screen->metaObject()->className()) : QString();
    }

    // Waits for a control of the view on top and presses it.
    bool press(const char *name)
    {
        QQuickItem *item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = control(window, name)) != nullptr; }, 15000))
            return false;
        click(window, item);
        return true;
    }

private slots:
    void initTestCase()
    {
        // Two devices per account, so that a second sign-in elsewhere fills it.
        QVERIFY2(service.start({QStringLiteral("--device-limit"), QStringLiteral("2")}),
                 qPrintable(service.output()));
        AppConfig config = AppConfig::fromBuild();
        const QString host = QUrl(service.baseUrl()).authority();
        config.apiHost = config.updateHost = host;
        config.webBaseUrl = service.baseUrl();
        config.caFile = service.caFile();
        config.probeUrls = {service.baseUrl() + QStringLiteral("/")};
        QVERIFY(tunnelService.start());
        config.tunnelSocket = tunnelService.channelName();
        AppConfig::set(config);
        tunnel = std::make_unique<LocalTunnelPlugin>(LocalTunnelPlugin::defaultChannelName(),
                                                     TunnelSettings::fromBuild());

        QVERIFY(app.open({1100, 720}, [this](AppContext &ctx) {
            ctx.clipboard = &clipboard;
            ctx.tunnel = tunnel.get();
            ctx.lifecycle = &lifecycle;
        }));
        window = app.window;
        root = app.root.get();
        root->start();
        QVERIFY(app.show());
    }

    void cleanupTestCase()
    {
        app.close();
        service.stop();
        QVERIFY2(WarningCollector::warnings().isEmpty(),
                 qPrintable(WarningCollector::warnings().join(u'\n')));
    }

    void flow()
    {
        // No sign-in stored: start-up ends on the welcome screen.
        QTRY_COMPARE_WITH_TIMEOUT(screenName(), QStringLiteral("WelcomeScreenDesktop"), 20000);
        QVERIFY(!control(window, "sidebarAccount"));

        // Register: the new number is shown exactly as the service made it.
        QVERIFY(press("registerButton"));
        QTRY_COMPARE_WITH_TIMEOUT(screenName(), QStringLiteral("CreatedAccountScreenDesktop"), 15000);
        QQuickItem *numberLabel = nullptr;
        QTRY_VERIFY((numberLabel = control(window, "createdAccountNumber")));
        const QString number = numberLabel->property("text").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{16}$")).match(number).hasMatch(),
                 qPrintable(number));
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::accountNumber)), std::optional(number));
        QCOMPARE(root->notices().message(), app.localization->tr(QStringLiteral("welcome")));

        // Home, with the account in the sidebar; then log out.
        QVERIFY(press("continueButton"));
        QTRY_COMPARE_WITH_TIMEOUT(screenName(), QStringLiteral("HomeScreenDesktop"), 15000);
        QTRY_VERIFY(control(window, "sidebarAccount"));
        QCOMPARE(control(window, "sidebarAccountNumber")->property("text").toString(),
                 QStringLiteral("**** **** **** ****"));
        QVERIFY(press("sidebarLogOut"));
        QTRY_COMPARE_WITH_TIMEOUT(screenName(), QStringLiteral("WelcomeScreenDesktop"), 15000);
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::deviceToken)), std::nullopt);

        // Two other devices sign in with the number: the list is full.
        ServiceClient elsewhere(service);
        elsewhere.headers["sourceToken"] =
            AppConfig::get().sourceTokens.value(QStringLiteral("windows")).toLatin1();
        for (int i = 0; i < 2; ++i)
            QCOMPARE(elsewhere.login(number).statusWord(), QStringLiteral("success"));

        // Typing the number and Enter: the device list.
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = control(window, "accountNumberField")));
        click(window, field);
        typeText(window, number);
        QCOMPARE(field->property("text").toString(),
                 number.left(4) + u' ' + number.mid(4, 4) + u' ' + number.mid(8, 4) + u' ' + number.mid(12));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(control(window, "removeDevice_1"), 15000);
        QVERIFY(!control(window, "removeDevice_2"));

        // Removing one signs in at once and goes home.
        QVERIFY(press("removeDevice_0"));
        QTRY_COMPARE_WITH_TIMEOUT(screenName(), QStringLiteral("HomeScreenDesktop"), 15000);
        QCOMPARE(root->notices().message(), app.localization->tr(QStringLiteral("device_removed_success")));
        QVERIFY(QCoro::waitFor(store().readText(prefkeys::deviceToken)).has_value());
        QCOMPARE(AppGlobals::accountNumber, number);
        QTRY_VERIFY(control(window, "sidebarAccount"));
    }

    void connectAndClose()
    {
        QCOMPARE(screenName(), QStringLiteral("HomeScreenDesktop"));
        // The service picks a server for an empty selection.
        QTRY_VERIFY_WITH_TIMEOUT(!control(window, "serverCode")->property("text").toString().isEmpty(),
                                 15000);
        QQuickItem *button = control(window, "connectButton");
        QCOMPARE(button->property("text").toString(), app.localization->tr(QStringLiteral("connect")));

        click(window, button);
        QTRY_COMPARE_WITH_TIMEOUT(tunnelService.methods().count(QStringLiteral("connect")), 1, 15000);
        // Connected only once the tunnel service says so; until then the
        // button cancels, and offers no second connect.
        QTRY_VERIFY(!button->property("isLoading").toBool());
        QCOMPARE(button->property("text").toString(), app.localization->tr(QStringLiteral("cancel_connecting")));
        tunnelService.setStatus(QStringLiteral("connected"));
        tunnelService.report(QStringLiteral("connected"));
        QTRY_COMPARE(button->property("text").toString(), app.localization->tr(QStringLiteral("disconnect")));
        QCOMPARE(control(window, "statusLine")->property("text").toString(),
                 app.localization->tr(QStringLiteral("connected")).toUpper());

        click(window, button);
        QTRY_COMPARE(tunnelService.methods().count(QStringLiteral("disconnect")), 1);
        tunnelService.setStatus(QStringLiteral("disconnected"));
        tunnelService.report(QStringLiteral("disconnected"));
        QTRY_COMPARE(button->property("text").toString(), app.localization->tr(QStringLiteral("connect")));

        // Closing asks the tunnel service to disconnect, and the request is
        // on its way before the process would end.
        lifecycle.setState(AppLifecycle::State::Detached);
        QVERIFY(tunnel->settle(std::chrono::seconds(5)));
        QTRY_COMPARE(tunnelService.methods().count(QStringLiteral("disconnect")), 2);
    }
};

QTEST_MAIN(TestAccountFlow)
#include "test_account_flow.moc"
