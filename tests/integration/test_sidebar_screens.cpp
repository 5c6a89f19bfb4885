// Split tunnelling, the language screen and the settings screen as the
// sidebar opens them, with preferences in a temporary folder, recorded
// alerts and, for the settings, the tunnel service double, an autostart
// folder of the test's own and a diagnostics archive in a temporary folder.

#include "desktop/home/home_screen_desktop.h"
#include "desktop/settings/language_screen_desktop.h"
#include "desktop/settings/settings_screen_desktop.h"
#include "desktop/split/split_tunneling_screen_desktop.h"
#include "fixtures/tunnel_double.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/localization.h"
#include "platform/login_autostart.h"
#include "platform/plugin_service_log.h"
#include "platform/tunnel_wire.h"
#include "support/client_env.h"

#include <QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
#include "platform/translations.h"

using testsupport::ClientEnv;

class TestSidebarScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<ClientEnv> env;
    std::unique_ptr<LocalizationService> localization;
    QTemporaryDir apps;

    PreferenceStore &store() { return env->store(); }
    std::optional<QStringList> storedApps()
    {
        return QCoro::waitFor(store().readTextList(prefkeys::splitTunnelingApps));
    }

    // A split tunnelling screen over the temporary bundle folder, once both
    // its settings and its scan are in.
    SplitTunnelingScreenDesktop *openSplit()
    {
        auto *screen = new SplitTunnelingScreenDesktop({{apps.filePath("Applications")}, {}});
        env->navigator.push(screen);
        if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
            qWarning("the scan did not end");
        QTest::qWait(50); // the settings' reads
        return screen;
    }

    // The tunnel service double and a plug-in of the client that reaches it,
    // installed in the context; the service may be stopped to be absent.
    std::unique_ptr<TunnelServiceDouble> tunnelService;
    std::unique_ptr<LocalTunnelPlugin> tunnel;
    void useTunnelService(bool running)
    {
        tunnelService = std::make_unique<TunnelServiceDouble>();
        QVERIFY(tunnelService->start());
        if (!running)
            tunnelService->stop();
        tunnel =
            std::make_unique<LocalTunnelPlugin>(tunnelService->channelName(), TunnelSettings::fromBuild());
        AppContext::get().tunnel = tunnel.get();
    }
    // A settings screen once its first question to the service is answered.
    SettingsScreenDesktop *openSettings()
    {
        auto *screen = new SettingsScreenDesktop;
        env->navigator.push(screen);
        if (!QTest::qWaitFor([screen] { return !screen->isChecking(); }, 10000))
            qWarning("the service was not asked");
        return screen;
    }
    // Presses a switch and waits until the service has answered.
    void press(SettingsScreenDesktop *screen, const char *which, bool on)
    {
        QSignalSpy requests(tunnelService.get(), &TunnelServiceDouble::requestReceived);
        QMetaObject::invokeMethod(screen, which, Q_ARG(bool, on));
        QVERIFY(screen->isLockdownBusy() || screen->isAllowLanBusy());
        QVERIFY(requests.wait(5000));
        QTRY_VERIFY(!screen->isLockdownBusy() && !screen->isAllowLanBusy());
    }

    void signIn(bool signedIn)
    {
        AppGlobals::deviceToken = signedIn ? QStringLiteral("tok-abc") : QString();
        AppGlobals::accountNumber = signedIn ? QStringLiteral("1234567812345678") : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(apps.isValid());
        for (const char *name : {"Alpha.app", "Beta.app", "Gamma.app"})
            QVERIFY(QDir(apps.path()).mkpath(QStringLiteral("Applications/") + name));
    }
    void init()
    {
        env = std::make_unique<ClientEnv>();
        QVERIFY(env->start());
        localization = std::make_unique<LocalizationService>(store());
        QCoro::waitFor(localization->init(QStringLiteral("en-US")));
        AppContext::get().localization = localization.get();
        // The screen underneath, as the sidebar pushes over it.
        env->navigator.replaceAll(new LanguageScreenDesktop);
    }
    void cleanup()
    {
        env.reset();
        tunnel.reset();
        tunnelService.reset();
        localization.reset();
    }

    // The screen says that chosen apps may send their first packets outside
    // the VPN exactly while the service's last split connect said it can
    // only move them once seen, also when that word comes while it is open.
    void saysWhenChosenAppsAreMovedOnceSeen()
    {
        useTunnelService(true);
        const QString apps = QStringLiteral(R"([{"entry":"/x/a.desktop","executables":["/usr/bin/true"]}])");
        SplitTunnelingScreenDesktop *screen = openSplit();
        QVERIFY(!screen->movedWhenSeen());
        QSignalSpy changed(screen, &SplitTunnelingScreenDesktop::changed);
        tunnelService->answerWithNotice(QStringLiteral("connect"), nullptr,
                                        QLatin1String(tunnelwire::splitMovedWhenSeenNotice) + QStringLiteral(" (no BTF)"));
        QVERIFY(QCoro::waitFor(tunnel->connectTunnel(QStringLiteral("[Interface]\n"), apps)).ok());
        QVERIFY(screen->movedWhenSeen());
        QVERIFY(!changed.isEmpty());
        tunnelService->answerWithNotice(QStringLiteral("connect"), nullptr, QLatin1String(tunnelwire::splitMarkedNotice));
        QVERIFY(QCoro::waitFor(tunnel->connectTunnel(QStringLiteral("[Interface]\n"), apps)).ok());
        QVERIFY(!screen->movedWhenSeen());
    }

    // Each press starts from the selection shown and is stored at once; a
    // stored application that is no longer installed stays stored.
    void choosingApplications()
    {
        const QString alpha = apps.filePath("Applications/Alpha.app");
        const QString beta = apps.filePath("Applications/Beta.app");
        QVERIFY(
            QCoro::waitFor(store().writeTextList(prefkeys::splitTunnelingApps, {"/Applications/Gone.app"})));
        SplitTunnelingScreenDesktop *screen = openSplit();
        QCOMPARE(screen->installedApps().size(), size_t(3));
        QCOMPARE(screen->chosenPaths(), QStringList{"/Applications/Gone.app"});

        QCoro::waitFor(screen->saveApps(SplitTunnelingScreenDesktop::toggled(screen->chosenPaths(), alpha)));
        QCoro::waitFor(screen->saveApps(SplitTunnelingScreenDesktop::toggled(screen->chosenPaths(), beta)));
        QCOMPARE(storedApps(), std::optional(QStringList{"/Applications/Gone.app", alpha, beta}));
        QCoro::waitFor(screen->saveApps(SplitTunnelingScreenDesktop::toggled(screen->chosenPaths(), alpha)));
        QCOMPARE(storedApps(), std::optional(QStringList{"/Applications/Gone.app", beta}));
        QCOMPARE(screen->chosenPaths(), *storedApps());
        QCOMPARE(env->alertMessages(), QStringList(3, QStringLiteral("Split Tunneling kaydedildi.")));
        QCOMPARE(env->alerts.constLast().first, QStringLiteral("success"));

        // The rows say which are chosen.
        const QVariantList rows = screen->appRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].toMap().value("chosen").toBool(), true);
        QCOMPARE(rows[0].toMap().value("chosen").toBool(), false);
        QCOMPARE(rows[0].toMap().value("initial").toString(), QStringLiteral("A"));
    }

    // The query of the next connect request, from a home screen's press.
    QByteArray nextConnectQuery()
    {
        const qsizetype before = env->server.requestsTo("/api/v1/servers/connect/tokX").size();
        auto *home = new HomeScreenDesktop;
        env->navigator.push(home);
        home->pressConnect();
        if (!QTest::qWaitFor(
                [&] { return env->server.requestsTo("/api/v1/servers/connect/tokX").size() > before; },
                30000))
            return "(no request)";
        if (!QTest::qWaitFor([home] { return !home->isConnecting(); }, 30000))
            return "(still connecting)";
        env->navigator.back();
        return env->server.requestsTo("/api/v1/servers/connect/tokX").constLast().query;
    }

    // The switch moves once stored, says to reconnect, and the next connect
    // request carries both values.
    void switchReachesTheNextConnection()
    {
        signIn(true);
        AppGlobals::selectedServerToken = QStringLiteral("tokX");
        env->server.route("GET", "/api/v1/servers/connect/tokX",
                          HttpsFixture::json(200, R"({"status":{"status":"error","errors":[]}})"));
        SplitTunnelingScreenDesktop *screen = openSplit();
        QVERIFY(!screen->isEnabled());
        QCoro::waitFor(screen->storeEnabled(true));
        QVERIFY(screen->isEnabled());
        QCOMPARE(env->alerts.constLast(),
                 qMakePair(QStringLiteral("help"), QStringLiteral("Değişiklikler için yeniden bağlanın.")));
        QCoro::waitFor(
            screen->saveApps({QStringLiteral(" /Applications/A.app "), QString(), "/Applications/A.app"}));
        QCOMPARE(QCoro::waitFor(store().readFlag(prefkeys::splitTunnelingEnabled)), std::optional(true));
        QCOMPARE(
            nextConnectQuery(),
            QByteArray("split_tunneling_enabled=1&split_tunneling_apps=%5B%22%2FApplications%2FA.app%22%5D"));
        QCoro::waitFor(screen->storeEnabled(false));
        QCOMPARE(
            nextConnectQuery(),
            QByteArray("split_tunneling_enabled=0&split_tunneling_apps=%5B%22%2FApplications%2FA.app%22%5D"));
    }

    // A screen that is no longer shown: its writes still land, but it
    // hears nothing and says nothing.
    void closedScreenStillStores()
    {
        SplitTunnelingScreenDesktop screen({{apps.filePath("Applications")}, {}});
        QVERIFY(!screen.isMounted());
        QCoro::waitFor(screen.storeEnabled(true));
        QCoro::waitFor(screen.saveApps({QStringLiteral("/x.app")}));
        QCOMPARE(QCoro::waitFor(store().readFlag(prefkeys::splitTunnelingEnabled)), std::optional(true));
        QCOMPARE(storedApps(), std::optional(QStringList{"/x.app"}));
        QVERIFY(!screen.isEnabled());
        QVERIFY(screen.chosenPaths().isEmpty());
        QVERIFY(screen.installedApps().empty()); // never shown: never scanned
        QVERIFY(env->alerts.isEmpty());
    }

    // A tap only selects; save switches, stores the tag and goes home or to
    // the welcome screen; back stores and switches nothing.
    void languageChoice_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("expectedLocale");
        QTest::addColumn<QString>("expectedScreen");
        QTest::newRow("Turkish saved") << "tr-TR" << true << true << "tr-TR"
                                       << "HomeScreenDesktop";
        QTest::newRow("Japanese, back") << "ja-JP" << false << true << "en-US"
                                        << "HomeScreenDesktop";
        QTest::newRow("saved signed out") << "de-DE" << true << false << "de-DE"
                                          << "WelcomeScreenDesktop";
        QTest::newRow("back signed out") << "de-DE" << false << false << "en-US"
                                         << "WelcomeScreenDesktop";
    }
    void languageChoice()
    {
        QFETCH(QString, tag);
        QFETCH(bool, save);
        QFETCH(bool, signedIn);
        QFETCH(QString, expectedLocale);
        QFETCH(QString, expectedScreen);
        signIn(signedIn);
        auto *screen = new LanguageScreenDesktop;
        env->navigator.push(screen);
        QCOMPARE(screen->selectedCode(), QStringLiteral("en-US"));
        screen->select(tag);
        QCOMPARE(localization->currentTag(), QStringLiteral("en-US"));
        if (save)
            QCoro::waitFor(screen->saveSelection());
        else
            screen->back();
        QCOMPARE(localization->currentTag(), expectedLocale);
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::selectedLocale)),
                 save ? std::optional(tag) : std::nullopt);
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::locale)),
                 save ? std::optional(QString(tag).replace(u'-', u'_')) : std::nullopt);
        QCOMPARE(env->currentScreen(), expectedScreen);
        QCOMPARE(env->navigator.depth(), 1);
        if (expectedScreen == u"HomeScreenDesktop")
            QVERIFY(env->settleHome());
    }

    // The switches show only what the service says: a press asks for the one
    // setting touched and shows busy meanwhile; a change made elsewhere shows
    // up by its report; an answer that changes nothing leaves the switch.
    void settingsFollowTheService()
    {
        useTunnelService(true);
        SettingsScreenDesktop *screen = openSettings();
        QVERIFY(screen->isAvailable());
        QVERIFY(!screen->lockdown() && !screen->allowLan());

        press(screen, "setLockdown", true);
        QCOMPARE(tunnelService->requests().constLast().method, QStringLiteral("setProtection"));
        QCOMPARE(tunnelService->requests().constLast().args.size(), 1u);
        QCOMPARE(tunnelService->requests().constLast().arg("lockdown"), QStringLiteral("true"));
        QVERIFY(screen->lockdown() && !screen->allowLan());

        // Someone else turns allow LAN on.
        tunnelService->clearRequests();
        tunnelService->setProtection({true, true, true});
        QTRY_VERIFY(screen->allowLan());
        QVERIFY(tunnelService->requests().isEmpty());

        // The service takes the request but keeps the setting.
        tunnelService->answer(
            QStringLiteral("setProtection"),
            boost::json::object{{"lockdown", true}, {"allowLan", true}, {"blocking", true}});
        press(screen, "setAllowLan", false);
        QCOMPARE(tunnelService->requests().constLast().arg("allowLan"), QStringLiteral("false"));
        QTest::qWait(50);
        QVERIFY(screen->allowLan() && screen->lockdown());
        QVERIFY(env->alerts.isEmpty());
    }

    // A refused change: the switch stays where it was, busy ends, an alert
    // says why.
    void refusedChange_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("alert");
        QTest::newRow("another user's tunnel")
            << QString::fromLatin1(tunnelwire::notOwnerError)
            << "This VPN connection was started by another user of this computer. Only that user (or an "
               "administrator) can change or end it.";
        QTest::newRow("any other") << "nft failed"
                                   << "The setting couldn't be changed. Please try again.";
    }
    void refusedChange()
    {
        QFETCH(QString, error);
        QFETCH(QString, alert);
        useTunnelService(true);
        SettingsScreenDesktop *screen = openSettings();
        tunnelService->fail(QStringLiteral("setProtection"), error);
        press(screen, "setLockdown", true);
        QVERIFY(!screen->lockdown());
        QCOMPARE(env->alerts, (QList<QPair<QString, QString>>{{"error", alert}}));
    }

    // No service: nothing can be pressed and the screen says so, until the
    // service comes and reports.
    void noServiceDisablesTheSwitches()
    {
        useTunnelService(false);
        SettingsScreenDesktop *screen = openSettings();
        QVERIFY(!screen->isAvailable());
        screen->setLockdown(true);
        screen->setAllowLan(true);
        QVERIFY(!screen->isLockdownBusy() && !screen->isAllowLanBusy());
        QVERIFY(tunnelService->requests().isEmpty());

        tunnelService->setProtection({true, false, true});
        QVERIFY(tunnelService->start());
        QTRY_VERIFY_WITH_TIMEOUT(screen->isAvailable(), 10000);
        QVERIFY(screen->lockdown());
        QVERIFY(tunnelService->requests().isEmpty());
    }

    // The start-up switches: "Connect when the app starts" is a stored
    // preference; "Start at login" is the autostart entry, which the switch
    // writes and removes and always reflects, recorded in the preferences too.
    void startupSwitches()
    {
        useTunnelService(true);
        QTemporaryDir config;
        LoginAutostart autostart(config.filePath(QStringLiteral("autostart")),
                                 QStringLiteral("/opt/Lumaveil VPN/100%/lumaveil-vpn"));
        AppContext::get().autostart = &autostart;
        SettingsScreenDesktop *screen = openSettings();
        QTRY_VERIFY(!screen->connectOnStart() && !screen->startAtLogin() && screen->startAtLoginAvailable());

        screen->setConnectOnStart(true);
        QVERIFY(screen->connectOnStart());
        QCOMPARE(QCoro::waitFor(store().readFlag(prefkeys::connectOnStart)), std::optional<bool>(true));
        SettingsScreenDesktop *again = openSettings();
        QTRY_VERIFY(again->connectOnStart()); // a new screen reads it from the store

        screen->setStartAtLogin(true);
        QVERIFY(screen->startAtLogin());
        QFile entry(autostart.filePath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        QVERIFY2(text.startsWith("[Desktop Entry]\nType=Application\n"), text.constData());
        QVERIFY2(text.contains("\nExec=\"/opt/Lumaveil VPN/100%%/lumaveil-vpn\" --minimized\n"), text.constData());
        QCOMPARE(QCoro::waitFor(store().readFlag(prefkeys::startAtLogin)), std::optional<bool>(true));
        screen->setStartAtLogin(false);
        QVERIFY(!screen->startAtLogin() && !QFile::exists(autostart.filePath()));
        QCOMPARE(QCoro::waitFor(store().readFlag(prefkeys::startAtLogin)), std::optional<bool>(false));
        // Removed by hand: the switch says so.
        QVERIFY(autostart.setEnabled(true) == std::nullopt);
        QVERIFY(screen->startAtLogin());
        QVERIFY(QFile::remove(autostart.filePath()));
        QVERIFY(!screen->startAtLogin());

        // A folder that cannot be made: the switch stays off and says why.
        LoginAutostart blocked(autostart.filePath() + QStringLiteral("/autostart"), QStringLiteral("/bin/true"));
        QVERIFY(QFile(autostart.filePath()).open(QIODevice::WriteOnly)); // a file where the folder would go
        AppContext::get().autostart = &blocked;
        screen->setStartAtLogin(true);
        QVERIFY(!screen->startAtLogin());
        QCOMPARE(env->alerts.size(), 1);
        QCOMPARE(env->alerts[0].first, QStringLiteral("error"));
        QCOMPARE(env->alerts[0].second, translations::text("start_at_login_failed"));
        AppContext::get().autostart = nullptr;
        QVERIFY(!openSettings()->startAtLoginAvailable());
    }

    // "Export diagnostics": the archive where the user chose, and one line
    // that says how it went.
    void exportDiagnosticsSaysHowItWent()
    {
        useTunnelService(true);
        PluginServiceLog serviceLog(tunnel.get());
        AppContext::get().serviceLog = &serviceLog;
        QTemporaryDir dir;
        SettingsScreenDesktop *screen = openSettings();
        QCOMPARE(screen->diagnosticsOutcome(), SettingsScreenDesktop::DiagnosticsOutcome::None);
        QVERIFY(screen->suggestedDiagnosticsName().endsWith(QStringLiteral(".tar")));

        const QString path = dir.filePath(screen->suggestedDiagnosticsName());
        screen->exportDiagnostics(QUrl::fromLocalFile(path));
        QVERIFY(screen->diagnosticsBusy());
        QTRY_COMPARE(screen->diagnosticsOutcome(), SettingsScreenDesktop::DiagnosticsOutcome::Saved);
        QVERIFY(!screen->diagnosticsBusy());
        QVERIFY(QFileInfo(path).size() > 0);
        QVERIFY(tunnelService->methods().contains(QStringLiteral("log")));

        screen->exportDiagnostics(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone/diagnostics.tar"))));
        QTRY_COMPARE(screen->diagnosticsOutcome(), SettingsScreenDesktop::DiagnosticsOutcome::Failed);
        QVERIFY(env->console.lines.last().startsWith(QStringLiteral("Diagnostics not written: Cannot write ")));
        QVERIFY(env->alerts.isEmpty());
    }

    // The selection follows the interface language, and the table its order.
    void languageTable()
    {
        QCoro::waitFor(localization->setLocale(QStringLiteral("tr-TR")));
        LanguageScreenDesktop screen;
        QCOMPARE(screen.selectedCode(), QStringLiteral("tr-TR"));
        QStringList codes;
        for (const LanguageEntry &entry : LanguageScreenDesktop::languages())
            codes << QString::fromLatin1(entry.code);
        QCOMPARE(codes, LocalizationService::supportedLocales());
        QCoro::waitFor(localization->setLocale(QStringLiteral("ar-SA")));
        QCOMPARE(screen.selectedCode(), QStringLiteral("ar-SA"));
    }
};

QTEST_GUILESS_MAIN(TestSidebarScreens)
#include "test_sidebar_screens.moc"
