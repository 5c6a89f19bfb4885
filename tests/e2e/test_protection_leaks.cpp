// End to end: what the tunnel service's firewall lets out of a machine. Three
// network namespaces of the test's own: a "client" running the tunnel
// service (as its unit runs it), a "peer" with a WireGuard interface at the
// end of the tunnel, and an "outside" reached by a plain veth: a LAN host
// with a resolver (192.168.77.1) and a host beyond it (198.18.0.1) that also
// stands in for the API host. What arrives outside is counted at the outside
// host by nftables counters in its own namespace, never inferred from the
// sender. Needs root, /dev/net/tun, wireguard-go and nft; says why it skips.

#include "fixtures/tunneld_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace tunneltest;
namespace json = boost::json;

namespace {

constexpr const char *lanHost = "192.168.77.1";
constexpr const char *farHost = "198.18.0.1";
constexpr const char *tunnelPeer = "10.99.0.1";

// What the outside host saw from the client since the last look.
struct Arrivals {
    qint64 any = 0;
    qint64 dns = 0;
};

} // namespace

class TestProtectionLeaks : public QObject {
    Q_OBJECT

    const QString m_suffix = QString::number(QCoreApplication::applicationPid() % 100000);
    const QString m_peerIf = QStringLiteral("lkp") + m_suffix;
    const QString m_prefix = QStringLiteral("k") + m_suffix;
    const QString m_clientIf = QStringLiteral("k%1-wireguard").arg(m_suffix).left(15);
    static constexpr uid_t serviceUid = 64820;
    static constexpr gid_t serviceGid = 64820;
    std::unique_ptr<Netns> m_peerNs, m_clientNs, m_outsideNs;
    QProcess m_peerDaemon;
    TunneldProcess m_tunneld;
    QTcpServer m_api; // listening inside the outside namespace
    QString m_config;
    Arrivals m_seen;

    QStringList serviceArguments() const
    {
        return {QStringLiteral("--interface-prefix"),
                m_prefix,
                QStringLiteral("--group"),
                QString::number(serviceGid),
                QStringLiteral("--api-host"),
                QLatin1String(farHost)};
    }

    std::optional<QByteArray> nftOutside(const QStringList &arguments)
    {
        return m_outsideNs->exec(QStringList{QStringLiteral("nft")} + arguments);
    }

    qint64 counter(const char *name)
    {
        static const QRegularExpression packets(QStringLiteral("packets (\\d+)"));
        const QByteArray listed =
            nftOutside({QStringLiteral("list"), QStringLiteral("counter"), QStringLiteral("inet"),
                        QStringLiteral("observe"), QLatin1String(name)})
                .value_or(QByteArray());
        return packets.match(QString::fromLatin1(listed)).captured(1).toLongLong();
    }

    // What arrived outside since the last call.
    Arrivals arrivals()
    {
        const Arrivals now{counter("any"), counter("dns")};
        const Arrivals out{now.any - m_seen.any, now.dns - m_seen.dns};
        m_seen = now;
        return out;
    }

    // A command in the client namespace, as root (not the service's uid),
    // bounded in time; whether it succeeded.
    bool fromClient(const QString &shell)
    {
        return m_clientNs
            ->exec({QStringLiteral("timeout"), QStringLiteral("3"), QStringLiteral("bash"),
                    QStringLiteral("-c"), shell},
                   false)
            .has_value();
    }

    // UDP, TCP and ICMP to both outside hosts (never the API port).
    void probeOutside()
    {
        for (const char *host : {lanHost, farHost}) {
            fromClient(QStringLiteral("echo leak > /dev/udp/%1/9999").arg(QLatin1String(host)));
            fromClient(QStringLiteral("echo leak > /dev/tcp/%1/8080").arg(QLatin1String(host)));
            fromClient(QStringLiteral("ping -n -c 1 -W 1 %1").arg(QLatin1String(host)));
        }
    }

    // DNS over UDP and TCP to the LAN's resolver.
    void probeLanDns()
    {
        fromClient(QStringLiteral("echo query > /dev/udp/%1/53").arg(QLatin1String(lanHost)));
        fromClient(QStringLiteral("echo query > /dev/tcp/%1/53").arg(QLatin1String(lanHost)));
    }

