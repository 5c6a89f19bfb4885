// Every call the client makes to the service, meeting every way the service
// can fail: refused, answering 500 with an HTML page, cut off mid-answer,
// answering JSON that does not parse, presenting a certificate nobody
// vouches for. Each row checks the alerts the user sees, that no stored
// preference or credential changed, and that the same action succeeds once
// the service is healthy again. A slow service is covered where a limit
// exists (the start-up steps, test_startup); screen actions wait as long as
// the transport does.

#include "desktop/servers/change_server_screen_desktop.h"
#include "desktop/account/created_account_screen_desktop.h"
#include "desktop/account/delete_account_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/sidebar/sidebar_drawer_desktop.h"
#include "desktop/startup/splash_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "fixtures/tunnel_double.h"
#include "platform/local_tunnel_plugin.h"
#include "support/client_env.h"
#include "utils/time_limits.h"

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using testsupport::ClientEnv;
using testsupport::kSignedIn;

namespace {

// Kept on single lines: moc's lexer loses its way in multi-line raw strings.
const QByteArray kFull =
    R"({"status":{"status":"warning","errors":["Device limit"]},"data":{"devices":[{"id":"d1","source":"android","device_name":"Pixel"}]}})";
const QByteArray kDone = R"({"status":{"status":"success","message":"ok"}})";
const QByteArray kReasons = R"({"status":{"status":"success"},"data":[{"id":3,"reason":"Too expensive"}]})";
const QByteArray kAppInfos =
    R"({"status":{"status":"success"},"data":{"privacy_policy_is_active_app":true,"windows_link":"https://dl/win"}})";
const QByteArray kAccountMe =
    R"({"status":{"status":"success"},"data":{"account":{"account_number":"1234567812345678"},"device":{"name":"Quiet Falcon"}}})";
// The token in this answer is repeated in the path of the "connect" action and in the success
// check of "easy connect", so the three change together.
const QByteArray kEasy =
    R"({"status":{"status":"success"},"data":{"flag":"DE","location":"Frankfurt, Germany","country_code":"DE","city_code":"FRA","code":"de-1","server_token":"tokDE1"}})";
const QByteArray kServers =
    R"({"status":{"status":"success"},"data":{"servers":{"DE":{"country":{"code":"DE","flag":"DE","country":"Germany"},"cities":{"BER":{"city":{"code":"BER","city":"Berlin"},"servers":[{"code":"de-ber-1","server_token":"tokBER"}]}}}}}})";
const QByteArray kConfigText =
    "[Interface]\nPrivateKey = c2MmpvB9JNoreA6rNQFrqsipfO==\nAddress = 10.8.0.2/32\n";

// The configuration travels as Base64 because its line breaks could not stand unescaped in a JSON
// string. The raw literal ends just after the opening quote of "config", and the last piece closes
// that string, the data object and the whole answer.
QByteArray connectAnswer()
{
    return QByteArray(
               R"({"status":{"status":"success"},"data":{"protocol":"wireguard","ip":"203.0.113.7","config":")") +
           kConfigText.toBase64() + "\"}}";
}

const QString kUnknown = QStringLiteral("An unknown error occurred.");

// Refused and Untrusted move the API address, so they hit all calls made while they last. The
// other three replace a single route on the trusted server and leave its other routes as scripted.
enum class Fault { Refused, Html500, Truncated, Malformed, Untrusted };

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, between the two halves
// of the unnamed namespace. The data columns of both tests carry a Fault as a meta type.
Q_DECLARE_METATYPE(Fault)

namespace {

// The client's collaborators plus the tunnel service's stand-in, so that a
// recovered connect reaches a tunnel, and a second server whose certificate
// the client does not trust.
struct FaultEnv : ClientEnv {
    // Members are destroyed in reverse order: the sidebar goes first, then the plug-in, then the
    // two servers. The plug-in therefore never outlives the service double it talks to.
    TunnelServiceDouble tunnelService;
    HttpsFixture untrusted{TestCertificates::makeUntrusted()};
    std::unique_ptr<LocalTunnelPlugin> tunnel;
    std::unique_ptr<SidebarDrawerDesktop> panel;

