// End to end: split tunnelling sends the chosen program's traffic through the
// tunnel and everything else the ordinary way. Two network namespaces of the
// test's own: a "client" running the tunnel service, and a "peer" at the end
// of the tunnel that is also reachable by a plain veth. The peer holds a
// host (198.19.7.1) both ways lead to, and counts what arrives there by its
// source: the tunnel's address (10.99.1.2) or the client's plain one
// (10.250.3.2). The probe program (split_probe) is copied to two paths, of
// which one is chosen; each copy sends to a port of its own.
//
// The service needs a cgroup v2 hierarchy at /sys/fs/cgroup, where nft looks
// for it; this test mounts one in a mount namespace of its own (the machine's
// may be a v1 layout) and starts the service with nsenter, which keeps the
// test's mounts. Needs root, /dev/net/tun, wireguard-go and nft.

#include "fixtures/tunneld_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <boost/json/serialize.hpp>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tunneltest;
namespace json = boost::json;

namespace {

constexpr const char *target = "198.19.7.1";
constexpr int chosenPort = 7001, otherPort = 7002, childPort = 7003;

// What arrived at the peer's host on one port, since the last look.
struct Arrived {
    qint64 tunnel = 0;
    qint64 plain = 0;
};

} // namespace

class TestSplitTunnel : public QObject {
    Q_OBJECT

    const QString m_suffix = QString::number(QCoreApplication::applicationPid() % 100000);
    const QString m_peerIf = QStringLiteral("lsp") + m_suffix;
    const QString m_prefix = QStringLiteral("s") + m_suffix;
    const QString m_clientIf = QStringLiteral("s%1-wireguard").arg(m_suffix).left(15);
    std::unique_ptr<Netns> m_peerNs, m_clientNs;
    QProcess m_peerDaemon;
    TunneldProcess m_tunneld;
    QTemporaryDir m_programs;
    QString m_chosen, m_other; // two copies of the probe
    QString m_config;
    QMap<int, Arrived> m_seen;
    bool m_mounted = false;

    QString cgroupDir() const { return QStringLiteral("/sys/fs/cgroup/lumaveil-tunnel-") + m_prefix; }

    qint64 counter(const QString &name)
    {
        static const QRegularExpression packets(QStringLiteral("packets (\\d+)"));
        const QByteArray listed = m_peerNs
                                      ->exec({QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("counter"),
                                              QStringLiteral("inet"), QStringLiteral("seen"), name})
                                      .value_or(QByteArray());
        return packets.match(QString::fromLatin1(listed)).captured(1).toLongLong();
    }

    // What arrived on the port since the last call.
    Arrived arrived(int port)
    {
        const Arrived now{counter(QStringLiteral("tunnel%1").arg(port)), counter(QStringLiteral("plain%1").arg(port))};
        const Arrived before = m_seen.value(port);
        m_seen[port] = now;
        return {now.tunnel - before.tunnel, now.plain - before.plain};
    }

    void forget()
    {
        for (const int port : {chosenPort, otherPort, childPort})
            arrived(port);
    }

    // A probe started in the client namespace; its process.
    std::unique_ptr<QProcess> startProbe(const QString &program, int port, int count, int intervalMs, int delayMs,
                                         int child = 0)
    {
        auto process = std::make_unique<QProcess>();
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QStringList arguments{QStringLiteral("netns"),       QStringLiteral("exec"),    m_clientNs->name(),
                              program,                       QLatin1String(target),     QString::number(port),
                              QString::number(count),        QString::number(intervalMs), QString::number(delayMs)};
        if (child)
            arguments << QString::number(child);
        process->start(QStringLiteral("ip"), arguments);
        return process;
    }