    // Everything of the probes at once; what arrived outside.
    Arrivals probed()
    {
        arrivals();
        probeOutside();
        probeLanDns();
        return arrivals();
    }

    // A disconnect as the user (a no-op for the tunnel when it is down
    // already); whether traffic flows outside again afterwards.
    bool disconnectGivesNetworkBack(WireClient &client)
    {
        if (!client.request(QStringLiteral("disconnect")) || blocking(protection(client)))
            return false;
        const Arrivals seen = probed();
        return seen.any >= 6 && seen.dns >= 2;
    }

    bool apiReachable()
    {
        return fromClient(QStringLiteral("echo hello > /dev/tcp/%1/443").arg(QLatin1String(farHost)));
    }

    bool tunnelWorks()
    {
        return fromClient(QStringLiteral("ping -n -c 1 -W 2 %1").arg(QLatin1String(tunnelPeer)));
    }

    // The protection object, asked after everything before it was handled.
    json::object protection(WireClient &client)
    {
        const auto answer = client.request(QStringLiteral("protection"));
        if (!answer || !answer->contains("result") || !answer->at("result").is_object())
            return {};
        return answer->at("result").get_object();
    }

    static bool blocking(const json::object &p)
    {
        return p.contains("blocking") && p.at("blocking").is_bool() && p.at("blocking").get_bool();
    }

    bool startPeer(const QString &clientPublicKey)
    {
        const auto peer = startWireguardPeer(m_peerDaemon, *m_peerNs, m_peerIf, clientPublicKey,
                                             QStringLiteral("10.99.0.2/32"), QStringLiteral("10.99.0.1/24"));
        if (!peer)
            return false;
        m_config = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.99.0.2/32\nDNS = %2\n\n[Peer]\n"
                                  "PublicKey = %3\nEndpoint = 10.250.1.1:51820\nAllowedIPs = 10.99.0.0/24\n")
                       .arg(m_config, QLatin1String(tunnelPeer), *peer);
        return true;
    }

    // The API host's stand-in: a TCP listener made inside the outside
    // namespace (the socket keeps the namespace it was made in).
    bool listenForApi()
    {
        const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int outside =
            ::open(QFile::encodeName(QStringLiteral("/run/netns/") + m_outsideNs->name()).constData(),
                   O_RDONLY | O_CLOEXEC);
        bool ok = own >= 0 && outside >= 0 && ::setns(outside, CLONE_NEWNET) == 0;
        ok = ok && m_api.listen(QHostAddress(QLatin1String(farHost)), 443);
        if (own >= 0) {
            ok = ::setns(own, CLONE_NEWNET) == 0 && ok;
            ::close(own);
        }
        if (outside >= 0)
            ::close(outside);
        return ok;
    }

    bool connectTunnel(WireClient &client, WireClient &listener)
    {
        const auto answer =
            client.request(QStringLiteral("connect"), {{"cfg", m_config.toStdString()}}, 30000);
        return answer && !answer->contains("error") && waitForStatusReport(listener, "connected");
    }

public:
    ~TestProtectionLeaks() override
    {
        m_tunneld.stop();
        stopDaemon(m_peerDaemon);
        m_api.close();
        m_clientNs.reset();
        m_peerNs.reset();
        m_outsideNs.reset();
    }

