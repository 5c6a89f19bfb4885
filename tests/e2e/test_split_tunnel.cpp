// End to end: split tunnelling sends the chosen program's traffic through the
// tunnel and everything else the ordinary way, in the world SplitWorld
// builds (two network namespaces, a peer that counts which way datagrams
// came, a cgroup2 hierarchy in a mount namespace of the test's own). Needs
// root, /dev/net/tun, wireguard-go and nft.

#include "split/open_in_tunnel.h"
#include "fixtures/split_world.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/tunnel_cgroup.h"
#include "platform/tunnel_wire.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tunneltest;

namespace {

constexpr int chosenPort = 7001, otherPort = 7002, childPort = 7003;

// What a program started this many times, one at a time, each sending one
// datagram the moment it runs, got through: started directly, as from a
// menu, a terminal or a script, with no chance for anyone to move it first.
SplitWorld::Arrived startedAtOnce(SplitWorld &world, const QString &program, int port, int starts,
                                  std::optional<uid_t> as = std::nullopt)
{
    world.arrived(port);
    for (int i = 0; i < starts; ++i) {
        auto probe = world.startProbe(program, port, 1, 0, 0, 0, as);
        if (!SplitWorld::finished(*probe))
            return {-1, -1};
    }
    // The last datagram is on its way through a namespace or two.
    QTest::qWait(300);
    return world.arrived(port);
}

// The capability sets of every thread of a process, each "Name: hex" line
// of /proc/PID/task/TID/status that starts with Cap.
QStringList threadCapabilities(qint64 pid)
{
    QStringList lines;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Cap"))
                lines << tid + u' ' + QString::fromLatin1(line.simplified());
    }
    return lines;
}

bool isMarkedNotice(const QString &notice)
{
    return notice.startsWith(QLatin1String(tunnelwire::splitMarkedNotice));
}

} // namespace

class TestSplitTunnel : public QObject {
    Q_OBJECT

    std::unique_ptr<SplitWorld> m_world;

    static bool finished(QProcess &process) { return SplitWorld::finished(process); }

    // Five datagrams each since the last look: the chosen copy's and its
    // child's through the tunnel, the other copy's the plain way.
    void onlyTheChosenUsedTheTunnel()
    {
        const SplitWorld::Arrived fromChosen = m_world->arrived(chosenPort),
                                  fromChild = m_world->arrived(childPort),
                                  fromOther = m_world->arrived(otherPort);
        QVERIFY2(fromChosen.tunnel == 5 && fromChosen.plain == 0, qPrintable(fromChosen.describe()));
        QVERIFY2(fromChild.tunnel == 5 && fromChild.plain == 0, qPrintable(fromChild.describe()));
        QVERIFY2(fromOther.tunnel == 0 && fromOther.plain == 5, qPrintable(fromOther.describe()));
    }

private slots:
    void initTestCase()
    {
        if (const auto why = SplitWorld::skipReason())
            QSKIP(qPrintable(*why));
        m_world = std::make_unique<SplitWorld>();
        const auto failed =
            m_world->setUp(QStringLiteral(LUMAVEIL_SPLIT_PROBE), {chosenPort, otherPort, childPort});
        QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    }

    void cleanupTestCase() { m_world.reset(); }

    // Before anything: both copies reach the host the plain way.
    void withoutTunnelBothGoThePlainWay()
    {
        m_world->forget();
        auto chosen = m_world->startProbe(m_world->chosen(), chosenPort, 3, 20, 0);
        auto other = m_world->startProbe(m_world->other(), otherPort, 3, 20, 0);
        QVERIFY(finished(*chosen) && finished(*other));
        QCOMPARE(m_world->arrived(chosenPort).plain, 3);
        QCOMPARE(m_world->arrived(otherPort).plain, 3);
    }

