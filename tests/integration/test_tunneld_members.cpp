// lumaveil-tunneld against a member of its group that does not play fair,
// and a system that works against it: a refused request changes nothing, a
// drop's block stays with the user whose tunnel dropped, the table comes
// back within the watch interval when it is deleted behind the service, and
// a connect whose table cannot be written is never reported connected.
// Everything happens inside a network namespace of the test's own.

#include "fixtures/tunneld_fixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tunneltest;
namespace json = boost::json;

namespace {

// Handed to the service as --group and used as the group id of the clients the tests start, so
// both sides must take this same number.
constexpr gid_t memberGroup = 4545;
constexpr uid_t userA = 64911, userB = 64912;
// The end of a reply line, from which a test builds the whole expected line: "{\"id\":1," followed
// by ok gives {"id":1,"result":null}. Answers are compared byte for byte, so key order and spacing
// count.
const QByteArray ok = "\"result\":null}";
const QByteArray notOwner = "\"error\":\"the tunnel belongs to another user\"}";
const QString peerKey = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");

} // namespace

// One namespace serves the whole run, while each test gets a new service and a new listener. The
// tests act through the request socket and check three things: the answer, the status stream read
// by m_listener, and the nft table as seen from the namespace.
class TestTunneldMembers : public QObject {
    Q_OBJECT

    const QString m_suffix = QString::number(QCoreApplication::applicationPid() % 100000);
    // Declared before m_service, so it is destroyed after it: the service started inside the
    // namespace goes first.
    std::unique_ptr<Netns> m_ns;
    QString m_privateKey;
    std::unique_ptr<TunneldProcess> m_service;
    WireClient m_listener;