private slots:
    void initTestCase()
    {
        if (const auto why = tunnelSkipReason())
            QSKIP(qPrintable(*why));
        if (QStandardPaths::findExecutable(QStringLiteral("nft"),
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty())
            QSKIP("needs nft (nftables)");
        Netns::removeLeftovers(
            {QStringLiteral("lvkpeer-"), QStringLiteral("lvkcli-"), QStringLiteral("lvkout-")});
        m_peerNs = std::make_unique<Netns>(QStringLiteral("lvkpeer-") + m_suffix);
        m_clientNs = std::make_unique<Netns>(QStringLiteral("lvkcli-") + m_suffix);
        m_outsideNs = std::make_unique<Netns>(QStringLiteral("lvkout-") + m_suffix);
        QVERIFY(m_peerNs->create() && m_clientNs->create() && m_outsideNs->create());
        const QString toPeer = QStringLiteral("lkc") + m_suffix, fromPeer = QStringLiteral("lkd") + m_suffix;
        const QString toOut = QStringLiteral("lke") + m_suffix, fromOut = QStringLiteral("lkf") + m_suffix;
        QVERIFY(vethBetween(*m_clientNs, toPeer, *m_peerNs, fromPeer));
        QVERIFY(vethBetween(*m_clientNs, toOut, *m_outsideNs, fromOut));
        for (const QString &line : {QStringLiteral("addr add 10.250.1.2/24 dev ") + toPeer,
                                    QStringLiteral("link set up dev ") + toPeer,
                                    QStringLiteral("addr add 192.168.77.2/24 dev ") + toOut,
                                    QStringLiteral("addr add 198.18.0.2/24 dev ") + toOut,
                                    QStringLiteral("link set up dev ") + toOut})
            QVERIFY2(m_clientNs->ip(line), qPrintable(line));
        QVERIFY(m_peerNs->ip(QStringLiteral("addr add 10.250.1.1/24 dev ") + fromPeer));
        QVERIFY(m_peerNs->ip(QStringLiteral("link set up dev ") + fromPeer));
        QVERIFY(m_outsideNs->ip(QStringLiteral("addr add 192.168.77.1/24 dev ") + fromOut));
        QVERIFY(m_outsideNs->ip(QStringLiteral("addr add 198.18.0.1/24 dev ") + fromOut));
        QVERIFY(m_outsideNs->ip(QStringLiteral("link set up dev ") + fromOut));

        // The outside host counts every packet from the client, and DNS apart.
        for (const QStringList &command :
             {QStringList{"add", "table", "inet", "observe"},
              QStringList{"add", "counter", "inet", "observe", "any"},
              QStringList{"add", "counter", "inet", "observe", "dns"},
              QStringList{"add", "chain", "inet", "observe", "input", "{", "type", "filter", "hook", "input",
                          "priority", "-10", ";", "}"},
              QStringList{"add", "rule", "inet", "observe", "input", "ip", "saddr", "{", "192.168.77.2,",
                          "198.18.0.2", "}", "counter", "name", "any"},
              QStringList{"add",          "rule",  "inet",    "observe", "input", "ip",  "saddr",
                          "192.168.77.2", "meta",  "l4proto", "{",       "tcp,",  "udp", "}",
                          "th",           "dport", "53",      "counter", "name",  "dns"}})
            QVERIFY2(nftOutside(command), qPrintable(command.join(u' ')));
        QVERIFY(listenForApi());

        const KeyPair client = newKeyPair();
        m_config = client.privateKey;
        QVERIFY(startPeer(client.publicKey));
        m_tunneld.runAsUnit(serviceUid, serviceGid);
        QVERIFY2(m_tunneld.start(serviceArguments(), m_clientNs->name()), qPrintable(m_tunneld.output()));
    }

    // Without a tunnel and without lockdown nothing is in the way, so the
    // probes and the counters work: what later does not arrive was blocked.
    void nothingBlockedBeforeConnecting()
    {
        WireClient client;
        QVERIFY(client.open(m_tunneld.requestSocket()));
        QVERIFY(!blocking(protection(client)));
        const Arrivals seen = probed();
        QVERIFY2(seen.any >= 6 && seen.dns >= 2,
                 qPrintable(QStringLiteral("%1 %2").arg(seen.any).arg(seen.dns)));
    }

    void connectedNothingLeaks()
    {
        WireClient client, listener;
        QVERIFY(listener.open(m_tunneld.reportSocket()));
        QVERIFY(client.open(m_tunneld.requestSocket()));
        QVERIFY2(connectTunnel(client, listener), qPrintable(m_tunneld.output()));
        QVERIFY(blocking(protection(client)));
        QTRY_VERIFY_WITH_TIMEOUT(tunnelWorks(), 10000);
        const Arrivals seen = probed();
        QCOMPARE(seen.any, 0);
        QCOMPARE(seen.dns, 0);

        // The peer gone (its interface down): the tunnel still counts as up,
        // and nothing takes the plain path instead.
        QVERIFY(m_peerNs->ip(QStringLiteral("link set down dev ") + m_peerIf));
        QVERIFY(!tunnelWorks());
        QCOMPARE(probed().any, 0);
        QVERIFY(m_peerNs->ip(QStringLiteral("link set up dev ") + m_peerIf));
        QVERIFY(m_peerNs->ip(QStringLiteral("addr replace 10.99.0.1/24 dev ") + m_peerIf));

        // The interface deleted under the service: a drop it did not ask for.
        QVERIFY(m_clientNs->ip(QStringLiteral("link del dev ") + m_clientIf));
        QVERIFY(waitForStatusReport(listener, "disconnected"));
        QVERIFY(blocking(protection(client)));
        probeOutside();
        QCOMPARE(arrivals().any, 0);

        // The user's disconnect gives the network back.
        QVERIFY(disconnectGivesNetworkBack(client));
    }

    void crashedServiceStillBlocks()
    {
        {
            WireClient client, listener;
            QVERIFY(listener.open(m_tunneld.reportSocket()));
            QVERIFY(client.open(m_tunneld.requestSocket()));
            QVERIFY2(connectTunnel(client, listener), qPrintable(m_tunneld.output()));
        }
        m_tunneld.crash();
        QCOMPARE(probed().any, 0);

        // The next run finds its table and keeps it until the user acts.
        QVERIFY2(m_tunneld.start(serviceArguments(), m_clientNs->name()), qPrintable(m_tunneld.output()));
        WireClient client;
        QVERIFY(client.open(m_tunneld.requestSocket()));
        QVERIFY(blocking(protection(client)));
        QCOMPARE(probed().any, 0);
        QVERIFY(disconnectGivesNetworkBack(client));
    }

    void lockdownBlocksWithoutTunnelButNotTheApi()
    {
        WireClient client, listener;
        QVERIFY(listener.open(m_tunneld.reportSocket()));
        QVERIFY(client.open(m_tunneld.requestSocket()));
        const auto set = client.request(QStringLiteral("setProtection"), {{"lockdown", "true"}});
        QVERIFY(set && set->contains("result"));
        QVERIFY(blocking(set->at("result").get_object()));
        QCOMPARE(probed().any, 0);
        QVERIFY(apiReachable()); // the client can still sign in
        arrivals();

        // Connected, then disconnected by the user: lockdown keeps blocking.
        QVERIFY2(connectTunnel(client, listener), qPrintable(m_tunneld.output()));
        QTRY_VERIFY_WITH_TIMEOUT(tunnelWorks(), 10000);
        QVERIFY(client.request(QStringLiteral("disconnect")));
        QVERIFY(waitForStatusReport(listener, "disconnected"));
        QVERIFY(blocking(protection(client)));
        probeOutside();
        QCOMPARE(arrivals().any, 0);

        // A restart of the service keeps it.
        client.close();
        listener.close();
        QCOMPARE(m_tunneld.stop(), 0);
        QVERIFY2(m_tunneld.start(serviceArguments(), m_clientNs->name()), qPrintable(m_tunneld.output()));
        QVERIFY(client.open(m_tunneld.requestSocket()));
        const json::object after = protection(client);
        QVERIFY(blocking(after) && after.at("lockdown").as_bool());
        probeOutside();
        QCOMPARE(arrivals().any, 0);
        QVERIFY(apiReachable());
        arrivals();

        // Allow LAN: the LAN host is reached, its resolver still is not.
        QVERIFY(client.request(QStringLiteral("setProtection"), {{"allowLan", "true"}}));
        fromClient(QStringLiteral("echo lan > /dev/udp/%1/9999").arg(QLatin1String(lanHost)));
        fromClient(QStringLiteral("ping -n -c 1 -W 1 %1").arg(QLatin1String(lanHost)));
        QVERIFY(arrivals().any >= 2);
        probeLanDns();
        QCOMPARE(arrivals().dns, 0);
        fromClient(QStringLiteral("echo far > /dev/udp/%1/9999").arg(QLatin1String(farHost)));
        QCOMPARE(arrivals().any, 0);

        // Both off: nothing blocks.
        const auto off =
            client.request(QStringLiteral("setProtection"), {{"lockdown", "false"}, {"allowLan", "false"}});
        QVERIFY(off && !blocking(off->at("result").get_object()));
        probeOutside();
        QVERIFY(arrivals().any >= 6);
    }

    void cleanupTestCase()
    {
        if (m_tunneld.isRunning())
            QCOMPARE(m_tunneld.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProtectionLeaks)
#include "test_protection_leaks.moc"
