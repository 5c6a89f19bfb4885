// The reference service beyond the API: the update host, the web site, what
// survives a restart, the artificial delay and refused start options.
#include "fixtures/service_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrent>
#include <boost/json.hpp>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace json = boost::json;

namespace {
// Makes the missing parent folders first, then replaces whatever the file held. The result of
// mkpath is not looked at, because a folder that could not be made shows up as a failed open.
// Returns false when the open fails or fewer bytes than given were taken, so callers wrap it in
// QVERIFY.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// One service and one client are shared by the tests that need no special start options; tests of
// restart, certificates, delay and refused options start processes of their own. The update tests
// work by writing into the running service's data folder and fetching over HTTPS what they wrote.
// Files and the client's token stay behind from one test to the next, so each test writes into a
// build folder of its own and sets the token where it matters.
class TestServiceHosting : public QObject {
    Q_OBJECT

private:
    // Declared before the client, so that on destruction the client goes first.
    ServiceProcess m_service;
    std::unique_ptr<ServiceClient> m_client;

    // Absolute path of something below the updates folder of the shared service. It merely builds
    // the path: the file need not exist, and the part passed in is appended as it stands, without
    // a leading slash.
    QString updates(const QString &relative) const
    {
        return QDir(m_service.dataDir()).filePath(QStringLiteral("updates/") + relative);
    }

private slots:
    // A failed start returns here before the client is made, and Qt Test then runs none of the
    // test functions, so they can use m_client without checking it.
    void initTestCase()
    {
        QVERIFY2(
            m_service.start({QStringLiteral("--source-token"), QStringLiteral("windows:") + testSourceToken}),
            qPrintable(m_service.output()));
        m_client = std::make_unique<ServiceClient>(m_service);
    }

    // The client goes before the service it talks to. Resetting it is harmless when initTestCase
    // failed and it was never made.
    void cleanupTestCase()
    {
        m_client.reset();
        m_service.stop();
    }

    void policyAndArchiveNameThisService_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("version policy") << "version-policy.json";
        QTest::newRow("update archive") << "app-archive.json";
    }

    // Fetches the file as the service has it, then overwrites it on disk and fetches again without
    // a restart, so a copy kept in memory would fail the second half. The first request carries a
    // query string, which must not become part of the file name looked up.
    void policyAndArchiveNameThisService()
    {
        QFETCH(QString, file);
        const Reply initial =
            m_client->fetch(QStringLiteral("/updates/") + file + QStringLiteral("?platform=windows&t=1"));
        QCOMPARE(initial.status, 200);
        QVERIFY(initial.json && initial.json->is_object());

        // Edits show at once, with the placeholder turned into this service's address.
        QVERIFY(writeFile(updates(file), R"({"windows_link":"{{base_url}}/","items":[]})"));
        const Reply edited = m_client->fetch(QStringLiteral("/updates/") + file);
        // The template has its slash after the placeholder, so "{{base_url}}/" must come out as
        // the base address plus exactly one slash.
        QCOMPARE(jsonText(&*edited.json, "windows_link"), m_service.baseUrl() + u'/');
    }

    void buildFolderServedWithHashList()
    {
        // 5002 bytes: the two letters and 5000 filler bytes that are not valid text, so a body
        // altered by any text conversion would differ from the original.
        const QByteArray exe = QByteArray("MZ") + QByteArray(5000, '\x90');
        const QByteArray dll = "library bytes";
        QVERIFY(writeFile(updates("builds/1.0.1/Lumaveil VPN.exe"), exe));
        QVERIFY(writeFile(updates("builds/1.0.1/data/app.dll"), dll));

        const Reply hashes = m_client->fetch(QStringLiteral("/updates/builds/1.0.1/hashes.json"));
        QCOMPARE(hashes.status, 200);
        QVERIFY(hashes.json && hashes.json->is_array());
        // A map, so the comparisons below do not depend on the order in which the service lists
        // the files. Its keys come out sorted by character code, which puts the capital L before
        // the small d.
        QMap<QString, QPair<QString, qint64>> listed;
        for (const json::value &entry : hashes.json->as_array())
            listed.insert(jsonText(&entry, "path"), {jsonText(&entry, "calculatedHash"),
                                                     entry.as_object().at("length").to_number<qint64>()});
        // The hash list carries the 64 raw bytes of BLAKE2b-512 as base64, not as hex, so the
        // expected value is built the same way.
        const auto digest = [](const QByteArray &bytes) {
            return QString::fromLatin1(
                QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_512).toBase64());
        };
        // The whole key list is compared, so an extra entry fails as well as a missing one. Files
        // in subfolders are listed with a backslash, although they were written with a forward
        // slash.
        QCOMPARE(listed.keys(),
                 (QStringList{QStringLiteral("Lumaveil VPN.exe"), QStringLiteral("data\\app.dll")}));
        // The length is the plain size in bytes: 13 for "library bytes" and 5002 for the program.
        QCOMPARE(listed.value(QStringLiteral("data\\app.dll")), qMakePair(digest(dll), qint64(dll.size())));
        QCOMPARE(listed.value(QStringLiteral("Lumaveil VPN.exe")),
                 qMakePair(digest(exe), qint64(exe.size())));