    QString config(int subnet) const
    {
        return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.98.%2.2/32\n\n[Peer]\nPublicKey = %3\n"
                              "Endpoint = 10.252.0.1:51820\nAllowedIPs = 10.98.%2.0/24\n")
            .arg(m_privateKey)
            .arg(subnet)
            .arg(peerKey);
    }
    QByteArray connectLine(qint64 id, int subnet, json::object extra = {}) const
    {
        extra["cfg"] = config(subnet).toStdString();
        return requestLine(id, "connect", extra);
    }
    // Linux interface names hold at most 15 characters. With a five-digit suffix, m12345-wireguard
    // has 16 and is cut to m12345-wireguar; the front part matches the --interface-prefix given in
    // init().
    QString interfaceName() const { return QStringLiteral("m%1-wireguard").arg(m_suffix).left(15); }
    bool tablePresent() const
    {
        return m_ns->exec({QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("table"),
                           QStringLiteral("inet"), QStringLiteral("lumaveil")},
                          false)
            .has_value();
    }
    // Sends the requests as a member of the group with the given uid and returns the reply lines,
    // which the tests compare in request order.
    QList<QByteArray> as(uid_t uid, const QList<QByteArray> &requests) const
    {
        return requestsAs(uid, memberGroup, m_service->requestSocket(), requests);
    }
    // Takes the next count statuses off m_listener. What is read here is gone for later calls, so
    // a test has to consume the statuses of each step before it checks the next. The timeout
    // applies to each status, so two may take up to 30 seconds; a missing one yields a shorter
    // list, which fails the caller's comparison.
    QStringList statuses(int count, int timeoutMs = 15000)
    {
        QStringList out;
        while (out.size() < count) {
            const QString status = nextStatusReport(m_listener, timeoutMs);
            if (status.isEmpty())
                break;
            out << status;
        }
        return out;
    }
    // Deletes the table behind the service and waits for it to come back.
    qint64 tableRewrittenAfterDelete()
    {
        if (!m_ns->exec({QStringLiteral("nft"), QStringLiteral("delete"), QStringLiteral("table"),
                         QStringLiteral("inet"), QStringLiteral("lumaveil")}))
            return -1;
        QElapsedTimer timer;
        timer.start();
        // The limit of 4000 ms lies above the 2000 ms the callers accept, so a table that comes
        // back late is reported with its measured time, and -1 is left for one that was not
        // deleted or did not return.
        while (!tablePresent() && timer.elapsed() < 4000)
            QTest::qWait(50);
        const qint64 back = tablePresent() ? timer.elapsed() : -1;
        qInfo() << "table back after" << back << "ms";
        return back;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so none of them runs without a
        // namespace.
        if (const auto why = tunnelSkipReason())
            QSKIP(qPrintable(*why));
        if (QStandardPaths::findExecutable(QStringLiteral("nft"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty())
            QSKIP("needs nft");
        // Made once for the run; config() puts it into each configuration, so this has to come
        // before the first connect.
        m_privateKey = newKeyPair().privateKey;
        Netns::removeLeftovers({QStringLiteral("lvtm-")});
        m_ns = std::make_unique<Netns>(QStringLiteral("lvtm-") + m_suffix);
        QVERIFY(m_ns->create());
        QVERIFY(m_ns->ip(QStringLiteral("link add va type veth peer name vb")));
        QVERIFY(m_ns->ip(QStringLiteral("addr add 10.252.0.2/24 dev va")));
        QVERIFY(m_ns->ip(QStringLiteral("link set va up")));
        QVERIFY(m_ns->ip(QStringLiteral("link set vb up")));
    }

    void init()
    {
        m_service = std::make_unique<TunneldProcess>();
        QVERIFY2(m_service->start({QStringLiteral("--handshake-limit"), QStringLiteral("0"), QStringLiteral("--group"),
                                   QString::number(memberGroup), QStringLiteral("--interface-prefix"),
                                   QStringLiteral("m") + m_suffix},
                                  m_ns->name()),
                 qPrintable(m_service->output()));
        // Clients running as userA or userB must be able to pass through this folder to reach the
        // request socket.
        QVERIFY(::chmod(QFile::encodeName(m_service->folder()).constData(), 0755) == 0);
        QVERIFY(m_listener.open(m_service->reportSocket()));
        // A new listener is first told the present status and then the protection state. Both are
        // consumed here, so whatever a test reads later was caused by the test itself.
        QCOMPARE(statuses(1), QStringList{QStringLiteral("disconnected")});
        const auto protection = m_listener.readObject();
        QVERIFY(protection && protection->contains("protection"));
    }

    void cleanup()
    {
        m_listener.close();
        if (m_service)
            m_service->stop();
        m_service.reset();
        // The namespace outlives the service, so a table left by one test would still be there for
        // the next, and refusedRequestsChangeNothing() expects none. The result is ignored because
        // the table may already be gone.
        m_ns->exec({QStringLiteral("nft"), QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"),
                    QStringLiteral("lumaveil")},
                   false);
    }

    void cleanupTestCase()
    {
        m_ns.reset();
    }

    // Each request with an argument of the wrong type, or content that is
    // refused, is an error under its id; afterwards nobody owns the tunnel,
    // nothing was reported and no table was written, so another member
    // connects.
    void refusedRequestsChangeNothing()
    {
        QList<QByteArray> bad;
        // A number, an array, an object and null: none is a string, the form in which these
        // arguments travel. Even a flag is sent as "true", and apps is a string holding JSON.
        for (const char *given : {"1", "[\"x\"]", "{\"a\":\"b\"}", "null"}) {
            const json::value value = json::parse(given);
            // The id is the request's place in the list counted from 1. Four values in four
            // requests make 16, and the one after the loop is number 17, so answer i must carry id
            // i + 1.
            bad << connectLine(bad.size() + 1, 1, {{"cgroup", value}});
            bad << connectLine(bad.size() + 1, 1, {{"apps", value}});
            bad << requestLine(bad.size() + 1, "setProtection", {{"lockdown", value}});
            bad << requestLine(bad.size() + 1, "placeInTunnel", {{"pid", value}});
        }
        // Here the type is right and the content is what gets refused: the listed executable does
        // not exist.
        bad << connectLine(bad.size() + 1, 1, {{"apps", R"([{"entry":"e","executables":["/nowhere/x"]}])"}});
        const QList<QByteArray> answers = as(userA, bad);
        QCOMPARE(answers.size(), bad.size());
        for (qsizetype i = 0; i < answers.size(); ++i)
            QVERIFY2(answers[i].startsWith(QByteArray("{\"id\":") + QByteArray::number(i + 1) + ",\"error\":"),
                     answers[i].constData());
        // Silence for 300 ms counts as nothing reported. This works because init() has already
        // taken the two opening reports.
        QVERIFY(!m_listener.readObject(300));
        QVERIFY(!tablePresent());
        // Protection is asked for right behind the connect: blocking is already true while both
        // settings are still false, so the block comes from the tunnel and not from lockdown.
        QCOMPARE(as(userB, {connectLine(1, 2), requestLine(2, "protection")}),
                 (QList<QByteArray>{"{\"id\":1," + ok,
                                    "{\"id\":2,\"result\":{\"lockdown\":false,\"allowLan\":false,\"blocking\":true}}"}));
        QCOMPARE(statuses(2), (QStringList{QStringLiteral("connecting"), QStringLiteral("connected")}));
        QCOMPARE(as(userB, {requestLine(1, "disconnect")}), QList<QByteArray>{"{\"id\":1," + ok});
        QCOMPARE(statuses(2).last(), QStringLiteral("disconnected"));
        // The refused list's path is the caller's own business.
        QTRY_VERIFY(m_service->output().contains(QStringLiteral("connect from uid %1 refused").arg(userA)));
    }

    // A's tunnel drops: the block stays A's. B can neither lift it nor
    // replace it nor change the settings; the table deleted behind the
    // service comes back. A's disconnect ends it, and then B may connect.
    void dropLeavesTheBlockToItsOwner()
    {
        QCOMPARE(as(userA, {connectLine(1, 3)}), QList<QByteArray>{"{\"id\":1," + ok});
        QCOMPARE(statuses(2).last(), QStringLiteral("connected"));
        const qint64 whileConnected = tableRewrittenAfterDelete();
        QVERIFY2(whileConnected >= 0 && whileConnected <= 2000, qPrintable(QString::number(whileConnected)));

        // Removing the interface from outside stands for the drop. It gives a single status,
        // disconnected, unlike a requested disconnect, after which the tests read two.
        QVERIFY(m_ns->ip(QStringLiteral("link del ") + interfaceName()));
        QCOMPARE(statuses(1), QStringList{QStringLiteral("disconnected")});
        QVERIFY(tablePresent());
        QCOMPARE(as(userB, {connectLine(1, 4), requestLine(2, "disconnect"),
                            requestLine(3, "setProtection", {{"allowLan", "true"}})}),
                 (QList<QByteArray>{"{\"id\":1," + notOwner, "{\"id\":2," + notOwner, "{\"id\":3," + notOwner}));
        QVERIFY(tablePresent());
        const qint64 whileDropped = tableRewrittenAfterDelete();
        QVERIFY2(whileDropped >= 0 && whileDropped <= 2000, qPrintable(QString::number(whileDropped)));
        QTRY_VERIFY(m_service->output().contains(u"removed or changed behind the service"));

        QCOMPARE(as(userA, {requestLine(1, "disconnect")}), QList<QByteArray>{"{\"id\":1," + ok});
        // The table may go shortly after the answer, so this polls. B's connect waits for it, and
        // the two statuses read after that must be B's: an extra one from A's disconnect would
        // leave "connecting" as the last.
        QTRY_VERIFY(!tablePresent());
        QCOMPARE(as(userB, {connectLine(1, 4)}), QList<QByteArray>{"{\"id\":1," + ok});
        QCOMPARE(statuses(2).last(), QStringLiteral("connected"));
        // This client connects from the test process itself instead of through as(), and it may
        // end B's tunnel without owning it.
        WireClient root;
        QVERIFY(root.open(m_service->requestSocket()));
        QCOMPARE(root.request(QStringLiteral("disconnect"))->at("result"), json::value(nullptr));
        QCOMPARE(statuses(2).last(), QStringLiteral("disconnected"));
    }

    // Lockdown's table while disconnected is nobody's, and watched as well.
    void lockdownTableIsWatched()
    {
        WireClient root;
        QVERIFY(root.open(m_service->requestSocket()));
        QVERIFY(!root.request(QStringLiteral("setProtection"), {{"lockdown", "true"}})->contains("error"));
        QTRY_VERIFY(tablePresent());
        const qint64 back = tableRewrittenAfterDelete();
        QVERIFY2(back >= 0 && back <= 2000, qPrintable(QString::number(back)));
        // Lockdown was switched on through the test's own connection, yet B may switch it off, as
        // no user owns a tunnel now. The table is checked once without polling, so it has to be
        // gone by the time the answer arrives.
        QCOMPARE(as(userB, {requestLine(1, "setProtection", {{"lockdown", "false"}})}),
                 QList<QByteArray>{"{\"id\":1,\"result\":{\"lockdown\":false,\"allowLan\":false,\"blocking\":false}}"});
        QVERIFY(!tablePresent());
    }

    // A table held by another program (nftables' owner flag) cannot be
    // written: the connect ends disconnected with a reason, never connected.
    void tableThatCannotBeWrittenFailsClosed()
    {
        // The owner flag ties the table to the nft process that created it: others cannot change
        // it, and it vanishes when that process ends. Interactive mode keeps nft alive until its
        // input is closed.
        QProcess holder;
        holder.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_ns->name(),
                                            QStringLiteral("nft"), QStringLiteral("-i")});
        QVERIFY(holder.waitForStarted());
        holder.write("add table inet lumaveil { flags owner ; }\n");
        QTRY_VERIFY(tablePresent());
        // Created after holder, so it runs before holder is destroyed, also when a failed check
        // returns early. Closing the input lets nft end by itself; kill is for when it does not.
        auto stopHolder = qScopeGuard([&] {
            holder.closeWriteChannel();
            if (!holder.waitForFinished(3000))
                holder.kill();
            holder.waitForFinished(3000);
        });
        QCOMPARE(as(userA, {connectLine(1, 5)}), QList<QByteArray>{"{\"id\":1," + ok});
        QStringList seen;
        json::object last;
        // Reads the raw reports instead of using statuses(), because the reason is needed from the
        // same object as the last status. Reports without a status count towards the four as well.
        for (int i = 0; i < 4 && !seen.contains(u"disconnected"); ++i) {
            const auto report = m_listener.readObject(15000);
            if (!report)
                break;
            if (report->contains("status")) {
                seen << textOf(*report, "status");
                last = *report;
            }
        }
        QVERIFY2(!seen.contains(u"connected") && seen.contains(u"disconnected"), qPrintable(seen.join(u' ')));
        QCOMPARE(textOf(last, "reason"), QStringLiteral("the firewall table could not be written"));
        QTRY_VERIFY(!m_ns->hasLink(interfaceName()));
        stopHolder.dismiss();
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(3000));
        QCOMPARE(as(userA, {requestLine(1, "disconnect")}), QList<QByteArray>{"{\"id\":1," + ok});
    }

    // A member holding far more idle connections than it may, under a low
    // descriptor limit: its extras are closed at once, and another member
    // is answered during the flood and after it, on a socket still there.
    void floodOfIdleConnections()
    {
        // Sets soft and hard limit of the running service to 64 descriptors, well below the 300
        // connections the flooder tries to open.
        QVERIFY(run(QStringLiteral("prlimit"), {QStringLiteral("--pid"), QString::number(m_service->pid()),
                                                QStringLiteral("--nofile=64:64")}));
        const QByteArray path = QFile::encodeName(m_service->requestSocket());
        // The child writes one byte once its loop is over, and the parent waits for it. The parent
        // closes its own writing end first, so that a child that dies early ends the read with 0
        // instead of blocking it forever.
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t flooder = ::fork();
        if (flooder == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The order matters: after setuid() the process would no longer have the right to
            // change its groups. The connections are never closed, so they stay open while the
            // child sleeps in pause().
            if (::setgroups(0, nullptr) == 0 && ::setgid(memberGroup) == 0 && ::setuid(userA) == 0)
                for (int i = 0; i < 300; ++i)
                    connectUnix(path.constData());
            [[maybe_unused]] const ssize_t w = ::write(ready[1], "1", 1);
            ::pause();
            ::_exit(0);
        }
        QVERIFY(flooder > 0);
        ::close(ready[1]);
        char byte = 0;
        const bool flooded = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        // Set before the first check after the fork, so a failing one still kills and reaps the
        // child.
        auto stop = qScopeGuard([flooder] {
            ::kill(flooder, SIGKILL);
            ::waitpid(flooder, nullptr, 0);
        });
        QVERIFY(flooded);
        QCOMPARE(as(userB, {requestLine(1, "status")}), QList<QByteArray>{"{\"id\":1,\"result\":\"disconnected\"}"});
        QTRY_VERIFY(m_service->output().contains(QStringLiteral("closed a connection of uid %1").arg(userA)));
        // Many connections are closed but the log names the user once, so a flood of connections
        // does not become a flood of log lines.
        QCOMPARE(m_service->output().count(QStringLiteral("closed a connection of uid %1").arg(userA)), 1);
        QVERIFY(QFile::exists(m_service->requestSocket()));
        // The flooder has to be gone before the next request, so it is ended here by hand. Once
        // waitpid() returns, the kernel has closed its descriptors, and userA must be answered
        // again.
        stop.dismiss();
        ::kill(flooder, SIGKILL);
        ::waitpid(flooder, nullptr, 0);
        QCOMPARE(as(userA, {requestLine(1, "status")}), QList<QByteArray>{"{\"id\":1,\"result\":\"disconnected\"}"});
        QVERIFY(QFile::exists(m_service->requestSocket()));
        QVERIFY(m_service->isRunning());
    }
};

QTEST_GUILESS_MAIN(TestTunneldMembers)
#include "test_tunneld_members.moc"
