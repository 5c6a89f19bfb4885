// The sidebar panel, the created-account screen and account deletion against
// a scripted HTTPS service on loopback.

#include "desktop/account/created_account_screen_desktop.h"
#include "desktop/account/delete_account_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/settings/language_screen_desktop.h"
#include "desktop/sidebar/sidebar_drawer_desktop.h"
#include "support/client_env.h"
#include "utils/time_limits.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using testsupport::ClientEnv;

namespace {
const QByteArray kLoggedOut = R"({"status":{"status":"success","message":"Logged out"}})";
// Every page switch on except refund, which is left out.
const QByteArray kAppInfos =
    R"({"status":{"status":"success"},"data":{"privacy_policy_is_active_app":true,"terms_of_service_is_active_app":true,)"
    R"("cookie_policy_is_active_app":true,"billing_policy_is_active_app":true,"acceptable_use_policy_is_active_app":true,)"
    R"("disclaimer_is_active_app":true}})";
// One id is a number and the other a string. The tests select both by text, "3" and "slow".
const QByteArray kReasons =
    R"({"status":{"status":"success"},"data":[{"id":3,"reason":"Too expensive"},{"id":"slow","reason":"Too slow"}]})";
const QByteArray kDone = R"({"status":{"status":"success","message":"ok"}})";

} // namespace

// Each test gets a fresh ClientEnv with its own scripted server, store, navigator and alert list.
// A test scripts the answers with route(), acts on a panel or screen, and then compares the
// requests, alerts, current screen and stored values. AppGlobals is static state outside that
// object.
class TestAccountMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<ClientEnv> env;

    // Puts the account both in memory and in the store, so that a test can check that both are
    // cleared or both are kept. The device name is set in memory only.
    void signIn()
    {
        AppGlobals::accountNumber = QStringLiteral("1234567812345678");
        AppGlobals::deviceToken = QStringLiteral("tok-abc");
        AppGlobals::thisDeviceName = QStringLiteral("Quiet Falcon");
        // waitFor runs the event loop until the write has ended, so the value is stored before the
        // next step.
        QVERIFY(QCoro::waitFor(env->store().writeText(prefkeys::accountNumber, AppGlobals::accountNumber)));
        QVERIFY(QCoro::waitFor(env->store().writeText(prefkeys::deviceToken, AppGlobals::deviceToken)));
    }
    // No value means that the key is absent, which differs from an empty text.
    std::optional<QString> stored(const PrefKey &key) { return QCoro::waitFor(env->store().readText(key)); }

    // A panel whose three opening steps have ended.
    std::unique_ptr<SidebarDrawerDesktop> openPanel()
    {
        // Counted first so that only a request made by this panel ends the wait, not one left by
        // an earlier panel.
        const qsizetype before = env->server.requestsTo("/api/v1/app-infos").size();
        auto panel = std::make_unique<SidebarDrawerDesktop>();
        // The refresh is the last step to end; it leaves a request behind.
        if (!QTest::qWaitFor([&] { return env->server.requestsTo("/api/v1/app-infos").size() > before; },
                             10000))
            return panel;
        // The request reaching the server does not mean that the panel has handled the answer.
        // This pause gives it time to apply and store the switches.
        QTest::qWait(300);
        return panel;
    }

    // A deletion screen on top of home, signed in, once its reasons are in;
    // "account/delete" answers with answer.
    DeleteAccountScreenDesktop *openDeletion(const QByteArray &answer)
    {
        // The account and both routes have to be in place before the screen exists, because it
        // asks for its reasons on its own.
        signIn();
        env->server.route("GET", "/api/v1/account/delete-reasons", HttpsFixture::json(200, kReasons));
        env->server.route("POST", "/api/v1/account/delete", HttpsFixture::json(200, answer));
        // The screen is handed to the navigator and the tests never delete it. The returned
        // pointer is only borrowed, so it should not be used once the screen has been left.
        auto *screen = new DeleteAccountScreenDesktop;
        env->navigator.push(screen);
        // A timeout only logs a warning and the screen is returned all the same, so the failure
        // then shows in the caller's own checks.
        if (!QTest::qWaitFor([screen] { return !screen->isLoadingReasons(); }, 10000))
            qWarning("the reasons did not come");
        return screen;
    }

    // Reduces the menu to its ids, in the order of the rows, so that one comparison covers both
    // content and order.
    QStringList menuIds(const SidebarDrawerDesktop &panel)
    {
        QStringList ids;
        for (const QVariant &row : panel.menu())
            ids << row.toMap().value("id").toString();
        return ids;
    }

