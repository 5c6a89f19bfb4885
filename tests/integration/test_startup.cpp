// The start-up sequence against a scripted HTTPS service on loopback, with the
// time limits scaled down.

#include "desktop/startup/splash_screen_desktop.h"
#include "fixtures/https_fixture.h"
#include "globals/app_globals.h"
#include "platform/app_version.h"
#include "platform/url_launcher.h"
#include "support/test_support.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"
#include "utils/time_limits.h"
#include "widgets/forced_update_screen.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testsupport::TempPreferences;

namespace {
// Stands in for the installed version. The "+12" suffix lets the tests check that screens show
// plain "1.5.0". v can be changed, so a test can clear it to act as a client that cannot read its
// own version.
struct FixedVersion final : AppVersionQuery {
    std::optional<QString> v = QStringLiteral("1.5.0+12");
    std::optional<QString> version() const override { return v; }
    std::optional<QString> buildNumber() const override { return QStringLiteral("12"); }
};

// Records the links instead of opening a browser. Both calls work on the list or the scheme alone,
// so a test can compare exactly what was asked for and how often.
struct RecordingLauncher final : UrlLauncher {
    QList<QUrl> opened;
    bool canLaunch(const QUrl &url) const override { return url.scheme() == u"https"; }
    bool launch(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// Kept on single lines: moc's lexer loses its way in multi-line raw strings.
const QByteArray kAppInfos =
    R"({"status":{"status":"success","message":null,"errors":[]},"data":{)"
    R"("windows_link":"https://dl.lumaveil.example/win","android_link":"https://dl.lumaveil.example/android",)"
    R"("ios_link":"","privacy_policy_is_active_app":true,"terms_of_service_is_active_app":true,)"
    R"("cookie_policy_is_active_app":false,"refund_policy_is_active_app":true,)"
    R"("latest_version":"1.5.0","min_supported_version":"1.0.0","windows_min_supported_version":"1.2.0"}})";
// Carries both an account number and a device name as text. The rejected bodies in
// unreadableAccountSignsOut_data leave one out or give it another type.
const QByteArray kAccountMe =
    R"({"status":{"status":"success"},"data":{)"
    R"("account":{"account_number":"1234567812345678"},"device":{"name":"Quiet Falcon"}}})";
// Lets 1.5.0 pass, as 1.1.0 is lower. The minimum differs from the 1.0.0 and 1.2.0 in kAppInfos,
// so the stored value tells which answer was saved last.
const QByteArray kLenientPolicy = R"({"latest_version":"1.5.0","min_supported_version":"1.1.0"})";
} // namespace

// Each test seeds the store and the server's routes, calls runStartup() and then checks the screen
// it ended on, the requests the server saw, the stored keys, AppGlobals and the alerts. init() and
// cleanup() run around each test function and each data row, so nothing stored by one case reaches
// the next.
class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpsFixture> server;
    // The fixture owns these objects, while AppContext gets plain pointers to them. They have to
    // stay alive for as long as that context is installed.
    std::unique_ptr<TempPreferences> prefs;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<NoticeHost> notices;
    FixedVersion version;
    RecordingLauncher launcher;
    QStringList alerts;
    // Owned by hand: init() creates it and cleanup() deletes it.
    testsupport::ConsoleCapture *console = nullptr;

    // Valid between init() and cleanup(), as prefs is empty outside them.
    PreferenceStore &store() { return *prefs->store; }

    // Changes just the probe address and keeps the rest of the current configuration, so it has to
    // come after the configuration is set and the server is started. Offline is played by a
    // loopback port on which nothing listens; the HTTPS service itself stays up, so a test can
    // still see whether it was asked.
    void useProbe(bool online)
    {
        AppConfig config = AppConfig::get();
        config.probeUrls = {online ? server->url("/probe")
                                   : QStringLiteral("https://127.0.0.1:%1/").arg(HttpsFixture::closedPort())};
        AppConfig::set(config);
    }