    // The chosen program and its child through the tunnel, the other copy
    // the plain way, at the same time.
    void chosenProgramUsesTheTunnel()
    {
        const QString error = m_world->connectWith({m_world->chosen()});
        QVERIFY2(error.isEmpty(), qPrintable(error + u'\n' + m_world->tunneld().output()));
        // Up means handshaken: the keepalive the service added to start the
        // handshake is gone with split routing too.
        const std::optional<QByteArray> keepalive = m_world->clientNs().exec(
            {QStringLiteral("wg"), QStringLiteral("show"), m_world->clientInterface(),
             QStringLiteral("persistent-keepalive")});
        QVERIFY(keepalive);
        QVERIFY2(keepalive->trimmed().endsWith("off"), keepalive->constData());
        m_world->forget();
        // The delay lets the service see the start before the first packet
        // (how soon it does is the benchmark's question).
        auto chosen = m_world->startProbe(m_world->chosen(), chosenPort, 5, 20, 300, childPort);
        auto other = m_world->startProbe(m_world->other(), otherPort, 5, 20, 300);
        QVERIFY(finished(*chosen) && finished(*other));
        onlyTheChosenUsedTheTunnel();
    }

    // Started directly and sending at once, the chosen program is in the
    // tunnel from its first datagram, every time: its sockets are marked as
    // they are made. A copy that is not chosen, or the chosen program run by
    // another user, goes the plain way every time.
    void directStartsAreMarkedFromTheFirstPacket()
    {
        QVERIFY2(isMarkedNotice(m_world->lastNotice()), qPrintable(m_world->lastNotice()));
        const SplitWorld::Arrived chosen = startedAtOnce(*m_world, m_world->chosen(), chosenPort, 50);
        QVERIFY2(chosen.tunnel == 50 && chosen.plain == 0, qPrintable(chosen.describe()));
        const SplitWorld::Arrived other = startedAtOnce(*m_world, m_world->other(), otherPort, 20);
        QVERIFY2(other.tunnel == 0 && other.plain == 20, qPrintable(other.describe()));
        const SplitWorld::Arrived nobody = startedAtOnce(*m_world, m_world->chosen(), chosenPort, 20, 65534);
        QVERIFY2(nobody.tunnel == 0 && nobody.plain == 20, qPrintable(nobody.describe()));
    }

