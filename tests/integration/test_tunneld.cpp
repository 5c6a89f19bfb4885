// lumaveil-tunneld as a process, over its sockets: who may use it and who
// owns the tunnel, what it does with messages outside the protocol, with
// clients that leave and with caller values in its log, that every listener
// hears every status change, that a slow resolver holds nothing, that a state
// file not its own is left alone, and that stopping it or a crash leaves no
// interface behind. Interfaces are made inside a network namespace of the
// test's own.

#include "fixtures/tunneld_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tunneltest;
namespace json = boost::json;

namespace {

// What a process of another user got from both channels.
struct Visit {
    // True only when the child dropped to the wanted ids and connected both sockets; one failed
    // connection leaves it false and both byte arrays empty.
    bool connected = false;
    QByteArray answer;  // what the request channel sent until it closed
    QByteArray reports; // what the report channel sent until it closed
    // True only when both channels ended in an end of file. A timeout, a read error or a full
    // buffer on either one leaves it false.
    bool closedByService = false;
};

// Reads a socket until it closes or the time is up; only system calls.
ssize_t readAll(int fd, char *buffer, size_t size, bool *closed)
{
    // Collects chunks until the buffer is full, the peer closes, a read fails or nothing arrives
    // for 4 seconds. The return value is the number of bytes read, which can be 0.
    size_t got = 0;
    *closed = false;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        // The 4000 ms apply to each wait, not to the whole call, so a peer that keeps sending
        // small pieces can hold the loop until the buffer is full.
        if (::poll(&p, 1, 4000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer + got, size - got);
        // Zero from read() is the peer's orderly close and is the one case that sets *closed; a
        // negative value also ends the loop but does not count as a close.
        if (n <= 0) {
            *closed = n == 0;
            break;
        }
        got += size_t(n);
    }
    return ssize_t(got);
}

// A forked child that becomes uid/gid (no other groups), sends one request
// and listens on the report channel. The child makes system calls only.
Visit visitAs(uid_t uid, gid_t gid, const QString &requestSocket, const QString &reportSocket)
{
    // Paths and request are encoded before the fork, so the child finds finished bytes and has
    // nothing to allocate.
    const QByteArray requestPath = QFile::encodeName(requestSocket);
    const QByteArray reportPath = QFile::encodeName(reportSocket);
    const QByteArray request = "{\"id\":7,\"method\":\"status\",\"args\":{}}"
                               "\n";
    const QByteArray all = childOutput([&](int pipe) {
        // The order matters: once setuid() has given up root, the process may no longer change its
        // groups. If a step fails the child returns without writing, and the parent then gives
        // back a Visit with connected false.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            return;
        // Three flags as characters: both sockets connected, request channel closed by the peer,
        // report channel closed by the peer.
        char header[3] = {'0', '0', '0'};
        static char answer[4096], reports[4096];
        ssize_t answerSize = 0, reportSize = 0;
        const int requests = connectUnix(requestPath.constData());
        const int listener = connectUnix(reportPath.constData());
        if (requests >= 0 && listener >= 0) {
            header[0] = '1';
            [[maybe_unused]] const ssize_t sent = ::write(requests, request.constData(), size_t(request.size()));
            bool closedA = false, closedB = false;
            // The channels are read one after the other. A service that refuses the caller and
            // closes both ends this quickly; one that keeps them open costs 4 seconds of silence
            // on each, about 8 seconds for the visit.
            answerSize = readAll(requests, answer, sizeof(answer), &closedA);
            reportSize = readAll(listener, reports, sizeof(reports), &closedB);
            header[1] = closedA ? '1' : '0';
            header[2] = closedB ? '1' : '0';
        }
        // The pipe carries the 3 flags, then each text behind its size as a raw ssize_t. Both ends
        // are the same program, so byte order and width agree. The parent must take the parts
        // apart in this same order.
        [[maybe_unused]] ssize_t w = ::write(pipe, header, 3);
        w = ::write(pipe, &answerSize, sizeof(answerSize));
        w = ::write(pipe, answer, size_t(answerSize));
        w = ::write(pipe, &reportSize, sizeof(reportSize));
        w = ::write(pipe, reports, size_t(reportSize));
    });
    Visit visit;
    // With an 8-byte ssize_t at least 11 bytes must be there, the flags and the first size. A
    // child that failed to change its ids sends none and ends here.
    if (all.size() < 3 + qsizetype(sizeof(ssize_t)))
        return visit;
    visit.connected = all[0] == '1';
    visit.closedByService = all[1] == '1' && all[2] == '1';
    qsizetype at = 3;
    ssize_t size = 0;
    // Copied with memcpy because the size starts at offset 3, which is not aligned for an ssize_t.
    // For a 33-byte answer and 8-byte sizes, the offset goes 3, 11, 44, 52, and the reports begin
    // at 52.
    std::memcpy(&size, all.constData() + at, sizeof(size));
    at += sizeof(size);
    visit.answer = all.mid(at, size);
    at += size;
    std::memcpy(&size, all.constData() + at, sizeof(size));
    at += sizeof(size);
    visit.reports = all.mid(at, size);
    return visit;
}

// True only if every byte was taken. The QFile closes on return, so a caller may change the mode
// or owner of the file, or run it, right afterwards.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A stand-in tool of the test: a shell script only its owner may run.
bool writeScript(const QString &path, const QByteArray &body)
{
    // The chmod runs only after a complete write; it adds the execute bit, which a file newly made
    // by QFile does not have.
    return writeFile(path, "#!/bin/sh\n" + body) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// The permission bits as octal text without a leading zero. The mask drops the file type, so a
// socket with st_mode 0140660 gives "660". If stat() fails, the zeroed struct gives "0", which
// matches no mode expected here.
QString mode(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return QString::number(info.st_mode & 07777, 8);
}

// If stat() fails this gives 0, root's group, so a comparison with the test's own group number
// still fails.
gid_t groupOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_gid;
}

const QString peerKey = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");

// The peer of these tests never answers: they are about the interface, so
// the service reports connected once it is up, without waiting for a
// handshake (silentServerFailsTheConnect waits).
const QStringList noHandshakeWait{QStringLiteral("--handshake-limit"), QStringLiteral("0")};

} // namespace

// Qt Test runs the private slots in the order they are declared. Several of them share m_service,
// so each must leave it disconnected for the next. Tests that need other options, stop the service
// or crash it start a TunneldProcess of their own; where interfaces are made, that one gets its
// own prefix letter, so its names never meet those of m_service in the shared namespace.
class TestTunneld : public QObject {
    Q_OBJECT

    const QString m_suffix = QString::number(QCoreApplication::applicationPid() % 100000);
    // Holds the reason why tunnels cannot be made on this machine, and is empty when they can.
    std::optional<QString> m_skip;
    // Stays null when m_skip is set, so a test must pass needsTunnels() or check m_skip before it
    // touches this.
    std::unique_ptr<Netns> m_ns;
    // Runs from initTestCase to cleanupTestCase, so its log grows over all the tests; a count of
    // log lines includes what earlier tests caused.
    TunneldProcess m_service;
    // Goes into every configuration made by config(), and cleanupTestCase searches the shared
    // service's whole log for it.
    QString m_privateKey;

    // Linux interface names hold at most 15 characters. With the suffix 34567 the full name has
    // 16, "t34567-wireguard", and is cut to "t34567-wireguar". The service must arrive at the same
    // name, or the hasLink() checks look for the wrong one.
    QString interfaceName() const { return QStringLiteral("t%1-wireguard").arg(m_suffix).left(15); }