        // A listed path names the file with either separator, encoded or not.
        for (const char *path : {"data/app.dll", "data%5Capp.dll", "data%5capp.dll"}) {
            const Reply nested =
                m_client->fetch(QStringLiteral("/updates/builds/1.0.1/") + QLatin1String(path));
            QCOMPARE(nested.status, 200);
            QCOMPARE(nested.body, dll);
        }
        QCOMPARE(m_client->fetch(QStringLiteral("/updates/builds/1.0.1/Lumaveil%20VPN.exe")).body, exe);

        // A build that ships its own list is served with that list.
        QVERIFY(writeFile(updates("builds/1.0.2/hashes.json"), "[]"));
        QCOMPARE(m_client->fetch(QStringLiteral("/updates/builds/1.0.2/hashes.json")).body, QByteArray("[]"));
    }

    // Runs the slow hash request on a worker thread and a small API request on this one, and
    // compares when each finished on one shared clock. Afterwards it changes one file and asks
    // again, to see that the remembered hashes follow the contents.
    void hashListNeitherHoldsUpTheApiNorGoesStale()
    {
        // Half a gigabyte to read, none of it on disk.
        QVERIFY(QDir().mkpath(updates("builds/2.0.0")));
        QFile big(updates("builds/2.0.0/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(512) << 20));
        big.close();
        QVERIFY(writeFile(updates("builds/2.0.0/small.txt"), "one"));

        QElapsedTimer clock;
        clock.start();
        // The worker uses a client of its own and leaves m_client to the test thread. The clock is
        // captured by reference and was started before the worker, so both finishing times count
        // from the same moment.
        QFuture<QPair<qint64, Reply>> hashes = QtConcurrent::run([this, &clock] {
            ServiceClient client(m_service);
            Reply reply = client.fetch(QStringLiteral("/updates/builds/2.0.0/hashes.json"));
            return qMakePair(clock.elapsed(), reply);
        });
        // Gives the hash request a head start. Without it the API call could reach the service
        // first and finish first even if the service handled one request at a time.
        QThread::msleep(300);
        m_client->setToken({});
        QCOMPARE(m_client->get(QStringLiteral("account/delete-reasons")).statusWord(),
                 QStringLiteral("success"));
        // Read before waiting for the worker; after result() it would be later than the hash list
        // in every run. If the API answers at 310 ms and the list at 900 ms the test passes, while
        // an API call stuck behind the list could not finish ahead of it.
        const qint64 apiDone = clock.elapsed();
        const auto [hashesDone, first] = hashes.result();
        QCOMPARE(first.status, 200);
        QVERIFY2(apiDone < hashesDone,
                 qPrintable(QStringLiteral("API %1 ms, hash list %2 ms").arg(apiDone).arg(hashesDone)));

        // A changed file is hashed again; the others come from the cache.
        QVERIFY(writeFile(updates("builds/2.0.0/small.txt"), "two!"));
        // The new text has four bytes where the old had three, so the size changes too and the
        // file can be told apart even if both writes fall within one tick of the file time.
        const Reply second = m_client->fetch(QStringLiteral("/updates/builds/2.0.0/hashes.json"));
        QVERIFY(second.json && second.json->is_array());
        // Stays empty when small.txt is not listed, which then fails the comparison below.
        QString smallDigest;
        for (const json::value &entry : second.json->as_array()) {
            if (jsonText(&entry, "path") == u"small.txt")
                smallDigest = jsonText(&entry, "calculatedHash");
        }
        QCOMPARE(smallDigest,
                 QString::fromLatin1(
                     QCryptographicHash::hash("two!", QCryptographicHash::Blake2b_512).toBase64()));
        // Takes the half-gigabyte file out of the shared service's folder again, so that nothing
        // later has to read it.
        QVERIFY(QDir(updates("builds/2.0.0")).removeRecursively());
    }

    // Each row is a path that would name something outside a build, or something in it that is not
    // to be served. In the encoded rows %2e is a dot, %2F a slash and %5C a backslash. From
    // updates/builds, two steps up lead to the data folder itself, where service.sqlite and the
    // tls folder lie.
    void updateHostRefusesPathTricks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "/updates/builds/../../service.sqlite";
        QTest::newRow("encoded parent") << "/updates/builds/%2e%2e/%2e%2e/service.sqlite";
        QTest::newRow("encoded slash") << "/updates/builds/..%2F..%2Ftls%2Fserver-key.pem";
        QTest::newRow("backslash") << "/updates/builds/..%5C..%5Capp-infos.json";
        QTest::newRow("hidden") << "/updates/builds/.secret";
        QTest::newRow("outside builds") << "/updates/../tls/ca-key.pem";
        // The folder comes from buildFolderServedWithHashList, which runs earlier because Qt Test
        // calls the slots in the order they are declared. Run alone, this row asks for a path that
        // was never made.
        QTest::newRow("folder, not file") << "/updates/builds/1.0.1";
        // The last part is the name the service answers with a computed list, so ".." stands here
        // where a build's name would be.
        QTest::newRow("hash list of nothing") << "/updates/builds/../hashes.json";
        QTest::newRow("link out of the folder") << "/updates/builds/1.0.3/key.pem";
    }

    void updateHostRefusesPathTricks()
    {
        QFETCH(QString, path);
        QVERIFY(writeFile(updates("builds/.secret"), "hidden"));
        QVERIFY(QDir().mkpath(updates("builds/1.0.3")));
        // The result is left unchecked because the function runs once per row: from the second row
        // on the link is already there and link() returns false.
        QFile::link(QDir(m_service.dataDir()).filePath(QStringLiteral("tls/server-key.pem")),
                    updates("builds/1.0.3/key.pem"));
        const Reply reply = m_client->raw(path.toLatin1(), {});
        QCOMPARE(reply.status, 404);
        // A 404 alone is not enough, the body must not carry the contents either. The three texts
        // are marks of what the rows aim at: the header of a PEM key, the start of an SQLite file
        // and the text written to .secret.
        QVERIFY(!reply.body.contains("PRIVATE KEY"));
        QVERIFY(!reply.body.contains("SQLite"));
        QVERIFY(!reply.body.contains("hidden"));
    }

    void hashListLeavesOutLinks()
    {
        QVERIFY(writeFile(updates("builds/1.0.4/app.exe"), "program"));
        // Checked here, unlike in the test above, because without the link the missing key.pem in
        // the list would prove nothing. In the same way, finding app.exe shows that the list was
        // really built.
        QVERIFY(QFile::link(QDir(m_service.dataDir()).filePath(QStringLiteral("tls/server-key.pem")),
                            updates("builds/1.0.4/key.pem")));
        const Reply hashes = m_client->fetch(QStringLiteral("/updates/builds/1.0.4/hashes.json"));
        QCOMPARE(hashes.status, 200);
        QVERIFY(hashes.body.contains("app.exe"));
        QVERIFY(!hashes.body.contains("key.pem"));
    }

    void webPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("home") << "/" << 200;
        for (const char *page : {"terms-of-use", "privacy-policy", "cookie-policy", "billing-policy",
                                 "acceptable-use-policy", "disclaimer", "refund-policy"})
            QTest::newRow(page) << QStringLiteral("/pages-ww/") + QLatin1String(page) << 200;
        QTest::newRow("unknown page") << "/pages-ww/nothing" << 404;
    }

    // The unknown page must be a full HTML document as well, just with status 404. HEAD has to
    // give the same status as GET, but no body.
    void webPages()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        const Reply reply = m_client->fetch(path);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.contentType.startsWith("text/html"));
        QVERIFY(reply.body.startsWith("<!DOCTYPE html>"));
        // Reachability probes use HEAD.
        const Reply head = m_client->fetch(path, "HEAD");
        QCOMPARE(head.status, status);
        QVERIFY(head.body.isEmpty());
    }

    // Registers a new account against the catalogue the service uses when no --catalogue is given,
    // then checks that it holds the cases clients have to cope with: certain country codes, a
    // country without servers and an OpenVPN server.
    void shippedCatalogueServes()
    {
        m_client->setToken({});
        const Reply registered = m_client->get(QStringLiteral("auth/register"));
        QCOMPARE(registered.statusWord(), QStringLiteral("success"));
        m_client->setToken(jsonText(&registered.data()->as_object().at("authorization"), "token"));
        const Reply list = m_client->get(QStringLiteral("servers/list"));
        QCOMPARE(list.statusWord(), QStringLiteral("success"));
        // Refers into the parsed answer held by list, which therefore has to outlive the loops
        // below.
        const json::object &servers = list.data()->as_object().at("servers").as_object();
        for (const char *key : {"DE", "GB", "US", "UAE", "BVI"})
            QVERIFY2(servers.contains(key), key);
        bool emptyCountry = false;
        bool openvpn = false;
        for (const auto &country : servers) {
            // Counts over all cities of one country, so a country is empty when it has no cities
            // or when none of its cities has a server.
            qsizetype count = 0;
            for (const auto &city : country.value().as_object().at("cities").as_object()) {
                for (const json::value &server : city.value().as_object().at("servers").as_array()) {
                    ++count;
                    openvpn = openvpn || jsonText(&server, "protocol") == u"openvpn";
                }
            }
            emptyCountry = emptyCountry || count == 0;
        }
        QVERIFY(emptyCountry);
        QVERIFY(openvpn);
    }

    void accountsSurviveRestart()
    {
        // A service of its own, since the shared one must keep running for the other tests.
        ServiceProcess service;
        QVERIFY2(
            service.start({QStringLiteral("--source-token"), QStringLiteral("windows:") + testSourceToken}),
            qPrintable(service.output()));
        QString number;
        QString token;
        QByteArray ca;
        {
            ServiceClient client(service);
            const Reply registered = client.get(QStringLiteral("auth/register"));
            number = jsonText(&registered.data()->as_object().at("account"), "account_number");
            token = jsonText(&registered.data()->as_object().at("authorization"), "token");
            QFile file(service.caFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ca = file.readAll();
        }
        // Taken before the stop and handed to the second process. The first is stopped before the
        // second starts, so the two do not work on the same folder at once.
        const QString dataDir = service.dataDir();
        service.stop();

        ServiceProcess restarted;
        // The second start also changes the shape of the delete reasons, which the end of this
        // test looks at; the account checks in between must hold regardless.
        QVERIFY2(
            restarted.start({QStringLiteral("--source-token"), QStringLiteral("windows:") + testSourceToken,
                             QStringLiteral("--reasons-shape"), QStringLiteral("items")},
                            dataDir),
            qPrintable(restarted.output()));
        QFile file(restarted.caFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ca); // clients that trust the CA keep trusting it
        ServiceClient client(restarted);
        client.setToken(token);
        const Reply me = client.get(QStringLiteral("account/me"));
        QCOMPARE(me.statusWord(), QStringLiteral("success"));
        QCOMPARE(jsonText(&me.data()->as_object().at("account"), "account_number"), number);
        client.setToken({});
        // The old token already worked above; this signs in afresh by account number, without a
        // token, so the account itself must have survived as well.
        QCOMPARE(client
                     .post(QStringLiteral("auth/login"),
                           QByteArray(R"({"account_number":")") + number.toLatin1() + "\"}")
                     .statusWord(),
                 QStringLiteral("success"));

        const Reply reasons = client.get(QStringLiteral("account/delete-reasons"));
        // Each step is checked before the next, so an answer without data, or with a bare array,
        // ends as a failed check rather than an exception from as_object().
        const json::value *items = reasons.data() && reasons.data()->is_object()
                                       ? reasons.data()->as_object().if_contains("items")
                                       : nullptr;
        QVERIFY(items && items->is_array() && !items->as_array().empty());
    }

    void servesGivenCertificate()
    {
        // The development identity of the main instance, handed to a second one as its own.
        const QString tls = QDir(m_service.dataDir()).filePath(QStringLiteral("tls/"));
        ServiceProcess service;
        QVERIFY2(service.start({QStringLiteral("--cert"), tls + QStringLiteral("server.pem"),
                                QStringLiteral("--key"), tls + QStringLiteral("server-key.pem")}),
                 qPrintable(service.output()));
        // With a certificate given, the service must not make a development identity in its own
        // data folder.
        QVERIFY(!QDir(QDir(service.dataDir()).filePath(QStringLiteral("tls"))).exists());
        // The certificate was issued under the main instance's CA, so the client has to be told to
        // trust that one; this service has no CA file of its own.
        ServiceClient client(service, tls + QStringLiteral("ca.pem"));
        QCOMPARE(client.fetch(QStringLiteral("/")).status, 200);
    }

    void developmentCaVouchesForLocalNamesOnly()
    {
        const QString tls = QDir(m_service.dataDir()).filePath(QStringLiteral("tls/"));
        // The CA's private key must not be left on disk, where it could be used to issue further
        // certificates.
        QVERIFY(!QFile::exists(tls + QStringLiteral("ca-key.pem")));
        QFile file(tls + QStringLiteral("ca.pem"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pem = file.readAll();
        // The BIO reads straight from pem's bytes without copying them, so pem has to stay alive
        // until the certificate is parsed. The certificate does not depend on the BIO afterwards.
        BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509 *ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        QVERIFY(ca);
        // OpenSSL sets this to 1 for a critical extension, 0 for one that is not, and -1 when
        // there is none. The comparison with 1 therefore also catches a CA without name
        // constraints, for which the loop is skipped.
        int critical = 0;
        auto *constraints =
            static_cast<NAME_CONSTRAINTS *>(X509_get_ext_d2i(ca, NID_name_constraints, &critical, nullptr));
        QStringList permitted;
        for (int i = 0; constraints && i < sk_GENERAL_SUBTREE_num(constraints->permittedSubtrees); ++i) {
            const GENERAL_NAME *name = sk_GENERAL_SUBTREE_value(constraints->permittedSubtrees, i)->base;
            const ASN1_STRING *value = name->type == GEN_DNS ? name->d.dNSName : name->d.iPAddress;
            permitted << QString::number(name->type) + u':' +
                             QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
                                        ASN1_STRING_length(value))
                                 .toHex();
        }
        // Both are freed before the comparisons, because a failing QCOMPARE returns from the
        // function at once.
        NAME_CONSTRAINTS_free(constraints);
        X509_free(ca);
        QCOMPARE(critical, 1);
        permitted.sort();
        QStringList expected{QStringLiteral("2:") + QByteArray("localhost").toHex(),
                             QStringLiteral("7:") + QByteArray("7f000001ffffffff"),
                             QStringLiteral("7:") + QByteArray(15, '\0').toHex() + "01" +
                                 QByteArray(16, '\xff').toHex()};
        expected.sort();
        QCOMPARE(permitted, expected);
    }

    void delayHoldsAnswersWithoutQueueing()
    {
        constexpr int delayMs = 1000;
        ServiceProcess service;
        QVERIFY2(service.start({QStringLiteral("--delay-ms"), QString::number(delayMs)}),
                 qPrintable(service.output()));
        QElapsedTimer timer;
        // Started after the service is up, so its start-up time does not count towards either
        // limit.
        timer.start();
        // Three requests at once, each on its own connection.
        QList<QFuture<int>> replies;
        for (int i = 0; i < 3; ++i) {
            replies << QtConcurrent::run([&service] {
                ServiceClient client(service);
                return client.fetch(QStringLiteral("/pages-ww/disclaimer")).status;
            });
        }
        for (auto &reply : replies)
            QCOMPARE(reply.result(), 200);
        // The lower limit shows that the delay is applied at all. With 1000 ms per answer the
        // accepted range is 1000 up to 2500 ms, while three answers in a row would need at least
        // 3000.
        QVERIFY2(timer.elapsed() >= delayMs, qPrintable(QString::number(timer.elapsed())));
        // Queued one after another they would take three delays; the margin
        // below that is for the TLS handshakes of a busy machine.
        QVERIFY2(timer.elapsed() < 5 * delayMs / 2, qPrintable(QString::number(timer.elapsed())));
    }

    void refusesMalformedCatalogue_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        const QByteArray country = "\"country\":{\"code\":\"de\",\"flag\":\"x\",\"country\":\"Germany\"}";
        const QByteArray city = "\"city\":{\"code\":\"fra\",\"city\":\"Frankfurt\"}";
        // Wraps the given servers value in one country with one city, so the rows that use it
        // differ in that value alone.
        const auto withServers = [&](const QByteArray &servers) {
            return "{\"servers\":{\"DE\":{" + country + ",\"cities\":{\"FRA\":{" + city +
                   ",\"servers\":" + servers + "}}}}}";
        };
        QTest::newRow("not JSON") << QByteArray("{\"servers\":");
        QTest::newRow("servers as array") << QByteArray("{\"servers\":[]}");
        QTest::newRow("cities as array") << ("{\"servers\":{\"DE\":{" + country + ",\"cities\":[]}}}");
        QTest::newRow("city servers as object") << withServers("{}");
        QTest::newRow("unknown protocol")
            << withServers("[{\"code\":\"a\",\"protocol\":\"ipsec\",\"server_token\":\"abcdefgh1\"}]");
        QTest::newRow("token with a slash")
            << withServers("[{\"code\":\"a\",\"protocol\":\"wireguard\",\"server_token\":\"abcd/efgh\"}]");
        // Each entry would pass by itself; what is refused is the same server token appearing
        // twice in the catalogue.
        QTest::newRow("token twice") << withServers(
            "[{\"code\":\"a\",\"protocol\":\"wireguard\",\"server_token\":\"abcdefgh1\"},"
            "{\"code\":\"b\",\"protocol\":\"wireguard\",\"server_token\":\"abcdefgh1\"}]");
        QTest::newRow("code as number")
            << withServers("[{\"code\":1,\"protocol\":\"wireguard\",\"server_token\":\"abcdefgh1\"}]");
    }

    void refusesMalformedCatalogue()
    {
        QFETCH(QByteArray, catalogue);
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("servers.json"));
        QVERIFY(writeFile(file, catalogue));
        QProcess process;
        // Port 0 lets the system pick a free port, so a port in use cannot be the reason for the
        // refusal.
        process.start(serviceBinary(), {QStringLiteral("--data"), dir.path(), QStringLiteral("--listen"),
                                        QStringLiteral("127.0.0.1:0"), QStringLiteral("--catalogue"), file});
        // The service has to end by itself. One that accepted the catalogue would keep running,
        // and the wait would give up after ten seconds and fail the test.
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(process.exitCode() != 0);
        // The message names the file, so the operator knows what to fix.
        QVERIFY(process.readAllStandardError().contains("catalogue " + file.toUtf8() + ": "));
    }

    void refusesBadStartOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("public address") << QStringList{"--listen", "0.0.0.0:0"};
        QTest::newRow("device limit 0") << QStringList{"--device-limit", "0"};
        QTest::newRow("negative delay") << QStringList{"--delay-ms", "-5"};
        QTest::newRow("reasons shape") << QStringList{"--reasons-shape", "list"};
        QTest::newRow("short source token") << QStringList{"--source-token", "abc"};
        // Reaches the service as a single argument, since QProcess starts it without a shell; the
        // refusal has to come from the service's own check of the name.
        QTest::newRow("interface name with a space") << QStringList{"--wg-interface", "wg 0; reboot"};
        QTest::newRow("catalogue missing") << QStringList{"--catalogue", "/nonexistent/catalogue.json"};
        QTest::newRow("cert without key") << QStringList{"--cert", "/nonexistent/cert.pem"};
    }

    void refusesBadStartOptions()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QProcess process;
        // The data folder is a fresh temporary one, so each row starts from nothing and the
        // refused value is what sets it apart.
        process.start(serviceBinary(), QStringList{"--data", dir.path()} + arguments);
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(process.exitCode() != 0);
        // The refusal must come before the service announces its address, so that whoever waits
        // for that line never takes a refused start for a running service.
        QVERIFY(!process.readAllStandardOutput().contains("listening on"));
    }
};

QTEST_GUILESS_MAIN(TestServiceHosting)
#include "test_service_hosting.moc"
