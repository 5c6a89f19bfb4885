// The service with a real WireGuard interface: an issued configuration must
// complete a handshake with the interface the service put its key on, and
// signing out must take the peer off again. Two network namespaces joined by
// a veth pair stand in for the server and the client machine; wireguard-go
// provides the interfaces. Needs root; says why when it skips.
#include "fixtures/service_fixture.h"
#include "fixtures/wireguard_text.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <boost/json.hpp>
#include <openssl/evp.h>
#include <unistd.h>

namespace {
// Runs a command with an argument list; its standard output, or nullopt.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments, bool expectSuccess = true)
{
    // The local QProcess kills its program when it is destroyed, so a command that runs past the
    // ten seconds does not outlive this call.
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started. The exit status is
    // tested before the exit code because the code means nothing after a crash.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // The flag only silences the warning, so polling callers can fail repeatedly without
        // noise; the result is nullopt either way.
        if (expectSuccess)
            qWarning().noquote() << program << arguments.join(u' ')
                                 << "failed:" << process.readAllStandardError();
        return std::nullopt;
    }
    // A command that succeeds without printing gives an empty array, which still counts as success
    // when the optional is tested.
    return process.readAllStandardOutput();
}

// The command goes on as an argument list with no shell between, so nothing needs quoting. Output,
// failure and the ten second limit are those of run().
std::optional<QByteArray> inNetns(const QString &netns, const QStringList &command)
{
    return run(QStringLiteral("ip"),
               QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns} + command);
}

// Gives the raw 32-byte X25519 key in base64, the text form wg reads.
QByteArray newPrivateKey()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    QByteArray raw(32, '\0');
    // In and out parameter: it must hold the buffer's capacity before the call.
    size_t size = 32;
    EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char *>(raw.data()), &size);
    EVP_PKEY_free(key);
    return raw.toBase64();
}

// A file wg can read a private key from; readable by the owner only.
std::unique_ptr<QTemporaryFile> keyFile(const QByteArray &privateKey)
{
    // The file is deleted with its owner, so callers keep the pointer until wg has read the key.
    auto file = std::make_unique<QTemporaryFile>();
    // The file has a name on disk only once it is opened, and fileName() is what callers hand to
    // wg.
    if (!file->open())
        return nullptr;
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file->write(privateKey + '\n');
    // wg reads the file by name from another process while it is still open here, so the key must
    // not stay in Qt's buffer.
    file->flush();
    return file;
}
} // namespace

class TestServicePeers : public QObject {
    Q_OBJECT

private:
    // At most five digits, to keep the derived interface names under Linux's limit of 15
    // characters: PID 1234567 gives 34567, hence lvs34567. Declared first because the names below
    // are initialised from it.
    const QString m_suffix = QString::number(QCoreApplication::applicationPid() % 100000);
    const QString m_serverNs = QStringLiteral("lvsrv-") + m_suffix;
    const QString m_clientNs = QStringLiteral("lvcli-") + m_suffix;
    const QString m_serverIf = QStringLiteral("lvs") + m_suffix;
    const QString m_clientIf = QStringLiteral("lvc") + m_suffix;
    QList<QProcess *> m_daemons;
    // Holds only namespaces whose creation succeeded, so tearDown() deletes none that this run did
    // not make.
    QStringList m_namespaces;
    ServiceProcess m_service;

    // wireguard-go in the foreground inside a namespace, ended by its PID at cleanup.
    bool startInterface(const QString &netns, const QString &name)
    {
        auto *daemon = new QProcess(this);
        // `ip netns exec` replaces itself with the command, so this QProcess's PID is that of
        // wireguard-go and terminate() reaches it directly.
        daemon->start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), netns,
                                             QStringLiteral("wireguard-go"), QStringLiteral("-f"), name});
        // Recorded before the wait, so a daemon whose interface never appears is still ended by
        // tearDown().
        m_daemons << daemon;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // The link can exist before the daemon answers wg, so both have to succeed. Failures
            // are expected while it starts and are not logged.
            if (run(QStringLiteral("ip"),
                    {QStringLiteral("-n"), netns, QStringLiteral("link"), QStringLiteral("show"), name},
                    false) &&
                run(QStringLiteral("ip"),
                    {QStringLiteral("netns"), QStringLiteral("exec"), netns, QStringLiteral("wg"),
                     QStringLiteral("show"), name},
                    false))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Splits at each single space: "link set lo up" becomes four arguments. A doubled space would
    // produce an empty argument, and a value containing a space cannot be passed.
    bool ip(const QString &netns, const QString &arguments)
    {
        return run(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), netns} + arguments.split(u' '))
            .has_value();
    }

    // Also run from the destructor: a failure half-way through the set-up
    // must not leave namespaces or daemons behind.
    void tearDown()
    {
        // The service goes first, while the interface it was given still exists; then the daemons,
        // and last the namespaces, which would live on for as long as a process was inside them.
        m_service.stop();
        for (QProcess *daemon : std::as_const(m_daemons)) {
            daemon->terminate();
            if (!daemon->waitForFinished(5000)) {
                daemon->kill();
                daemon->waitForFinished(5000);
            }
        }
        // Emptying both lists lets the destructor call this again after cleanupTestCase() without
        // ending or deleting anything twice. The QProcess objects themselves are freed by their
        // parent, this test.
        m_daemons.clear();
        for (const QString &ns : std::as_const(m_namespaces))
            run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), ns});
        m_namespaces.clear();
    }