    bool startAll()
    {
        if (!start() || !tunnelService.start() || !untrusted.start())
            return false;
        // Whatever opens the sidebar refreshes its menu from this.
        server.route("GET", "/api/v1/app-infos", HttpsFixture::json(200, kAppInfos));
        AppConfig config = AppConfig::get();
        config.tunnelSocket = tunnelService.channelName();
        AppConfig::set(config);
        tunnel = std::make_unique<LocalTunnelPlugin>(LocalTunnelPlugin::defaultChannelName(),
                                                     TunnelSettings::fromBuild());
        AppContext::get().tunnel = tunnel.get();
        return true;
    }
    // Changes the host on a copy of the current configuration, so the tunnel socket set in
    // startAll() survives each switch.
    void pointApiAt(const QString &hostAndPort)
    {
        AppConfig config = AppConfig::get();
        config.apiHost = hostAndPort;
        AppConfig::set(config);
    }
    // The service meets `fault` on this one call; everything else stays as
    // scripted (except for the faults that take the whole host away).
    void inject(Fault fault, const QByteArray &method, const QByteArray &path, const QByteArray &healthy)
    {
        switch (fault) {
        case Fault::Refused:
            // A port with no listener makes the connection itself fail, so the scripted routes on
            // the real server stay untouched and heal() only has to point the address back.
            pointApiAt(QStringLiteral("127.0.0.1:%1").arg(HttpsFixture::closedPort()));
            break;
        case Fault::Html500:
            server.route(
                method, path,
                HttpsFixture::text(500, "text/html", "<html><body><h1>Internal error</h1></body></html>"));
            break;
        case Fault::Truncated:
            server.route(method, path, HttpsFixture::truncatedJson(200, healthy));
            break;
        case Fault::Malformed:
            // The HTTP answer is complete here and only its JSON is cut, unlike the case above.
            // For kDone, 46 bytes long, the client receives the first 23: {"status":{"status":"su.
            server.route(method, path, HttpsFixture::json(200, healthy.left(healthy.size() / 2)));
            break;
        case Fault::Untrusted:
            // The untrusted server gives the healthy answer on purpose. If the client accepted the
            // certificate, the action would succeed and the row would fail, so the certificate is
            // the sole reason for the call to go wrong.
            untrusted.route(method, path, HttpsFixture::json(200, healthy));
            pointApiAt(untrusted.hostAndPort());
            break;
        }
    }
    void heal(const QByteArray &method, const QByteArray &path, const QByteArray &healthy)
    {
        // Needed after the two faults that moved the address, and without effect after the others.
        // The healthy route then replaces whatever inject() scripted, and the alerts are emptied
        // so that what is recorded from here on belongs to the recovery.
        pointApiAt(server.hostAndPort());
        server.route(method, path, HttpsFixture::json(200, healthy));
        alerts.clear();
    }

    // Waits until no request has come in for a while: whatever a screen
    // started has been answered, and nothing of it lands in the next row.
    void settle()
    {
        // Starting at -1 forces at least one wait, even when no request was ever made. With 4
        // requests seen and a fifth arriving during the first 300 ms, a second wait follows, and
        // the loop ends once that one passes with the sum still at 5. Both servers count, since a
        // row may have used either.
        qsizetype seen = -1;
        while (seen != server.requests().size() + untrusted.requests().size()) {
            seen = server.requests().size() + untrusted.requests().size();
            QTest::qWait(300);
        }
    }

