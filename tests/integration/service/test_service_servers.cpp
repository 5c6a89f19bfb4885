// The reference service's catalogue and tunnel API over real HTTPS: the
// catalogue's order, easy connect, issued WireGuard configurations and the
// refusal of malformed connect requests without any change to the database.
#include "fixtures/service_fixture.h"
#include "fixtures/wireguard_text.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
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

// Derives the X25519 public key that belongs to a Base64 private key. The tests use it to tie a
// private key found in an issued configuration to the public key kept by the service or by the
// fake interface. An input OpenSSL rejects, such as one that does not decode to 32 bytes, gives an
// empty string, so callers check for that.
QString publicKeyOf(const QString &privateKeyBase64)
{
    const QByteArray raw = QByteArray::fromBase64(privateKeyBase64.toLatin1());
    EVP_PKEY *key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(raw.constData()),
                                                 size_t(raw.size()));
    if (!key)
        return {};
    // A raw X25519 public key is 32 bytes. The size passed to OpenSSL works both ways: it holds
    // the buffer's capacity going in and the written length coming out.
    QByteArray pub(32, '\0');
    size_t size = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(pub.data()), &size);
    // From the null check on the key belongs to this function, and there is no return between that
    // check and this call, so it is freed exactly once.
    EVP_PKEY_free(key);
    return QString::fromLatin1(pub.toBase64());
}

// A stand-in for `wg` that keeps one interface's peers in a file, one
// "KEY<TAB>ADDRESSES" line each, and refuses removals while a flag file exists.
const char fakeWg[] = R"wg(#!/bin/sh
state="$FAKE_WG_STATE"
touch "$state"
if [ "$1" = show ]; then
  case "$3" in
    public-key) echo "kD8GkPHpGafsSuZD9SFAlUUFrKJTAI9dKk5EUJKQ6Xk=" ;;
    listen-port) echo 51820 ;;
    allowed-ips) cat "$state" ;;
  esac
  exit 0
fi
[ "$1" = set ] || exit 1
shift 2
while [ $# -gt 0 ]; do
  key="$2"
  grep -vF -- "$key	" "$state" > "$state.new"
  if [ "$3" = remove ]; then
    [ -e "$state.refuse" ] && { echo "cannot remove" >&2; rm -f "$state.new"; exit 1; }
    shift 3
  else
    printf '%s\t%s\n' "$key" "$(echo "$4" | tr , ' ')" >> "$state.new"
    shift 4
  fi
  mv "$state.new" "$state"
done
)wg";

// WriteOnly truncates, so a second call replaces the old content. A short write counts as failure,
// and an empty text succeeds because 0 bytes written equals size 0, which is how the empty flag
// file is made. The file is closed when the function returns, before another process needs to read
// it.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A file that cannot be opened reads as empty, which here looks the same as an interface without
// peers.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// The tests share one service process and one database, so accounts and tunnel keys pile up from
// slot to slot in declaration order. For that reason they compare counts with each other or take a
// snapshot first instead of expecting fixed totals. Only interfacePeersFollowTheDatabase starts a
// service of its own.
class TestServiceServers : public QObject {
    Q_OBJECT

private:
    // Declared before the client that is built on it, so that it is also destroyed after it.
    ServiceProcess m_service;
    std::unique_ptr<ServiceClient> m_client;
    // Path of the service's database file. The tests read it directly to see what a request left
    // behind, beyond what the reply admits to.
    QString m_db;