    // A tunnel toward an endpoint on the namespace's own veth; the routes
    // cover 10.99.x.0/24 only.
    QString config(int subnet = 0) const
    {
        return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.99.%2.2/32\n\n[Peer]\nPublicKey = %3\n"
                              "Endpoint = 10.253.0.1:51820\nAllowedIPs = 10.99.%2.0/24\n")
            .arg(m_privateKey)
            .arg(subnet)
            .arg(peerKey);
    }

    // The caller has to call QSKIP itself, since that macro returns from the function it stands
    // in; from here it would leave only this helper and the test would go on.
    bool needsTunnels()
    {
        if (m_skip) {
            qInfo().noquote() << "skipped:" << *m_skip;
            return false;
        }
        return true;
    }

    // The service in the test's namespace for the members of group (its
    // folder open to them), and a listener that has heard the first status.
    bool startForGroup(TunneldProcess &service, gid_t group, const QString &prefix, WireClient &listener)
    {
        // The service has to be up before its folder can be opened and its report socket joined.
        // The number given as group needs no entry in the machine's group list for these tests,
        // which pass it as digits.
        if (!service.start(noHandshakeWait + QStringList{QStringLiteral("--group"), QString::number(group),
                                                         QStringLiteral("--interface-prefix"), prefix + m_suffix},
                           m_ns->name())) {
            // The caller sees only false, so the service's own words are printed here to show why
            // it did not start.
            qWarning().noquote() << service.output();
            return false;
        }
        // The first status is consumed here. A test can therefore expect "connecting" as the next
        // one it reads from this listener.
        return ::chmod(QFile::encodeName(service.folder()).constData(), 0755) == 0 &&
               listener.open(service.reportSocket()) && statuses(listener, 1) == QStringList{QStringLiteral("disconnected")};
    }

    // The argument object of a "connect" request. An empty text still sends the key "cfg", with an
    // empty string.
    static json::object cfg(const QString &text) { return json::object{{"cfg", text.toStdString()}}; }

    // Reads reports until it has count statuses and leaves later ones unread for the next call, so
    // a test must account for every status in order. When a report fails to come in time the list
    // is shorter, and the caller's comparison fails instead of hanging.
    static QStringList statuses(WireClient &listener, int count, int timeoutMs = 15000)
    {
        QStringList out;
        while (out.size() < count) {
            // The time limit starts anew with each report, including protection reports that are
            // then passed over.
            const auto report = listener.readObject(timeoutMs);
            if (!report)
                break;
            if (report->contains("status")) // protection reports come between
                out << textOf(*report, "status");
        }
        return out;
    }