    static bool finished(QProcess &process)
    {
        return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    static QString describe(const Arrived &a)
    {
        return QStringLiteral("tunnel %1, plain %2").arg(a.tunnel).arg(a.plain);
    }

    // "connect" with the chosen programs (none: no split tunnelling); the
    // answer's error, or empty once the tunnel is up.
    QString connectWith(const QStringList &programs)
    {
        WireClient client, listener;
        if (!client.open(m_tunneld.requestSocket()) || !listener.open(m_tunneld.reportSocket()))
            return QStringLiteral("no channel");
        json::object args{{"cfg", m_config.toStdString()}};
        if (!programs.isEmpty()) {
            json::array executables;
            for (const QString &program : programs)
                executables.emplace_back(program.toStdString());
            args["apps"] = json::serialize(json::array{json::object{
                {"entry", "/usr/share/applications/probe.desktop"}, {"executables", executables}}});
        }
        const auto answer = client.request(QStringLiteral("connect"), args, 30000);
        if (!answer)
            return QStringLiteral("no answer");
        if (answer->contains("error"))
            return textOf(*answer, "error");
        return waitForStatusReport(listener, "connected") ? QString() : QStringLiteral("not connected");
    }

    // The user's disconnect: the tunnel taken down, or the block of a
    // dropped one lifted.
    bool disconnect()
    {
        WireClient client, listener;
        if (!client.open(m_tunneld.requestSocket()) || !listener.open(m_tunneld.reportSocket()))
            return false;
        const bool up = nextStatusReport(listener) != u"disconnected";
        return client.request(QStringLiteral("disconnect")) && (!up || waitForStatusReport(listener, "disconnected")) &&
               !m_clientNs->hasLink(m_clientIf);
    }

    bool startPeer(const QString &clientPublicKey)
    {
        const auto peer = startWireguardPeer(m_peerDaemon, *m_peerNs, m_peerIf, clientPublicKey,
                                             QStringLiteral("10.99.1.2/32"), QStringLiteral("10.99.1.1/24"));
        if (!peer)
            return false;
        m_config = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.99.1.2/32\n\n[Peer]\n"
                                  "PublicKey = %2\nEndpoint = 10.250.3.1:51820\nAllowedIPs = 0.0.0.0/0\n")
                       .arg(m_config, *peer);
        return true;
    }

