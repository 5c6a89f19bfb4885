// The reference service's API over real HTTPS: every endpoint's success and
// refusal paths, the device limit, issued WireGuard configurations, and bad
// input that must be answered with an error envelope and change nothing.
#include "service_fixture.h"
#include "wireguard_text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <boost/json.hpp>
#include <openssl/evp.h>

namespace json = boost::json;

namespace {
// Out of alphabetical order on purpose, with an OpenVPN server and a country
// whose only city has no servers.
const char catalogueText[] = R"({"servers":{
 "UAE":{"country":{"code":"ae","flag":"🇦🇪","country":"United Arab Emirates"},
        "cities":{"DXB":{"city":{"code":"dxb","city":"Dubai"},
                         "servers":[{"code":"ae-dxb-wg-001","protocol":"wireguard","server_token":"uae0dxb0wg0001"}]}}},
 "DE":{"country":{"code":"de","flag":"🇩🇪","country":"Germany"},
       "cities":{"FRA":{"city":{"code":"fra","city":"Frankfurt"},
                        "servers":[{"code":"de-fra-wg-001","protocol":"wireguard","server_token":"de0fra0wg0001"},
                                   {"code":"de-fra-ov-002","protocol":"openvpn","server_token":"de0fra0ov0002"}]},
                 "BER":{"city":{"code":"ber","city":"Berlin"},
                        "servers":[{"code":"de-ber-wg-001","protocol":"wireguard","server_token":"de0ber0wg0001"}]}}},
 "BVI":{"country":{"code":"vg","flag":"🇻🇬","country":"British Virgin Islands"},
        "cities":{"RAD":{"city":{"code":"rad","city":"Road Town"},"servers":[]}}}
}})";

constexpr int deviceLimit = 3;

QString text(const json::value *v, const char *key)
{
    if (!v || !v->is_object() || !v->as_object().if_contains(key) || !v->as_object().at(key).is_string())
        return {};
    return QString::fromUtf8(v->as_object().at(key).as_string().c_str());
}

const json::value *member(const json::value *v, const char *key)
{
    return v && v->is_object() ? v->as_object().if_contains(key) : nullptr;
}

QString publicKeyOf(const QString &privateKeyBase64)
{
    const QByteArray raw = QByteArray::fromBase64(privateKeyBase64.toLatin1());
    EVP_PKEY *key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(raw.constData()),
                                                 size_t(raw.size()));
    if (!key)
        return {};
    QByteArray pub(32, '\0');
    size_t size = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(pub.data()), &size);
    EVP_PKEY_free(key);
    return QString::fromLatin1(pub.toBase64());
}

struct Signed {
    QString accountNumber;
    QString token;
    QString name;
};
} // namespace

class TestService : public QObject {
    Q_OBJECT

private:
    ServiceProcess m_service;
    std::unique_ptr<ServiceClient> m_client;
    QString m_db;

    ServiceClient &client() { return *m_client; }

    Signed signedFrom(const Reply &reply)
    {
        const json::value *data = reply.data();
        return {text(member(data, "account"), "account_number"), text(member(data, "authorization"), "token"),
                text(member(data, "authorization"), "name")};
    }

    Signed registerAccount()
    {
        client().setToken({});
        const Reply reply = client().get(QStringLiteral("auth/register"));
        if (reply.status != 200 || reply.statusWord() != u"success")
            return {};
        return signedFrom(reply);
    }

    Reply login(const QString &number)
    {
        client().setToken({});
        return client().post(QStringLiteral("auth/login"),
                             QByteArray(R"({"account_number":")") + number.toLatin1() + "\"}");
    }

