// Sign-in, registration and device removal of the welcome screen against a
// scripted HTTPS service on loopback.

#include "desktop/settings/language_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "support/client_env.h"

#include <QCoroTask>
#include <QTest>
#include <boost/json/parse.hpp>

using testsupport::ClientEnv;
using testsupport::kSignedIn;

namespace {
// Kept on single lines: moc's lexer loses its way in multi-line raw strings.
const QByteArray kFull =
    R"({"status":{"status":"warning","message":"Device limit reached","errors":["Device limit"]},)"
    R"("data":{"devices":[{"id":"d1","source":"android","device_name":"Pixel","created_at":"2026-01-02"},)"
    R"({"id":"d2","source":"Windows","device_name":null,"created_at":null},{"source":"ios","device_name":"No id"}]}})";
// Shares no id with the first list and holds a single row, so a test can tell a replaced list from
// the old one with a row missing.
const QByteArray kFullAgain =
    R"({"status":{"status":"warning"},"data":{"devices":[{"id":"x9","source":"macos","device_name":"Mac"}]}})";
const QByteArray kRemoved = R"({"status":{"status":"success","message":"Device removed"}})";
// The tests send this body under HTTP 404 and under 200. With 200 it is still a refusal, because
// the status inside the body decides.
const QByteArray kError = R"({"status":{"status":"error","errors":["Account not found"]}})";
} // namespace

// Each test scripts the service's answers with route(), runs one screen coroutine to its end with
// QCoro::waitFor, then compares what the service received, which alerts appeared, what was stored
// and what AppGlobals holds. Routes must be in place before the call that needs them. Tests about
// a full device list start from refuse(), which leaves the screen in removal mode with three rows.
class TestWelcome : public QObject {
    Q_OBJECT

    std::unique_ptr<ClientEnv> env;
    // The screen is deleted once the navigator replaces it, and the QPointer then turns null.
    // Tests that end on another screen must not use it after the move.
    QPointer<WelcomeScreenDesktop> screen;

    // The second argument is the text's length, the position just behind the last character, as
    // after typing at the end.
    void typeNumber(const QString &text) { screen->editNumber(text, int(text.size())); }

    // Reads the store itself, apart from AppGlobals, so that the saved and the in-memory values
    // are checked separately. An absent key gives std::nullopt.
    std::optional<QString> stored(const PrefKey &key) { return QCoro::waitFor(env->store().readText(key)); }

    // Signs in with a number the service refuses for a full device list.
    void refuse()
    {
        env->server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, kFull));
        typeNumber(QStringLiteral("1234 5678 1234 5678"));
        QCoro::waitFor(screen->submitLogin());
        QVERIFY(screen->deviceRemovalMode());
        // Drops the alerts and requests of the refusal itself, so a caller counts only what its
        // own steps cause. The first login request it then finds is the one sent after a removal.
        env->alerts.clear();
        env->server.clearRequests();
    }

    // Looks the key up in the list as it is now, so call it right before each removal. Once d1 is
    // gone, index 0 means d2 and index 1 the device without an id. The index must be within the
    // list.
    int rowKey(int index) const { return screen->devices().at(index).toMap().value("key").toInt(); }

