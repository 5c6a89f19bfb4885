// The tunnel service as installed: the package of this build (cpack) in a
// booted Debian 12 container, systemd and all. The unit starts under
// systemd with its sandbox, its sockets carry the group, a member of the
// group brings a tunnel up to a peer on the container's own network, and a
// probe with the unit's sandbox - as the unit's user, and as root's uid, what
// a compromised service could become - can neither read /etc/shadow nor
// write /etc, /var/spool/cron or /run/systemd/system.
//
// The container runs with a private network (its own namespace: nothing it
// does reaches this machine's network) and a throw-away overlay over a root
// made once by container_root.sh and kept in /var/cache/lumaveil-e2e. Needs
// root, debootstrap and systemd-nspawn; says why it skips elsewhere.

#include "fixtures/tunneld_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <boost/json/serialize.hpp>
#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

using namespace tunneltest;
namespace json = boost::json;

namespace {

const QString containerRoot = QStringLiteral("/var/cache/lumaveil-e2e/bookworm");

QString firstLine(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).section(u'\n', 0, 0).trimmed();
}

} // namespace

class TestInstalledService : public QObject {
    Q_OBJECT

    const QString m_suffix = QString::number(QCoreApplication::applicationPid() % 100000);
    QTemporaryDir m_package;
    QProcess m_container;
    qint64 m_init = 0; // the container's init, as this machine numbers it
    std::unique_ptr<Netns> m_peerNs;
    QProcess m_peerDaemon; // the peer's wireguard-go, ended by its PID
    const QString m_peerIf = QStringLiteral("lvip") + m_suffix;

    // A command inside the container (all its namespaces); its output, or nothing.
    std::optional<QByteArray> inside(const QString &script, bool warn = true) const
    {
        return run(QStringLiteral("nsenter"), {QStringLiteral("-t"), QString::number(m_init), QStringLiteral("-a"),
                                               QStringLiteral("/bin/sh"), QStringLiteral("-c"), script},
                   warn);
    }

    // A path of the container's file system, from here.
    QString there(const QString &path) const { return QStringLiteral("/proc/%1/root%2").arg(m_init).arg(path); }

    qint64 findInit() const
    {
        // nspawn's child is the container's init (in a PID namespace of its own).
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(m_container.processId()));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
            if (!pid.isEmpty() && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "systemd")
                return pid.toLongLong();
        }
        return 0;
    }

    // A probe unit with every line of the installed unit but what starts and
    // restarts it and the folders it owns, running script instead.
    bool writeProbe(const QString &name, const QString &user, const QString &script)
    {
        QFile unit(there(QStringLiteral("/usr/lib/systemd/system/lumaveil-tunneld.service")));
        if (!unit.open(QIODevice::ReadOnly))
            return false;
        static const QRegularExpression dropped(
            QStringLiteral("^(ExecStart|Type|RuntimeDirectory\\w*|StateDirectory\\w*|BindPaths|Restart\\w*|KillMode|User|WantedBy)="));
        QStringList lines;
        for (const QString &line : QString::fromUtf8(unit.readAll()).split(u'\n')) {
            if (dropped.match(line).hasMatch())
                continue;
            lines << line;
            if (line == u"[Service]")
                lines << QStringLiteral("Type=oneshot") << QStringLiteral("User=") + user
                      << QStringLiteral("ExecStart=/bin/sh -c '%1'").arg(script);
        }
        QFile probe(there(QStringLiteral("/etc/systemd/system/%1.service").arg(name)));
        return probe.open(QIODevice::WriteOnly) && probe.write(lines.join(u'\n').toUtf8()) > 0;
    }

    void tearDown()
    {
        if (m_container.state() != QProcess::NotRunning) {
            // SIGTERM to nspawn shuts the container down; SIGKILL if it lingers.
            ::kill(pid_t(m_container.processId()), SIGTERM);
            if (!m_container.waitForFinished(20000)) {
                m_container.kill();
                m_container.waitForFinished(5000);
            }
        }
        stopDaemon(m_peerDaemon);
        m_peerNs.reset();
    }

