// The reference service's account API over real HTTPS: source tokens and
// languages, registration, sign-in and the device limit, device removal,
// sign-out, deletion and feedback, and bad input that must be answered with
// an error envelope and change nothing.
#include "fixtures/service_fixture.h"

#include <QRegularExpression>
#include <QTest>
#include <boost/json.hpp>

namespace json = boost::json;

namespace {
// Handed to the service as --device-limit and reused by the limit test as its loop bound and
// expected list size, so the number changes in one place. With 3, a registration and two sign-ins
// fill an account and the next sign-in is refused.
constexpr int deviceLimit = 3;
} // namespace

// One service process, one database and one client serve all the tests, so accounts and devices
// pile up from test to test. Checks therefore compare database snapshots taken before and after,
// or filter by the account just registered. The client's headers and device token carry over too:
// a test whose result depends on the token sets it first, and one that changes the source token
// puts it back.
class TestService : public QObject {
    Q_OBJECT

private:
    ServiceProcess m_service;
    // Built from the running service, so it exists only between initTestCase and cleanupTestCase.
    std::unique_ptr<ServiceClient> m_client;
    QString m_db;

    // Dereferences without a check: call it only from tests, after initTestCase has filled
    // m_client.
    ServiceClient &client() { return *m_client; }

private slots:
    // Qt Test runs this once before the first test, and a failure here keeps the tests from
    // running. Each --source-token argument pairs a source name with its token; the names are what
    // later turns up in devices.source.
    void initTestCase()
    {
        QVERIFY2(m_service.start(
                     {QStringLiteral("--device-limit"), QString::number(deviceLimit),
                      QStringLiteral("--source-token"), QStringLiteral("windows:") + testSourceToken,
                      QStringLiteral("--source-token"), QStringLiteral("android:") + testAndroidSourceToken}),
                 qPrintable(m_service.output()));
        m_client = std::make_unique<ServiceClient>(m_service);
        m_db = m_service.databaseFile();
    }

    // The client goes first because it was made from the service. The output is searched only
    // after the stop, so that lines written while shutting down are covered as well.
    // secretInOutput returns the text it found, which becomes the failure message, or an empty
    // string.
    void cleanupTestCase()
    {
        m_client.reset();
        m_service.stop();
        // Nothing secret may reach the log: no device token, no private key.
        const QString secret = m_service.secretInOutput();
        QVERIFY2(secret.isEmpty(), qPrintable(secret));
    }