private slots:
    // Qt Test calls this once before the tests; if a check in it fails, none of them runs.
    void initTestCase()
    {
        m_skip = tunnelSkipReason();
        QString netns;
        if (!m_skip) {
            m_privateKey = newKeyPair().privateKey;
            // Namespaces of earlier runs that ended early would otherwise pile up. "lvtdo-" does
            // not begin with "lvtd-", so it is listed on its own; takenNamesAreLeftAlone makes
            // that one.
            Netns::removeLeftovers({QStringLiteral("lvtd-"), QStringLiteral("lvtdo-")});
            m_ns = std::make_unique<Netns>(QStringLiteral("lvtd-") + m_suffix);
            QVERIFY(m_ns->create());
            QVERIFY(m_ns->ip(QStringLiteral("link add va type veth peer name vb")));
            QVERIFY(m_ns->ip(QStringLiteral("addr add 10.253.0.2/24 dev va")));
            QVERIFY(m_ns->ip(QStringLiteral("link set va up")));
            QVERIFY(m_ns->ip(QStringLiteral("link set vb up")));
            netns = m_ns->name();
        } else {
            qInfo().noquote() << "interfaces will not be made:" << *m_skip;
            // answersTheRequests sends a configuration on such machines too and expects its PostUp
            // line to be what is refused, so a key is still needed.
            m_privateKey = QStringLiteral("yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
        }
        // Without tunnels netns is empty here, and the service then answers requests without a
        // namespace of its own to work in.
        QVERIFY2(m_service.start(noHandshakeWait, netns), qPrintable(m_service.output()));
    }

    void cleanupTestCase()
    {
        // Stopped before its output is read, so the lines it writes while shutting down are
        // searched too. The namespace is dropped last, when the service no longer runs in it.
        m_service.stop();
        // Nothing of a key or a configuration ever reaches the log.
        QVERIFY2(!m_service.output().contains(m_privateKey), "the log shows a private key");
        QVERIFY(!m_service.output().contains(u"[Interface]"));
        m_ns.reset();
    }

    // Works on one connection and brings nothing up, so it also runs on machines that cannot make
    // tunnels.
    void answersTheRequests()
    {
        WireClient client;
        QVERIFY(client.open(m_service.requestSocket()));
        const json::object setup{{"bundleId", "com.lumaveil.vpn.tunnel"},
                                 {"tunnelName", "WireGuard"},
                                 {"win32ServiceName", "Lumaveil VPN"}};
        // The expected text contains id 1, so this has to stay the first request sent on this
        // client.
        QCOMPARE(json::serialize(*client.request(QStringLiteral("setupTunnel"), setup)), "{\"id\":1,\"result\":null}");
        QCOMPARE(textOf(*client.request(QStringLiteral("status")), "result"), QStringLiteral("disconnected"));
        const json::object check{{"bundleId", "com.lumaveil.vpn.tunnel"}, {"tunnelName", "WireGuard"}};
        // Registering the tunnel above is not enough for a true answer;
        // everyListenerGetsEveryReport gets true for the same names while the tunnel is up.
        QCOMPARE(client.request(QStringLiteral("checkTunnelConfiguration"), check)->at("result"), json::value(false));
        QVERIFY(textOf(*client.request(QStringLiteral("connect"), cfg({})), "error")
                    .contains(u"the configuration is empty"));
        // The added line falls at the end of the [Peer] section. The error must name PostUp, which
        // shows that this line was the cause and not the rest of the configuration.
        QVERIFY(textOf(*client.request(QStringLiteral("connect"), cfg(config() + QStringLiteral("PostUp = id\n"))),
                       "error")
                    .contains(u"PostUp is refused"));
        QVERIFY(textOf(*client.request(QStringLiteral("setupTunnel"), {}), "error").contains(u"bundleId"));
        // Protection settings only as "true" or "false", at least one (none of
        // these changes anything: the service may run in this machine's own
        // namespace here).
        for (const json::object &args : {json::object{}, json::object{{"lockdown", "yes"}},
                                         json::object{{"allowLan", "TRUE"}, {"lockdown", "false"}},
                                         json::object{{"lockdown", true}}})
            QVERIFY2(!textOf(*client.request(QStringLiteral("setProtection"), args), "error").isEmpty(),
                     json::serialize(args).c_str());
        // Compared as text, so the order of the keys counts as well. All three being false shows
        // that no refused setting was kept, not even in part.
        QCOMPARE(json::serialize(client.request(QStringLiteral("protection"))->at("result")),
                 "{\"lockdown\":false,\"allowLan\":false,\"blocking\":false}");
        // Nothing was brought up by any of it.
        QCOMPARE(textOf(*client.request(QStringLiteral("status")), "result"), QStringLiteral("disconnected"));
        if (!m_skip)
            QCOMPARE(client.request(QStringLiteral("nativeInit"))->at("result"), json::value(nullptr));
    }

    // Access is guarded twice, by the file modes and by a check of the caller's ids. The test
    // looks at the modes first, then opens them up so that only the second guard is left. It makes
    // no interface, so being root is all it needs.
    void refusesCallersOutsideItsGroup()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run a process as another user");
        constexpr gid_t group = 4242; // no one's group but the test's visitor
        TunneldProcess service;
        QVERIFY2(service.start(noHandshakeWait + QStringList{QStringLiteral("--group"), QString::number(group)}), qPrintable(service.output()));
        // The sockets: mode 0660, the group's; their folder 0750.
        QCOMPARE(mode(service.requestSocket()), QStringLiteral("660"));
        QCOMPARE(mode(service.reportSocket()), QStringLiteral("660"));
        QCOMPARE(mode(service.channel()), QStringLiteral("750"));
        QCOMPARE(groupOf(service.requestSocket()), group);
        QCOMPARE(groupOf(service.channel()), group);

        // Used as uid and gid for the stranger, so neither root nor group 4242 applies to it.
        const uid_t nobody = 65534;
        // The file modes keep another user out; opened up, the service's own
        // check must still refuse it.
        for (const QString &path : {service.folder(), service.channel()})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        for (const QString &path : {service.requestSocket(), service.reportSocket()})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);

        const Visit stranger = visitAs(nobody, nobody, service.requestSocket(), service.reportSocket());
        // The refusal comes after the connection is accepted, as an answer in the protocol, and
        // not as a failed connect().
        QVERIFY(stranger.connected);
        // The answer carries the id of the request, 7. The group's name stands in quotes inside a
        // JSON string, so the raw bytes hold a backslash before each of them.
        QVERIFY2(stranger.answer.startsWith("{\"id\":7,\"error\":\"refused: the tunnel service accepts root and members of the group \\\"4242\\\" only"),
                 stranger.answer.constData());
        QVERIFY(stranger.reports.isEmpty());
        QVERIFY(stranger.closedByService);
        // The log reaches the test through another channel than the answer, so the line may arrive
        // later; QTRY_VERIFY keeps looking for it.
        QTRY_VERIFY(service.output().contains(u"not root and not in group 4242"));

        // A member of the group is served.
        const Visit member = visitAs(nobody, group, service.requestSocket(), service.reportSocket());
        // The uid is the stranger's; only the gid differs, so it is group membership alone that
        // changes the outcome.
        QVERIFY(member.connected);
        QCOMPARE(member.answer, QByteArray("{\"id\":7,\"result\":\"disconnected\"}"
                                           "\n"));
        // A new listener is told the present state without asking: first the status, then the
        // protection settings.
        QCOMPARE(member.reports, QByteArray("{\"status\":\"disconnected\"}\n"
                                            "{\"protection\":{\"lockdown\":false,\"allowLan\":false,\"blocking\":false}}\n"));
        QCOMPARE(service.stop(), 0);
    }

    void malformedAndOversizedMessages()
    {
        // A failed check inside the lambda returns from the lambda only. The failure is recorded,
        // but the cases after it still run.
        const auto expectClosingError = [this](const QByteArray &bytes, const QString &error) {
            WireClient client;
            QVERIFY(client.open(m_service.requestSocket()));
            client.sendRaw(bytes);
            const auto answer = client.readObject();
            QVERIFY(answer);
            // None of these messages yields a usable id, so the error goes out under 0, a value no
            // request may carry since ids must be positive.
            QCOMPARE(answer->at("id"), json::value(0));
            QVERIFY2(textOf(*answer, "error").contains(error), qPrintable(textOf(*answer, "error")));
            QVERIFY(client.waitForClose());
        };
        expectClosingError("not json\n", QStringLiteral("not a JSON object"));
        expectClosingError("[1,2]\n", QStringLiteral("not a JSON object"));
        expectClosingError("{\"method\":\"status\"}"
                           "\n",
                           QStringLiteral("no positive integer \"id\""));
        // There is no newline in these bytes, so the service has to notice the excess while it is
        // still collecting the line. The limit named in the error is 1024 times 1024, that is
        // 1048576.
        expectClosingError(QByteArray(1024 * 1024 + 100, 'x'), QStringLiteral("at most 1048576 bytes"));
        // Exactly at the limit is still a message (and this one is no object).
        expectClosingError(QByteArray(1024 * 1024, ' ') + "\n", QStringLiteral("not a JSON object"));

        // A bad request under a good id: answered, the connection stays.
        WireClient client;
        QVERIFY(client.open(m_service.requestSocket()));
        QVERIFY(textOf(*client.request(QStringLiteral("reboot")), "error").contains(u"unknown method"));
        // Sent raw because request() builds a proper argument object. The ids 50 and 51 are far
        // above the few that request() has used on this connection.
        client.sendRaw("{\"id\":50,\"method\":\"status\",\"args\":[]}"
                       "\n");
        QVERIFY(textOf(*client.readObject(), "error").contains(u"\"args\" is not an object"));
        client.sendRaw("{\"id\":51,\"method\":\"connect\",\"args\":{\"cfg\":42}}"
                       "\n");
        QVERIFY(textOf(*client.readObject(), "error").contains(u"\"cfg\" as a string"));
        // Sent over the same connection as the three bad requests, which proves that it was kept
        // open.
        QCOMPARE(textOf(*client.request(QStringLiteral("status")), "result"), QStringLiteral("disconnected"));
        QVERIFY(m_service.isRunning());
    }

    // Covers three moments of leaving: in the middle of a line, with answers still owed, and right
    // after asking for a connect. After them the service must still serve a new client.
    void clientLeavingMidRequest()
    {
        WireClient listener;
        QVERIFY(listener.open(m_service.reportSocket()));
        QCOMPARE(statuses(listener, 1), QStringList{QStringLiteral("disconnected")});
        {
            WireClient half;
            QVERIFY(half.open(m_service.requestSocket()));
            // No newline follows, so the service holds half a message when the socket closes, and
            // must drop it.
            half.sendRaw("{\"id\":1,\"method\":\"sta");
        }
        {
            // Gone before its answer is written.
            WireClient gone;
            QVERIFY(gone.open(m_service.requestSocket()));
            // Writing to a socket whose other end has closed raises SIGPIPE or fails with EPIPE.
            // Two hundred requests make it likely that the service meets this while it is still
            // answering.
            gone.sendRaw(QByteArray("{\"id\":1,\"method\":\"status\",\"args\":{}}"
                                    "\n")
                             .repeated(200));
        }
        if (!m_skip) {
            // A connect whose client leaves at once still brings the tunnel up.
            WireClient leaving;
            QVERIFY(leaving.open(m_service.requestSocket()));
            // Written raw because request() waits for the answer, and here the client must be gone
            // before it comes.
            leaving.sendRaw(QByteArray::fromStdString(json::serialize(json::object{
                                {"id", 1}, {"method", "connect"}, {"args", cfg(config())}})) +
                            '\n');
            leaving.close();
            // The listener stands in for the client that left: a connect, once accepted, is
            // carried through without the connection that asked for it.
            QCOMPARE(statuses(listener, 2), (QStringList{QStringLiteral("connecting"), QStringLiteral("connected")}));
            QVERIFY(m_ns->hasLink(interfaceName()));
        }
        WireClient next;
        QVERIFY(next.open(m_service.requestSocket()));
        QCOMPARE(textOf(*next.request(QStringLiteral("status")), "result"),
                 m_skip ? QStringLiteral("disconnected") : QStringLiteral("connected"));
        if (!m_skip) {
            // Returns the shared service to disconnected, which the next tests expect as their
            // first status.
            QVERIFY(next.request(QStringLiteral("disconnect")));
            QCOMPARE(statuses(listener, 2),
                     (QStringList{QStringLiteral("disconnecting"), QStringLiteral("disconnected")}));
            QVERIFY(!m_ns->hasLink(interfaceName()));
        }
    }

    // Two listeners follow the same connect, replacement and disconnect. Each must read the same
    // statuses in the same order, while the namespace shows that the statuses are true.
    void everyListenerGetsEveryReport()
    {
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        WireClient first, second, client;
        QVERIFY(first.open(m_service.reportSocket()));
        QVERIFY(second.open(m_service.reportSocket()));
        QVERIFY(client.open(m_service.requestSocket()));
        // Both listeners use up their opening status here, so that the lists below start with the
        // connect.
        QCOMPARE(statuses(first, 1), QStringList{QStringLiteral("disconnected")});
        QCOMPARE(statuses(second, 1), QStringList{QStringLiteral("disconnected")});

        // A null result does not mean that the tunnel is up; slowResolverHoldsNothing gets the
        // same while the state is still "connecting". The statuses read next are the proof.
        QCOMPARE(client.request(QStringLiteral("connect"), cfg(config()))->at("result"), json::value(nullptr));
        const QStringList up{QStringLiteral("connecting"), QStringLiteral("connected")};
        QCOMPARE(statuses(first, 2), up);
        QCOMPARE(statuses(second, 2), up);
        const QByteArray routes = m_ns->exec({QStringLiteral("ip"), QStringLiteral("route")}).value_or(QByteArray());
        // The allowed range of config(0) must have become a route through the tunnel's interface.
        QVERIFY2(routes.contains("10.99.0.0/24 dev " + interfaceName().toLatin1()), routes.constData());
        const json::object check{{"bundleId", "com.lumaveil.vpn.tunnel"}, {"tunnelName", "WireGuard"}};
        QCOMPARE(client.request(QStringLiteral("checkTunnelConfiguration"), check)->at("result"), json::value(true));

        // A second connect replaces the tunnel: the new address, the old one gone.
        QVERIFY(client.request(QStringLiteral("connect"), cfg(config(1))));
        // The replacement is reported as connecting and connected only; a "disconnecting" in
        // between would make this comparison fail.
        QCOMPARE(statuses(first, 2), up);
        QCOMPARE(statuses(second, 2), up);
        const QByteArray addresses =
            m_ns->exec({QStringLiteral("ip"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
                        QStringLiteral("dev"), interfaceName()})
                .value_or(QByteArray());
        QVERIFY2(addresses.contains("10.99.1.2/32") && !addresses.contains("10.99.0.2"), addresses.constData());

        QVERIFY(client.request(QStringLiteral("disconnect")));
        const QStringList down{QStringLiteral("disconnecting"), QStringLiteral("disconnected")};
        QCOMPARE(statuses(first, 2), down);
        QCOMPARE(statuses(second, 2), down);
        QVERIFY(!m_ns->hasLink(interfaceName()));
        const QByteArray after = m_ns->exec({QStringLiteral("ip"), QStringLiteral("route")}).value_or(QByteArray());
        // All the tunnels' ranges begin with 10.99., so this one search covers the routes of both
        // configurations.
        QVERIFY2(!after.contains("10.99."), after.constData());
    }

    void interfaceTakenAwayIsReported()
    {
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        WireClient listener, client;
        QVERIFY(listener.open(m_service.reportSocket()));
        QVERIFY(client.open(m_service.requestSocket()));
        QCOMPARE(statuses(listener, 1), QStringList{QStringLiteral("disconnected")});
        QVERIFY(client.request(QStringLiteral("connect"), cfg(config())));
        QCOMPARE(statuses(listener, 2).last(), QStringLiteral("connected"));
        // Deleted by someone else: the service notices and says so.
        QVERIFY(m_ns->ip(QStringLiteral("link del dev ") + interfaceName()));
        // No "disconnecting" comes first, because the service did not begin this; it can only
        // report the loss.
        QCOMPARE(statuses(listener, 1), QStringList{QStringLiteral("disconnected")});
        QCOMPARE(textOf(*client.request(QStringLiteral("status")), "result"), QStringLiteral("disconnected"));
        // And a new connect works as before.
        QVERIFY(client.request(QStringLiteral("connect"), cfg(config())));
        QCOMPARE(statuses(listener, 2).last(), QStringLiteral("connected"));
        QVERIFY(client.request(QStringLiteral("disconnect")));
        QCOMPARE(statuses(listener, 2).last(), QStringLiteral("disconnected"));
    }

    // The name is taken: by an interface the service did not make, or by
    // wireguard-go in another namespace (their control sockets share one
    // folder). Either is refused, reported as disconnected, and left alone.
    void takenNamesAreLeftAlone()
    {
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        WireClient listener, client;
        QVERIFY(listener.open(m_service.reportSocket()));
        QVERIFY(client.open(m_service.requestSocket()));
        QCOMPARE(statuses(listener, 1), QStringList{QStringLiteral("disconnected")});
        // The connect request is still answered. The failure shows as the status going back to
        // disconnected, and the reason is looked for in the log, which may lag behind.
        const auto connectFails = [&](const QString &why) {
            QVERIFY(client.request(QStringLiteral("connect"), cfg(config())));
            QCOMPARE(statuses(listener, 2),
                     (QStringList{QStringLiteral("connecting"), QStringLiteral("disconnected")}));
            QTRY_VERIFY(m_service.output().contains(why));
        };

        // An interface of another kind under exactly the name that the service is about to use, in
        // the same namespace.
        QVERIFY(m_ns->ip(QStringLiteral("link add %1 type veth peer name vz").arg(interfaceName())));
        connectFails(QStringLiteral("an interface named %1 already exists here").arg(interfaceName()));
        QVERIFY(m_ns->hasLink(interfaceName()));
        // Removed so that the second case cannot fail for the reason of the first.
        QVERIFY(m_ns->ip(QStringLiteral("link del dev ") + interfaceName()));

        Netns other(QStringLiteral("lvtdo-") + m_suffix);
        QVERIFY(other.create());
        // wireguard-go puts itself in the background once the interface is up, so this returns
        // while it goes on running. Network namespaces do not separate files, which is how the
        // service can see it from its own.
        QVERIFY(other.exec({QStringLiteral("wireguard-go"), interfaceName()}));
        connectFails(QStringLiteral("in use by wireguard-go in another network namespace"));
        // Both sides are checked: the other namespace keeps its interface, and the refused connect
        // has left none in this one.
        QVERIFY(other.hasLink(interfaceName()));
        QVERIFY(!m_ns->hasLink(interfaceName()));
    }

    // DNS goes to the machine's resolver tool; here stand-ins of the test,
    // first on the service's PATH, write down how they were called.
    void dnsThroughTheResolverTool_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("calls"); // %1: the interface name
        // resolvconf takes its entries on standard input, so the nameserver and search lines
        // follow the call that brought them. resolvectl gets everything as arguments and shows
        // whole calls only.
        QTest::newRow("resolvconf") << "resolvconf"
                                    << QStringList{"resolvconf -a tun.%1 -m 0 -x", "nameserver 10.99.3.53",
                                                   "search corp.example", "resolvconf -d tun.%1 -f"};
        QTest::newRow("resolvectl") << "resolvectl"
                                    << QStringList{"resolvectl dns %1 10.99.3.53", "resolvectl domain %1 corp.example",
                                                   "resolvectl revert %1"};
        // Neither: the tunnel comes up, and the log and the caller hear that
        // its DNS is not set.
        QTest::newRow("neither") << "" << QStringList{};
    }

    void dnsThroughTheResolverTool()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, calls);
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        if (tool.isEmpty())
            for (const char *real : {"resolvectl", "resolvconf"})
                if (!QStandardPaths::findExecutable(QLatin1String(real)).isEmpty() ||
                    !QStandardPaths::findExecutable(QLatin1String(real), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                         .isEmpty())
                    QSKIP("this machine has a resolver tool of its own");
        QTemporaryDir tools;
        const QString log = tools.filePath(QStringLiteral("calls.log"));
        if (!tool.isEmpty())
            QVERIFY(writeScript(tools.filePath(tool), "{ echo \"$(basename \"$0\") $*\"; cat; } >>\"$STUB_LOG\"\n"));

        // The prefix letter d keeps this service's interface apart from that of m_service, which
        // lives in the same namespace.
        const QString name = QStringLiteral("d%1-wireguard").arg(m_suffix).left(15);
        TunneldProcess service;
        QVERIFY2(service.start(noHandshakeWait + QStringList{QStringLiteral("--interface-prefix"), QStringLiteral("d") + m_suffix}, m_ns->name(),
                               {{QStringLiteral("PATH"), tools.path() + u':' + qEnvironmentVariable("PATH")},
                                {QStringLiteral("STUB_LOG"), log}}),
                 qPrintable(service.output()));
        WireClient listener, client;
        QVERIFY(listener.open(service.reportSocket()));
        QVERIFY(client.open(service.requestSocket()));
        // Inserted ahead of [Peer] so that the line belongs to the [Interface] section. It holds a
        // server address and a search domain, which reach the tools as separate entries.
        const QString withDns = QString(config(3)).replace(
            QStringLiteral("[Peer]"), QStringLiteral("DNS = 10.99.3.53, corp.example\n\n[Peer]"));
        const auto answer = client.request(QStringLiteral("connect"), cfg(withDns));
        QVERIFY(answer);
        QCOMPARE(answer->at("result"), json::value(nullptr));
        const QString notSet = QStringLiteral("the configuration's DNS is not set");
        // Missing DNS does not fail the connect: the result is null in every row, and only the row
        // without a tool has a notice beside it.
        QCOMPARE(textOf(*answer, "notice").startsWith(notSet), tool.isEmpty());
        // Three statuses, as this listener has not yet read its opening "disconnected".
        QCOMPARE(statuses(listener, 3).last(), QStringLiteral("connected"));
        QVERIFY(client.request(QStringLiteral("disconnect")));
        QCOMPARE(statuses(listener, 2).last(), QStringLiteral("disconnected"));
        QCOMPARE(service.stop(), 0);
        // Exactly one line without a tool, although a connect and a disconnect have both run by
        // now.
        QCOMPARE(service.output().count(notSet), tool.isEmpty() ? 1 : 0);

        QFile written(log);
        // Without a tool no script ever creates the log, so a failed open is accepted for the row
        // that expects no calls; the list read from it is then empty.
        QVERIFY(written.open(QIODevice::ReadOnly) || calls.isEmpty());
        const QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QStringList expected;
        // arg() returns a text without %1 unchanged, which is the case for the nameserver and
        // search lines.
        for (const QString &call : std::as_const(calls))
            expected << call.arg(name);
        // Compared as whole lists, so order counts: DNS is set before it is taken back, and no
        // further call may appear.
        QCOMPARE(lines, expected);
    }

    // A tunnel name is the caller's: in the log it stays on its line, with
    // its control characters escaped, and cut.
    void callerValuesCannotForgeLogLines()
    {
        // The hostile name tries two things: a newline followed by the service's own log prefix,
        // to look like a line of its own, and an escape sequence that a terminal would obey.
        WireClient client;
        QVERIFY(client.open(m_service.requestSocket()));
        const auto setup = [&](const QString &name) {
            return client.request(QStringLiteral("setupTunnel"),
                                  {{"bundleId", "com.lumaveil.vpn.tunnel"},
                                   {"tunnelName", name.toStdString()},
                                   {"win32ServiceName", "Lumaveil VPN"}});
        };
        QCOMPARE(setup(QStringLiteral("x\nlumaveil-tunneld: forged line\x1b[31m"))->at("result"), json::value(nullptr));
        // The error is read after JSON decoding and still shows a backslash and an n, so the
        // service itself escaped the newline in the text it repeats.
        QVERIFY(textOf(*client.request(QStringLiteral("bad\nmethod")), "error").contains(u"bad\\nmethod"));
        QCOMPARE(setup(QStringLiteral("WireGuard"))->at("result"), json::value(nullptr));
        // One of the two lines comes from answersTheRequests, which registered the same name with
        // this service, so that test has to run first. The second is logged after the hostile
        // name, so once it is there the hostile line is too.
        QTRY_VERIFY(m_service.output().count(u"tunnel \"WireGuard\" registered") == 2);
        const QString log = m_service.output();
        QVERIFY2(log.contains(u"tunnel \"x\\nlumaveil-tunneld: forged line\\u{1b}[31m\" registered"), qPrintable(log));
        // Beyond the one expected line, no line in the whole log may begin with the forged text or
        // contain a raw escape character.
        for (const QString &line : log.split(u'\n'))
            QVERIFY2(!line.startsWith(u"lumaveil-tunneld: forged") && !line.contains(QChar(0x1b)), qPrintable(line));
    }

    // One owner per tunnel. Two users of the group, as forked processes of
    // their own uids: the second can neither replace nor take down the
    // first's tunnel, nor rename it, and nothing changes; it still sees the
    // status. The owner, or root, takes it down; then it is anyone's.
    void oneOwnerPerTunnel()
    {
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        constexpr gid_t group = 4343;
        constexpr uid_t userA = 64901, userB = 64902;
        const QString name = QStringLiteral("o%1-wireguard").arg(m_suffix).left(15);
        TunneldProcess service;
        WireClient listener;
        QVERIFY(startForGroup(service, group, QStringLiteral("o"), listener));
        const auto connectLine = [&](qint64 id, int subnet) {
            return requestLine(id, "connect", cfg(config(subnet)));
        };
        // The ends of the two expected answers; the id is put in front for each request. The
        // comparison is with raw lines, so spacing and key order count.
        const QByteArray ok = "\"result\":null}";
        const QByteArray notOwner = "\"error\":\"the tunnel belongs to another user\"}";

        QList<QByteArray> a = requestsAs(userA, group, service.requestSocket(), {connectLine(1, 5)});
        QCOMPARE(a, QList<QByteArray>{"{\"id\":1," + ok});
        QCOMPARE(statuses(listener, 2), (QStringList{QStringLiteral("connecting"), QStringLiteral("connected")}));

        // Four requests that would change something, on one connection, and two that only read.
        // User B's configuration uses subnet 6 and user A's subnet 5, so a replacement would show
        // in the addresses.
        const QList<QByteArray> b = requestsAs(
            userB, group, service.requestSocket(),
            {connectLine(1, 6), requestLine(2, "disconnect"),
             requestLine(3, "setupTunnel", {{"bundleId", "com.lumaveil.vpn.tunnel"}, {"tunnelName", "Other"},
                                           {"win32ServiceName", "Lumaveil VPN"}}),
             requestLine(4, "status"), requestLine(5, "setProtection", {{"lockdown", "true"}}),
             requestLine(6, "protection")});
        // Reading stays open to the whole group while changes are refused. "blocking" is true here
        // although lockdown is off; answersTheRequests sees it false with no tunnel up.
        QCOMPARE(b, (QList<QByteArray>{"{\"id\":1," + notOwner, "{\"id\":2," + notOwner, "{\"id\":3," + notOwner,
                                       "{\"id\":4,\"result\":\"connected\"}", "{\"id\":5," + notOwner,
                                       "{\"id\":6,\"result\":{\"lockdown\":false,\"allowLan\":false,\"blocking\":true}}"}));
        QVERIFY(!listener.readObject(500)); // no report: nothing changed

        // Root may change the settings of another user's tunnel; they are
        // the service's, in its own file, and every listener hears them.
        WireClient settings;
        // The test process itself runs as root, so a plain WireClient speaks for root here and
        // requestsAs() for the users.
        QVERIFY(settings.open(service.requestSocket()));
        QCOMPARE(json::serialize(settings.request(QStringLiteral("setProtection"), {{"allowLan", "true"}})->at("result")),
                 "{\"lockdown\":false,\"allowLan\":true,\"blocking\":true}");
        // The next report of any kind must be this one, so readObject() is used and not
        // statuses(), which would pass over it.
        QCOMPARE(json::serialize(*listener.readObject()),
                 "{\"protection\":{\"lockdown\":false,\"allowLan\":true,\"blocking\":true}}");
        const QString saved = QFileInfo(service.stateFile()).absolutePath() + QStringLiteral("/protection.json");
        QCOMPARE(mode(saved), QStringLiteral("600"));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the two settings are stored. "blocking" was in the answer and in the report but is
        // not in the file.
        QCOMPARE(file.readAll(), QByteArray("{\"lockdown\":false,\"allowLan\":true}"));
        const QByteArray addresses =
            m_ns->exec({QStringLiteral("ip"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
                        QStringLiteral("dev"), name})
                .value_or(QByteArray());
        // Still user A's address from subnet 5, with none from user B's refused configuration.
        QVERIFY2(addresses.contains("10.99.5.2/32") && !addresses.contains("10.99.6.2"), addresses.constData());
        QTRY_VERIFY(service.output().contains(QStringLiteral("connect from uid %1 refused: the tunnel belongs to uid %2")
                                              .arg(userB)
                                              .arg(userA)));

        // The owner takes it down; then the other user may connect, and root
        // may always take it down.
        a = requestsAs(userA, group, service.requestSocket(), {requestLine(1, "disconnect")});
        QCOMPARE(a, QList<QByteArray>{"{\"id\":1," + ok});
        QCOMPARE(statuses(listener, 2), (QStringList{QStringLiteral("disconnecting"), QStringLiteral("disconnected")}));
        QCOMPARE(requestsAs(userB, group, service.requestSocket(), {connectLine(1, 6)}),
                 QList<QByteArray>{"{\"id\":1," + ok});
        QCOMPARE(statuses(listener, 2).last(), QStringLiteral("connected"));
        // The roles are now reversed: user A owned the earlier tunnel, but has no say over the one
        // that user B made.
        QCOMPARE(requestsAs(userA, group, service.requestSocket(), {requestLine(1, "disconnect")}),
                 QList<QByteArray>{"{\"id\":1," + notOwner});
        WireClient root;
        QVERIFY(root.open(service.requestSocket()));
        // Root did not make this tunnel either, yet needs no ownership to end it.
        QCOMPARE(root.request(QStringLiteral("disconnect"))->at("result"), json::value(nullptr));
        QCOMPARE(statuses(listener, 2).last(), QStringLiteral("disconnected"));
        QVERIFY(!m_ns->hasLink(name));
        QCOMPARE(service.stop(), 0);
    }

    // The "log" request: the service's recent lines, each user seeing those
    // about its own tunnel and none about another user's; root sees all.
    void recentLinesStayWithTheirUser()
    {
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        constexpr gid_t group = 4344;
        constexpr uid_t userA = 64903, userB = 64904;
        TunneldProcess service;
        WireClient listener;
        QVERIFY(startForGroup(service, group, QStringLiteral("l"), listener));
        QCOMPARE(requestsAs(userA, group, service.requestSocket(), {requestLine(1, "connect", cfg(config(7)))}),
                 QList<QByteArray>{"{\"id\":1,\"result\":null}"});
        QCOMPARE(statuses(listener, 2).last(), QStringLiteral("connected"));
        // Refused, since user A owns the tunnel. It is sent to put a line about user B in the log;
        // here only the arrival of one answer is checked.
        QCOMPARE(requestsAs(userB, group, service.requestSocket(), {requestLine(1, "disconnect")}).size(), 1);

        // Each line of a "log" answer as text.
        const auto lines = [](const QByteArray &answer) {
            QStringList out;
            const json::value v = json::parse(std::string_view(answer.constData(), size_t(answer.size())));
            for (const json::value &line : v.at("result").at("lines").as_array())
                out << QString::fromStdString(std::string(line.as_string()));
            return out;
        };
        // Anything other than one answer turns into a visible "no answer" line, so the checks
        // below fail with that text and answers[0] is never read from an empty list.
        const auto logOf = [&](uid_t uid) {
            const QList<QByteArray> answers = requestsAs(uid, group, service.requestSocket(), {requestLine(1, "log")});
            return answers.size() == 1 ? lines(answers[0]) : QStringList{QStringLiteral("no answer")};
        };
        // Three pieces to search for: user A's own connect, the refusal of user B, and the
        // interface that belongs to user A's tunnel.
        const QString ownConnect = QStringLiteral("connect from uid %1:").arg(userA);
        const QString refusal = QStringLiteral("disconnect from uid %1 refused").arg(userB);
        const QString up = QStringLiteral("interface %1 up").arg(QStringLiteral("l%1-wireguard").arg(m_suffix).left(15));
        const auto has = [](const QStringList &log, const QString &piece) {
            return std::any_of(log.cbegin(), log.cend(), [&](const QString &l) { return l.contains(piece); });
        };

        const QStringList a = logOf(userA);
        // User A is not shown the refused attempt either, although it was aimed at its own tunnel,
        // because that line is about user B.
        QVERIFY2(has(a, ownConnect) && has(a, up) && !has(a, refusal), qPrintable(a.join(u'\n')));
        const QStringList b = logOf(userB);
        // Lines about no user in particular must be there. Without this check an empty list would
        // pass the loop below.
        QVERIFY2(has(b, QStringLiteral("listening on")), qPrintable(b.join(u'\n')));
        // The uid of the owner must not appear even where a line concerns user B's own request;
        // oneOwnerPerTunnel shows that the full log does name the owner in a refusal.
        for (const QString &line : b)
            QVERIFY2(!line.contains(QString::number(userA)) && !line.contains(u"interface l"), qPrintable(line));
        WireClient root;
        QVERIFY(root.open(service.requestSocket()));
        const QStringList all = lines(QByteArray::fromStdString(json::serialize(*root.request(QStringLiteral("log")))));
        // Root's answer holds the lines of both users, which also proves that the refusal was
        // recorded and merely kept from user A.
        QVERIFY2(has(all, ownConnect) && has(all, refusal), qPrintable(all.join(u'\n')));
        QCOMPARE(root.request(QStringLiteral("disconnect"))->at("result"), json::value(nullptr));
        QCOMPARE(statuses(listener, 2).last(), QStringLiteral("disconnected"));
        QCOMPARE(service.stop(), 0);
    }

    // The state file is acted on with the service's privileges, so a record
    // that is not the service's own, or not of the shape it writes, is left
    // alone: said in the log, nothing undone, and the service runs.
    void plantedStateFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("entryInterface"); // "own" or "foreign"
        QTest::addColumn<QString>("routes");         // JSON
        QTest::addColumn<int>("fileOwner");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("symlink");
        QTest::addColumn<QString>("logged");
        // Each row departs in one point from a record that the service could have written: the
        // file's owner, the folder's mode, a link in place of the file, the interface, or the
        // route command. The logged text must name that point.
        QTest::newRow("file of another user") << "own" << "[]" << 65534 << 0700 << false
                                              << "is not the service's own: it belongs to uid 65534";
        QTest::newRow("folder others may write") << "own" << "[]" << 0 << 0777 << false
                                                 << "is not the service's own: others may write it (mode 0777)";
        QTest::newRow("symbolic link") << "own" << "[]" << 0 << 0700 << true << "cannot be read";
        QTest::newRow("foreign interface") << "foreign" << "[]" << 0 << 0700 << false << "not one of this service's";
        // A route is a list of arguments for the ip command. This one would empty the main routing
        // table if it were run as it stands.
        QTest::newRow("foreign route") << "own" << R"([["route","flush","table","main"]])" << 0 << 0700 << false
                                       << "\"ip route flush table main\" for %1, not a route deletion";
    }

    void plantedStateFileIsLeftAlone()
    {
        QFETCH(QString, entryInterface);
        QFETCH(QString, routes);
        QFETCH(int, fileOwner);
        QFETCH(int, folderMode);
        QFETCH(bool, symlink);
        QFETCH(QString, logged);
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        // The first name is what this service would give its own interface. The second also begins
        // with p but not with the full prefix, p and the suffix.
        const QString own = QStringLiteral("p%1-wireguard").arg(m_suffix).left(15);
        const QString foreign = QStringLiteral("pz") + m_suffix;
        QVERIFY(m_ns->ip(QStringLiteral("link add %1 type veth peer name %2").arg(own, foreign)));
        // Deleting one end of a veth pair removes the other too. The guard runs on every way out,
        // a failed check included, and after the service declared below it is gone, so the next
        // row can make the same names again.
        const auto cleanup = qScopeGuard([&] { m_ns->ip(QStringLiteral("link del ") + own); });

        QTemporaryDir folder;
        const QString stateDir = folder.filePath(QStringLiteral("state"));
        const QString stateFile = stateDir + QStringLiteral("/interfaces.json");
        QVERIFY(QDir().mkpath(stateDir));
        const QByteArray entry = QStringLiteral(R"([{"interface":"%1","dns":"","routes":%2}])")
                                     .arg(entryInterface == u"own" ? own : foreign, routes)
                                     .toUtf8();
        // The record behind the link is the same as in the other rows, so being a link is all that
        // is wrong with it.
        if (symlink) {
            QVERIFY(writeFile(folder.filePath(QStringLiteral("elsewhere.json")), entry));
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("elsewhere.json")), stateFile));
        } else {
            QVERIFY(writeFile(stateFile, entry));
            QVERIFY(::chmod(QFile::encodeName(stateFile).constData(), 0600) == 0);
            // The gid -1 leaves the group as it is. For the rows with owner 0 this changes
            // nothing, as the test runs as root.
            QVERIFY(::lchown(QFile::encodeName(stateFile).constData(), uid_t(fileOwner), gid_t(-1)) == 0);
        }
        // Set explicitly because mkpath() leaves the mode to the umask, and the row with 0777
        // needs exactly that value.
        QVERIFY(::chmod(QFile::encodeName(stateDir).constData(), mode_t(folderMode)) == 0);
        const QByteArray routesBefore = m_ns->exec({QStringLiteral("ip"), QStringLiteral("route")}).value_or(QByteArray());

        TunneldProcess service;
        QVERIFY2(service.start(noHandshakeWait + QStringList{QStringLiteral("--interface-prefix"), QStringLiteral("p") + m_suffix,
                                QStringLiteral("--state-dir"), stateDir},
                               m_ns->name()),
                 qPrintable(service.output()));
        // Only the row with the foreign route has a %1 in its expected text; the name depends on
        // the process id and is not known in the data function.
        logged.replace(QStringLiteral("%1"), own);
        // Checked without waiting, so the service has to judge the record and log its verdict
        // before start() returns.
        QVERIFY2(service.output().contains(logged), qPrintable(service.output()));
        QVERIFY(!service.output().contains(u"removed interface"));
        QVERIFY(m_ns->hasLink(own));
        QVERIFY(m_ns->hasLink(foreign));
        QCOMPARE(m_ns->exec({QStringLiteral("ip"), QStringLiteral("route")}).value_or(QByteArray()), routesBefore);
        // exists() follows links, so this also shows that the file behind the link is still there.
        QVERIFY(QFileInfo(stateFile).isSymLink() == symlink && QFileInfo::exists(stateFile));
        WireClient client;
        QVERIFY(client.open(service.requestSocket()));
        QCOMPARE(textOf(*client.request(QStringLiteral("status")), "result"), QStringLiteral("disconnected"));
        QCOMPARE(service.stop(), 0);
    }

    // Endpoint names are looked up by the service's own means under its own
    // time limit. A resolver that never answers (a stand-in getent first on
    // the service's PATH) holds no other request: "status" is answered while
    // the lookup hangs, the time limit ends the connect, and SIGTERM ends the
    // service at once, lookups and all.
    void slowResolverHoldsNothing()
    {
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        QTemporaryDir tools;
        const QString pids = tools.filePath(QStringLiteral("pids"));
        // exec replaces the shell but keeps its process id, so the number written down is that of
        // the sleep which hangs.
        QVERIFY(writeScript(tools.filePath(QStringLiteral("getent")), "echo $$ >>\"$STUB_PIDS\"\nexec sleep 300\n"));
        TunneldProcess service;
        // The API host as an address: the service's own look-up of it would
        // be one more stand-in here.
        QVERIFY2(service.start(noHandshakeWait + QStringList{QStringLiteral("--interface-prefix"), QStringLiteral("r") + m_suffix,
                                QStringLiteral("--api-host"), QStringLiteral("127.0.0.1")},
                               m_ns->name(),
                               {{QStringLiteral("PATH"), tools.path() + u':' + qEnvironmentVariable("PATH")},
                                {QStringLiteral("STUB_PIDS"), pids}}),
                 qPrintable(service.output()));
        WireClient listener, client;
        QVERIFY(listener.open(service.reportSocket()));
        QVERIFY(client.open(service.requestSocket()));
        QCOMPARE(statuses(listener, 1), QStringList{QStringLiteral("disconnected")});
        // Names under .test are reserved and resolve nowhere. Apart from the name this is the
        // usual configuration with its usual port.
        const QString byName =
            QString(config(7)).replace(QStringLiteral("10.253.0.1:51820"), QStringLiteral("vpn.lumaveil.test:51820"));

        // Answered before the name is resolved; otherwise the status request that follows could
        // not find the state at "connecting".
        QCOMPARE(client.request(QStringLiteral("connect"), cfg(byName))->at("result"), json::value(nullptr));
        QCOMPARE(textOf(*client.request(QStringLiteral("status")), "result"), QStringLiteral("connecting"));
        // The failure comes from the lookup limit of 5 seconds, well within the 15 seconds that
        // statuses() waits for each report.
        QCOMPARE(statuses(listener, 2), (QStringList{QStringLiteral("connecting"), QStringLiteral("disconnected")}));
        QTRY_VERIFY2(service.output().contains(u"the endpoint name of peer(s) 1 did not resolve within 5 s"),
                     qPrintable(service.output()));

        // Starts a second lookup so that the service can be stopped in the middle of one.
        QVERIFY(client.request(QStringLiteral("connect"), cfg(byName)));
        QCOMPARE(statuses(listener, 1), QStringList{QStringLiteral("connecting")});
        const auto lookups = [&] {
            QFile file(pids);
            return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>{};
        };
        QTRY_COMPARE(lookups().size(), 3); // two pids and the end of the last line
        QCOMPARE(service.stop(), 0);
        // Still one: the second lookup was ended by the stop and not by its time limit.
        QCOMPARE(service.output().count(u"did not resolve within"), 1);
        // Signal 0 delivers nothing and only asks whether the process exists. The test is root, so
        // a failure cannot come from missing rights. An ended child that nobody has reaped would
        // still count as existing.
        for (const QByteArray &pid : lookups())
            if (!pid.isEmpty())
                QVERIFY2(::kill(pid_t(pid.toInt()), 0) != 0, "a lookup outlived the service");
    }

    // A server that never completes a handshake (nothing listens at the
    // endpoint) is never reported connected: the connect fails with the
    // reason once the limit has passed, and the interface is gone.
    void silentServerFailsTheConnect()
    {
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        const QString name = QStringLiteral("h%1-wireguard").arg(m_suffix).left(15);
        TunneldProcess service;
        // The one start in these tests with a real limit: 2 seconds, in place of the 0 of
        // noHandshakeWait.
        QVERIFY2(service.start({QStringLiteral("--handshake-limit"), QStringLiteral("2"),
                                QStringLiteral("--interface-prefix"), QStringLiteral("h") + m_suffix},
                               m_ns->name()),
                 qPrintable(service.output()));
        WireClient listener, client;
        QVERIFY(listener.open(service.reportSocket()));
        QVERIFY(client.open(service.requestSocket()));
        QCOMPARE(statuses(listener, 1), QStringList{QStringLiteral("disconnected")});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.request(QStringLiteral("connect"), cfg(config(4))));
        QStringList seen;
        std::optional<json::object> last;
        // statuses() would keep only the words, but the reason stands in the report itself, so the
        // last one is kept. The size is tested first, so after the second status no further report
        // is read. If a read times out, last is empty, and the comparison of seen fails before it
        // is used.
        while (seen.size() < 2 && (last = listener.readObject(8000)))
            if (last->contains("status"))
                seen << textOf(*last, "status");
        QCOMPARE(seen, (QStringList{QStringLiteral("connecting"), QStringLiteral("disconnected")}));
        QCOMPARE(textOf(*last, "reason"), QStringLiteral("the server did not answer"));
        // The lower bound shows that the limit was waited out, the upper one leaves 3 seconds for
        // making and removing the interface.
        QVERIFY2(clock.elapsed() >= 2000 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!m_ns->hasLink(name));
        // Nothing is up, so there is nothing to count; a new listener hears
        // the status without the old reason.
        const auto stats = client.request(QStringLiteral("statistics"));
        // Asking without a tunnel is no error; the result may be null or left out.
        QVERIFY(stats && stats->contains("id") && !stats->contains("error"));
        QVERIFY(!stats->contains("result") || stats->at("result").is_null());
        WireClient late;
        QVERIFY(late.open(service.reportSocket()));
        const auto first = late.readObject();
        QVERIFY(first && textOf(*first, "status") == u"disconnected" && !first->contains("reason"));
        QCOMPARE(service.stop(), 0);
    }

    void stoppingOrCrashingLeavesNoInterface()
    {
        if (!needsTunnels())
            QSKIP("needs root, /dev/net/tun, network namespaces and wireguard-go");
        // Every start below uses this same prefix, so the service after the crash can recognise
        // the interface as one of its own.
        const QStringList prefix =
            noHandshakeWait + QStringList{QStringLiteral("--interface-prefix"), QStringLiteral("s") + m_suffix};
        const QString name = QStringLiteral("s%1-wireguard").arg(m_suffix).left(15);
        TunneldProcess service;
        QVERIFY2(service.start(prefix, m_ns->name()), qPrintable(service.output()));
        // Its two clients are closed when it returns, and the tunnel stays up without them. It
        // reads three statuses, as a new listener first hears the present one.
        const auto connectAndWait = [&] {
            WireClient listener, client;
            QVERIFY(listener.open(service.reportSocket()));
            QVERIFY(client.open(service.requestSocket()));
            QVERIFY(client.request(QStringLiteral("connect"), cfg(config(2))));
            QCOMPARE(statuses(listener, 3).last(), QStringLiteral("connected"));
            QVERIFY(m_ns->hasLink(name));
        };

        // SIGTERM while connected: the listener hears it go down, nothing stays.
        connectAndWait();
        WireClient listener;
        QVERIFY(listener.open(service.reportSocket()));
        // A listener that joins late hears the state as it is now, "connected", and not how it
        // came about.
        QCOMPARE(statuses(listener, 1), QStringList{QStringLiteral("connected")});
        QCOMPARE(service.stop(), 0);
        // Read after the process has ended. The reports were written before it exited and wait in
        // the socket's buffer.
        QCOMPARE(statuses(listener, 2), (QStringList{QStringLiteral("disconnecting"), QStringLiteral("disconnected")}));
        QVERIFY(!m_ns->hasLink(name));
        QVERIFY(!QFileInfo::exists(service.requestSocket()));
        // With the interface gone there is nothing left to undo, so no record may remain for the
        // next start to act on.
        QVERIFY(!QFileInfo::exists(service.stateFile()));
        const QByteArray routes = m_ns->exec({QStringLiteral("ip"), QStringLiteral("route")}).value_or(QByteArray());
        QVERIFY2(!routes.contains("10.99."), routes.constData());

        // A crash leaves the interface; the next start removes it.
        QVERIFY2(service.start(prefix, m_ns->name()), qPrintable(service.output()));
        connectAndWait();
        service.crash();
        // The interface must outlive the service here, or its absence after the next start would
        // prove nothing.
        QVERIFY(m_ns->hasLink(name));
        QVERIFY2(service.start(prefix, m_ns->name()), qPrintable(service.output()));
        // The name is in the log line, so the removal is tied to the interface left by the crash
        // and not just to a clean start.
        QTRY_VERIFY(service.output().contains(QStringLiteral("removed interface %1, left behind").arg(name)));
        QVERIFY(!m_ns->hasLink(name));
        QCOMPARE(service.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTunneld)
#include "test_tunneld.moc"