public:
    // The body runs before members and child objects are destroyed, so the service and the daemons
    // can still be stopped here.
    ~TestServicePeers() override { tearDown(); }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to create network namespaces and WireGuard interfaces");
        if (QStandardPaths::findExecutable(QStringLiteral("wireguard-go")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("wg")).isEmpty())
            QSKIP("needs wireguard-go and wg");
        if (!QFile::exists(QStringLiteral("/dev/net/tun")))
            QSKIP("needs /dev/net/tun");
        for (const QString &ns : {m_serverNs, m_clientNs}) {
            if (!run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), ns}))
                QSKIP("cannot create network namespaces here");
            // Added at once, so a failure in the next line or the next round still gets this
            // namespace removed.
            m_namespaces << ns;
            QVERIFY(ip(ns, QStringLiteral("link set lo up")));
        }
        // Each end is created directly in its own namespace: lvva with the server, lvvb with the
        // client. Deleting the namespaces later removes the pair as well.
        QVERIFY(run(QStringLiteral("ip"),
                    {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("lvva") + m_suffix,
                     QStringLiteral("netns"), m_serverNs, QStringLiteral("type"), QStringLiteral("veth"),
                     QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("lvvb") + m_suffix,
                     QStringLiteral("netns"), m_clientNs}));
        // A /30 has exactly two host addresses, one for each end of the pair.
        QVERIFY(ip(m_serverNs, QStringLiteral("addr add 10.250.0.1/30 dev lvva") + m_suffix));
        QVERIFY(ip(m_clientNs, QStringLiteral("addr add 10.250.0.2/30 dev lvvb") + m_suffix));
        QVERIFY(ip(m_serverNs, QStringLiteral("link set lvva%1 up").arg(m_suffix)));
        QVERIFY(ip(m_clientNs, QStringLiteral("link set lvvb%1 up").arg(m_suffix)));

        QVERIFY(startInterface(m_serverNs, m_serverIf));
        // Named rather than passed as a temporary, because the file must exist until the wg
        // command below has run.
        const auto serverKey = keyFile(newPrivateKey());
        QVERIFY(serverKey);
        QVERIFY(inNetns(m_serverNs, {QStringLiteral("wg"), QStringLiteral("set"), m_serverIf,
                                     QStringLiteral("private-key"), serverKey->fileName(),
                                     QStringLiteral("listen-port"), QStringLiteral("51820")}));
        QVERIFY(ip(m_serverNs, QStringLiteral("addr add 10.64.0.1/10 dev ") + m_serverIf));
        QVERIFY(ip(m_serverNs, QStringLiteral("link set up dev ") + m_serverIf));

        // The endpoint joins the server's veth address to the listen port set above; the test
        // expects the same text in the issued configuration.
        QVERIFY2(m_service.start(
                     {QStringLiteral("--source-token"), QStringLiteral("windows:") + testSourceToken,
                      QStringLiteral("--wg-interface"), m_serverIf, QStringLiteral("--wg-netns"), m_serverNs,
                      QStringLiteral("--wg-endpoint"), QStringLiteral("10.250.0.1:51820")}),
                 qPrintable(m_service.output()));
    }

    void cleanupTestCase() { tearDown(); }

    void issuedConfigurationHandshakesAndSignOutRemovesPeer()
    {
        ServiceClient client(m_service);
        const Reply registered = client.get(QStringLiteral("auth/register"));
        QCOMPARE(registered.statusWord(), QStringLiteral("success"));
        // The requests that follow, connect and logout, are made with this token.
        client.setToken(QString::fromUtf8(
            registered.data()->as_object().at("authorization").as_object().at("token").as_string().c_str()));
        const Reply connected = client.get(QStringLiteral("servers/connect/?split_tunneling_enabled=0"));
        QCOMPARE(connected.statusWord(), QStringLiteral("success"));
        QString why;
        // The configuration arrives as base64 inside the JSON answer; if it cannot be read, the
        // reason is left in `why` for the failure message.
        const auto config =
            readWireGuardText(QString::fromUtf8(QByteArray::fromBase64(
                                  connected.data()->as_object().at("config").as_string().c_str())),
                              &why);
        QVERIFY2(config, qPrintable(why));
        const QString endpoint = config->peers.first().value(QStringLiteral("Endpoint"));
        QCOMPARE(endpoint, QStringLiteral("10.250.0.1:51820"));
        const auto addresses = readCidrList(config->interface.value(QStringLiteral("Address")));
        QVERIFY(addresses);

        // The client side, configured from the issued text alone.
        QVERIFY(startInterface(m_clientNs, m_clientIf));
        const auto clientKey = keyFile(config->interface.value(QStringLiteral("PrivateKey")).toLatin1());
        QVERIFY(clientKey);
        // Only the first issued address is used. No route into the tunnel range is needed, since
        // the interface itself sends the keepalive to the endpoint over the veth pair.
        QVERIFY(
            ip(m_clientNs,
               QStringLiteral("addr add %1/32 dev %2").arg(addresses->first().first.toString(), m_clientIf)));
        QVERIFY(ip(m_clientNs, QStringLiteral("link set up dev ") + m_clientIf));
        // A keepalive goes out as soon as it is set on a running interface, which starts the handshake.
        QVERIFY(inNetns(m_clientNs,
                        {QStringLiteral("wg"), QStringLiteral("set"), m_clientIf,
                         QStringLiteral("private-key"), clientKey->fileName(), QStringLiteral("peer"),
                         config->peers.first().value(QStringLiteral("PublicKey")), QStringLiteral("endpoint"),
                         endpoint, QStringLiteral("allowed-ips"), QStringLiteral("10.64.0.1/32"),
                         QStringLiteral("persistent-keepalive"), QStringLiteral("1")}));

        // wg derives this from the issued private key, so finding it among the server's peers ties
        // the issued text to the peer there.
        const QByteArray clientPublic = inNetns(m_clientNs, {QStringLiteral("wg"), QStringLiteral("show"),
                                                             m_clientIf, QStringLiteral("public-key")})
                                            .value_or(QByteArray())
                                            .trimmed();
        // An empty array is contained in any output, so without this check the peer test below
        // would pass for nothing.
        QVERIFY(!clientPublic.isEmpty());
        const auto serverPeers = inNetns(m_serverNs, {QStringLiteral("wg"), QStringLiteral("show"),
                                                      m_serverIf, QStringLiteral("allowed-ips")});
        // Checked before waiting for the handshake, so a peer that was never added is told apart
        // from one that cannot connect.
        QVERIFY(serverPeers && serverPeers->contains(clientPublic));
        QVERIFY(serverPeers->contains(addresses->first().first.toString().toLatin1() + "/32"));

        bool handshake = false;
        // WireGuard repeats an unanswered initiation after about five seconds, so twenty leave
        // room for several attempts.
        const QDeadlineTimer deadline(20000);
        while (!handshake && !deadline.hasExpired()) {
            const auto times = inNetns(m_serverNs, {QStringLiteral("wg"), QStringLiteral("show"), m_serverIf,
                                                    QStringLiteral("latest-handshakes")});
            // Each line is a public key, a tab and a Unix time, which is 0 until the first
            // handshake. The empty piece after the final newline has one field and fails the size
            // test; a failed wg call gives only such a piece, and the loop tries again.
            for (const QByteArray &line : times.value_or(QByteArray()).split('\n')) {
                const QList<QByteArray> fields = line.split('\t');
                handshake = handshake ||
                            (fields.size() == 2 && fields[0] == clientPublic && fields[1].toLongLong() > 0);
            }
            if (!handshake)
                QThread::msleep(250);
        }
        QVERIFY2(handshake, "no handshake between the issued configuration and the service's interface");

        QCOMPARE(client.get(QStringLiteral("auth/logout")).statusWord(), QStringLiteral("success"));
        // Read once, without polling: the peer has to be gone by the time logout has answered.
        const auto afterLogout = inNetns(
            m_serverNs, {QStringLiteral("wg"), QStringLiteral("show"), m_serverIf, QStringLiteral("peers")});
        // A failed wg call fails the test instead of passing for an empty peer list.
        QVERIFY(afterLogout && !afterLogout->contains(clientPublic));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow because the
// Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestServicePeers)
#include "test_service_peers.moc"