    // Every stored value, as text, by key.
    QMap<QString, QString> snapshot()
    {
        QMap<QString, QString> values;
        for (const PrefKey &key : prefkeys::all) {
            // The marker keeps a missing key apart from one that holds an empty text or an empty
            // list, both of which read as "". A preference that was removed, or written as empty,
            // therefore shows up in the comparison.
            QString value = QStringLiteral("<absent>");
            switch (key.type) {
            case PrefType::Text:
                if (auto text = QCoro::waitFor(store().readText(key)))
                    value = *text;
                break;
            case PrefType::Flag:
                if (auto flag = QCoro::waitFor(store().readFlag(key)))
                    value = *flag ? QStringLiteral("true") : QStringLiteral("false");
                break;
            case PrefType::TextList:
                if (auto list = QCoro::waitFor(store().readTextList(key)))
                    value = list->join(u'|');
                break;
            }
            values.insert(QString::fromLatin1(key.name), value);
        }
        return values;
    }
};

// A signed-in user's store, with a choice in every group of keys.
void seedStore(FaultEnv &env)
{
    // Some values differ on purpose from what the service answers: the privacy policy flag is
    // false here and true in kAppInfos, and the Windows link is another one. A write that should
    // not have happened is then visible, and menuCached() starts out false.
    PreferenceStore &store = env.store();
    QCoro::waitFor(store.writeText(prefkeys::deviceToken, QStringLiteral("tok-kept")));
    QCoro::waitFor(store.writeText(prefkeys::accountNumber, QStringLiteral("1234567812345678")));
    QCoro::waitFor(store.writeFlag(prefkeys::showAccountNumber, true));
    QCoro::waitFor(store.writeText(prefkeys::locale, QStringLiteral("de-DE")));
    QCoro::waitFor(store.writeFlag(prefkeys::privacyPolicyActive, false));
    QCoro::waitFor(store.writeText(prefkeys::windowsLink, QStringLiteral("https://cached/win")));
    QCoro::waitFor(store.writeText(prefkeys::updateMinSupportedVersion, QStringLiteral("1.0.0")));
    QCoro::waitFor(store.writeFlag(prefkeys::splitTunnelingEnabled, true));
    QCoro::waitFor(store.writeTextList(prefkeys::splitTunnelingApps, {QStringLiteral("/usr/bin/firefox")}));
    // The globals hold the same sign-in as the store, so a screen opened directly, without the
    // start-up steps, finds the user signed in.
    AppGlobals::deviceToken = QStringLiteral("tok-kept");
    AppGlobals::accountNumber = QStringLiteral("1234567812345678");
}

// One action that talks to the service: the call that meets the fault, what
// the screen itself says when the call fails, how to run it, and how to tell
// that it worked.
struct Action {
    QByteArray method;
    QByteArray path;
    QByteArray healthy;
    QStringList alertsOnFailure; // after the client's own alert
    // May be empty. Otherwise it runs twice in a row of the table, before the fault and again
    // after heal(), so it must script the routes it needs itself and cope with what the first
    // round left behind.
    std::function<void(FaultEnv &)> prepare;
    std::function<void(FaultEnv &)> run;
    // Asked after both rounds: it must be false after the failed run and true after the recovered
    // one. A condition that already holds before the action runs would fail the row.
    std::function<bool(FaultEnv &)> succeeded;
};

// Gives null when the screen on top is of another type, for instance after a successful action has
// moved on. Callers that may run at that point have to check.
template <typename T> T *current(FaultEnv &env)
{
    return qobject_cast<T *>(env.navigator.current());
}

// Whether the service's menu switches are all in the store (the first one
// on): the sidebar's refresh has ended.
bool menuCached(FaultEnv &env)
{
    // The negation tests the optional, not the flag inside it: a stored false counts as cached,
    // and only a missing value ends the check. The last line does look at the value, which
    // seedStore() set to false, so a finished refresh is needed to turn it.
    for (const PrefKey &flag : prefkeys::pageFlags)
        if (!QCoro::waitFor(env.store().readFlag(flag)))
            return false;
    return QCoro::waitFor(env.store().readFlag(prefkeys::privacyPolicyActive)) == std::optional(true);
}

// The navigator takes the new screen and lets go of the ones before it, so pointers to earlier
// screens must not be used after this call.
void openWelcome(FaultEnv &env)
{
    env.navigator.replaceAll(new WelcomeScreenDesktop);
}

void runHome(FaultEnv &env)
{
    // So that the wait below is for this screen's answer.
    AppGlobals::selectedServerToken.clear();
    // The wait below ends on a console line or on a selected token. A failure line left from the
    // first round would end it at once, before the new screen has its answer.
    env.console.lines.clear();
    env.navigator.replaceAll(new HomeScreenDesktop);
    QTRY_VERIFY_WITH_TIMEOUT(
        env.console.lines.contains(QStringLiteral("Sunucuya bağlanma isteği başarısız: false")) ||
            !AppGlobals::selectedServerToken.isEmpty(),
        10000);
}

// Built on first use and kept for the whole run. The callbacks capture nothing and get the
// environment as an argument, because each row has a new one.
const QHash<QString, Action> &actions()
{
    static const QHash<QString, Action> table{
        {QStringLiteral("sign in"),
         {"POST",
          "/api/v1/auth/login",
          kSignedIn,
          {},
          openWelcome,
          [](FaultEnv &env) {
              // A successful sign-in replaces this screen and destroys it while the call is being
              // waited for. The guarded pointer then turns null, so the check below accepts either
              // a screen that is gone or one that has stopped loading.
              QPointer screen = current<WelcomeScreenDesktop>(env);
              screen->editNumber(QStringLiteral("1234567812345678"), 16);
              QCoro::waitFor(screen->submitLogin());
              QVERIFY(!screen || !screen->isLoginLoading());
          },
          [](FaultEnv &env) { return env.currentScreen() == u"HomeScreenDesktop" && env.settleHome(); }}},
        {QStringLiteral("create account"),
         {"GET",
          "/api/v1/auth/register",
          kSignedIn,
          {},
          openWelcome,
          [](FaultEnv &env) {
              QPointer screen = current<WelcomeScreenDesktop>(env);
              QCoro::waitFor(screen->doRegister());
              QVERIFY(!screen || !screen->isRegisterLoading());
          },
          [](FaultEnv &env) { return env.currentScreen() == u"CreatedAccountScreenDesktop"; }}},
        {QStringLiteral("remove device"),
         {"GET",
          "/api/v1/devices/delete/d1",
          kDone,
          {QStringLiteral("device_remove_failed")},
          [](FaultEnv &env) {
              // The removal list is reached the way a user reaches it: a sign-in answered with
              // kFull, whose one device has the id that ends this action's path.
              openWelcome(env);
              env.server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, kFull));
              auto *screen = current<WelcomeScreenDesktop>(env);
              screen->editNumber(QStringLiteral("1234567812345678"), 16);
              QCoro::waitFor(screen->submitLogin());
              QVERIFY(screen->deviceRemovalMode());
              // Success is measured by the home screen, so a sign-in has to work once the device
              // is gone. The login route is therefore healthy again before the fault is injected
              // on the delete call.
              env.server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, kSignedIn));
          },
          [](FaultEnv &env) {
              auto *screen = current<WelcomeScreenDesktop>(env);
              QCoro::waitFor(screen->removeDeviceRow(screen->devices().at(0).toMap().value("key").toInt()));
          },
          [](FaultEnv &env) { return env.currentScreen() == u"HomeScreenDesktop" && env.settleHome(); }}},
        {QStringLiteral("delete reasons"),
         {"GET",
          "/api/v1/account/delete-reasons",
          kReasons,
          {QStringLiteral("An error occured!")},
          {},
          [](FaultEnv &env) {
              // A new screen for each run, because opening it is what loads the reasons. The
              // healthy answer holds one reason, hence the size of 1 in the success check.
              auto *screen = new DeleteAccountScreenDesktop;
              env.navigator.replaceAll(screen);
              QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoadingReasons(), 10000);
          },
          [](FaultEnv &env) { return current<DeleteAccountScreenDesktop>(env)->reasons().size() == 1; }}},
        {QStringLiteral("delete account"),
         {"POST",
          "/api/v1/account/delete",
          kDone,
          {QStringLiteral("Exception: error")},
          [](FaultEnv &env) {
              env.server.route("GET", "/api/v1/account/delete-reasons", HttpsFixture::json(200, kReasons));
              auto *screen = new DeleteAccountScreenDesktop;
              env.navigator.replaceAll(screen);
              QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoadingReasons(), 10000);
              // The id of the single reason in kReasons, which the screen has loaded by now.
              screen->setReason(QStringLiteral("3"));
              screen->setMessage(QStringLiteral("Too expensive for me"));
          },
          [](FaultEnv &env) {
              QPointer screen = current<DeleteAccountScreenDesktop>(env);
              QCoro::waitFor(screen->submit(QStringLiteral("delete")));
              QVERIFY(!screen || !screen->isSubmitting());
          },
          [](FaultEnv &env) { return env.currentScreen() == u"WelcomeScreenDesktop"; }}},
        {QStringLiteral("menu refresh"),
         {"GET",
          "/api/v1/app-infos",
          kAppInfos,
          {},
          openWelcome,
          [](FaultEnv &env) {
              // Opening the sidebar is what refreshes its menu.
              env.panel = std::make_unique<SidebarDrawerDesktop>();
              // A failed refresh ends the wait through its alert, a successful one through the
              // stored switches. Both tests depend on the alerts having been emptied before the
              // run.
              QTRY_VERIFY_WITH_TIMEOUT(!env.alerts.isEmpty() || menuCached(env), 10000);
          },
          [](FaultEnv &env) { return menuCached(env); }}},
        {QStringLiteral("easy connect"),
         {"GET",
          "/api/v1/servers/get-easy-connect",
          kEasy,
          {},
          {},
          runHome,
          [](FaultEnv &) { return AppGlobals::selectedServerToken == u"tokDE1"; }}},
        {QStringLiteral("connect"),
         {"GET",
          "/api/v1/servers/connect/tokDE1",
          connectAnswer(),
          {},
          [](FaultEnv &env) {
              // Easy connect selects tokDE1, and the press then asks for the path that ends in
              // this token. If that answer were missing, the request would go to another path and
              // miss the injected fault.
              env.server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kEasy));
              runHome(env);
              QTRY_VERIFY_WITH_TIMEOUT(env.tunnelService.listenerCount() == 1, 10000);
          },
          [](FaultEnv &env) {
              auto *home = current<HomeScreenDesktop>(env);
              // The spy exists before the press, and its count is looked at before waiting: a
              // signal sent during pressConnect() itself would not be seen by wait(), which would
              // then run into its limit.
              QSignalSpy finished(home, &HomeScreenDesktop::pressFinished);
              home->pressConnect();
              QVERIFY(finished.size() == 1 || finished.wait(10000));
          },
          [](FaultEnv &env) { return env.tunnelService.methods().contains(QStringLiteral("connect")); }}},
        {QStringLiteral("server list"),
         {"GET",
          "/api/v1/servers/list",
          kServers,
          {},
          {},
          [](FaultEnv &env) {
              auto *screen = new ChangeServerScreenDesktop;
              QSignalSpy loaded(screen, &ChangeServerScreenDesktop::loaded);
              env.navigator.replaceAll(screen);
              QVERIFY(loaded.size() == 1 || loaded.wait(10000));
          },
          [](FaultEnv &env) {
              auto *screen = current<ChangeServerScreenDesktop>(env);
              // The property is an untyped object, so the cast gives null if it is not a model.
              // Together with the null check on the screen this lets the success check answer
              // false instead of crashing after a failed run.
              const auto *servers =
                  screen ? qobject_cast<QAbstractItemModel *>(screen->property("servers").value<QObject *>())
                         : nullptr;
              return servers && servers->rowCount() > 0;
          }}},
        {QStringLiteral("sign out"),
         {"GET",
          "/api/v1/auth/logout",
          kDone,
          {QStringLiteral("logout_failed")},
          [](FaultEnv &env) {
              openWelcome(env);
              env.panel = std::make_unique<SidebarDrawerDesktop>();
              QTRY_VERIFY_WITH_TIMEOUT(menuCached(env), 10000);
              // The sidebar's refresh writes to the store, so it has to be over before the
              // snapshot is taken. In the second round the switches are already cached and the
              // wait above returns at once, which leaves this call to wait for the new refresh.
              env.settle();
          },
          [](FaultEnv &env) {
              QCoro::waitFor(env.panel->doLogout());
              QVERIFY(!env.panel->isLoggingOut());
          },
          [](FaultEnv &env) {
              // The welcome screen was already showing before the sign-out, so the screen alone
              // proves nothing; the missing device token decides.
              return env.currentScreen() == u"WelcomeScreenDesktop" &&
                     QCoro::waitFor(env.store().readText(prefkeys::deviceToken)) == std::nullopt;
          }}},
    };
    return table;
}