    Reply connect(const QString &token, const QString &serverToken,
                  const QString &query = QStringLiteral("split_tunneling_enabled=0"))
    {
        client().setToken(token);
        return client().get(QStringLiteral("servers/connect/") + serverToken + u'?' + query);
    }

private slots:
    void initTestCase()
    {
        QFile file(QDir(m_service.dataDir()).filePath(QStringLiteral("catalogue-test.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(catalogueText);
        file.close();
        QVERIFY2(
            m_service.start({QStringLiteral("--device-limit"), QString::number(deviceLimit),
                             QStringLiteral("--catalogue"), file.fileName(), QStringLiteral("--source-token"),
                             QStringLiteral("windows:") + testSourceToken, QStringLiteral("--source-token"),
                             QStringLiteral("android:") + testAndroidSourceToken}),
            qPrintable(m_service.output()));
        m_client = std::make_unique<ServiceClient>(m_service);
        m_db = m_service.databaseFile();
    }

    void cleanupTestCase()
    {
        m_client.reset();
        m_service.stop();
        // Nothing secret may reach the log: no device token, no private key.
        QVERIFY(!m_service.output().contains(QRegularExpression(QStringLiteral("[0-9a-f]{64}"))));
        QVERIFY(!m_service.output().contains(QStringLiteral("PrivateKey")));
    }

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
        client().headers["sourceToken"] = sourceToken;
        const Reply reply = method == "GET" ? client().get(path)
                                            : client().post(path, R"({"account_number":"1234567890123456"})");
        client().headers["sourceToken"] = testSourceToken;
        QCOMPARE(reply.status, 401);
        QVERIFY2(reply.isErrorEnvelope(), reply.body.constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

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

    void messagesFollowActiveLang()
    {
        QFETCH(QByteArray, activeLang);
        QFETCH(QString, expected);
        client().setToken({});
        const Reply reply = client().get(QStringLiteral("account/me"), {{"activeLang", activeLang}});
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.message(), expected);
        QCOMPARE(reply.errors(), QStringList{expected});
    }

    void registerCreatesDistinctAccounts()
    {
        const Signed a = registerAccount();
        const Signed b = registerAccount();
        static const QRegularExpression number(QStringLiteral("^[0-9]{16}$"));
        QVERIFY2(number.match(a.accountNumber).hasMatch(), qPrintable(a.accountNumber));
        QVERIFY(number.match(b.accountNumber).hasMatch());
        QVERIFY(a.accountNumber != b.accountNumber);
        QVERIFY(!a.token.isEmpty() && a.token != b.token);
        QVERIFY(!a.name.isEmpty());

        for (const Signed &s : {a, b}) {
            client().setToken(s.token);
            const Reply me = client().get(QStringLiteral("account/me"));
            QCOMPARE(me.statusWord(), QStringLiteral("success"));
            QCOMPARE(text(member(me.data(), "account"), "account_number"), s.accountNumber);
            QCOMPARE(text(member(me.data(), "device"), "name"), s.name);
        }
        // Only a digest of the token is kept.
        QVERIFY(!databaseSnapshot(m_db).contains(a.token));
    }

    void loginRegistersDeviceUnderItsSource()
    {
        const Signed account = registerAccount();
        client().headers["sourceToken"] = testAndroidSourceToken;
        const Reply reply = login(account.accountNumber);
        client().headers["sourceToken"] = testSourceToken;
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        const Signed second = signedFrom(reply);
        QCOMPARE(second.accountNumber, account.accountNumber);
        QVERIFY(!second.token.isEmpty() && second.token != account.token);
        QCOMPARE(text(member(reply.data(), "authorization"), "type"), QStringLiteral("Bearer"));
        const QStringList sources =
            databaseColumn(m_db,
                           QStringLiteral("SELECT d.source FROM devices d JOIN accounts a ON a.id = "
                                          "d.account_id WHERE a.number = ? ORDER BY d.rowid"),
                           {account.accountNumber});
        QCOMPARE(sources, (QStringList{QStringLiteral("windows"), QStringLiteral("android")}));
    }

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
        QTest::newRow("invalid UTF-8") << QByteArray("{\"account_number\":\"\xff\xfe\"}") << 400;
        QTest::newRow("unknown number") << QByteArray(R"({"account_number":"0000000000000000"})") << 404;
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
        QVERIFY2(reply.isErrorEnvelope(), reply.body.left(300).constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

    void hugeBodyDropsConnection()
    {
        // Far over what any request may carry: the service stops reading
        // rather than holding it in memory, and goes on serving others.
        const QString before = databaseSnapshot(m_db);
        client().setToken({});
        const Reply reply = client().post(QStringLiteral("auth/login"), QByteArray(8 * 1024 * 1024, '{'));
        QVERIFY(reply.status != 200);
        QVERIFY(reply.networkError != 0 || reply.isErrorEnvelope());
        QCOMPARE(databaseSnapshot(m_db), before);
        QCOMPARE(client().get(QStringLiteral("account/delete-reasons")).statusWord(),
                 QStringLiteral("success"));
    }

    void deviceLimitAnswersWarningWithDevices()
    {
        const Signed account = registerAccount();
        for (int i = 1; i < deviceLimit; ++i)
            QCOMPARE(login(account.accountNumber).statusWord(), QStringLiteral("success"));

        const QString before = databaseSnapshot(m_db);
        const Reply refused = login(account.accountNumber);
        QCOMPARE(refused.status, 200);
        QCOMPARE(refused.statusWord(), QStringLiteral("warning"));
        QCOMPARE(databaseSnapshot(m_db), before);

        const json::value *devices = member(refused.data(), "devices");
        QVERIFY(devices && devices->is_array());
        QCOMPARE(int(devices->as_array().size()), deviceLimit);
        QStringList ids;
        for (const json::value &device : devices->as_array()) {
            for (const char *key : {"id", "source", "device_name", "created_at"})
                QVERIFY2(!text(&device, key).isEmpty(), key);
            QCOMPARE(device.as_object().size(), std::size_t(4));
            ids << text(&device, "id");
        }
        QCOMPARE(ids, databaseColumn(
                          m_db,
                          QStringLiteral("SELECT d.id FROM devices d JOIN accounts a ON a.id = d.account_id "
                                         "WHERE a.number = ? ORDER BY d.created_at, d.rowid"),
                          {account.accountNumber}));

        // Another account cannot remove this account's device, and a missing header removes nothing.
        const Signed other = registerAccount();
        const QString beforeRemoval = databaseSnapshot(m_db);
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
        QCOMPARE(login(account.accountNumber).statusWord(), QStringLiteral("success"));
    }

    void deviceRemovalRefusesPathTricks_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::newRow("parent") << "../../auth/register" << 404;
        QTest::newRow("encoded parent") << "..%2F..%2Fservice.sqlite" << 400;
        QTest::newRow("encoded NUL") << "%00" << 400;
        QTest::newRow("SQL") << "1%27%20OR%20%271%27%3D%271" << 400;
        QTest::newRow("upper-case hex") << "ABCDEF0123456789ABCDEF01" << 400;
        QTest::newRow("too long") << "abcdef0123456789abcdef0123" << 400;
        QTest::newRow("empty") << "" << 400;
        QTest::newRow("well-formed, unknown") << "abcdef0123456789abcdef01" << 404;
    }

    void deviceRemovalRefusesPathTricks()
    {
        QFETCH(QString, id);
        QFETCH(int, status);
        const Signed account = registerAccount();
        const QString before = databaseSnapshot(m_db);
        QMap<QByteArray, QByteArray> headers = client().headers;
        headers["accountNumber"] = account.accountNumber.toLatin1();
        const Reply reply = client().raw("/api/v1/devices/delete/" + id.toLatin1(), headers);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.isErrorEnvelope(), reply.body.constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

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
            QTest::addRow("%s, missing", qPrintable(path)) << method << path << QString();
            QTest::addRow("%s, malformed", qPrintable(path))
                << method << path << QStringLiteral("../../etc/passwd");
            QTest::addRow("%s, unknown", qPrintable(path)) << method << path << unknown;
        }
    }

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
        const Signed account = registerAccount();
        QCOMPARE(connect(account.token, QStringLiteral("de0ber0wg0001")).statusWord(),
                 QStringLiteral("success"));
        client().setToken(account.token);
        const Reply reply = client().get(QStringLiteral("auth/logout"));
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        QCOMPARE(client().get(QStringLiteral("account/me")).status, 401);
        QCOMPARE(client().get(QStringLiteral("auth/logout")).status, 401);
        QCOMPARE(databaseColumn(m_db,
                                QStringLiteral("SELECT COUNT(*) FROM devices d JOIN accounts a ON a.id = "
                                               "d.account_id WHERE a.number = ?"),
                                {account.accountNumber}),
                 QStringList{QStringLiteral("0")});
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
        for (std::size_t i = 0; i < en.data()->as_array().size(); ++i) {
            const json::value &a = en.data()->as_array()[i];
            const json::value &b = tr.data()->as_array()[i];
            QVERIFY(a.as_object().at("id") == b.as_object().at("id"));
            QVERIFY(!text(&a, "reason").isEmpty());
        }
        QVERIFY(text(&en.data()->as_array()[0], "reason") != text(&tr.data()->as_array()[0], "reason"));
    }

    void adviceKeepsAccountDeleteRemovesIt()
    {
        const Signed account = registerAccount();
        QCOMPARE(login(account.accountNumber).statusWord(), QStringLiteral("success"));
        QCOMPARE(connect(account.token, QStringLiteral("uae0dxb0wg0001")).statusWord(),
                 QStringLiteral("success"));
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
        QCOMPARE(login(account.accountNumber).status, 404);
        for (const char *sql : {"SELECT COUNT(*) FROM accounts WHERE id = ?",
                                "SELECT COUNT(*) FROM devices WHERE account_id = ?",
                                "SELECT COUNT(*) FROM feedback WHERE account_id = ?"})
            QCOMPARE(databaseColumn(m_db, QString::fromLatin1(sql), {accountId}),
                     QStringList{QStringLiteral("0")});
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
        const Signed account = registerAccount();
        const QString before = databaseSnapshot(m_db);
        client().setToken(account.token);
        const Reply reply = client().post(QStringLiteral("account/delete"), body);
        QVERIFY2(reply.status == 400 || reply.status == 413, QByteArray::number(reply.status).constData());
        QVERIFY2(reply.isErrorEnvelope(), reply.body.left(300).constData());
        QCOMPARE(databaseSnapshot(m_db), before);
        QCOMPARE(client().get(QStringLiteral("account/me")).statusWord(), QStringLiteral("success"));
    }

    void catalogueServedInFileOrder()
    {
        const Signed account = registerAccount();
        client().setToken(account.token);
        const Reply reply = client().get(QStringLiteral("servers/list"));
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        const json::value *servers = member(reply.data(), "servers");
        QVERIFY(servers && servers->is_object());
        QStringList countries;
        for (const auto &entry : servers->as_object())
            countries << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
        QCOMPARE(countries, (QStringList{"UAE", "DE", "BVI"}));
        QStringList cities;
        for (const auto &entry : servers->as_object().at("DE").as_object().at("cities").as_object())
            cities << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
        QCOMPARE(cities, (QStringList{"FRA", "BER"}));
        // Member for member what the file says, nothing added.
        QVERIFY(*reply.data() == json::parse(catalogueText));
    }

    void easyConnectPicksLeastUsedWireGuardServer()
    {
        for (int round = 0; round < 3; ++round) {
            const Signed account = registerAccount();
            client().setToken(account.token);
            const Reply reply = client().get(QStringLiteral("servers/get-easy-connect"));
            QCOMPARE(reply.statusWord(), QStringLiteral("success"));
            for (const char *key : {"flag", "location", "country_code", "city_code", "code", "server_token"})
                QVERIFY2(!text(reply.data(), key).isEmpty(), key);
            QCOMPARE(text(reply.data(), "protocol"), QStringLiteral("wireguard"));
            const QString chosen = text(reply.data(), "server_token");
            const int chosenCount =
                databaseColumn(
                    m_db, QStringLiteral("SELECT COUNT(*) FROM tunnel_keys WHERE server_token = ?"), {chosen})
                    .value(0)
                    .toInt();
            for (const char *other : {"uae0dxb0wg0001", "de0fra0wg0001", "de0ber0wg0001"}) {
                const int count =
                    databaseColumn(m_db,
                                   QStringLiteral("SELECT COUNT(*) FROM tunnel_keys WHERE server_token = ?"),
                                   {other})
                        .value(0)
                        .toInt();
                QVERIFY2(chosenCount <= count, other);
            }
            QCOMPARE(connect(account.token, chosen).statusWord(), QStringLiteral("success"));
        }
    }

    void connectIssuesWorkingConfiguration()
    {
        const Signed first = registerAccount();
        const Signed second = registerAccount();
        const QString server = QStringLiteral("de0fra0wg0001");
        QStringList addresses;
        QString firstPrivateKey;
        for (const Signed &account : {first, second, first}) {
            const Reply reply = connect(
                account.token, server,
                QStringLiteral(
                    "split_tunneling_enabled=1&split_tunneling_apps=%5B%22app+one%22%2C%22x.exe%22%5D"));
            QCOMPARE(reply.statusWord(), QStringLiteral("success"));
            QCOMPARE(text(reply.data(), "server_token"), server);
            QCOMPARE(text(reply.data(), "location"), QStringLiteral("Frankfurt, Germany"));
            QCOMPARE(text(reply.data(), "country_code"), QStringLiteral("DE"));
            QCOMPARE(text(reply.data(), "protocol"), QStringLiteral("wireguard"));
            QVERIFY(!text(reply.data(), "ip").isEmpty());

            auto decoded = QByteArray::fromBase64Encoding(text(reply.data(), "config").toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY2(decoded, "config is not standard Base64");
            QString why;
            const auto config = readWireGuardText(QString::fromUtf8(decoded.decoded), &why);
            QVERIFY2(config, qPrintable(why));
            QCOMPARE(config->peers.size(), 1);
            const auto &iface = config->interface;
            const auto &peer = config->peers.first();
            QVERIFY(isWireGuardKey(iface.value("PrivateKey")));
            QVERIFY(isWireGuardKey(peer.value("PublicKey")));
            QVERIFY(readCidrList(iface.value("Address")));
            QVERIFY(!QHostAddress(iface.value("DNS")).isNull());
            QCOMPARE(peer.value("Endpoint").section(u':', 0, 0), text(reply.data(), "ip"));
            QVERIFY(peer.value("Endpoint").section(u':', 1).toUInt() > 0);
            QCOMPARE(peer.value("AllowedIPs"), QStringLiteral("0.0.0.0/0, ::/0"));
            QVERIFY(peer.value("PersistentKeepalive").toInt() > 0);

            // The issued private key belongs to the public key the service keeps for the device.
            const QString device =
                databaseColumn(m_db,
                               QStringLiteral("SELECT t.device_id FROM tunnel_keys t WHERE t.public_key = ?"),
                               {publicKeyOf(iface.value("PrivateKey"))})
                    .value(0);
            QVERIFY2(!device.isEmpty(), "the issued key pair is not the stored one");
            QCOMPARE(databaseColumn(m_db,
                                    QStringLiteral("SELECT apps FROM split_tunneling WHERE device_id = ?"),
                                    {device}),
                     QStringList{QStringLiteral(R"(["app one","x.exe"])")});
            if (account.token == first.token && firstPrivateKey.isEmpty())
                firstPrivateKey = iface.value("PrivateKey");
            else if (account.token == first.token)
                QCOMPARE(iface.value("PrivateKey"), firstPrivateKey); // reused, not reissued
            addresses << iface.value("Address");
        }
        QVERIFY(addresses[0] != addresses[1]);
        QCOMPARE(addresses[2], addresses[0]);
    }

    void connectRefusesBadInput_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        const QString ok = QStringLiteral("split_tunneling_enabled=0");
        QTest::newRow("unknown server") << "zz0zzz0wg0999" << ok << 404;
        QTest::newRow("parent") << "../list" << ok << 404;
        QTest::newRow("encoded parent") << "..%2F..%2Fservice.sqlite" << ok << 400;
        QTest::newRow("encoded NUL") << "de0fra0wg0001%00" << ok << 400;
        QTest::newRow("too short") << "abc" << ok << 400;
        QTest::newRow("enabled is 2") << "de0fra0wg0001"
                                      << "split_tunneling_enabled=2" << 400;
        QTest::newRow("enabled is true") << "de0fra0wg0001"
                                         << "split_tunneling_enabled=true" << 400;
        QTest::newRow("enabled twice") << "de0fra0wg0001"
                                       << "split_tunneling_enabled=1&split_tunneling_enabled=0" << 400;
        QTest::newRow("apps not JSON") << "de0fra0wg0001"
                                       << "split_tunneling_enabled=1&split_tunneling_apps=app.exe" << 400;
        QTest::newRow("apps an object") << "de0fra0wg0001"
                                        << "split_tunneling_enabled=1&split_tunneling_apps=%7B%7D" << 400;
        QTest::newRow("apps with a number")
            << "de0fra0wg0001"
            << "split_tunneling_enabled=1&split_tunneling_apps=%5B1%5D" << 400;
        QTest::newRow("apps with a blank")
            << "de0fra0wg0001"
            << "split_tunneling_enabled=1&split_tunneling_apps=%5B%22+%22%5D" << 400;
        QTest::newRow("bad UTF-8") << "de0fra0wg0001"
                                   << "split_tunneling_enabled=1&split_tunneling_apps=%5B%22%FF%22%5D" << 400;
    }

    void connectRefusesBadInput()
    {
        QFETCH(QString, server);
        QFETCH(QString, query);
        QFETCH(int, status);
        const Signed account = registerAccount();
        const QString before = databaseSnapshot(m_db);
        client().setToken(account.token);
        const Reply reply = client().raw(
            "/api/v1/servers/connect/" + server.toLatin1() + '?' + query.toLatin1(), client().headers);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.isErrorEnvelope(), reply.body.constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

    void connectWithoutServerTakesEasyConnectChoice()
    {
        const Signed account = registerAccount();
        const Reply reply = connect(account.token, QString());
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        QCOMPARE(text(reply.data(), "protocol"), QStringLiteral("wireguard"));
        QVERIFY(!text(reply.data(), "server_token").isEmpty());
        QVERIFY(!text(reply.data(), "config").isEmpty());
    }

    void openVpnServerComesWithoutConfiguration()
    {
        const Signed account = registerAccount();
        const Reply reply = connect(account.token, QStringLiteral("de0fra0ov0002"));
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        QCOMPARE(text(reply.data(), "protocol"), QStringLiteral("openvpn"));
        const json::value *config = member(reply.data(), "config");
        QVERIFY(config && config->is_null());
        QCOMPARE(databaseColumn(
                     m_db,
                     QStringLiteral("SELECT COUNT(*) FROM tunnel_keys WHERE server_token = 'de0fra0ov0002'")),
                 QStringList{QStringLiteral("0")});
    }

    void appInfosCarryLinksAndFlags()
    {
        const Reply reply = client().get(QStringLiteral("app-infos"));
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        QVERIFY(text(reply.data(), "windows_link").startsWith(m_service.baseUrl()));
        const json::value *flag = member(reply.data(), "privacy_policy_is_active_app");
        QVERIFY(flag && flag->is_bool());
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