    // Usable only between initTestCase and cleanupTestCase, because the pointer is dereferenced
    // without a check.
    ServiceClient &client() { return *m_client; }

private slots:
    void initTestCase()
    {
        // The catalogue goes into the service's data directory before the process starts, as its
        // path is one of the start arguments.
        QFile file(QDir(m_service.dataDir()).filePath(QStringLiteral("catalogue-test.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(catalogueText);
        // Closing flushes the buffered text. Without it the service could start on an empty or
        // partial catalogue.
        file.close();
        QVERIFY2(
            m_service.start({QStringLiteral("--catalogue"), file.fileName(), QStringLiteral("--source-token"),
                             QStringLiteral("windows:") + testSourceToken}),
            qPrintable(m_service.output()));
        m_client = std::make_unique<ServiceClient>(m_service);
        m_db = m_service.databaseFile();
    }

    void cleanupTestCase()
    {
        // The client goes first because it was built on the running service. The output is
        // searched only after the stop, so that lines written while shutting down are covered too.
        m_client.reset();
        m_service.stop();
        // Nothing secret may reach the log: no device token, no private key.
        const QString secret = m_service.secretInOutput();
        // An empty result means nothing was found; otherwise the text found serves as the failure
        // message.
        QVERIFY2(secret.isEmpty(), qPrintable(secret));
    }

    // Runs a second service against the fake `wg` and follows one peer through its life: a stale
    // peer is cleared at start, a new one is added by a connect, and it is removed after log-out
    // even though the first attempts are refused.
    void interfacePeersFollowTheDatabase()
    {
        // Declared before the service, so it is destroyed after it. The fake `wg` and its state
        // file therefore exist for as long as the process may call them.
        QTemporaryDir bin;
        const QString wg = QDir(bin.path()).filePath(QStringLiteral("wg"));
        QVERIFY(writeText(wg, fakeWg));
        // A newly written file has no execute permission, and a search through PATH would pass
        // over it.
        QFile::setPermissions(wg, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString state = QDir(bin.path()).filePath(QStringLiteral("peers"));
        // A peer left over from a device that no longer exists.
        const QByteArray stale = "0rZ+fGqZCtJIXVJzfrhL/3uMcv2GzGU0Y3nSgG2Aoxc=";
        QVERIFY(writeText(state, stale + "\t10.64.9.9/32 fd4c:756d::909/128\n"));

        ServiceProcess service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The temporary directory comes first so that its `wg` is found ahead of an installed one.
        // The old PATH has to stay behind it, because the script itself calls tools such as grep,
        // cat and mv.
        environment.insert(QStringLiteral("PATH"),
                           bin.path() + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("FAKE_WG_STATE"), state);
        service.setEnvironment(environment);
        QVERIFY2(
            service.start({QStringLiteral("--source-token"), QStringLiteral("windows:") + testSourceToken,
                           QStringLiteral("--wg-interface"), QStringLiteral("wg0")}),
            qPrintable(service.output()));
        // Checked once and without waiting, so the stale peer must be gone by the time start()
        // returns.
        QVERIFY2(!readText(state).contains(stale), readText(state).constData());

        ServiceClient client(service);
        const SignedIn account = client.registerAccount();
        // This service is given no catalogue argument, so the test names no server and leaves the
        // choice to the service.
        const Reply connected = client.connect(account.token, QString());
        QCOMPARE(connected.statusWord(), QStringLiteral("success"));
        const QString config =
            QString::fromUtf8(QByteArray::fromBase64(jsonText(connected.data(), "config").toLatin1()));
        // The configuration holds the device's private key, while the interface lists peers by
        // public key. The test therefore has to derive the one from the other before it can look
        // for the peer.
        static const QRegularExpression privateKey(QStringLiteral("PrivateKey = (\\S+)"));
        const QByteArray peer = publicKeyOf(privateKey.match(config).captured(1)).toLatin1();
        // An empty key would turn the next search into one for a tab followed by "10.64.", which
        // another device's line could satisfy.
        QVERIFY(!peer.isEmpty());
        // There by the time the configuration is handed out.
        QVERIFY2(readText(state).contains(peer + "\t10.64."), readText(state).constData());

        // A removal that fails is tried again until it holds.
        QVERIFY(writeText(state + QStringLiteral(".refuse"), ""));
        client.setToken(account.token);
        // The log-out must succeed for the user even while the interface refuses to drop the peer.
        QCOMPARE(client.get(QStringLiteral("auth/logout")).statusWord(), QStringLiteral("success"));
        // With the flag file present the script exits before it moves the new list into place, so
        // the peer's line is untouched.
        QVERIFY(readText(state).contains(peer));
        QVERIFY(QFile::remove(state + QStringLiteral(".refuse")));
        // The retry runs at a time the service picks, so the state file is polled for up to 20
        // seconds instead of being read once.
        QTRY_VERIFY_WITH_TIMEOUT(!readText(state).contains(peer), 20000);
    }

    // Order and content are checked separately. Boost.JSON objects keep the order of the parsed
    // text when iterated but ignore it when compared, so the final equality alone would accept a
    // reordered catalogue.
    void catalogueServedInFileOrder()
    {
        const SignedIn account = client().registerAccount();
        client().setToken(account.token);
        const Reply reply = client().get(QStringLiteral("servers/list"));
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        const json::value *servers = jsonMember(reply.data(), "servers");
        QVERIFY(servers && servers->is_object());
        QStringList countries;
        for (const auto &entry : servers->as_object())
            countries << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
        // Sorted by key, this list would be BVI, DE, UAE, so a service that sorts its countries
        // fails here.
        QCOMPARE(countries, (QStringList{"UAE", "DE", "BVI"}));
        QStringList cities;
        // The comparison above has already shown that "DE" exists, so at() does not throw for it.
        for (const auto &entry : servers->as_object().at("DE").as_object().at("cities").as_object())
            cities << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
        // Frankfurt comes before Berlin in the file, the reverse of alphabetical order, so the
        // cities reveal sorting as well.
        QCOMPARE(cities, (QStringList{"FRA", "BER"}));
        // Member for member what the file says, nothing added.
        QVERIFY(*reply.data() == json::parse(catalogueText));
    }

    // Each round signs up a new account, asks for a suggestion and then connects to it, so the
    // next round meets a changed distribution. If the keys stand at 0, 0, 0 and the first round
    // takes one server, they become 1, 0, 0, and suggesting that server again would fail with 1 <=
    // 0.
    void easyConnectPicksLeastUsedWireGuardServer()
    {
        for (int round = 0; round < 3; ++round) {
            const SignedIn account = client().registerAccount();
            client().setToken(account.token);
            const Reply reply = client().get(QStringLiteral("servers/get-easy-connect"));
            QCOMPARE(reply.statusWord(), QStringLiteral("success"));
            for (const char *key : {"flag", "location", "country_code", "city_code", "code", "server_token"})
                QVERIFY2(!jsonText(reply.data(), key).isEmpty(), key);
            QCOMPARE(jsonText(reply.data(), "protocol"), QStringLiteral("wireguard"));
            const QString chosen = jsonText(reply.data(), "server_token");
            // Counted before this round's connect, so the new key does not weigh on the
            // comparison.
            const int chosenCount =
                databaseColumn(
                    m_db, QStringLiteral("SELECT COUNT(*) FROM tunnel_keys WHERE server_token = ?"), {chosen})
                    .value(0)
                    .toInt();
            // These are the WireGuard servers of catalogueText and have to be kept in step with
            // it. The OpenVPN server is left out because easy connect must not offer it, as the
            // protocol check above demands.
            for (const char *other : {"uae0dxb0wg0001", "de0fra0wg0001", "de0ber0wg0001"}) {
                const int count =
                    databaseColumn(m_db,
                                   QStringLiteral("SELECT COUNT(*) FROM tunnel_keys WHERE server_token = ?"),
                                   {other})
                        .value(0)
                        .toInt();
                // Ties are allowed: several servers may share the lowest count. On failure the
                // message names the server that was used less.
                QVERIFY2(chosenCount <= count, other);
            }
            // Connecting to the suggestion is what moves the counts for the next round.
            QCOMPARE(client().connect(account.token, chosen).statusWord(), QStringLiteral("success"));
        }
    }

    // Connects as the first account, the second and the first again. The first two passes show
    // that devices get different addresses, and the third shows that a returning device gets its
    // old key and address back.
    void connectIssuesWorkingConfiguration()
    {
        const SignedIn first = client().registerAccount();
        const SignedIn second = client().registerAccount();
        const QString server = QStringLiteral("de0fra0wg0001");
        QStringList addresses;
        QString firstPrivateKey;
        for (const SignedIn &account : {first, second, first}) {
            // The query decodes to the app list ["app one","x.exe"]. The plus sign stands for a
            // space, and the stored list checked further down depends on that being decoded.
            const Reply reply = client().connect(
                account.token, server,
                QStringLiteral(
                    "split_tunneling_enabled=1&split_tunneling_apps=%5B%22app+one%22%2C%22x.exe%22%5D"));
            QCOMPARE(reply.statusWord(), QStringLiteral("success"));
            QCOMPARE(jsonText(reply.data(), "server_token"), server);
            // City and country are joined from two levels of the catalogue.
            QCOMPARE(jsonText(reply.data(), "location"), QStringLiteral("Frankfurt, Germany"));
            // The reply has the code in upper case, although the catalogue's country entry says
            // "de".
            QCOMPARE(jsonText(reply.data(), "country_code"), QStringLiteral("DE"));
            QCOMPARE(jsonText(reply.data(), "protocol"), QStringLiteral("wireguard"));
            QVERIFY(!jsonText(reply.data(), "ip").isEmpty());

            // The default decoder skips characters that are not Base64. This option makes them an
            // error, so stray characters in the reply are noticed.
            auto decoded = QByteArray::fromBase64Encoding(jsonText(reply.data(), "config").toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY2(decoded, "config is not standard Base64");
            QString why;
            // The reader refuses unknown keys and repeated ones, so an unexpected line in the
            // configuration fails here, with the reason in the message.
            const auto config = readWireGuardText(QString::fromUtf8(decoded.decoded), &why);
            QVERIFY2(config, qPrintable(why));
            QCOMPARE(config->peers.size(), 1);
            // The references point into config, which lives until the end of this pass. Taking the
            // first peer is valid because the size comparison above leaves the test when there is
            // not exactly one.
            const auto &iface = config->interface;
            const auto &peer = config->peers.first();
            QVERIFY(isWireGuardKey(iface.value("PrivateKey")));
            QVERIFY(isWireGuardKey(peer.value("PublicKey")));
            QVERIFY(readCidrList(iface.value("Address")));
            QVERIFY(!QHostAddress(iface.value("DNS")).isNull());
            // The endpoint is split at colons: "host:51820" gives "host" here and "51820" below.
            // An IPv6 endpoint has colons of its own and would not fit this split.
            QCOMPARE(peer.value("Endpoint").section(u':', 0, 0), jsonText(reply.data(), "ip"));
            // Text that is not a number converts to 0, so this refuses a missing or malformed port
            // as well as port 0.
            QVERIFY(peer.value("Endpoint").section(u':', 1).toUInt() > 0);
            // Both address families are routed into the tunnel. The comparison is on the text,
            // including the space after the comma.
            QCOMPARE(peer.value("AllowedIPs"), QStringLiteral("0.0.0.0/0, ::/0"));
            // A missing value converts to 0, and 0 means no keepalive, so both are refused.
            QVERIFY(peer.value("PersistentKeepalive").toInt() > 0);

            // The issued private key belongs to the public key the service keeps for the device.
            const QString device =
                databaseColumn(m_db,
                               QStringLiteral("SELECT t.device_id FROM tunnel_keys t WHERE t.public_key = ?"),
                               {publicKeyOf(iface.value("PrivateKey"))})
                    .value(0);
            QVERIFY2(!device.isEmpty(), "the issued key pair is not the stored one");
            // Comparing with a list of one element also proves that the device has a single row,
            // even on the third pass, when the first account connects again.
            QCOMPARE(databaseColumn(m_db,
                                    QStringLiteral("SELECT apps FROM split_tunneling WHERE device_id = ?"),
                                    {device}),
                     QStringList{QStringLiteral(R"(["app one","x.exe"])")});
            // The first pass remembers the key and the third compares with it. The second account
            // matches neither branch.
            if (account.token == first.token && firstPrivateKey.isEmpty())
                firstPrivateKey = iface.value("PrivateKey");
            else if (account.token == first.token)
                QCOMPARE(iface.value("PrivateKey"), firstPrivateKey); // reused, not reissued
            // Collected in the order of the passes, so indexes 0 and 2 belong to the first account
            // and index 1 to the second.
            addresses << iface.value("Address");
        }
        QVERIFY(addresses[0] != addresses[1]);
        QCOMPARE(addresses[2], addresses[0]);
    }

    // Each row breaks one thing. The early rows pair a bad server with a valid query, the later
    // ones a known server with a bad query, so the expected status can be traced to a single
    // cause.
    void connectRefusesBadInput_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        const QString ok = QStringLiteral("split_tunneling_enabled=0");
        // Shaped like the catalogue's tokens but not in it, which is answered as not found rather
        // than as malformed.
        QTest::newRow("unknown server") << "zz0zzz0wg0999" << ok << 404;
        // The literal slash adds a segment to the path and the answer is 404. The next row keeps
        // its slashes encoded inside one segment, and there the answer is 400.
        QTest::newRow("parent") << "../list" << ok << 404;
        QTest::newRow("encoded parent") << "..%2F..%2Fservice.sqlite" << ok << 400;
        // Cut off at the NUL, this would be a valid token. The refusal shows that the whole
        // decoded value is judged.
        QTest::newRow("encoded NUL") << "de0fra0wg0001%00" << ok << 400;
        QTest::newRow("too short") << "abc" << ok << 400;
        QTest::newRow("enabled is 2") << "de0fra0wg0001"
                                      << "split_tunneling_enabled=2" << 400;
        QTest::newRow("enabled is true") << "de0fra0wg0001"
                                         << "split_tunneling_enabled=true" << 400;
        // Contradicting values are refused; neither the first nor the last one wins.
        QTest::newRow("enabled twice") << "de0fra0wg0001"
                                       << "split_tunneling_enabled=1&split_tunneling_enabled=0" << 400;
        QTest::newRow("apps not JSON") << "de0fra0wg0001"
                                       << "split_tunneling_enabled=1&split_tunneling_apps=app.exe" << 400;
        // Decodes to {}, which is valid JSON but not a list.
        QTest::newRow("apps an object") << "de0fra0wg0001"
                                        << "split_tunneling_enabled=1&split_tunneling_apps=%7B%7D" << 400;
        // Decodes to [1]: a list, but its element is not a string.
        QTest::newRow("apps with a number")
            << "de0fra0wg0001"
            << "split_tunneling_enabled=1&split_tunneling_apps=%5B1%5D" << 400;
        // Decodes to [" "]: a list of strings whose only name is blank.
        QTest::newRow("apps with a blank")
            << "de0fra0wg0001"
            << "split_tunneling_enabled=1&split_tunneling_apps=%5B%22+%22%5D" << 400;
        // The byte FF never occurs in valid UTF-8, so the text is refused although its brackets
        // and quotes are in place.
        QTest::newRow("bad UTF-8") << "de0fra0wg0001"
                                   << "split_tunneling_enabled=1&split_tunneling_apps=%5B%22%FF%22%5D" << 400;
    }

    // Runs once for each row above, with a new account each time.
    void connectRefusesBadInput()
    {
        QFETCH(QString, server);
        QFETCH(QString, query);
        QFETCH(int, status);
        const SignedIn account = client().registerAccount();
        // Taken after the registration, which itself writes to the database, and before the
        // request under test. Any difference at the end therefore comes from the refused request.
        const QString before = databaseSnapshot(m_db);
        client().setToken(account.token);
        // The path and query are put together by hand so that the percent sequences go in just as
        // the row spells them. The client's headers are passed along, which is why the token is
        // set first.
        const Reply reply = client().raw(
            "/api/v1/servers/connect/" + server.toLatin1() + '?' + query.toLatin1(), client().headers);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.isErrorEnvelope(), reply.body.constData());
        QCOMPARE(databaseSnapshot(m_db), before);
    }

    // An empty server name stands for no choice. The catalogue also has an OpenVPN server, but the
    // service has to settle on one it can issue a configuration for.
    void connectWithoutServerTakesEasyConnectChoice()
    {
        const SignedIn account = client().registerAccount();
        const Reply reply = client().connect(account.token, QString());
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        QCOMPARE(jsonText(reply.data(), "protocol"), QStringLiteral("wireguard"));
        QVERIFY(!jsonText(reply.data(), "server_token").isEmpty());
        QVERIFY(!jsonText(reply.data(), "config").isEmpty());
    }

    // Connecting to an OpenVPN server succeeds, but the service issues no key pair for it.
    void openVpnServerComesWithoutConfiguration()
    {
        const SignedIn account = client().registerAccount();
        const Reply reply = client().connect(account.token, QStringLiteral("de0fra0ov0002"));
        QCOMPARE(reply.statusWord(), QStringLiteral("success"));
        QCOMPARE(jsonText(reply.data(), "protocol"), QStringLiteral("openvpn"));
        const json::value *config = jsonMember(reply.data(), "config");
        // The member has to be present and null. A null pointer from jsonMember would mean it is
        // absent, which is a different reply.
        QVERIFY(config && config->is_null());
        // COUNT(*) yields one row even when nothing matches, so the expected result is a list
        // holding "0", not an empty list.
        QCOMPARE(databaseColumn(
                     m_db,
                     QStringLiteral("SELECT COUNT(*) FROM tunnel_keys WHERE server_token = 'de0fra0ov0002'")),
                 QStringList{QStringLiteral("0")});
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included after it because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestServiceServers)
#include "test_service_servers.moc"