private slots:
    void init()
    {
        env = std::make_unique<ClientEnv>();
        // The service has to be up before the screen exists. If this check fails, Qt Test skips
        // the test function.
        QVERIFY(env->start());
        screen = new WelcomeScreenDesktop;
        env->navigator.replaceAll(screen);
    }
    void cleanup() { env.reset(); }

    void signInSendsTheDigitsAndGoesHome()
    {
        env->server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, kSignedIn));
        typeNumber(QStringLiteral("1234 5678 1234 5678"));
        QVERIFY(screen->fieldError().isEmpty());
        QCoro::waitFor(screen->submitLogin());

        const auto requests = env->server.requestsTo("/api/v1/auth/login");
        QCOMPARE(requests.size(), 1);
        // The spaces typed for readability are gone: four groups of four become sixteen plain
        // digits.
        QCOMPARE(requests[0].body, QByteArray(R"({"account_number":"1234567812345678"})"));
        QCOMPARE(env->currentScreen(), QStringLiteral("HomeScreenDesktop"));
        QVERIFY(env->settleHome());
        // A sign-in lands in two places, the globals for this run and the store for the next
        // start. Both are checked, since either could be missed alone.
        QCOMPARE(AppGlobals::accountNumber, QStringLiteral("1234567812345678"));
        QCOMPARE(AppGlobals::thisDeviceName, QStringLiteral("Quiet Falcon"));
        QCOMPARE(AppGlobals::deviceToken, QStringLiteral("tok-new"));
        QCOMPARE(stored(prefkeys::accountNumber), std::optional(QStringLiteral("1234567812345678")));
        QCOMPARE(stored(prefkeys::deviceToken), std::optional(QStringLiteral("tok-new")));
        QVERIFY(env->alerts.isEmpty());
    }

    void shortNumberSendsNothing()
    {
        // Fifteen digits, one too few. The error shows while typing, before any submit.
        typeNumber(QStringLiteral("1234 5678 1234 567"));
        QCOMPARE(screen->fieldError(), QStringLiteral("your_account_number_numbers"));
        QCoro::waitFor(screen->submitLogin());
        // Looks at the requests of every path, so not even a probe may go out for a number that is
        // too short.
        QVERIFY(env->server.requests().isEmpty());
        QVERIFY(!screen->isLoginLoading());
        QCOMPARE(env->currentScreen(), QStringLiteral("WelcomeScreenDesktop"));
    }

    // A refusal keeps the typed number, not the token, and shows the list.
    void fullDeviceListShowsTheDevices()
    {
        // The same body that refuse() sends with 200 comes with 403 here, and the device list must
        // be read from it all the same.
        env->server.route("POST", "/api/v1/auth/login", HttpsFixture::json(403, kFull));
        typeNumber(QStringLiteral("1234567812345678"));
        QCoro::waitFor(screen->submitLogin());

        QVERIFY(screen->deviceRemovalMode());
        QVERIFY(!screen->isLoginLoading());
        QCOMPARE(stored(prefkeys::accountNumber), std::optional(QStringLiteral("1234567812345678")));
        QCOMPARE(stored(prefkeys::deviceToken), std::nullopt);
        QCOMPARE(AppGlobals::accountNumber, QStringLiteral("1234567812345678"));
        // A status outside 200-401 still alerts its first error; then the screen's own.
        QCOMPARE(env->alertMessages(), (QStringList{"Device limit", "no_device_limit"}));
        const QVariantList devices = screen->devices();
        QCOMPARE(devices.size(), 3);
        // The three rows cover the gaps a device may have: d2 has a null name and so hasName is
        // false, and the last has no id and so hasId is false, yet it stays in the list.
        QCOMPARE(devices[0].toMap().value("icon").toString(), QStringLiteral("android"));
        QCOMPARE(devices[1].toMap().value("icon").toString(), QStringLiteral("google-chrome"));
        QCOMPARE(devices[1].toMap().value("hasName").toBool(), false);
        QCOMPARE(devices[2].toMap().value("hasId").toBool(), false);
    }

    void confirmedRemovalSignsInAndGoesHome()
    {
        refuse();
        env->server.route("GET", "/api/v1/devices/delete/d1", HttpsFixture::json(200, kRemoved));
        env->server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, kSignedIn));
        // One call does two things in turn: it removes the device, then signs in again with the
        // number kept from the refusal.
        QCoro::waitFor(screen->removeDeviceRow(rowKey(0)));

        const auto removals = env->server.requestsTo("/api/v1/devices/delete/d1");
        QCOMPARE(removals.size(), 1);
        // The refusal left no token, so the removal names the account by its number in a header.
        QCOMPARE(removals[0].header("accountNumber"), QByteArray("1234567812345678"));
        QCOMPARE(env->server.requestsTo("/api/v1/auth/login").constFirst().body,
                 QByteArray(R"({"account_number":"1234567812345678"})"));
        QCOMPARE(env->currentScreen(), QStringLiteral("HomeScreenDesktop"));
        QVERIFY(env->settleHome());
        // Compares the whole list, so a second alert of any kind fails the test.
        QCOMPARE(env->alerts, (QList<QPair<QString, QString>>{{"success", "device_removed_success"}}));
        QCOMPARE(stored(prefkeys::deviceToken), std::optional(QStringLiteral("tok-new")));
    }

    // Whatever the removal's outcome, its row goes; a device without an id
    // cannot be removed; a new refusal replaces the list and keeps it whole.
    void rowsAfterRemovalAttempts()
    {
        refuse();
        env->server.route("GET", "/api/v1/devices/delete/d1", HttpsFixture::json(404, kError));
        QCoro::waitFor(screen->removeDeviceRow(rowKey(0)));
        // The service's own error comes first, then the screen's general message.
        QCOMPARE(env->alertMessages(), (QStringList{"Account not found", "device_remove_failed"}));
        QCOMPARE(screen->devices().size(), 2);
        QVERIFY(!screen->isLoginLoading());

        QCoro::waitFor(screen->removeDeviceRow(rowKey(1))); // the device without an id
        // Still two rows: without an id the attempt ends before the row is dropped, unlike the
        // failed removal above.
        QCOMPARE(screen->devices().size(), 2);

        env->alerts.clear();
        env->server.route("GET", "/api/v1/devices/delete/d2", HttpsFixture::json(200, kRemoved));
        env->server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, kFullAgain));
        QCoro::waitFor(screen->removeDeviceRow(rowKey(0)));
        // The success alert comes last because the new sign-in runs before it, and that sign-in is
        // refused again.
        QCOMPARE(env->alertMessages(), (QStringList{"no_device_limit", "device_removed_success"}));
        QCOMPARE(screen->devices().size(), 1);
        // The removed device was row 0 of the old list. Row 0 of the new list must survive, so the
        // old row may not be dropped by position after the new list has arrived.
        QCOMPARE(screen->devices().constFirst().toMap().value("name").toString(), QStringLiteral("Mac"));
        QVERIFY(screen->deviceRemovalMode());
    }

    // An id from the service stays one path segment.
    void removalEncodesTheId()
    {
        env->server.route(
            "POST", "/api/v1/auth/login",
            HttpsFixture::json(
                200, R"({"status":{"status":"warning"},"data":{"devices":[{"id":"../account/delete"}]}})"));
        typeNumber(QStringLiteral("1234567812345678"));
        QCoro::waitFor(screen->submitLogin());
        env->server.clearRequests();
        QCoro::waitFor(screen->removeDeviceRow(rowKey(0)));
        // The log also holds requests to /probe, which are left out so that the comparison sees
        // only calls to the API.
        QStringList paths;
        for (const HttpsFixture::Request &request : env->server.requests())
            if (request.path != "/probe")
                paths << QString::fromLatin1(request.path);
        // The slashes become %2F and the dots stay. Left raw, the path would resolve to
        // /api/v1/devices/account/delete. The single entry also shows that no sign-in followed
        // this removal.
        QCOMPARE(paths, QStringList{QStringLiteral("/api/v1/devices/delete/..%2Faccount%2Fdelete")});
    }

    // Unreadable answers store nothing and change no global; after a removal
    // the user is told.
    void malformedAnswersChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Everything but the token is present, so a reader that stored fields one by one would
        // already have taken over the number "1".
        QTest::newRow("success without token") << QByteArray(
            R"({"status":{"status":"success"},"data":{"account":{"account_number":"1"},"authorization":{"name":"n"}}})");
        QTest::newRow("success without data") << QByteArray(R"({"status":{"status":"success"}})");
        // The id is a number instead of a string, which makes the whole refusal unreadable rather
        // than adding a row for it.
        QTest::newRow("refusal with a numeric id")
            << QByteArray(R"({"status":{"status":"warning"},"data":{"devices":[{"id":7}]}})");
        // The 5 must not be turned into the text "5" and stored.
        QTest::newRow("token of the wrong type") << QByteArray(
            R"({"status":{"status":"success"},"data":{"account":{"account_number":"1"},"authorization":{"name":"n","token":5}}})");
    }
    void malformedAnswersChangeNothing()
    {
        QFETCH(QByteArray, body);
        refuse();
        // The refusal has already set the number, so the test compares with that value and not
        // with an empty one.
        const QString numberBefore = AppGlobals::accountNumber;
        env->server.route("GET", "/api/v1/devices/delete/d1", HttpsFixture::json(200, kRemoved));
        // The removal succeeds; only the sign-in after it gets the malformed body.
        env->server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, body));
        QCoro::waitFor(screen->removeDeviceRow(rowKey(0)));
        QCOMPARE(env->alertMessages(), QStringList{QStringLiteral("Cihaz silinirken bir hata oluştu.")});
        QVERIFY(screen->deviceRemovalMode());
        QVERIFY(!screen->isLoginLoading());
        // Down from three: d1 was removed at the service, so its row goes although the sign-in
        // failed.
        QCOMPARE(screen->devices().size(), 2);
        QCOMPARE(AppGlobals::accountNumber, numberBefore);
        QVERIFY(AppGlobals::deviceToken.isEmpty() && AppGlobals::thisDeviceName.isEmpty());
        QCOMPARE(stored(prefkeys::deviceToken), std::nullopt);
    }

    void tryAnotherAccountLeavesTheList()
    {
        refuse();
        screen->tryAnotherAccount();
        QVERIFY(!screen->deviceRemovalMode());
        QVERIFY(screen->devices().isEmpty());
        QVERIFY(screen->numberText().isEmpty());
    }

    // The welcome alert and both stored keys come before the new screen.
    void registrationStoresBeforeShowingTheNumber()
    {
        env->server.route("GET", "/api/v1/auth/register", HttpsFixture::json(200, kSignedIn));
        std::optional<QString> tokenWhenShown;
        QStringList alertsWhenShown;
        // Takes its readings inside the navigator's signal, at the moment the screen changes. Read
        // after doRegister() has finished, they would be the same whichever step came first.
        connect(&env->navigator, &Navigator::changed, this, [&] {
            tokenWhenShown = stored(prefkeys::deviceToken);
            alertsWhenShown = env->alertMessages();
        });
        QCoro::waitFor(screen->doRegister());
        QCOMPARE(env->currentScreen(), QStringLiteral("CreatedAccountScreenDesktop"));
        QCOMPARE(tokenWhenShown, std::optional(QStringLiteral("tok-new")));
        QCOMPARE(alertsWhenShown, QStringList{QStringLiteral("welcome")});
        QCOMPARE(stored(prefkeys::accountNumber), std::optional(QStringLiteral("1234567812345678")));
    }

    // A store that refuses the sign-in is reported: the user would otherwise
    // find themselves signed out at the next start without a word.
    void refusedStoreIsReported()
    {
        auto secrets = std::make_unique<testsupport::RefusingSecrets>(env->prefs.secretsPath());
        // Only the token is refused; other secrets can still be written.
        secrets->refuseWrite << QStringLiteral("device_token");
        env->useSecrets(std::move(secrets));
        env->server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, kSignedIn));
        typeNumber(QStringLiteral("1234 5678 1234 5678"));
        QCoro::waitFor(screen->submitLogin());
        QCOMPARE(env->alertMessages(), QStringList{QStringLiteral("sign_in_not_saved")});
        // The failed write does not stop the sign-in: the home screen opens and the token is held
        // in memory for this run.
        QCOMPARE(env->currentScreen(), QStringLiteral("HomeScreenDesktop"));
        QCOMPARE(AppGlobals::deviceToken, QStringLiteral("tok-new"));
        QVERIFY(env->settleHome());
    }

    // A registration shows its number even when another screen replaced
    // the welcome screen while the request ran.
    void registrationShowsTheNumberWhereverTheUserWent()
    {
        HttpsFixture::Reply slow = HttpsFixture::json(200, kSignedIn);
        // The delay keeps the request open long enough for the welcome screen to be replaced and
        // deleted first.
        slow.delay = std::chrono::milliseconds(300);
        env->server.route("GET", "/api/v1/auth/register", slow);
        // A QCoro task starts running at once, so the request is under way before the next line.
        // The task is kept in order to be awaited later.
        QCoro::Task<> registering = screen->doRegister();
        env->navigator.replaceAll(new LanguageScreenDesktop);
        // Lets the event loop run until the old screen is really deleted. From here the coroutine
        // has to finish without it.
        QTRY_VERIFY(screen.isNull());
        QCoro::waitFor(std::move(registering));
        QCOMPARE(env->currentScreen(), QStringLiteral("CreatedAccountScreenDesktop"));
        QCOMPARE(stored(prefkeys::deviceToken), std::optional(QStringLiteral("tok-new")));
    }

    void refusedRegistration()
    {
        env->server.route("GET", "/api/v1/auth/register", HttpsFixture::json(200, kError));
        QCoro::waitFor(screen->doRegister());
        // Under HTTP 200 an "error" status alerts its own text before the screen's message,
        // whereas a "warning" about devices brings only the screen's.
        QCOMPARE(env->alertMessages(), (QStringList{"Account not found", "an_error_occured"}));
        QVERIFY(!screen->isRegisterLoading());
        QCOMPARE(env->currentScreen(), QStringLiteral("WelcomeScreenDesktop"));
        QCOMPARE(stored(prefkeys::deviceToken), std::nullopt);
    }
};

// No window is needed, as the tests drive the screen objects directly. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWelcome)
#include "test_welcome.moc"