    // Runs the sequence to its end and returns the class of the screen it left.
    QString runStartup()
    {
        // The navigator gets the splash screen before the start, because the sequence leaves it by
        // changing the navigator's current screen. The spy is also in place before start(), or a
        // sequence that ends inside that call would go unnoticed and the wait would run its full
        // 15 s.
        auto *splash = new SplashScreenDesktop;
        navigator->replaceAll(splash);
        QSignalSpy finished(splash, &SplashScreenDesktop::finished);
        splash->start();
        // Without network waits the sequence may end inside start().
        if (finished.isEmpty() && !finished.wait(15000))
            return QStringLiteral("(still running)");
        // The class name is read from the meta-object of whatever screen is current now, so tests
        // can name a screen without including its header.
        return QString::fromLatin1(navigator->current()->metaObject()->className());
    }

private slots:
    // Limits of 1.2 s (policy file), 1.6 s (app information) and 2 s (account
    // check): room for TLS handshakes on a busy machine, yet short runs.
    void initTestCase() { timelimits::setScaleForTests(0.2); }

    void init()
    {
        // The server comes first, since the host, port, certificate file and probe address below
        // are all taken from it.
        server = std::make_unique<HttpsFixture>();
        QVERIFY(server->start());
        server->route("HEAD", "/probe", HttpsFixture::text(204, "text/plain", {}));
        AppConfig config = AppConfig::fromBuild();
        config.apiHost = config.updateHost = server->hostAndPort();
        config.caFile = server->caFile();
        config.webBaseUrl = QStringLiteral("https://www.lumaveil.example");
        AppConfig::set(config);
        // Reads the configuration back and changes it, so it must follow the set() above; the
        // other way round the probe address would be overwritten.
        useProbe(true);

        AppGlobals::reset();
        prefs = std::make_unique<TempPreferences>();
        navigator = std::make_unique<Navigator>();
        notices = std::make_unique<NoticeHost>();
        alerts.clear();
        // Keeps one entry per notice even if changed fires more than once for it. With one alert
        // kept, a further signal at serial 1 is skipped, as 1 > 1 is false, while a new notice at
        // serial 2 is added even if its text is the same. The list is cleared above because the
        // count belongs to the new NoticeHost.
        QObject::connect(notices.get(), &NoticeHost::changed, [this] {
            if (notices->isShown() && notices->serial() > alerts.size())
                alerts << notices->message();
        });
        // The version object lives as long as the test class, and unknownVersionBlocksAnyMinimum()
        // empties it, so it is set again here.
        version.v = QStringLiteral("1.5.0+12");
        launcher.opened.clear();
        AppContext ctx;
        ctx.navigator = navigator.get();
        ctx.notices = notices.get();
        ctx.preferences = prefs->store.get();
        ctx.appVersion = &version;
        ctx.urlLauncher = &launcher;
        AppContext::install(ctx);
        console = new testsupport::ConsoleCapture;
    }

    void cleanup()
    {
        // The context is emptied before the objects it points to are destroyed, so no dangling
        // pointer stays installed between tests.
        delete console;
        AppContext::install({});
        navigator.reset();
        notices.reset();
        server.reset();
        prefs.reset();
    }