    // A mount namespace of the test's own with cgroup2 at /sys/fs/cgroup;
    // every process the test starts from here on inherits it.
    static std::optional<QString> mountCgroup2()
    {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("cannot make a mount namespace");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("cannot make the mounts private");
        struct statfs fs {};
        if (::statfs("/sys/fs/cgroup", &fs) == 0 && fs.f_type == 0x63677270)
            return std::nullopt; // the machine's own is v2 already
        if (::mount("none", "/sys/fs/cgroup", "cgroup2", 0, nullptr) != 0)
            return QStringLiteral("cannot mount cgroup2 (no cgroup v2 in this kernel?)");
        return std::nullopt;
    }

public:
    ~TestSplitTunnel() override
    {
        m_tunneld.stop();
        stopDaemon(m_peerDaemon);
        m_clientNs.reset();
        m_peerNs.reset();
        // Empty by now: its processes were the test's and have ended.
        if (m_mounted)
            QDir().rmdir(cgroupDir());
    }

private slots:
    void initTestCase()
    {
        if (const auto why = tunnelSkipReason())
            QSKIP(qPrintable(*why));
        if (QStandardPaths::findExecutable(QStringLiteral("nft"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty())
            QSKIP("needs nft (nftables)");
        if (const auto why = mountCgroup2())
            QSKIP(qPrintable(*why));
        m_mounted = true;
        QVERIFY(m_programs.isValid());
        const QString programs = QFileInfo(m_programs.path()).canonicalFilePath();
        m_chosen = programs + QStringLiteral("/chosen/probe");
        m_other = programs + QStringLiteral("/other/probe");
        for (const QString &copy : {m_chosen, m_other}) {
            QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
            QVERIFY(QFile::copy(QStringLiteral(LUMAVEIL_SPLIT_PROBE), copy));
        }

        Netns::removeLeftovers({QStringLiteral("lvspeer-"), QStringLiteral("lvscli-")});
        m_peerNs = std::make_unique<Netns>(QStringLiteral("lvspeer-") + m_suffix);
        m_clientNs = std::make_unique<Netns>(QStringLiteral("lvscli-") + m_suffix);
        QVERIFY(m_peerNs->create() && m_clientNs->create());
        const QString toPeer = QStringLiteral("lsc") + m_suffix, fromPeer = QStringLiteral("lsd") + m_suffix;
        QVERIFY(vethBetween(*m_clientNs, toPeer, *m_peerNs, fromPeer));
        for (const QString &line : {QStringLiteral("addr add 10.250.3.2/24 dev ") + toPeer,
                                    QStringLiteral("link set up dev ") + toPeer,
                                    QStringLiteral("link set up dev lo"),
                                    // The ordinary way, which a full tunnel's routes outrank.
                                    QStringLiteral("route add default via 10.250.3.1")})
            QVERIFY2(m_clientNs->ip(line), qPrintable(line));
        for (const QString &line : {QStringLiteral("addr add 10.250.3.1/24 dev ") + fromPeer,
                                    QStringLiteral("link set up dev ") + fromPeer,
                                    QStringLiteral("addr add 198.19.7.1/32 dev lo"),
                                    QStringLiteral("link set up dev lo")})
            QVERIFY2(m_peerNs->ip(line), qPrintable(line));

        // The peer's host counts each port's datagrams by the way they came.
        QByteArray script = "table inet seen {\n";
        for (const int port : {chosenPort, otherPort, childPort})
            script += QStringLiteral("\tcounter tunnel%1 {}\n\tcounter plain%1 {}\n").arg(port).toLatin1();
        script += "\tchain input {\n\t\ttype filter hook input priority -10;\n";
        for (const int port : {chosenPort, otherPort, childPort})
            script += QStringLiteral("\t\tip saddr 10.99.1.2 udp dport %1 counter name tunnel%1\n"
                                     "\t\tip saddr 10.250.3.2 udp dport %1 counter name plain%1\n")
                          .arg(port)
                          .toLatin1();
        script += "\t}\n}\n";
        QTemporaryFile rules;
        QVERIFY(rules.open());
        rules.write(script);
        rules.flush();
        QVERIFY(m_peerNs->exec({QStringLiteral("nft"), QStringLiteral("-f"), rules.fileName()}));

        const KeyPair client = newKeyPair();
        m_config = client.privateKey;
        QVERIFY(startPeer(client.publicKey));
        m_tunneld.keepMounts();
        // The test's own network namespace is the machine's first one, where
        // the kernel reports process starts (/proc/1 may be out of reach).
        QVERIFY2(m_tunneld.start({QStringLiteral("--interface-prefix"), m_prefix, QStringLiteral("--cgroup2"),
                                  QStringLiteral("/sys/fs/cgroup"), QStringLiteral("--process-events-netns"),
                                  QStringLiteral("/proc/%1/ns/net").arg(QCoreApplication::applicationPid())},
                                 m_clientNs->name()),
                 qPrintable(m_tunneld.output()));
    }

    // Before anything: both copies reach the host the plain way.
    void withoutTunnelBothGoThePlainWay()
    {
        forget();
        auto chosen = startProbe(m_chosen, chosenPort, 3, 20, 0);
        auto other = startProbe(m_other, otherPort, 3, 20, 0);
        QVERIFY(finished(*chosen) && finished(*other));
        QCOMPARE(arrived(chosenPort).plain, 3);
        QCOMPARE(arrived(otherPort).plain, 3);
    }

    // The chosen program and its child through the tunnel, the other copy
    // the plain way, at the same time.
    void chosenProgramUsesTheTunnel()
    {
        const QString error = connectWith({m_chosen});
        QVERIFY2(error.isEmpty(), qPrintable(error + u'\n' + m_tunneld.output()));
        forget();
        // The delay lets the service see the start before the first packet
        // (how soon it does is the benchmark's question).
        auto chosen = startProbe(m_chosen, chosenPort, 5, 20, 300, childPort);
        auto other = startProbe(m_other, otherPort, 5, 20, 300);
        QVERIFY(finished(*chosen) && finished(*other));
        const Arrived fromChosen = arrived(chosenPort), fromChild = arrived(childPort), fromOther = arrived(otherPort);
        QVERIFY2(fromChosen.tunnel == 5 && fromChosen.plain == 0, qPrintable(describe(fromChosen)));
        QVERIFY2(fromChild.tunnel == 5 && fromChild.plain == 0, qPrintable(describe(fromChild)));
        QVERIFY2(fromOther.tunnel == 0 && fromOther.plain == 5, qPrintable(describe(fromOther)));
    }

    // A program already running when the tunnel connects is moved then.
    void runningProgramIsMovedAtConnect()
    {
        QVERIFY(disconnect());
        auto chosen = startProbe(m_chosen, chosenPort, 40, 100, 0);
        QTest::qWait(500);
        forget();
        QVERIFY(arrived(chosenPort).plain >= 0); // the baseline
        const QString error = connectWith({m_chosen});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        arrived(chosenPort);
        QTest::qWait(1500);
        const Arrived afterConnect = arrived(chosenPort);
        QVERIFY2(afterConnect.tunnel >= 10 && afterConnect.plain == 0, qPrintable(describe(afterConnect)));
        QVERIFY(finished(*chosen));
    }

    // "Open": the caller's own child is placed in the cgroup; anyone else's
    // process is refused.
    void placesOnlyTheCallersChild()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::pause();
            ::_exit(0);
        }
        QVERIFY(child > 0);
        WireClient client;
        QVERIFY(client.open(m_tunneld.requestSocket()));
        const auto placed =
            client.request(QStringLiteral("placeInTunnel"), {{"pid", std::to_string(child)}});
        QFile cgroup(QStringLiteral("/proc/%1/cgroup").arg(child));
        const bool inside = cgroup.open(QIODevice::ReadOnly) &&
                            cgroup.readAll().contains("0::/lumaveil-tunnel-" + m_prefix.toLatin1());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QVERIFY2(placed && !placed->contains("error"), placed ? qPrintable(textOf(*placed, "error")) : "no answer");
        QVERIFY(inside);
        for (const pid_t other : {pid_t(1), ::getppid()}) {
            const auto refused = client.request(QStringLiteral("placeInTunnel"), {{"pid", std::to_string(other)}});
            QVERIFY(refused && textOf(*refused, "error").contains(QStringLiteral("not a child of the caller")));
        }
    }