const QList<QPair<const char *, Fault>> kFaults{{"refused", Fault::Refused},
                                                {"500 html", Fault::Html500},
                                                {"truncated", Fault::Truncated},
                                                {"malformed", Fault::Malformed},
                                                {"untrusted", Fault::Untrusted}};

// The alert the client raises by itself, ahead of the screen's own. An answer with an error status
// is named by its number, and the other four faults share one text.
QString clientAlert(Fault fault)
{
    return fault == Fault::Html500 ? QStringLiteral("Server error: 500") : kUnknown;
}

} // namespace

class TestFaultMatrix : public QObject {
    Q_OBJECT

    std::unique_ptr<FaultEnv> env;

    // Returns the name of the screen that start-up ends on. If it does not finish in 15 s the
    // result is a text that matches no screen, so the caller's comparison fails and prints the
    // reason.
    QString runStartup()
    {
        auto *splash = new SplashScreenDesktop;
        env->navigator.replaceAll(splash);
        QSignalSpy finished(splash, &SplashScreenDesktop::finished);
        splash->start();
        if (finished.isEmpty() && !finished.wait(15000))
            return QStringLiteral("(still running)");
        return env->currentScreen();
    }

private slots:
    // Start-up limits of 1.2 s, 1.6 s and 2 s; a 300 ms connect press lock.
    void initTestCase() { timelimits::setScaleForTests(0.2); }