    void firstRunCachesAndWelcomes()
    {
        server->route("GET", "/updates/version-policy.json", HttpsFixture::json(200, kLenientPolicy));
        server->route("GET", "/api/v1/app-infos", HttpsFixture::json(200, kAppInfos));
        QCOMPARE(runStartup(), QStringLiteral("WelcomeScreenDesktop"));

        const auto policyRequests = server->requestsTo("/updates/version-policy.json");
        QCOMPARE(policyRequests.size(), 1);
        // Checks the start of the query and leaves the value after "t=" open.
        QVERIFY(policyRequests[0].query.startsWith("platform=windows&t="));
        QVERIFY(policyRequests[0].header("sourceToken").isNull()); // not the API client
        QCOMPARE(server->requestsTo("/api/v1/app-infos").size(), 1);
        QVERIFY(server->requestsTo("/api/v1/account/me").isEmpty()); // no token stored

        QCOMPARE(AppGlobals::platformName, QStringLiteral("windows"));
        QCOMPARE(AppGlobals::windowsLink, QStringLiteral("https://dl.lumaveil.example/win"));
        // kAppInfos sets the cookie policy to false but has no disclaimer key at all. Both come
        // out inactive, and the missing one is also stored as false rather than left unset.
        QVERIFY(AppGlobals::privacyPolicyActive && !AppGlobals::cookiePolicyActive &&
                !AppGlobals::disclaimerActive);
        QCOMPARE(QCoro::waitFor(store().readFlag(prefkeys::refundPolicyActive)), std::optional(true));
        QCOMPARE(QCoro::waitFor(store().readFlag(prefkeys::disclaimerActive)), std::optional(false));
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::androidLink)),
                 std::optional(QStringLiteral("https://dl.lumaveil.example/android")));
        // The app information's policy was saved after the static file's.
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::updateMinSupportedVersion)),
                 std::optional(QStringLiteral("1.2.0")));
        // The policy has no address of its own here; the download address is the windows_link of
        // the app information.
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::updateDownloadUrl)),
                 std::optional(QStringLiteral("https://dl.lumaveil.example/win")));
        QVERIFY(alerts.isEmpty());
    }

    // Once told it is too old, the client stays blocked offline and without
    // asking anyone, even if the service has since relaxed.
    void cachedPolicyBlocksWithoutNetwork()
    {
        QVERIFY(
            QCoro::waitFor(store().writeText(prefkeys::updateMinSupportedVersion, QStringLiteral("1.6.0"))));
        QVERIFY(
            QCoro::waitFor(store().writeText(prefkeys::updateDownloadUrl, QStringLiteral("https://dl/new"))));
        // This answer would let 1.5.0 through, so ending on the update screen shows that the
        // stored 1.6.0 decided.
        server->route("GET", "/updates/version-policy.json", HttpsFixture::json(200, kLenientPolicy));
        QCOMPARE(runStartup(), QStringLiteral("ForcedUpdateScreen"));
        QVERIFY(server->requests().isEmpty());

        auto *forced = qobject_cast<ForcedUpdateScreen *>(navigator->current());
        QCOMPARE(forced->currentVersion(), QStringLiteral("1.5.0"));
        QCOMPARE(forced->requiredVersion(), QStringLiteral("1.6.0"));
        // Called twice because the button has to keep working: the user may come back without
        // having updated, and each call opens the link again.
        forced->update();
        forced->update();
        QCOMPARE(launcher.opened, (QList<QUrl>{QUrl("https://dl/new"), QUrl("https://dl/new")}));
    }

    void staticFileBlocksBeforeAppInfos()
    {
        // The version is a JSON number and there is no minimum. With force_update set, the latest
        // version becomes the required one, so 1.5.0 is blocked by 2, shown as the text "2".
        server->route("GET", "/updates/version-policy.json",
                      HttpsFixture::json(200, R"({"windows_latest_version":2,"force_update":true})"));
        server->route("GET", "/api/v1/app-infos", HttpsFixture::json(200, kAppInfos));
        QCOMPARE(runStartup(), QStringLiteral("ForcedUpdateScreen"));
        QVERIFY(server->requestsTo("/api/v1/app-infos").isEmpty());
        QCOMPARE(qobject_cast<ForcedUpdateScreen *>(navigator->current())->requiredVersion(),
                 QStringLiteral("2"));
        QCOMPARE(QCoro::waitFor(store().readFlag(prefkeys::updateForce)), std::optional(true));
    }

    // The app information's own policy is the last word before the account
    // check: when it blocks, the stored sign-in is never looked at, and the
    // blocking policy is what the next start enforces offline.
    void appInfosPolicyBlocksBeforeAccountCheck()
    {
        QVERIFY(QCoro::waitFor(store().writeText(prefkeys::deviceToken, QStringLiteral("tok-abc"))));
        server->route("GET", "/updates/version-policy.json", HttpsFixture::json(200, kLenientPolicy));
        // The replacement depends on the exact text in kAppInfos. If that text changes, nothing is
        // replaced, 1.2.0 stays and the client is no longer blocked.
        QByteArray strict = kAppInfos;
        strict.replace(R"("windows_min_supported_version":"1.2.0")",
                       R"("windows_min_supported_version":"1.7.0")");
        server->route("GET", "/api/v1/app-infos", HttpsFixture::json(200, strict));
        server->route("GET", "/api/v1/account/me", HttpsFixture::json(200, kAccountMe));
        QCOMPARE(runStartup(), QStringLiteral("ForcedUpdateScreen"));
        QCOMPARE(qobject_cast<ForcedUpdateScreen *>(navigator->current())->requiredVersion(),
                 QStringLiteral("1.7.0"));
        QVERIFY(server->requestsTo("/api/v1/account/me").isEmpty());
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::updateMinSupportedVersion)),
                 std::optional(QStringLiteral("1.7.0")));
        // Being blocked is not a sign-out: the token stays for the start after the update.
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::deviceToken)),
                 std::optional(QStringLiteral("tok-abc")));
    }

    void unknownVersionBlocksAnyMinimum()
    {
        // Without a version the client counts as 0.0.0, so even a minimum of 0.0.1 is above it.
        version.v.reset();
        server->route("GET", "/updates/version-policy.json",
                      HttpsFixture::json(200, R"({"min_supported_version":"0.0.1"})"));
        QCOMPARE(runStartup(), QStringLiteral("ForcedUpdateScreen"));
        QCOMPARE(qobject_cast<ForcedUpdateScreen *>(navigator->current())->currentVersion(),
                 QStringLiteral("0.0.0"));
    }

    void acceptedTokenGoesHome()
    {
        QVERIFY(QCoro::waitFor(store().writeText(prefkeys::deviceToken, QStringLiteral("tok-abc"))));
        QVERIFY(QCoro::waitFor(store().writeFlag(prefkeys::showAccountNumber, true)));
        server->route("GET", "/api/v1/app-infos", HttpsFixture::json(200, kAppInfos));
        server->route("GET", "/api/v1/account/me", HttpsFixture::json(200, kAccountMe));
        // The home screen's own request gets a refusal, so it ends with the one console line
        // awaited below instead of going on to connect.
        server->route("GET", "/api/v1/servers/get-easy-connect",
                      HttpsFixture::json(200, R"({"status":{"status":"error","errors":[]}})"));
        QCOMPARE(runStartup(), QStringLiteral("HomeScreenDesktop"));
        QCOMPARE(server->requestsTo("/api/v1/account/me").constFirst().header("token"),
                 QByteArray("tok-abc"));
        // The home screen asks for a server as it opens; let that end here.
        QTRY_VERIFY(console->lines.filter(QStringLiteral("Sunucuya bağlanma isteği başarısız: ")).size() ==
                    1);
        QCOMPARE(AppGlobals::accountNumber, QStringLiteral("1234567812345678"));
        QCOMPARE(AppGlobals::thisDeviceName, QStringLiteral("Quiet Falcon"));
        QVERIFY(AppGlobals::showAccountNumber);
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::deviceToken)),
                 std::optional(QStringLiteral("tok-abc")));
    }

    void offlineWithTokenSignsOut()
    {
        QVERIFY(QCoro::waitFor(store().writeText(prefkeys::deviceToken, QStringLiteral("tok-abc"))));
        QVERIFY(
            QCoro::waitFor(store().writeText(prefkeys::accountNumber, QStringLiteral("1234567812345678"))));
        // The token is never judged by the service in this case. It is removed all the same, in
        // the store and in memory, but the account number stays, unlike after an unreadable
        // account answer.
        useProbe(false);
        QCOMPARE(runStartup(), QStringLiteral("WelcomeScreenDesktop"));
        // The same text is expected twice, which works because alerts are told apart by serial and
        // not by message.
        QCOMPARE(alerts, QStringList(2, QStringLiteral("No active internet connection found!")));
        QVERIFY(server->requestsTo("/api/v1/app-infos").isEmpty());
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::deviceToken)), std::nullopt);
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::accountNumber)),
                 std::optional(QStringLiteral("1234567812345678")));
        QVERIFY(AppGlobals::deviceToken.isEmpty());
    }

    // An expired token: the service's refusal is alerted, the body has no
    // payload, and both keys go.
    void unreadableAccountSignsOut_data()
    {
        // An empty alert means that no notice may appear. A refusal shows the service's own error
        // text, whereas a success that cannot be read is reported on the console alone.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("alert");
        QTest::newRow("refused") << QByteArray(R"({"status":{"status":"error","errors":["Token expired"]}})")
                                 << "Token expired";
        QTest::newRow("no device name")
            << QByteArray(
                   R"({"status":{"status":"success"},"data":{"account":{"account_number":"1"},"device":{}}})")
            << "";
        // The account number is a JSON number where text is expected; it is rejected, not
        // converted.
        QTest::newRow("wrong type")
            << QByteArray(R"({"status":{"status":"success"},"data":{"account":{"account_number":1234}}})")
            << "";
    }
    void unreadableAccountSignsOut()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, alert);
        QVERIFY(QCoro::waitFor(store().writeText(prefkeys::deviceToken, QStringLiteral("tok-abc"))));
        QVERIFY(
            QCoro::waitFor(store().writeText(prefkeys::accountNumber, QStringLiteral("1234567812345678"))));
        server->route("GET", "/api/v1/app-infos", HttpsFixture::json(200, kAppInfos));
        server->route("GET", "/api/v1/account/me", HttpsFixture::json(200, body));
        QCOMPARE(runStartup(), QStringLiteral("WelcomeScreenDesktop"));
        QCOMPARE(alerts, alert.isEmpty() ? QStringList() : QStringList{alert});
        const QStringList errors = console->lines.filter(QStringLiteral("Error fetching user info: "));
        QCOMPARE(errors.size(), 1);
        // The console line must not give away the stored token.
        QVERIFY(!errors.constFirst().contains(QStringLiteral("tok-abc")));
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::deviceToken)), std::nullopt);
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::accountNumber)), std::nullopt);
    }

    // Each limit counts as the failure its step defines; nothing waits longer.
    void slowAnswers()
    {
        // The bodies are valid and just late, so a wrong result can come only from the time limit.
        // Even one after another the limits add up to 1.2 + 1.6 + 2 = 4.8 s, well inside the 15 s
        // that runStartup() waits.
        const auto slow = [](QByteArray body) {
            HttpsFixture::Reply reply = HttpsFixture::json(200, std::move(body));
            reply.delay = 3000ms; // beyond every scaled limit (at most 2 s)
            return reply;
        };
        QVERIFY(QCoro::waitFor(store().writeText(prefkeys::deviceToken, QStringLiteral("tok-abc"))));
        QVERIFY(
            QCoro::waitFor(store().writeText(prefkeys::windowsLink, QStringLiteral("https://cached/win"))));
        // A minimum of 9.0.0 would block 1.5.0 if it were read. Reaching the welcome screen with
        // no stored minimum shows that the late answer was dropped.
        server->route("GET", "/updates/version-policy.json", slow(R"({"min_supported_version":"9.0.0"})"));
        server->route("GET", "/api/v1/app-infos", slow(kAppInfos));
        server->route("GET", "/api/v1/account/me", slow(kAccountMe));
        QCOMPARE(runStartup(), QStringLiteral("WelcomeScreenDesktop"));
        QCOMPARE(AppGlobals::windowsLink, QStringLiteral("https://cached/win")); // cached values stay
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::deviceToken)), std::nullopt);
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::updateMinSupportedVersion)), std::nullopt);
        QVERIFY(alerts.isEmpty());
    }

    void unreadableAppInfosContinues()
    {
        // One field of the wrong type is enough to reject the answer: it is logged once, no link
        // is stored, and start-up goes on to the welcome screen.
        server->route(
            "GET", "/api/v1/app-infos",
            HttpsFixture::json(200, R"({"status":{"status":"success"},"data":{"windows_link":5}})"));
        QCOMPARE(runStartup(), QStringLiteral("WelcomeScreenDesktop"));
        QCOMPARE(console->lines.filter(QStringLiteral("Error fetching app info: ")).size(), 1);
        QCOMPARE(QCoro::waitFor(store().readText(prefkeys::windowsLink)), std::nullopt);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