    // `lumaveil-vpn --open-in-tunnel`: a program that is not chosen, started
    // through its desktop entry, is in the tunnel from its first packet.
    void openInTunnelFromTheFirstPacket()
    {
        QFile entry(m_programs.filePath(QStringLiteral("probe.desktop")));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Probe\nExec=%1 %2 %3 5 20 0 %U\n")
                        .arg(m_other, QLatin1String(target))
                        .arg(otherPort)
                        .toUtf8());
        entry.close();
        forget();
        const auto opened = m_clientNs->exec({QStringLiteral("env"),
                                              QStringLiteral("LUMAVEIL_TUNNEL_SOCKET=") + m_tunneld.channel(),
                                              QStringLiteral(LUMAVEIL_CLIENT_BINARY), QStringLiteral("--open-in-tunnel"),
                                              entry.fileName()});
        QVERIFY(opened);
        QTest::qWait(1500); // five datagrams 20 ms apart, in a program that was let go
        const Arrived fromOpened = arrived(otherPort);
        QVERIFY2(fromOpened.tunnel == 5 && fromOpened.plain == 0, qPrintable(describe(fromOpened)));
    }

    // The tunnel gone without the user asking: the chosen program is
    // blocked, the other keeps its plain way.
    void chosenProgramBlockedWhenTheTunnelDrops()
    {
        const QString lost = QStringLiteral("status disconnected");
        const qsizetype before = m_tunneld.output().count(lost);
        QVERIFY(m_clientNs->ip(QStringLiteral("link del dev ") + m_clientIf));
        QTRY_VERIFY_WITH_TIMEOUT(m_tunneld.output().count(lost) > before, 10000);
        forget();
        auto chosen = startProbe(m_chosen, chosenPort, 5, 20, 300);
        auto other = startProbe(m_other, otherPort, 5, 20, 300);
        chosen->waitForFinished(15000);
        QVERIFY(finished(*other));
        const Arrived fromChosen = arrived(chosenPort), fromOther = arrived(otherPort);
        QVERIFY2(fromChosen.tunnel == 0 && fromChosen.plain == 0, qPrintable(describe(fromChosen)));
        QVERIFY2(fromOther.plain == 5, qPrintable(describe(fromOther)));
    }

    // Split tunnelling off: both copies through the tunnel. The disconnect
    // removes the policy rule, and nothing of it is left.
    void withoutChoiceEverythingUsesTheTunnel()
    {
        QVERIFY(disconnect());
        const QByteArray rules = m_clientNs->exec({QStringLiteral("ip"), QStringLiteral("rule")}).value_or("?");
        QVERIFY2(!rules.contains("0x4c57"), rules.constData());
        const QString error = connectWith({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        forget();
        auto chosen = startProbe(m_chosen, chosenPort, 5, 20, 300);
        auto other = startProbe(m_other, otherPort, 5, 20, 300);
        QVERIFY(finished(*chosen) && finished(*other));
        const Arrived fromChosen = arrived(chosenPort), fromOther = arrived(otherPort);
        QVERIFY2(fromChosen.tunnel == 5 && fromChosen.plain == 0, qPrintable(describe(fromChosen)));
        QVERIFY2(fromOther.tunnel == 5 && fromOther.plain == 0, qPrintable(describe(fromOther)));
        QVERIFY(disconnect());
    }
};

QTEST_GUILESS_MAIN(TestSplitTunnel)
#include "test_split_tunnel.moc"