public:
    ~TestInstalledService() override { tearDown(); }

private slots:
    void initTestCase()
    {
#ifdef LUMAVEIL_SANITIZED
        QSKIP("the package of a sanitized build needs the sanitizer runtime, which the container has not; the plain "
              "build's run covers the installed service");
#endif
        if (::geteuid() != 0)
            QSKIP("needs root to boot a container");
        for (const char *tool : {"systemd-nspawn", "nsenter", "cpack"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("needs %1 (packages systemd-container, util-linux, cmake)")
                                     .arg(QLatin1String(tool))));
        if (const auto why = tunnelSkipReason())
            QSKIP(qPrintable(*why));

        // The container's root, made once (a minute or two from the archive).
        QProcess root;
        root.setProcessChannelMode(QProcess::MergedChannels);
        root.start(QStringLiteral(LUMAVEIL_CONTAINER_ROOT_SCRIPT), {containerRoot});
        if (!root.waitForFinished(900000) || root.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("no container root: %1").arg(firstLine(root.readAll().right(400)))));

        // This build's package, or the one LUMAVEIL_TEST_DEB names (the
        // release package of scripts/package.sh).
        const QString given = qEnvironmentVariable("LUMAVEIL_TEST_DEB");
        if (!given.isEmpty()) {
            QVERIFY2(QFile::copy(given, m_package.filePath(QFileInfo(given).fileName())), qPrintable(given));
        } else {
            QProcess cpack;
            cpack.setProcessChannelMode(QProcess::MergedChannels);
            cpack.start(QStringLiteral("cpack"), {QStringLiteral("--config"),
                                                  QStringLiteral(LUMAVEIL_BUILD_DIR "/CPackConfig.cmake"),
                                                  QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"),
                                                  m_package.path()});
            QVERIFY2(cpack.waitForFinished(600000) && cpack.exitCode() == 0, cpack.readAll().right(2000).constData());
        }
        const QStringList debs = QDir(m_package.path()).entryList({QStringLiteral("lumaveil-vpn_*.deb")});
        QCOMPARE(debs.size(), 1);

        // Boot, with the package visible inside.
        m_container.setProcessChannelMode(QProcess::MergedChannels);
        m_container.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_container.start(QStringLiteral("systemd-nspawn"),
                          {QStringLiteral("-D"), containerRoot, QStringLiteral("--boot"), QStringLiteral("--register=no"),
                           QStringLiteral("--keep-unit"), QStringLiteral("--private-network"),
                           QStringLiteral("--volatile=overlay"), QStringLiteral("--machine=lvit") + m_suffix,
                           QStringLiteral("--bind-ro=%1:/mnt/lumaveil").arg(m_package.path())});
        const QDeadlineTimer booting(60000);
        while (!booting.hasExpired() && m_container.state() != QProcess::NotRunning && !(m_init = findInit()))
            QThread::msleep(100);
        if (!m_init)
            QSKIP(qPrintable(QStringLiteral("the container does not boot here: %1")
                                 .arg(QString::fromUtf8(m_container.readAll().right(400)))));
        // Until its manager answers, and then until it has started up.
        const auto started = [](const QByteArray &state) {
            return state.startsWith("running") || state.startsWith("degraded");
        };
        QByteArray state;
        const QDeadlineTimer starting(60000);
        while (!starting.hasExpired() && m_container.state() != QProcess::NotRunning &&
               !started(state = inside(QStringLiteral("systemctl is-system-running --wait || true"), false)
                                    .value_or(QByteArray())))
            QThread::msleep(200);
        QVERIFY2(started(state), m_container.readAll().right(2000).constData());

        // What Debian's udev rules do on a real machine (the container's /dev
        // is a copy of this machine's, which may be stricter); then the package.
        QVERIFY(inside(QStringLiteral("chmod 0666 /dev/net/tun")));
        const auto installed =
            inside(QStringLiteral("dpkg -i --force-depends /mnt/lumaveil/%1 2>&1").arg(debs.first()));
        QVERIFY2(installed, "dpkg -i failed");
    }

    void cleanupTestCase() { tearDown(); }

    void unitRunsAsItsOwnUser()
    {
        const auto active = inside(QStringLiteral("systemctl is-active lumaveil-tunneld"), false);
        QVERIFY2(active && active->startsWith("active"),
                 inside(QStringLiteral("journalctl -u lumaveil-tunneld -o cat --no-pager"), false)
                     .value_or(QByteArray())
                     .constData());
        const QString uid = firstLine(*inside(QStringLiteral("id -u lumaveil-tunneld")));
        const auto confined = [&uid](const QByteArray &status) {
            return status.contains(QStringLiteral("Uid:\t%1\t%1\t%1").arg(uid).toLatin1()) &&
                   status.contains("CapEff:\t0000000000001000") && status.contains("CapBnd:\t0000000000001000") &&
                   status.contains("NoNewPrivs:\t1");
        };
        // "active" comes as the process starts, which then lets go of what
        // it needed only to start: read until it has, for a few seconds.
        std::optional<QByteArray> process;
        for (int i = 0; i < 25 && !(process && confined(*process)); ++i) {
            if (i > 0)
                QThread::msleep(200);
            process = inside(QStringLiteral("grep -E '^(Uid|CapEff|CapBnd|NoNewPrivs):' "
                                            "/proc/$(systemctl show -p MainPID --value lumaveil-tunneld)/status"));
        }
        QVERIFY(process);
        QVERIFY2(confined(*process), process->constData());
        // "active" comes when the process starts, its sockets a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(there(QStringLiteral("/run/lumaveil-tunneld/tunnel.sock"))) &&
                                     QFile::exists(there(QStringLiteral("/run/lumaveil-tunneld/tunnel/status.sock"))),
                                 10000);
        const auto owner = [this](const char *socket) {
            return firstLine(inside(QStringLiteral("stat -c '%U:%G %a' ") + QLatin1String(socket)).value_or(QByteArray()));
        };
        QCOMPARE(owner("/run/lumaveil-tunneld/tunnel.sock"), QStringLiteral("lumaveil-tunneld:lumaveil 660"));
        QCOMPARE(owner("/run/lumaveil-tunneld/tunnel/status.sock"), QStringLiteral("lumaveil-tunneld:lumaveil 660"));
    }

    // A member of the group connects, through the installed unit, to a
    // peer on the container's own network: a namespace of the test joined
    // to the container by a veth pair.
    void memberConnectsToAPeer()
    {
        m_peerNs = std::make_unique<Netns>(QStringLiteral("lvipeer-") + m_suffix);
        QVERIFY(m_peerNs->create());
        const QString outer = QStringLiteral("lvia") + m_suffix, inner = QStringLiteral("lvib") + m_suffix;
        QVERIFY(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("add"), outer, QStringLiteral("netns"),
                                           m_peerNs->name(), QStringLiteral("type"), QStringLiteral("veth"),
                                           QStringLiteral("peer"), QStringLiteral("name"), inner, QStringLiteral("netns"),
                                           QString::number(m_init)}));
        QVERIFY(m_peerNs->ip(QStringLiteral("addr add 10.252.0.1/24 dev ") + outer));
        QVERIFY(m_peerNs->ip(QStringLiteral("link set up dev ") + outer));
        QVERIFY(inside(QStringLiteral("ip addr add 10.252.0.2/24 dev %1 && ip link set up dev %1").arg(inner)));

        // The peer: wireguard-go with a key, a port and the tunnel's gateway.
        const KeyPair server = newKeyPair(), client = newKeyPair();
        m_peerDaemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_peerDaemon.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_peerNs->name(),
                                                  QStringLiteral("wireguard-go"), QStringLiteral("-f"), m_peerIf});
        QTRY_VERIFY_WITH_TIMEOUT(m_peerNs->exec({QStringLiteral("wg"), QStringLiteral("show"), m_peerIf}, false), 10000);
        QTemporaryDir keys;
        QFile key(keys.filePath(QStringLiteral("key")));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(server.privateKey.toLatin1() + '\n');
        key.close();
        QVERIFY(m_peerNs->exec({QStringLiteral("wg"), QStringLiteral("set"), m_peerIf, QStringLiteral("private-key"),
                                key.fileName(), QStringLiteral("listen-port"), QStringLiteral("51820"),
                                QStringLiteral("peer"), client.publicKey, QStringLiteral("allowed-ips"),
                                QStringLiteral("10.65.0.2/32")}));
        QVERIFY(m_peerNs->ip(QStringLiteral("addr add 10.65.0.1/24 dev ") + m_peerIf));
        QVERIFY(m_peerNs->ip(QStringLiteral("link set up dev ") + m_peerIf));

        // A member of the group (a forked process with the container's gid
        // of "lumaveil") over the installed socket.
        bool numeric = false;
        const gid_t group = firstLine(*inside(QStringLiteral("getent group lumaveil | cut -d: -f3"))).toUInt(&numeric);
        QVERIFY(numeric);
        const QString config = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.65.0.2/32\n\n[Peer]\n"
                                              "PublicKey = %2\nEndpoint = 10.252.0.1:51820\nAllowedIPs = 10.65.0.0/24\n"
                                              "PersistentKeepalive = 1\n")
                                   .arg(client.privateKey, server.publicKey);
        const QString socket = there(QStringLiteral("/run/lumaveil-tunneld/tunnel.sock"));
        const QList<QByteArray> answers =
            requestsAs(64820, group, socket,
                       {requestLine(1, "nativeInit"), requestLine(2, "connect", {{"cfg", config.toStdString()}})});
        QCOMPARE(answers, (QList<QByteArray>{"{\"id\":1,\"result\":null}", "{\"id\":2,\"result\":null}"}));
        WireClient root;
        QVERIFY(root.open(socket));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*root.request(QStringLiteral("status")), "result"),
                                  QStringLiteral("connected"), 15000);

        const auto ping = run(QStringLiteral("nsenter"), {QStringLiteral("-t"), QString::number(m_init),
                                                          QStringLiteral("-n"), QStringLiteral("ping"),
                                                          QStringLiteral("-c"), QStringLiteral("3"), QStringLiteral("-W"),
                                                          QStringLiteral("2"), QStringLiteral("10.65.0.1")});
        QVERIFY2(ping && ping->contains(" 0% packet loss"), ping ? ping->constData() : "ping failed");
        const QByteArray handshakes =
            m_peerNs->exec({QStringLiteral("wg"), QStringLiteral("show"), m_peerIf, QStringLiteral("latest-handshakes")})
                .value_or(QByteArray());
        QVERIFY2(handshakes.contains(client.publicKey.toLatin1() + '\t') && !handshakes.endsWith("\t0\n"),
                 handshakes.constData());

        // Stopping the unit takes the tunnel down.
        QVERIFY(inside(QStringLiteral("systemctl stop lumaveil-tunneld")));
        QVERIFY(!inside(QStringLiteral("ip link show lv-wireguard"), false));
        const QByteArray journal =
            inside(QStringLiteral("journalctl -u lumaveil-tunneld -o cat --no-pager")).value_or(QByteArray());
        QVERIFY2(journal.contains("status connected") && journal.contains("status disconnected") &&
                     !journal.contains(client.privateKey.toLatin1()),
                 journal.constData());
    }

    // A process with the unit's sandbox cannot reach what would make it
    // root for good, whether it runs as the unit's user or as root's uid.
    void sandboxHoldsEvenForRootsUid_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("the unit's user") << "lumaveil-tunneld";
        QTest::newRow("root's uid") << "root";
    }

    void sandboxHoldsEvenForRootsUid()
    {
        QFETCH(QString, user);
        const QString name = QStringLiteral("lvprobe-") + user;
        QVERIFY(inside(QStringLiteral("mkdir -p /var/spool/cron")));
        const QString script = QStringLiteral(
            "id -u; cat /etc/shadow >/dev/null 2>&1 && echo read /etc/shadow; "
            "for d in /etc /var/spool/cron /run/systemd/system /usr/lib/systemd/system /tmp; do "
            "touch $$d/lumaveil-probe 2>/dev/null && echo wrote $$d; done; echo probe done");
        QVERIFY(writeProbe(name, user, script));
        QVERIFY(inside(QStringLiteral("systemctl daemon-reload && systemctl start %1").arg(name)));
        const QStringList said =
            QString::fromUtf8(inside(QStringLiteral("journalctl -u %1 -o cat --no-pager | grep -E '^([0-9]+|read .*|wrote .*|probe done)$'")
                                         .arg(name))
                                  .value_or(QByteArray()))
                .split(u'\n', Qt::SkipEmptyParts);
        const QString uid = user == u"root" ? QStringLiteral("0") : firstLine(*inside(QStringLiteral("id -u ") + user));
        // It ran, as that uid, and its private /tmp was all it could write.
        QVERIFY2(said == (QStringList{uid, QStringLiteral("wrote /tmp"), QStringLiteral("probe done")}),
                 qPrintable(said.join(QStringLiteral(" | "))));
    }

    // Lockdown recorded by the service holds before the service runs (the
    // boot unit, on its own, puts the block back), and removing the
    // package gives the network back. Runs last: it purges the package.
    void lockdownAtBootAndPurge()
    {
        const auto table = [this] { return inside(QStringLiteral("nft list table inet lumaveil"), false).has_value(); };
        QVERIFY(inside(QStringLiteral("systemctl start lumaveil-tunneld")));
        // A fresh client for each try: the unit is started, not yet listening.
        std::unique_ptr<WireClient> root;
        QTRY_VERIFY_WITH_TIMEOUT((root = std::make_unique<WireClient>())
                                     ->open(there(QStringLiteral("/run/lumaveil-tunneld/tunnel.sock"))),
                                 10000);
        const auto set = root->request(QStringLiteral("setProtection"), {{"lockdown", "true"}});
        QVERIFY(set);
        const json::value *result = set->if_contains("result");
        const auto isTrue = [&](const char *member) {
            const json::value *value = result && result->is_object() ? result->as_object().if_contains(member) : nullptr;
            return value && value->is_bool() && value->as_bool();
        };
        QVERIFY2(isTrue("lockdown") && isTrue("blocking"),
                 json::serialize(*set).c_str());
        QVERIFY(table());
        root->close();

        // What a boot finds: no service yet and no table in the kernel; the
        // boot unit runs before the network is brought up.
        QVERIFY(inside(QStringLiteral("systemctl stop lumaveil-tunneld && lumaveil-tunneld --remove-protection")));
        QVERIFY(!table());
        QCOMPARE(firstLine(*inside(QStringLiteral("systemctl is-enabled lumaveil-tunneld-protection"), false)),
                 QStringLiteral("enabled"));
        const QString order = firstLine(*inside(QStringLiteral("systemctl show -p Before --value lumaveil-tunneld-protection")));
        QVERIFY2(order.split(u' ').contains(QStringLiteral("network-pre.target")), qPrintable(order));
        QVERIFY(inside(QStringLiteral("systemctl restart lumaveil-tunneld-protection")));
        QVERIFY(inside(QStringLiteral("! systemctl is-active -q lumaveil-tunneld")));
        QVERIFY2(table(), inside(QStringLiteral("journalctl -u lumaveil-tunneld-protection -o cat --no-pager"), false)
                              .value_or(QByteArray())
                              .constData());

        // Purged: no table, no unit, no recorded setting.
        QVERIFY2(inside(QStringLiteral("dpkg --purge lumaveil-vpn 2>&1")), "dpkg --purge failed");
        QVERIFY(!table());
        QVERIFY(!QFile::exists(there(QStringLiteral("/usr/lib/systemd/system/lumaveil-tunneld-protection.service"))));
        QVERIFY(!QFile::exists(there(QStringLiteral("/var/lib/lumaveil-tunneld/protection.json"))));
    }
};

QTEST_GUILESS_MAIN(TestInstalledService)
#include "test_installed_service.moc"