private slots:
    // The 2 s pause after a deletion, shortened; every other limit as shipped.
    void initTestCase()
    {
        // Set once for the whole run, since the limits do not belong to the environment that
        // init() rebuilds.
        timelimits::setForTests(timelimits::Limit::PostDeletionPause, std::chrono::milliseconds(100));
    }
    void init()
    {
        env = std::make_unique<ClientEnv>();
        QVERIFY(env->start());
        // A quiet screen underneath: a home screen would ask for a server.
        env->navigator.replaceAll(new LanguageScreenDesktop);
        // Every panel asks for the page switches when it opens.
        env->server.route("GET", "/api/v1/app-infos", HttpsFixture::json(200, kAppInfos));
    }
    // Also runs after a failed test, so the next one does not inherit its server or screens.
    // Panels held by a test are local to it and are gone by now.
    void cleanup() { env.reset(); }

    // The stored switches apply first; the service's answer then sets all
    // seven (an absent one off) and stores them.
    void panelRefreshesThePageSwitches()
    {
        signIn();
        // Refund is the one switch the scripted answer leaves out. Storing it as on makes the
        // change to off visible.
        QVERIFY(QCoro::waitFor(env->store().writeFlag(prefkeys::refundPolicyActive, true)));
        env->server.route("GET", "/api/v1/app-infos", HttpsFixture::json(200, kAppInfos));
        auto panel = openPanel();
        QCOMPARE(panel->appVersion(), QStringLiteral("2.4.1"));
        // There is no refund entry, and the deletion entry comes last because an account is signed
        // in.
        QCOMPARE(menuIds(*panel),
                 (QStringList{"terms_of_use", "privacy_policy", "cookie_policy", "billing_policy",
                              "acceptable_use_policy", "disclaimer", "language_settings", "split_tunneling",
                              "settings", "delete_account_page_title"}));
        QCOMPARE(QCoro::waitFor(env->store().readFlag(prefkeys::refundPolicyActive)), std::optional(false));
        QCOMPARE(QCoro::waitFor(env->store().readFlag(prefkeys::disclaimerActive)), std::optional(true));
        QCOMPARE(SidebarDrawerDesktop::pageAddress(QStringLiteral("privacy_policy")),
                 QStringLiteral("https://www.lumaveil.example/pages-ww/privacy-policy"));
    }

    // Signed out and with the service unreachable: no account block, the
    // menu starts with the language entry and has no deletion entry.
    void signedOutPanel()
    {
        // Replaces the answer that init() set for the same path.
        env->server.route("GET", "/api/v1/app-infos", HttpsFixture::json(500, "<html>oops</html>"));
        // With no version to report, the panel falls back to the "1.0.0" expected below.
        env->version.v.reset();
        auto panel = openPanel();
        // The body is HTML, not the usual JSON, so the alert is built from the HTTP status and
        // shows nothing of the body.
        QCOMPARE(env->alertMessages(), QStringList{QStringLiteral("Server error: 500")});
        QVERIFY(!panel->signedIn());
        QCOMPARE(panel->appVersion(), QStringLiteral("1.0.0"));
        QCOMPARE(menuIds(*panel), (QStringList{"language_settings", "split_tunneling", "settings"}));
    }

    void numberIsMaskedAndCopiedInClear()
    {
        signIn();
        AppGlobals::showAccountNumber = false;
        auto panel = openPanel();
        // The mask keeps the grouping of four, while the number itself is held without spaces.
        QCOMPARE(panel->accountNumberText(), QStringLiteral("**** **** **** ****"));
        // Copied while masked: the clipboard gets the real number, not the asterisks.
        panel->copyAccountNumber();
        QCOMPARE(env->clipboard.texts, QStringList{QStringLiteral("1234567812345678")});
        QCOMPARE(env->alertMessages(), QStringList{QStringLiteral("your_account_number_copied")});
        panel->toggleShowAccountNumber();
        QCOMPARE(panel->accountNumberText(),
                 QStringLiteral("1234567812345678")); // at once, not after the write
        // The text changes at once but the write ends later, so the stored flag is polled.
        QTRY_COMPARE(QCoro::waitFor(env->store().readFlag(prefkeys::showAccountNumber)), std::optional(true));
    }

    // A log-out that gets no answer must leave the account in memory and in the store, so that the
    // user can try again.
    void failedLogOutKeepsTheAccount()
    {
        signIn();
        env->server.route("GET", "/api/v1/auth/logout", HttpsFixture::dropConnection());
        auto panel = openPanel();
        QCoro::waitFor(panel->doLogout());
        // Only the last alert is compared, since opening the panel may have raised others before
        // it.
        QCOMPARE(env->alertMessages().constLast(), QStringLiteral("logout_failed"));
        // A flag left set would show the panel as busy for good.
        QVERIFY(!panel->isLoggingOut());
        QCOMPARE(AppGlobals::deviceToken, QStringLiteral("tok-abc"));
        QCOMPARE(stored(prefkeys::deviceToken), std::optional(QStringLiteral("tok-abc")));
        QCOMPARE(env->currentScreen(), QStringLiteral("LanguageScreenDesktop"));
    }

    // Log-out forgets the account and nothing else.
    void logOutKeepsTheRest()
    {
        signIn();
        // Fills the store with settings unrelated to the account: texts, flags and a list. Each is
        // read back after the log-out.
        PreferenceStore &store = env->store();
        QVERIFY(QCoro::waitFor(store.writeText(prefkeys::selectedLocale, QStringLiteral("de-DE"))));
        // Two separate keys with different spellings, "de-DE" and "de_DE". Both have to survive as
        // written.
        QVERIFY(QCoro::waitFor(store.writeText(prefkeys::locale, QStringLiteral("de_DE"))));
        QVERIFY(QCoro::waitFor(store.writeText(prefkeys::windowsLink, QStringLiteral("https://dl/win"))));
        QVERIFY(QCoro::waitFor(store.writeFlag(prefkeys::splitTunnelingEnabled, true)));
        QVERIFY(QCoro::waitFor(store.writeTextList(prefkeys::splitTunnelingApps, {QStringLiteral("a.exe")})));
        QVERIFY(QCoro::waitFor(store.writeFlag(prefkeys::showAccountNumber, true)));
        env->server.route("GET", "/api/v1/auth/logout", HttpsFixture::json(200, kLoggedOut));
        auto panel = openPanel();
        QCoro::waitFor(panel->doLogout());

        // The request still carries the token, so it has to be built before the token is
        // forgotten.
        QCOMPARE(env->server.requestsTo("/api/v1/auth/logout").constFirst().header("token"),
                 QByteArray("tok-abc"));
        QCOMPARE(env->currentScreen(), QStringLiteral("WelcomeScreenDesktop"));
        QCOMPARE(env->alertMessages().constLast(), QStringLiteral("logout_success"));
        QVERIFY(AppGlobals::accountNumber.isEmpty() && AppGlobals::deviceToken.isEmpty() &&
                AppGlobals::thisDeviceName.isEmpty());
        // The keys are removed, not overwritten with an empty text.
        QCOMPARE(stored(prefkeys::accountNumber), std::nullopt);
        QCOMPARE(stored(prefkeys::deviceToken), std::nullopt);
        QCOMPARE(stored(prefkeys::selectedLocale), std::optional(QStringLiteral("de-DE")));
        QCOMPARE(stored(prefkeys::locale), std::optional(QStringLiteral("de_DE")));
        QCOMPARE(stored(prefkeys::windowsLink), std::optional(QStringLiteral("https://dl/win")));
        QCOMPARE(QCoro::waitFor(store.readFlag(prefkeys::splitTunnelingEnabled)), std::optional(true));
        QCOMPARE(QCoro::waitFor(store.readTextList(prefkeys::splitTunnelingApps)),
                 std::optional(QStringList{"a.exe"}));
        QCOMPARE(QCoro::waitFor(store.readFlag(prefkeys::showAccountNumber)), std::optional(true));
    }

    // Copying twice must give two clipboard writes and two alerts, so repeated presses are not
    // merged.
    void createdAccountScreen()
    {
        signIn();
        auto *created = new CreatedAccountScreenDesktop;
        env->navigator.replaceAll(created);
        QCOMPARE(created->accountNumber(), QStringLiteral("1234567812345678"));
        created->copyAccountNumber();
        created->copyAccountNumber();
        QCOMPARE(env->clipboard.texts, QStringList(2, QStringLiteral("1234567812345678")));
        QCOMPARE(env->alertMessages(), QStringList(2, QStringLiteral("your_account_number_copied")));
        created->back();
        QCOMPARE(env->currentScreen(), QStringLiteral("HomeScreenDesktop"));
        // The home screen starts work of its own when it opens. Letting it settle keeps that work
        // from running into the teardown of the environment.
        QVERIFY(env->settleHome());
    }

    // The reasons arrive in either shape; a refused list leaves an empty one.
    void deletionReasons_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("alerts");
        // The array shape has the reasons directly under "data"; the next row has them under
        // "data.items".
        QTest::newRow("array") << kReasons << 2 << QStringList();
        QTest::newRow("items")
            << QByteArray(R"({"status":{"status":"success"},"data":{"items":[{"id":3,"reason":"x"}]}})") << 1
            << QStringList();
        // A refusal raises two alerts, first the service's own text and then a general one.
        QTest::newRow("refused") << QByteArray(R"({"status":{"status":"error","errors":["Nope"]}})") << 0
                                 << QStringList{"Nope", "An error occured!"};
    }
    void deletionReasons()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(QStringList, alerts);
        signIn();
        env->server.route("GET", "/api/v1/account/delete-reasons", HttpsFixture::json(200, body));
        auto *screen = new DeleteAccountScreenDesktop;
        env->navigator.push(screen);
        // Checked before the event loop has run again, so the answer cannot have been handled yet
        // and the loading state is certain to be seen.
        QVERIFY(screen->isLoadingReasons());
        QTRY_VERIFY(!screen->isLoadingReasons());
        QCOMPARE(int(screen->reasons().size()), count);
        QCOMPARE(env->alertMessages(), alerts);
    }

    void deletionForgetsTheAccount()
    {
        DeleteAccountScreenDesktop *screen = openDeletion(kDone);

        screen->setReason(QStringLiteral("3"));
        // A message of spaces counts as no answer. It is refused on the client, and the empty
        // request list below proves that nothing was sent.
        screen->setMessage(QStringLiteral("   "));
        QCoro::waitFor(screen->submit(QStringLiteral("delete")));
        QCOMPARE(screen->messageError(), QStringLiteral("answer_is_required"));
        QVERIFY(env->server.requestsTo("/api/v1/account/delete").isEmpty());

        // The quotes show that the message is escaped when the JSON body is built.
        screen->setMessage(QStringLiteral("Bye \"now\""));
        QCoro::waitFor(screen->submit(QStringLiteral("delete")));
        // No request had been made before this submit, so the first one is the one under test. The
        // bytes are compared exactly, including the order of the members.
        QCOMPARE(env->server.requestsTo("/api/v1/account/delete").constFirst().body,
                 QByteArray("{\"type\":\"delete\",\"reason\":\"3\",\"message\":\"Bye \\\"now\\\"\"}"));
        QCOMPARE(env->alertMessages(), QStringList{QStringLiteral("delete_account_success")});
        QCOMPARE(env->currentScreen(), QStringLiteral("WelcomeScreenDesktop"));
        QVERIFY(AppGlobals::deviceToken.isEmpty() && AppGlobals::accountNumber.isEmpty());
        QCOMPARE(stored(prefkeys::accountNumber), std::nullopt);
        QCOMPARE(stored(prefkeys::deviceToken), std::nullopt);
    }

    // Back during the pause after a deletion is ignored, so no home screen
    // can outlive the account; a key that cannot be removed is reported, and
    // the welcome screen still follows.
    void deletionEndsOnWelcomeWhatever_data()
    {
        QTest::addColumn<QString>("stuckKey");
        QTest::addColumn<QStringList>("alerts");
        QTest::newRow("removed") << QString() << QStringList{"delete_account_success"};
        QTest::newRow("token stuck") << QStringLiteral("device_token")
                                     << QStringList{"delete_account_success",
                                                    "Exception: could not remove the stored device_token"};
    }
    void deletionEndsOnWelcomeWhatever()
    {
        QFETCH(QString, stuckKey);
        QFETCH(QStringList, alerts);
        if (!stuckKey.isEmpty()) {
            // Works on the same secrets file but refuses to remove the named key. It is installed
            // before openDeletion, so the sign-in already writes through it.
            auto secrets = std::make_unique<testsupport::RefusingSecrets>(env->prefs.secretsPath());
            secrets->refuseRemoval << stuckKey;
            env->useSecrets(std::move(secrets));
        }
        DeleteAccountScreenDesktop *screen = openDeletion(kDone);
        screen->setReason(QStringLiteral("3"));
        screen->setMessage(QStringLiteral("Bye"));
        // The task is kept instead of awaited, so that the test can press back while the deletion
        // is still in its pause.
        QCoro::Task<> submitting = screen->submit(QStringLiteral("delete"));
        QTRY_VERIFY(!env->alerts.isEmpty()); // the pause has begun
        screen->back();
        QCOMPARE(env->currentScreen(), QStringLiteral("DeleteAccountScreenDesktop"));
        // Lets the pause and everything after it run to the end before the result is compared.
        QCoro::waitFor(std::move(submitting));
        QCOMPARE(env->currentScreen(), QStringLiteral("WelcomeScreenDesktop"));
        // Welcome is the only screen left, so there is nothing to go back to.
        QCOMPARE(env->navigator.depth(), 1);
        QCOMPARE(env->alertMessages(), alerts);
        // The token is cleared in memory even in the row where its stored copy cannot be removed.
        QVERIFY(AppGlobals::deviceToken.isEmpty());
    }

    // Submitting "advice" instead of "delete" goes through the same form, but it ends on the home
    // screen and leaves the token in memory and in the store.
    void feedbackKeepsTheAccount()
    {
        DeleteAccountScreenDesktop *screen = openDeletion(kDone);
        screen->setReason(QStringLiteral("slow"));
        screen->setMessage(QStringLiteral("Faster please"));
        QCoro::Task<> submitting = screen->submit(QStringLiteral("advice"));
        // The submission has to be seen under way before the test waits for its end.
        QTRY_VERIFY(screen->isSubmitting());
        QCoro::waitFor(submitting);
        QCOMPARE(env->alertMessages(), QStringList{QStringLiteral("delete_account_feedback_success")});
        QCOMPARE(env->currentScreen(), QStringLiteral("HomeScreenDesktop"));
        QVERIFY(env->settleHome());
        QCOMPARE(AppGlobals::deviceToken, QStringLiteral("tok-abc"));
        QCOMPARE(stored(prefkeys::deviceToken), std::optional(QStringLiteral("tok-abc")));
    }

    void refusedDeletion_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("alerts");
        // The service's text is shown twice, once alone and once as an exception.
        QTest::newRow("with an error")
            << QByteArray(R"({"status":{"status":"error","errors":["Wrong reason"]}})")
            << QStringList{"Wrong reason", "Exception: Wrong reason"};
        // With no error text there is a single alert, and its "error" matches the status word in
        // the body.
        QTest::newRow("empty errors")
            << QByteArray(R"({"status":{"status":"error","errors":[]}})") << QStringList{"Exception: error"};
    }
    // These answers arrive with HTTP status 200, so the refusal has to be read from the body. The
    // screen stays open and the account is kept.
    void refusedDeletion()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, alerts);
        DeleteAccountScreenDesktop *screen = openDeletion(body);
        screen->setReason(QStringLiteral("3"));
        screen->setMessage(QStringLiteral("x"));
        QCoro::waitFor(screen->submit(QStringLiteral("delete")));
        QCOMPARE(env->alertMessages(), alerts);
        // Cleared after a refusal, so the form does not stay busy and can be sent again.
        QVERIFY(!screen->isSubmitting());
        QCOMPARE(env->currentScreen(), QStringLiteral("DeleteAccountScreenDesktop"));
        QCOMPARE(stored(prefkeys::deviceToken), std::optional(QStringLiteral("tok-abc")));
    }
};

// The screens are driven through their methods and properties under a QCoreApplication, so the
// tests need no display.
QTEST_GUILESS_MAIN(TestAccountMenu)
#include "test_account_menu.moc"