    // A chosen program replaced on disk (a package upgrade: a new file, a
    // new inode, renamed over the old) while disconnected is still the
    // chosen program at the next connect; replaced while connected, it is
    // followed at once.
    void replacedProgramIsStillMarked()
    {
        const auto replaceChosen = [&] {
            const QString fresh = m_world->chosen() + QStringLiteral(".new");
            QFile::remove(fresh);
            return QFile::copy(QStringLiteral(LUMAVEIL_SPLIT_PROBE), fresh) &&
                   ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_world->chosen()).constData()) == 0;
        };
        QVERIFY(m_world->disconnect());
        QVERIFY(replaceChosen());
        const QString error = m_world->connectWith({m_world->chosen()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(isMarkedNotice(m_world->lastNotice()), qPrintable(m_world->lastNotice()));
        SplitWorld::Arrived arrived = startedAtOnce(*m_world, m_world->chosen(), chosenPort, 10);
        QVERIFY2(arrived.tunnel == 10 && arrived.plain == 0, qPrintable(arrived.describe()));

        const QString followed = QStringLiteral("replaced on disk, marked by their new file");
        const qsizetype before = m_world->tunneld().output().count(followed);
        QVERIFY(replaceChosen());
        QTRY_VERIFY_WITH_TIMEOUT(m_world->tunneld().output().count(followed) > before, 5000);
        arrived = startedAtOnce(*m_world, m_world->chosen(), chosenPort, 10);
        QVERIFY2(arrived.tunnel == 10 && arrived.plain == 0, qPrintable(arrived.describe()));
    }

    // Where the program cannot be loaded (here: the service told not to),
    // split tunnelling moves chosen programs when it sees them, and the
    // connect's notice says so; they still end up in the tunnel.
    void fallbackIsSaid()
    {
        QVERIFY(m_world->disconnect());
        auto restored = qScopeGuard([&] { m_world->restartTunneld(false); });
        const auto restarted = m_world->restartTunneld(false, {QStringLiteral("--no-socket-marking")});
        QVERIFY2(!restarted, qPrintable(restarted.value_or(QString())));
        const QString error = m_world->connectWith({m_world->chosen()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(m_world->lastNotice().startsWith(QLatin1String(tunnelwire::splitMovedWhenSeenNotice)),
                 qPrintable(m_world->lastNotice()));
        QVERIFY2(m_world->lastNotice().contains(QStringLiteral("--no-socket-marking")),
                 qPrintable(m_world->lastNotice()));
        m_world->forget();
        auto chosen = m_world->startProbe(m_world->chosen(), chosenPort, 5, 20, 300);
        QVERIFY(finished(*chosen));
        const SplitWorld::Arrived arrived = m_world->arrived(chosenPort);
        QVERIFY2(arrived.tunnel == 5 && arrived.plain == 0, qPrintable(arrived.describe()));
        QVERIFY(m_world->disconnect());
        restored.dismiss();
        const auto again = m_world->restartTunneld(false);
        QVERIFY2(!again, qPrintable(again.value_or(QString())));
        const QString reconnected = m_world->connectWith({m_world->chosen()});
        QVERIFY2(reconnected.isEmpty(), qPrintable(reconnected));
        QVERIFY2(isMarkedNotice(m_world->lastNotice()), qPrintable(m_world->lastNotice()));
    }

    // Only the owner's processes (root's here) are moved: another user
    // running the chosen program, or running it setuid (its effective uid
    // root, its real one not), keeps the ordinary way; root's own start of
    // the same setuid file is moved.
    void onlyTheOwnersProcessesAreMoved()
    {
        constexpr uid_t nobody = 65534;
        const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(m_world->chosen()).constData(), 0755); });
        struct Case {
            const char *name;
            bool setuid;
            std::optional<uid_t> as;
            bool throughTunnel;
        };
        for (const Case &c : {Case{"another user", false, nobody, false}, Case{"setuid, another user", true, nobody, false},
                              Case{"setuid, the owner", true, std::nullopt, true}}) {
            QVERIFY(::chmod(QFile::encodeName(m_world->chosen()).constData(), c.setuid ? 04755 : 0755) == 0);
            m_world->forget();
            auto chosen = m_world->startProbe(m_world->chosen(), chosenPort, 5, 20, 300, 0, c.as);
            QVERIFY2(finished(*chosen), c.name);
            const SplitWorld::Arrived arrived = m_world->arrived(chosenPort);
            const bool expected = c.throughTunnel ? arrived.tunnel == 5 && arrived.plain == 0
                                                  : arrived.tunnel == 0 && arrived.plain == 5;
            QVERIFY2(expected, qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + arrived.describe()));
        }
    }

    // A program already running when the tunnel connects is moved then.
    void runningProgramIsMovedAtConnect()
    {
        QVERIFY(m_world->disconnect());
        auto chosen = m_world->startProbe(m_world->chosen(), chosenPort, 40, 100, 0);
        QTest::qWait(500);
        m_world->forget();
        QVERIFY(m_world->arrived(chosenPort).plain >= 0); // the baseline
        const QString error = m_world->connectWith({m_world->chosen()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_world->arrived(chosenPort);
        QTest::qWait(1500);
        const SplitWorld::Arrived afterConnect = m_world->arrived(chosenPort);
        QVERIFY2(afterConnect.tunnel >= 10 && afterConnect.plain == 0, qPrintable(afterConnect.describe()));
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
        QVERIFY(client.open(m_world->tunneld().requestSocket()));
        const auto placed = client.request(QStringLiteral("placeInTunnel"), {{"pid", std::to_string(child)}});
        QFile cgroup(QStringLiteral("/proc/%1/cgroup").arg(child));
        const bool inside = cgroup.open(QIODevice::ReadOnly) &&
                            cgroup.readAll().contains("0::" + m_world->cgroupPath().toLatin1() + '\n');
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QVERIFY2(placed && !placed->contains("error"),
                 placed ? qPrintable(textOf(*placed, "error")) : "no answer");
        QVERIFY(inside);
        for (const pid_t other : {pid_t(1), ::getppid()}) {
            const auto refused =
                client.request(QStringLiteral("placeInTunnel"), {{"pid", std::to_string(other)}});
            QVERIFY(refused &&
                    textOf(*refused, "error").contains(QStringLiteral("not a child of the caller")));
        }
    }

    // `lumaveil-vpn --open-in-tunnel`: a program that is not chosen, started
    // through its desktop entry, is in the tunnel from its first packet.
    void openInTunnelFromTheFirstPacket()
    {
        QFile entry(m_world->programsDir() + QStringLiteral("/probe.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Probe\nExec=%1 %2 %3 5 20 0 %U\n")
                        .arg(m_world->other(), QLatin1String(SplitWorld::target))
                        .arg(otherPort)
                        .toUtf8());
        entry.close();
        m_world->forget();
        const auto opened = m_world->clientNs().exec(
            {QStringLiteral("env"), QStringLiteral("LUMAVEIL_TUNNEL_SOCKET=") + m_world->tunneld().channel(),
             QStringLiteral(LUMAVEIL_CLIENT_BINARY), QStringLiteral("--open-in-tunnel"), entry.fileName()});
        QVERIFY(opened);
        QTest::qWait(1500); // five datagrams 20 ms apart, in a program that was let go
        const SplitWorld::Arrived fromOpened = m_world->arrived(otherPort);
        QVERIFY2(fromOpened.tunnel == 5 && fromOpened.plain == 0, qPrintable(fromOpened.describe()));
    }

    // The tunnel gone without the user asking: the chosen program is
    // blocked, the other keeps its plain way.
    void chosenProgramBlockedWhenTheTunnelDrops()
    {
        const QString lost = QStringLiteral("status disconnected");
        const qsizetype before = m_world->tunneld().output().count(lost);
        QVERIFY(m_world->clientNs().ip(QStringLiteral("link del dev ") + m_world->clientInterface()));
        QTRY_VERIFY_WITH_TIMEOUT(m_world->tunneld().output().count(lost) > before, 10000);
        m_world->forget();
        auto chosen = m_world->startProbe(m_world->chosen(), chosenPort, 5, 20, 300);
        auto other = m_world->startProbe(m_world->other(), otherPort, 5, 20, 300);
        chosen->waitForFinished(15000);
        QVERIFY(finished(*other));
        const SplitWorld::Arrived fromChosen = m_world->arrived(chosenPort),
                                  fromOther = m_world->arrived(otherPort);
        QVERIFY2(fromChosen.tunnel == 0 && fromChosen.plain == 0, qPrintable(fromChosen.describe()));
        QVERIFY2(fromOther.plain == 5, qPrintable(fromOther.describe()));
    }

    // Split tunnelling off: both copies through the tunnel. The disconnect
    // removes the policy rule, and nothing of it is left.
    void withoutChoiceEverythingUsesTheTunnel()
    {
        QVERIFY(m_world->disconnect());
        const QByteArray rules =
            m_world->clientNs().exec({QStringLiteral("ip"), QStringLiteral("rule")}).value_or("?");
        QVERIFY2(!rules.contains("0x4c57"), rules.constData());
        const QString error = m_world->connectWith({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_world->forget();
        auto chosen = m_world->startProbe(m_world->chosen(), chosenPort, 5, 20, 300);
        auto other = m_world->startProbe(m_world->other(), otherPort, 5, 20, 300);
        QVERIFY(finished(*chosen) && finished(*other));
        const SplitWorld::Arrived fromChosen = m_world->arrived(chosenPort),
                                  fromOther = m_world->arrived(otherPort);
        QVERIFY2(fromChosen.tunnel == 5 && fromChosen.plain == 0, qPrintable(fromChosen.describe()));
        QVERIFY2(fromOther.tunnel == 5 && fromOther.plain == 0, qPrintable(fromOther.describe()));
        QVERIFY(m_world->disconnect());
    }

    // As the unit runs it, the service may move nobody's processes: the
    // client makes the cgroup below its own user manager and fills it (the
    // chosen programs as its look through /proc finds them, "Open" before
    // the program runs), and the service only checks and matches it.
    void clientFillsItsOwnCgroupUnderTheUnit()
    {
        const auto restarted = m_world->restartTunneld(true);
        QVERIFY2(!restarted, qPrintable(restarted.value_or(QString())));
        // This test as a process of root's user manager.
        const auto back = qScopeGuard([&] { m_world->leaveUserManager(); });
        const std::optional<QString> entered = m_world->enterUserManager();
        QVERIFY(entered);
        const QString manager = *entered;

        TunnelCgroup own;
        QCOMPARE(own.prepare(), QString());
        QCOMPARE(own.path(), manager + QStringLiteral("/lumaveil-tunnel"));

        LocalTunnelPlugin plugin(m_world->tunneld().channel(), TunnelSettings::fromBuild());
        const QString apps = QStringLiteral(R"([{"entry":"/x/probe.desktop","executables":["%1"]}])")
                                 .arg(m_world->chosen());
        const QString connectedLine = QStringLiteral("status connected");
        const qsizetype before = m_world->tunneld().output().count(connectedLine);
        const TunnelAnswer answer = QCoro::waitFor(plugin.connectTunnel(m_world->config(), apps));
        QVERIFY2(answer.ok(), qPrintable(answer.error.value_or(QString())));
        // Split tunnelling with the sockets marked as they are made: the
        // unit's capabilities are enough to load the program.
        QVERIFY2(isMarkedNotice(answer.notice), qPrintable(answer.notice + u'\n' + m_world->tunneld().output()));
        QVERIFY(!plugin.splitMovedWhenSeen());
        // Loaded, and CAP_BPF (39) and CAP_PERFMON (38) given up by every
        // thread of the service; CAP_NET_ADMIN (12) kept for ip and wg.
        const QStringList capabilities = threadCapabilities(m_world->tunneld().pid());
        QVERIFY(!capabilities.isEmpty());
        for (const QString &line : capabilities) {
            const QStringList fields = line.split(u' ');
            if (fields.value(1) == u"CapBnd:")
                continue; // the bounding set says what may be had, not what is
            const quint64 set = fields.value(2).toULongLong(nullptr, 16);
            QVERIFY2(!(set & (quint64(3) << 38)), qPrintable(line));
            if (fields.value(1) == u"CapEff:" || fields.value(1) == u"CapAmb:")
                QVERIFY2(set & (quint64(1) << 12), qPrintable(line));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_world->tunneld().output().count(connectedLine) > before, 15000);
        QVERIFY(m_world->tunneld().output().contains(
            QStringLiteral("in the cgroup %1/lumaveil-tunnel of uid 0, which the client fills").arg(manager)));

        m_world->forget();
        // The client finds a start when inotify says the program's file was
        // opened, and in any case within its look once a second (a thread of
        // its own): the probes wait longer than that (how soon it is, is the
        // benchmark's question; a loaded machine may take long to run a program).
        auto chosen = m_world->startProbe(m_world->chosen(), chosenPort, 5, 20, 1500, childPort);
        auto other = m_world->startProbe(m_world->other(), otherPort, 5, 20, 1500);
        QVERIFY(finished(*chosen) && finished(*other));
        onlyTheChosenUsedTheTunnel();
        if (QTest::currentTestFailed())
            return;
        // Started directly and sending at once: no start is seen in time by
        // the client's look, and none needs to be.
        const SplitWorld::Arrived direct = startedAtOnce(*m_world, m_world->chosen(), chosenPort, 50);
        QVERIFY2(direct.tunnel == 50 && direct.plain == 0, qPrintable(direct.describe()));

        // "Open" of the other copy: in the client's cgroup from its first packet.
        const QString entry = m_world->programsDir() + QStringLiteral("/opened.desktop");
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Probe\n"
                                  "Exec=env LUMAVEIL_PROBE_NETNS=/run/netns/%1 %2 %3 %4 5 20 0\n")
                       .arg(m_world->clientNs().name(), m_world->other(), QLatin1String(SplitWorld::target))
                       .arg(otherPort)
                       .toUtf8());
        file.close();
        const QString opened = QCoro::waitFor(openintunnel::open(&plugin, entry));
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
        QTest::qWait(1000);
        const SplitWorld::Arrived fromOpened = m_world->arrived(otherPort);
        QVERIFY2(fromOpened.tunnel == 5 && fromOpened.plain == 0, qPrintable(fromOpened.describe()));

        const TunnelAnswer down = QCoro::waitFor(plugin.disconnectTunnel());
        QVERIFY(down.ok());
        QTRY_VERIFY_WITH_TIMEOUT(!m_world->clientNs().hasLink(m_world->clientInterface()), 25000);
        QVERIFY(!plugin.splitCgroup()->following());

        // A disconnect sent before the connect's answer came: the service
        // takes the tunnel down, and the chosen programs are not watched.
        QCoro::Task<TunnelAnswer> connecting = plugin.connectTunnel(m_world->config(), apps);
        const TunnelAnswer stopped = QCoro::waitFor(plugin.disconnectTunnel());
        QVERIFY(stopped.ok());
        QVERIFY(QCoro::waitFor(std::move(connecting)).ok());
        QVERIFY(!plugin.splitCgroup()->following());
        QTRY_VERIFY_WITH_TIMEOUT(!m_world->clientNs().hasLink(m_world->clientInterface()), 25000);
    }
};

QTEST_GUILESS_MAIN(TestSplitTunnel)
#include "test_split_tunnel.moc"
