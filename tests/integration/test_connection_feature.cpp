// The connection and the account as features, with no screen at all: what a
// second front end gets. Against a scripted HTTPS service and the tunnel
// service double.

#include "account/account.h"
#include "connection/connection.h"
#include "globals/app_globals.h"
#include "platform/preference_keys.h"
#include "support/connection_rig.h"
#include "utils/time_limits.h"

#include <QCoroTask>
#include <QSignalSpy>

using testsupport::ConnectionRig;
using testsupport::kEasy;

namespace {

// Sent base64-encoded in the config field of the connect reply: the line breaks in this text would
// not be valid inside a JSON string.
const QByteArray kConfig = "[Interface]\nPrivateKey = c2MmpvB9JNoreA6rNQFrqsipfO==\nAddress = 10.8.0.2/32\n";

QByteArray goodConnect()
{
    // The adjacent literals join into one before the configuration is appended. The last piece
    // ends inside the open config string, so the closing part supplies its quote and then the
    // braces of data and of the whole reply.
    return QByteArray(R"({"status":{"status":"success"},"data":{"flag":"DE-FLAG","location":"Frankfurt, Germany",)"
                      R"("country_code":"DE","city_code":"FRA","code":"de-fra-1","server_token":"tokDE1",)"
                      R"("protocol":"wireguard","ip":"203.0.113.7","config":")") +
           kConfig.toBase64() + "\"}}";
}

// Kept on single lines: moc's lexer loses its way in multi-line raw strings.
const QByteArray kSignedIn = R"({"status":{"status":"success"},"data":{"account":{"account_number":"1234123412341234"},"authorization":{"name":"brave-otter","token":"tok-1"}}})";
const QByteArray kDeviceLimit = R"({"status":{"status":"warning","message":"full","errors":[]},"data":{"devices":[]}})";
// Reports success but lacks both the account and the authorization, so the status alone must not
// count as a sign-in.
const QByteArray kEmptySuccess = R"({"status":{"status":"success"},"data":{}})";
// Served with HTTP 200 like the other bodies, so only the status inside the JSON marks it as
// refused.
const QByteArray kRefusal = R"({"status":{"status":"error","message":"no","errors":[]}})";

} // namespace

class TestConnectionFeature : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionRig> rig;

private slots:
    // Set once, before the first test. The waits written out in the tests are Qt's own and stay in
    // real milliseconds.
    void initTestCase() { timelimits::setScaleForTests(0.02); }
    void init()
    {
        // Runs before each test and each data row, so recorded requests and tunnel calls never
        // carry over. A Connection is local to its test and is gone before cleanup() destroys the
        // rig.
        rig = std::make_unique<ConnectionRig>();
        QVERIFY(rig->start());
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kEasy));
        rig->server.route("GET", "/api/v1/servers/connect/tokDE1", HttpsFixture::json(200, goodConnect()));
    }
    void cleanup() { rig.reset(); }

    // Opened, it takes the easy-connect server; pressed, it connects to it;
    // its status follows the service's reports.
    void connectsWithoutAScreen()
    {
        Connection connection;
        QSignalSpy selection(&connection, &Connection::selectionChanged);
        connection.open();
        QTRY_COMPARE(selection.size(), 1);
        QCOMPARE(AppGlobals::selectedServerToken, QStringLiteral("tokDE1"));

        // wait() only notices a signal emitted while it is waiting, so this passes only if the
        // press finishes after press() has returned.
        QSignalSpy finished(&connection, &Connection::pressFinished);
        connection.press();
        QVERIFY(finished.wait(10000));
        QVERIFY(rig->tunnelService.methods().contains(QStringLiteral("connect")));
        QCOMPARE(connection.pressCount(), 1);

        rig->tunnelService.setStatus(QStringLiteral("connected"));
        rig->tunnelService.report(QStringLiteral("connected"));
        QTRY_VERIFY(connection.isConnected());
    }

    // Closed while its configuration request is on its way: nobody who is
    // still there asked for the tunnel, so none is started.
    void closedWhileRequestingStartsNoTunnel()
    {
        Connection connection;
        QSignalSpy selection(&connection, &Connection::selectionChanged);
        connection.open();
        QTRY_COMPARE(selection.size(), 1);
        // The prefix leaves out the earlier get-easy-connect request, so close() runs only for the
        // configuration request. Passing the connection as context ends the slot with it, before
        // the captured reference could dangle.
        QObject::connect(&rig->server, &HttpsFixture::requestReceived, &connection, [&] {
            if (rig->server.requests().last().path.startsWith("/api/v1/servers/connect/"))
                connection.close();
        });
        connection.press();
        // Shows that the request really went out; otherwise a press that did nothing would pass as
        // well.
        QTRY_COMPARE(rig->server.requestsTo("/api/v1/servers/connect/tokDE1").size(), 1);
        // An absence gives no signal to wait for, so a late connect gets a fixed time to show up.
        QTest::qWait(300);
        QVERIFY(!rig->tunnelService.methods().contains(QStringLiteral("connect")));
        QVERIFY(!connection.isOpen());
    }

    // Sign-in outcomes: what is kept, and what the caller is told.
    void logsIn_data()
    {
        // Names and types must match the QFETCH lines in logsIn(); the outcome kind travels as an
        // int on both sides.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("storedNumber"); // "-": nothing stored
        QTest::newRow("signed in") << kSignedIn << int(account::LoginOutcome::Kind::SignedIn) << "1234123412341234";
        // This reply carries no account number, so the stored one has to come from the argument
        // given to login().
        QTest::newRow("device limit") << kDeviceLimit << int(account::LoginOutcome::Kind::DeviceLimit)
                                      << "1234123412341234";
        QTest::newRow("success without its values")
            << kEmptySuccess << int(account::LoginOutcome::Kind::Unreadable) << "-";
        QTest::newRow("refused") << kRefusal << int(account::LoginOutcome::Kind::NoAnswer) << "-";
    }
    void logsIn()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, storedNumber);
        rig->server.route("POST", "/api/v1/auth/login", HttpsFixture::json(200, body));
        const account::LoginOutcome outcome = QCoro::waitFor(account::login(QStringLiteral("1234123412341234")));
        QCOMPARE(int(outcome.kind), kind);
        const std::optional<QString> stored =
            QCoro::waitFor(rig->prefs.store->readText(prefkeys::accountNumber));
        // A missing entry reads as "-", while an empty stored string stays empty and fails the
        // rows that expect nothing stored.
        QCOMPARE(stored.value_or(QStringLiteral("-")), storedNumber);
        if (outcome.kind == account::LoginOutcome::Kind::SignedIn) {
            QVERIFY(outcome.stored);
            QCOMPARE(AppGlobals::deviceToken, QStringLiteral("tok-1"));
            QCOMPARE(QCoro::waitFor(rig->prefs.store->readText(prefkeys::deviceToken)).value_or(QString()),
                     QStringLiteral("tok-1"));
        }
    }
};

QTEST_GUILESS_MAIN(TestConnectionFeature)
#include "test_connection_feature.moc"