    // Besides no token and a foreign one, the rows try near misses: the right token in lower case
    // and the right token without its last character. Both must fail, so the match is exact. The
    // lower-case row tests something only while testSourceToken holds an upper-case letter. The
    // last row shows that a path that does not exist also answers 401, not 404, when no token
    // comes with it.
    void refusesUnknownSource_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("sourceToken");
        QTest::newRow("register, none") << QByteArray("GET") << "auth/register" << QByteArray();
        QTest::newRow("register, unknown")
            << QByteArray("GET") << "auth/register" << QByteArray("NotATokenWeKnow0123456789");
        QTest::newRow("login, other case")
            << QByteArray("POST") << "auth/login" << QByteArray(testSourceToken).toLower();
        QTest::newRow("app-infos, prefix")
            << QByteArray("GET") << "app-infos" << QByteArray(testSourceToken).chopped(1);
        QTest::newRow("unknown path") << QByteArray("GET") << "no/such/path" << QByteArray();
    }

    void refusesUnknownSource()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, sourceToken);
        const QString before = databaseSnapshot(m_db);
        // The header belongs to the shared client. It is put back before the first check, because
        // a failing QCOMPARE returns from the function at once and would leave the wrong token for
        // the tests that follow.
        client().headers["sourceToken"] = sourceToken;
        // The body holds a well-formed account number, so a refusal cannot come from the 400 that
        // malformed input gets.
        const Reply reply = method == "GET" ? client().get(path)
                                            : client().post(path, R"({"account_number":"1234567890123456"})");
        client().headers["sourceToken"] = testSourceToken;
        QCOMPARE(reply.status, 401);
        QVERIFY2(reply.isErrorEnvelope(), reply.body.constData());
        // A GET to auth/register creates an account when it is accepted, so the unchanged snapshot
        // shows that the refusal came before any write.
        QCOMPARE(databaseSnapshot(m_db), before);
    }

    // Registration is a GET and sign-in a POST in this API, so each row uses the opposite verb on
    // a path that exists. That is why 405 is expected and not 404.
    void wrongMethodRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("GET login") << QByteArray("GET") << "auth/login";
        QTest::newRow("POST register") << QByteArray("POST") << "auth/register";
        QTest::newRow("GET delete") << QByteArray("GET") << "account/delete";
    }

    void wrongMethodRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        const QString before = databaseSnapshot(m_db);
        const Reply reply = method == "GET" ? client().get(path) : client().post(path, "{}");
        QCOMPARE(reply.status, 405);
        QVERIFY2(reply.isErrorEnvelope(), reply.body.constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

    // A region suffix is dropped whether it is joined by a dash or an underscore: tr-TR and tr_TR
    // both give Turkish. A language the service does not have and an empty header both end in
    // English.
    void messagesFollowActiveLang_data()
    {
        QTest::addColumn<QByteArray>("activeLang");
        QTest::addColumn<QString>("expected");
        const QString english = QStringLiteral("Your session is not valid. Please sign in again.");
        const QString turkish = QStringLiteral("Oturumunuz geçerli değil. Lütfen yeniden giriş yapın.");
        QTest::newRow("en") << QByteArray("en") << english;
        QTest::newRow("tr") << QByteArray("tr") << turkish;
        QTest::newRow("tr-TR") << QByteArray("tr-TR") << turkish;
        QTest::newRow("tr_TR") << QByteArray("tr_TR") << turkish;
        QTest::newRow("unsupported falls back") << QByteArray("de-DE") << english;
        QTest::newRow("empty") << QByteArray() << english;
    }

    // Uses the refusal of account/me as a probe, since its text is fixed for each language. The
    // language goes in as a header of this one request and does not stay in the shared client.
    void messagesFollowActiveLang()
    {
        QFETCH(QByteArray, activeLang);
        QFETCH(QString, expected);
        // Without this, a token left by an earlier test could let the request succeed and no
        // message would come back.
        client().setToken({});
        const Reply reply = client().get(QStringLiteral("account/me"), {{"activeLang", activeLang}});
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.message(), expected);
        // The errors list must hold exactly one entry, the same text as the message.
        QCOMPARE(reply.errors(), QStringList{expected});
    }

    void registerCreatesDistinctAccounts()
    {
        const SignedIn a = client().registerAccount();
        const SignedIn b = client().registerAccount();
        static const QRegularExpression number(QStringLiteral("^[0-9]{16}$"));
        QVERIFY2(number.match(a.accountNumber).hasMatch(), qPrintable(a.accountNumber));
        QVERIFY(number.match(b.accountNumber).hasMatch());
        QVERIFY(a.accountNumber != b.accountNumber);
        QVERIFY(!a.token.isEmpty() && a.token != b.token);
        QVERIFY(!a.name.isEmpty());

        // Both tokens are tried after both registrations, so the second registration must not end
        // the first session. Each token has to lead back to its own account number and device
        // name, which catches tokens that are swapped or shared.
        for (const SignedIn &s : {a, b}) {
            client().setToken(s.token);
            const Reply me = client().get(QStringLiteral("account/me"));
            QCOMPARE(me.statusWord(), QStringLiteral("success"));
            QCOMPARE(jsonText(jsonMember(me.data(), "account"), "account_number"), s.accountNumber);
            QCOMPARE(jsonText(jsonMember(me.data(), "device"), "name"), s.name);
        }
        // Only a digest of the token is kept.
        QVERIFY(!databaseSnapshot(m_db).contains(a.token));
    }

    // Registers with the windows token and signs in with the android one, so the two device rows
    // of the account must differ in source.
    void loginRegistersDeviceUnderItsSource()
    {
        const SignedIn account = client().registerAccount();
        client().headers["sourceToken"] = testAndroidSourceToken;
        const Reply reply = client().login(account.accountNumber);
        // Restored before any check can leave the function, as the header is shared with the other
        // tests.
        client().headers["sourceToken"] = testSourceToken;
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        const SignedIn second = signedInFrom(reply);
        QCOMPARE(second.accountNumber, account.accountNumber);
        QVERIFY(!second.token.isEmpty() && second.token != account.token);
        QCOMPARE(jsonText(jsonMember(reply.data(), "authorization"), "type"), QStringLiteral("Bearer"));
        // Ordering by rowid gives the order of insertion, so the registering device comes first.
        // Without it SQLite promises no order and the comparison with the fixed list could fail at
        // random.
        const QStringList sources =
            databaseColumn(m_db,
                           QStringLiteral("SELECT d.source FROM devices d JOIN accounts a ON a.id = "
                                          "d.account_id WHERE a.number = ? ORDER BY d.rowid"),
                           {account.accountNumber});
        QCOMPARE(sources, (QStringList{QStringLiteral("windows"), QStringLiteral("android")}));
    }

    // The status tells the cases apart: 400 for a body or number of the wrong form, 404 for a
    // well-formed number that no account has, 413 for too many bytes. Sixteen zeros give 404,
    // while the same digits with anything added give 400.
    void loginRefusesBadInput_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("not JSON") << QByteArray(R"({"account_number":)") << 400;
        QTest::newRow("empty body") << QByteArray() << 400;
        QTest::newRow("array") << QByteArray(R"(["1234567890123456"])") << 400;
        QTest::newRow("number, not text") << QByteArray(R"({"account_number":1234567890123456})") << 400;
        QTest::newRow("null") << QByteArray(R"({"account_number":null})") << 400;
        QTest::newRow("missing member") << QByteArray(R"({"number":"1234567890123456"})") << 400;
        QTest::newRow("15 digits") << QByteArray(R"({"account_number":"123456789012345"})") << 400;
        QTest::newRow("with spaces") << QByteArray(R"({"account_number":"1234 5678 9012 3456"})") << 400;
        QTest::newRow("SQL in the number") << QByteArray("{\"account_number\":\"1' OR '1'='1\"}") << 400;
        // An ordinary literal, because the escapes must become the raw bytes FF and FE; a raw
        // string would send them as backslash text.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"account_number\":\"\xff\xfe\"}") << 400;
        QTest::newRow("unknown number") << QByteArray(R"({"account_number":"0000000000000000"})") << 404;
        // In the raw string \n stays a JSON escape, so the body is valid JSON and the decoded
        // value is 16 digits and a line feed. A pattern ending in $ would let that through, since
        // $ also matches before a final newline.
        QTest::newRow("trailing newline") << QByteArray(R"({"account_number":"0000000000000000\n"})") << 400;
        // The number is well formed and the JSON complete, so only the size can be refused: 70 *
        // 1024 is 71680 bytes of padding.
        QTest::newRow("oversized") << (QByteArray(R"({"account_number":"1234567890123456","pad":")") +
                                       QByteArray(70 * 1024, 'x') + "\"}")
                                   << 413;
    }

    void loginRefusesBadInput()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QString before = databaseSnapshot(m_db);
        client().setToken({});
        const Reply reply = client().post(QStringLiteral("auth/login"), body);
        QCOMPARE(reply.status, status);
        // The body is cut to 300 bytes only to keep the failure output readable.
        QVERIFY2(reply.isErrorEnvelope(), reply.body.left(300).constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

    void hugeBodyDropsConnection()
    {
        // Far over what any request may carry: the service stops reading
        // rather than holding it in memory, and goes on serving others.
        const QString before = databaseSnapshot(m_db);
        client().setToken({});
        // 8388608 opening braces: never valid JSON, and far more than the 70 KiB that already
        // earns a 413.
        const Reply reply = client().post(QStringLiteral("auth/login"), QByteArray(8 * 1024 * 1024, '{'));
        QVERIFY(reply.status != 200);
        // Either outcome is accepted. The service may close while the client is still writing, and
        // then it depends on timing whether the client sees the error answer or only a broken
        // connection.
        QVERIFY(reply.networkError != 0 || reply.isErrorEnvelope());
        QCOMPARE(databaseSnapshot(m_db), before);
        // A request that needs no device token shows that the service is still up and answering.
        QCOMPARE(client().get(QStringLiteral("account/delete-reasons")).statusWord(),
                 QStringLiteral("success"));
    }

    // Fills an account, reads the device list that comes with the refusal, tries to remove a
    // device without the right to, then removes it properly and signs in again on the freed place.
    void deviceLimitAnswersWarningWithDevices()
    {
        const SignedIn account = client().registerAccount();
        // Starts at 1 because registering has already taken one place: with a limit of 3 the loop
        // signs in for i = 1 and 2, which makes three devices.
        for (int i = 1; i < deviceLimit; ++i)
            QCOMPARE(client().login(account.accountNumber).statusWord(), QStringLiteral("success"));

        const QString before = databaseSnapshot(m_db);
        const Reply refused = client().login(account.accountNumber);
        // Reaching the limit is not an HTTP error: the status is 200 and only the status word
        // "warning" tells it from a success.
        QCOMPARE(refused.status, 200);
        QCOMPARE(refused.statusWord(), QStringLiteral("warning"));
        QCOMPARE(databaseSnapshot(m_db), before);

        const json::value *devices = jsonMember(refused.data(), "devices");
        QVERIFY(devices && devices->is_array());
        QCOMPARE(int(devices->as_array().size()), deviceLimit);
        QStringList ids;
        for (const json::value &device : devices->as_array()) {
            for (const char *key : {"id", "source", "device_name", "created_at"})
                QVERIFY2(!jsonText(&device, key).isEmpty(), key);
            // Exactly these four members and no others, so a field added to the service's device
            // entries has to be added here too.
            QCOMPARE(device.as_object().size(), std::size_t(4));
            ids << jsonText(&device, "id");
        }
        // The list must come oldest first. rowid settles the order of devices whose created_at is
        // equal, which is likely here as they are made in quick succession.
        QCOMPARE(ids, databaseColumn(
                          m_db,
                          QStringLiteral("SELECT d.id FROM devices d JOIN accounts a ON a.id = d.account_id "
                                         "WHERE a.number = ? ORDER BY d.created_at, d.rowid"),
                          {account.accountNumber}));

        // Another account cannot remove this account's device, and a missing header removes nothing.
        const SignedIn other = client().registerAccount();
        // Taken after the second registration, which adds rows of its own and would otherwise
        // break the comparison below.
        const QString beforeRemoval = databaseSnapshot(m_db);
        // The device exists but belongs to someone else, and the answer is the same 404 that an
        // unknown id gets.
        const Reply foreign = client().get(QStringLiteral("devices/delete/") + ids.first(),
                                           {{"accountNumber", other.accountNumber.toLatin1()}});
        QCOMPARE(foreign.status, 404);
        QVERIFY(foreign.isErrorEnvelope());
        const Reply noHeader = client().get(QStringLiteral("devices/delete/") + ids.first());
        QCOMPARE(noHeader.status, 400);
        QVERIFY(noHeader.isErrorEnvelope());
        QCOMPARE(databaseSnapshot(m_db), beforeRemoval);

        const Reply removed = client().get(QStringLiteral("devices/delete/") + ids.first(),
                                           {{"accountNumber", account.accountNumber.toLatin1()}});
        QCOMPARE(removed.statusWord(), QStringLiteral("success"));
        client().setToken(account.token); // the removed device was the registering one
        QCOMPARE(client().get(QStringLiteral("account/me")).status, 401);
        // The sign-in that drew the warning now succeeds, so the removal gave back the place.
        QCOMPARE(client().login(account.accountNumber).statusWord(), QStringLiteral("success"));
    }

    // An id is accepted in form when it is 24 lower-case hex digits; such an id that no device has
    // gives 404, and other forms give 400. The first row is different: its plain slashes make it
    // another path, which must end in 404 and not be folded into auth/register, where it would
    // create an account. In the second row the slashes are encoded, so the text reaches the id
    // check as one piece.
    void deviceRemovalRefusesPathTricks_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::newRow("parent") << "../../auth/register" << 404;
        QTest::newRow("encoded parent") << "..%2F..%2Fservice.sqlite" << 400;
        QTest::newRow("encoded NUL") << "%00" << 400;
        // Decodes to 1' OR '1'='1.
        QTest::newRow("SQL") << "1%27%20OR%20%271%27%3D%271" << 400;
        QTest::newRow("upper-case hex") << "ABCDEF0123456789ABCDEF01" << 400;
        QTest::newRow("too long") << "abcdef0123456789abcdef0123" << 400;
        QTest::newRow("empty") << "" << 400;
        QTest::newRow("well-formed, unknown") << "abcdef0123456789abcdef01" << 404;
        QTest::newRow("trailing newline") << "abcdef0123456789abcdef01%0A" << 400;
    }

    void deviceRemovalRefusesPathTricks()
    {
        QFETCH(QString, id);
        QFETCH(int, status);
        // A real account goes into the header, so a refusal can only be due to the id.
        const SignedIn account = client().registerAccount();
        const QString before = databaseSnapshot(m_db);
        // A copy, so that accountNumber does not stay in the shared client's headers.
        QMap<QByteArray, QByteArray> headers = client().headers;
        headers["accountNumber"] = account.accountNumber.toLatin1();
        // Unlike get(), raw() is given the whole path with its /api/v1 prefix.
        const Reply reply = client().raw("/api/v1/devices/delete/" + id.toLatin1(), headers);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.isErrorEnvelope(), reply.body.constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

    // Crosses six endpoints with three kinds of bad token, which makes 18 rows. An endpoint that
    // needs a signed-in device gets covered by adding it to the list.
    void deviceTokenRequired_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("token");
        const QString unknown(64, u'a');
        const QList<QPair<QByteArray, QString>> endpoints{
            {"GET", "account/me"},
            {"GET", "auth/logout"},
            {"GET", "servers/list"},
            {"GET", "servers/get-easy-connect"},
            {"GET", "servers/connect/de0fra0wg0001?split_tunneling_enabled=0"},
            {"POST", "account/delete"}};
        for (const auto &[method, path] : endpoints) {
            // The path is passed as an argument, not as the format, because addRow reads its first
            // argument in printf style.
            QTest::addRow("%s, missing", qPrintable(path)) << method << path << QString();
            QTest::addRow("%s, malformed", qPrintable(path))
                << method << path << QStringLiteral("../../etc/passwd");
            QTest::addRow("%s, unknown", qPrintable(path)) << method << path << unknown;
        }
    }

    // The POST body is a valid deletion request, so a 401 can only be due to the token, and the
    // snapshot shows that nothing was deleted.
    void deviceTokenRequired()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, token);
        const QString before = databaseSnapshot(m_db);
        client().setToken(token);
        const Reply reply = method == "GET"
                                ? client().get(path)
                                : client().post(path, R"({"type":"delete","reason":"1","message":"bye"})");
        QCOMPARE(reply.status, 401);
        QVERIFY2(reply.isErrorEnvelope(), reply.body.constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

    void logoutEndsSessionAndFreesPlace()
    {
        const SignedIn account = client().registerAccount();
        // Connecting first is meant to give the device a tunnel key, so that the orphan check at
        // the end has something to find if sign-out leaves the key behind.
        QCOMPARE(client().connect(account.token, QString()).statusWord(), QStringLiteral("success"));
        client().setToken(account.token);
        const Reply reply = client().get(QStringLiteral("auth/logout"));
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        QCOMPARE(client().get(QStringLiteral("account/me")).status, 401);
        // A second sign-out is refused like any other request with a dead token; it does not
        // repeat the success.
        QCOMPARE(client().get(QStringLiteral("auth/logout")).status, 401);
        QCOMPARE(databaseColumn(m_db,
                                QStringLiteral("SELECT COUNT(*) FROM devices d JOIN accounts a ON a.id = "
                                               "d.account_id WHERE a.number = ?"),
                                {account.accountNumber}),
                 QStringList{QStringLiteral("0")});
        // The left join keeps keys without a matching device, and those show a null d.id. The
        // count runs over the whole database, so a key orphaned by an earlier test fails here as
        // well.
        QCOMPARE(databaseColumn(m_db, QStringLiteral("SELECT COUNT(*) FROM tunnel_keys k LEFT JOIN devices d "
                                                     "ON d.id = k.device_id WHERE d.id IS NULL")),
                 QStringList{QStringLiteral("0")});
    }

    void deleteReasonsComeAsArray()
    {
        const Reply en = client().get(QStringLiteral("account/delete-reasons"));
        const Reply tr = client().get(QStringLiteral("account/delete-reasons"), {{"activeLang", "tr"}});
        QCOMPARE(en.statusWord(), QStringLiteral("success"));
        QVERIFY(en.data() && en.data()->is_array() && !en.data()->as_array().empty());
        QVERIFY(tr.data() && tr.data()->is_array());
        QCOMPARE(tr.data()->as_array().size(), en.data()->as_array().size());
        // Compares the two lists position by position: ids and order must not depend on the
        // language, since only the text is translated.
        for (std::size_t i = 0; i < en.data()->as_array().size(); ++i) {
            const json::value &a = en.data()->as_array()[i];
            const json::value &b = tr.data()->as_array()[i];
            QVERIFY(a.as_object().at("id") == b.as_object().at("id"));
            QVERIFY(!jsonText(&a, "reason").isEmpty());
        }
        // Different text for the first reason shows that activeLang took effect and the second
        // list is not the English one again.
        QVERIFY(jsonText(&en.data()->as_array()[0], "reason") !=
                jsonText(&tr.data()->as_array()[0], "reason"));
    }

    // Sends both types to the same endpoint: "advice" stores a message and leaves the session
    // alone, "delete" removes the account with its devices, tokens and keys. The second device and
    // the connection are set up first so that the deletion has more than one row to clear.
    void adviceKeepsAccountDeleteRemovesIt()
    {
        const SignedIn account = client().registerAccount();
        QCOMPARE(client().login(account.accountNumber).statusWord(), QStringLiteral("success"));
        QCOMPARE(client().connect(account.token, QString()).statusWord(), QStringLiteral("success"));
        // Read now because the accounts row is gone after the deletion, while the queries below
        // still need its id.
        const QString accountId =
            databaseColumn(m_db, QStringLiteral("SELECT id FROM accounts WHERE number = ?"),
                           {account.accountNumber})
                .value(0);

        client().setToken(account.token);
        const Reply advice = client().post(QStringLiteral("account/delete"),
                                           R"({"type":"advice","reason":"2","message":"Faster please"})");
        QCOMPARE(advice.statusWord(), QStringLiteral("success"));
        QCOMPARE(databaseColumn(
                     m_db,
                     QStringLiteral("SELECT message FROM feedback WHERE account_id = ? AND type = 'advice'"),
                     {accountId}),
                 QStringList{QStringLiteral("Faster please")});
        QCOMPARE(client().get(QStringLiteral("account/me")).statusWord(), QStringLiteral("success"));

        const Reply deleted = client().post(QStringLiteral("account/delete"),
                                            R"({"type":"delete","reason":"7","message":"Moving on"})");
        QCOMPARE(deleted.statusWord(), QStringLiteral("success"));
        QCOMPARE(client().get(QStringLiteral("account/me")).status, 401);
        // The number is now answered like one that was never registered, with 404.
        QCOMPARE(client().login(account.accountNumber).status, 404);
        // The feedback count covers the earlier advice too: no message may still point at the
        // deleted account.
        for (const char *sql : {"SELECT COUNT(*) FROM accounts WHERE id = ?",
                                "SELECT COUNT(*) FROM devices WHERE account_id = ?",
                                "SELECT COUNT(*) FROM feedback WHERE account_id = ?"})
            QCOMPARE(databaseColumn(m_db, QString::fromLatin1(sql), {accountId}),
                     QStringList{QStringLiteral("0")});
        // Tokens and keys hang on devices, not on accounts, so they are checked for rows whose
        // device no longer exists.
        for (const char *sql : {"SELECT COUNT(*) FROM device_tokens t LEFT JOIN devices d ON d.id = "
                                "t.device_id WHERE d.id IS NULL",
                                "SELECT COUNT(*) FROM tunnel_keys k LEFT JOIN devices d ON d.id = "
                                "k.device_id WHERE d.id IS NULL"})
            QCOMPARE(databaseColumn(m_db, QString::fromLatin1(sql)), QStringList{QStringLiteral("0")});
        // The reason for leaving stays, detached from the account.
        QCOMPARE(databaseColumn(
                     m_db,
                     QStringLiteral(
                         "SELECT COUNT(*) FROM feedback WHERE account_id IS NULL AND message = 'Moving on'")),
                 QStringList{QStringLiteral("1")});
    }

    // Apart from the first two rows, which are no JSON object at all, each body has one fault and
    // is otherwise acceptable. A reason must be text: "1" is known, 1 as a number is refused.
    void accountDeleteRefusesBadInput_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("type=delete");
        QTest::newRow("array") << QByteArray(R"(["delete","1","x"])");
        QTest::newRow("unknown type") << QByteArray(R"({"type":"remove","reason":"1","message":"x"})");
        QTest::newRow("type not text") << QByteArray(R"({"type":1,"reason":"1","message":"x"})");
        QTest::newRow("unknown reason") << QByteArray(R"({"type":"delete","reason":"99","message":"x"})");
        QTest::newRow("reason as number") << QByteArray(R"({"type":"delete","reason":1,"message":"x"})");
        QTest::newRow("blank message") << QByteArray(R"({"type":"delete","reason":"1","message":"   "})");
        QTest::newRow("missing message") << QByteArray(R"({"type":"advice","reason":"1"})");
        QTest::newRow("oversized") << (QByteArray(R"({"type":"delete","reason":"1","message":")") +
                                       QByteArray(65 * 1024, 'x') + "\"}");
    }

    void accountDeleteRefusesBadInput()
    {
        QFETCH(QByteArray, body);
        const SignedIn account = client().registerAccount();
        const QString before = databaseSnapshot(m_db);
        // A valid token, so that the body is judged and the request does not stop at a 401.
        client().setToken(account.token);
        const Reply reply = client().post(QStringLiteral("account/delete"), body);
        // The table has no status column, so both codes are allowed for each row; 413 is there for
        // the oversized one.
        QVERIFY2(reply.status == 400 || reply.status == 413, QByteArray::number(reply.status).constData());
        QVERIFY2(reply.isErrorEnvelope(), reply.body.left(300).constData());
        QCOMPARE(databaseSnapshot(m_db), before);
        // Several of the bodies ask for a deletion, so the account must still answer after the
        // refusal.
        QCOMPARE(client().get(QStringLiteral("account/me")).statusWord(), QStringLiteral("success"));
    }

    void appInfosCarryLinksAndFlags()
    {
        const Reply reply = client().get(QStringLiteral("app-infos"));
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        // The link has to point back at this very service, whose address is known only once it
        // runs.
        QVERIFY(jsonText(reply.data(), "windows_link").startsWith(m_service.baseUrl()));
        const json::value *flag = jsonMember(reply.data(), "privacy_policy_is_active_app");
        // A JSON boolean is required; 0, 1 or the text "true" would fail.
        QVERIFY(flag && flag->is_bool());
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