    void init()
    {
        env = std::make_unique<FaultEnv>();
        QVERIFY(env->startAll());
        seedStore(*env);
    }
    void cleanup()
    {
        // Settling comes first, while the screens and servers still exist to send and receive the
        // last answers.
        env->settle();
        env.reset();
    }

    void screenActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Fault>("fault");
        // The order of a QHash can differ from run to run, so the names are sorted to keep the
        // rows in a fixed order. Ten actions and five faults give 50 rows, named like "connect,
        // 500 html".
        QStringList names = actions().keys();
        names.sort();
        for (const QString &name : std::as_const(names))
            for (const auto &[faultName, fault] : kFaults)
                QTest::addRow("%s, %s", qPrintable(name), faultName) << name << fault;
    }
    void screenActions()
    {
        QFETCH(QString, action);
        QFETCH(Fault, fault);
        // The lookup on a constant hash returns a copy, which the reference keeps alive to the end
        // of the function.
        const Action &a = actions()[action];
        if (a.prepare)
            a.prepare(*env);
        // A failed check inside a callback returns from that callback alone. The test function has
        // to ask, or it would go on with a half-prepared screen.
        if (QTest::currentTestFailed())
            return;
        // Preparing may raise alerts, print lines and write preferences, so the records are
        // emptied and the snapshot taken only now, just before the fault goes in.
        env->alerts.clear();
        env->console.lines.clear();
        const QMap<QString, QString> before = env->snapshot();

        env->inject(fault, a.method, a.path, a.healthy);
        a.run(*env);
        if (QTest::currentTestFailed())
            return;
        // Compares texts and order in one string. For "sign out, 500 html" it is "Server error:
        // 500 | logout_failed".
        QCOMPARE(env->alertMessages().join(u" | "),
                 (QStringList{clientAlert(fault)} + a.alertsOnFailure).join(u" | "));
        QCOMPARE(env->snapshot(), before);
        QVERIFY(!a.succeeded(*env));

        env->heal(a.method, a.path, a.healthy);
        if (a.prepare)
            a.prepare(*env);
        a.run(*env);
        QVERIFY2(a.succeeded(*env), qPrintable(env->alertMessages().join(u'\n')));
    }

    // The start-up steps that reach the API host. A failed account check
    // forgets the device token (the stored sign-in is no longer trusted) and
    // keeps everything else; a failed app information keeps every cached
    // value. Either way a later start against a healthy service goes on.
    void startupSteps_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("alerts");
        for (const auto &[faultName, fault] : kFaults) {
            const QString alert = clientAlert(fault);
            // Losing the host loses the app information too.
            const bool hostGone = fault == Fault::Refused || fault == Fault::Untrusted;
            QTest::addRow("app-infos, %s", faultName)
                << QByteArray("/api/v1/app-infos") << fault << QStringList{alert};
            // With the host gone, the account check and the app information each raise the same
            // alert, so two are expected; otherwise only the account check fails. The rows above
            // expect one alert for all faults because they start without a token and make no
            // account check.
            QTest::addRow("account check, %s", faultName)
                << QByteArray("/api/v1/account/me") << fault << QStringList(hostGone ? 2 : 1, alert);
        }
    }
    void startupSteps()
    {
        QFETCH(QByteArray, path);
        QFETCH(Fault, fault);
        QFETCH(QStringList, alerts);
        const bool accountCheck = path.endsWith("account/me");
        env->server.route("GET", "/api/v1/app-infos", HttpsFixture::json(200, kAppInfos));
        env->server.route("GET", "/api/v1/account/me", HttpsFixture::json(200, kAccountMe));
        if (!accountCheck)
            QCoro::waitFor(env->store().remove(prefkeys::deviceToken)); // no account check
        // Empties what seedStore() put in memory, so the start has to work from the store as a new
        // process would.
        AppGlobals::reset();
        QMap<QString, QString> expected = env->snapshot();
        if (accountCheck) {
            expected[QStringLiteral("device_token")] = QStringLiteral("<absent>");
            // A healthy app information is cached as it comes.
            if (fault != Fault::Refused && fault != Fault::Untrusted) {
                expected[QStringLiteral("privacy_policy_is_active_app")] = QStringLiteral("true");
                expected[QStringLiteral("windows_link")] = QStringLiteral("https://dl/win");
                // The answer names one switch only, and the ones it leaves out are stored as
                // false. Just the absent entries are changed, so the value set to true above
                // stays.
                for (const PrefKey &flag : prefkeys::pageFlags)
                    if (expected[QString::fromLatin1(flag.name)] == u"<absent>")
                        expected[QString::fromLatin1(flag.name)] = QStringLiteral("false");
                // Links missing from the answer are stored as empty texts, which the snapshot
                // tells apart from "<absent>".
                for (const char *link : {"android_link", "ios_link", "macos_link"})
                    expected[QString::fromLatin1(link)] = QString();
            }
        }

        // Comes after both healthy routes, so it overrides the one under test. Either kind of row
        // ends on the welcome screen: one loses its token to the failed check, the other never had
        // one.
        env->inject(fault, "GET", path, accountCheck ? kAccountMe : kAppInfos);
        QCOMPARE(runStartup(), QStringLiteral("WelcomeScreenDesktop"));
        QCOMPARE(env->alertMessages(), alerts);
        const QMap<QString, QString> after = env->snapshot();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            if (!it.key().startsWith(u"update_")) // the policy is the version check's business
                QCOMPARE(after.value(it.key()), it.value());

        // The service is back: the next start signs in afresh and goes on.
        env->heal("GET", path, accountCheck ? kAccountMe : kAppInfos);
        // No row still has a token at this point, and without one the next start would stop at the
        // welcome screen again.
        QCoro::waitFor(env->store().writeText(prefkeys::deviceToken, QStringLiteral("tok-kept")));
        AppGlobals::reset();
        QCOMPARE(runStartup(), QStringLiteral("HomeScreenDesktop"));
        QVERIFY(env->settleHome());
        QVERIFY(env->alerts.isEmpty());
        QCOMPARE(AppGlobals::windowsLink, QStringLiteral("https://dl/win"));
    }
};

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "test_fault_matrix.moc"
