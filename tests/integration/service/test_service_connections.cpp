// The reference service against clients that misbehave at the connection
// level: leaving early, pipelining, stalling, framing tricks, hoarding
// connections, and a stop while answers are still held back.
#include "fixtures/service_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {
// An upper bound for things that should happen. The waits return as soon as they do, so a generous
// value costs time only when a test fails.
constexpr int waitMs = 15000;

// head is everything before the blank line, with the status line included and the blank line left
// out.
struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Returns the first line with that name, in any case, or an empty array if there is none.
    // trimmed() also takes off the carriage return that splitting at the line feed leaves behind.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// One TLS connection written and read byte for byte, for what an HTTP
// client library would not send or would hide.
class RawConnection {
public:
    // Adds the service's own CA to the default ones so that its certificate is accepted. The
    // connection is only started here: wait for encrypted() before sending.
    explicit RawConnection(const ServiceProcess &service)
    {
        QFile ca(service.caFile());
        ca.open(QIODevice::ReadOnly);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromData(ca.readAll()));
        m_socket.setSslConfiguration(ssl);
        const QUrl base(service.baseUrl());
        m_socket.connectToHostEncrypted(base.host(), quint16(base.port()));
    }

    bool encrypted(int timeoutMs = waitMs) { return m_socket.waitForEncrypted(timeoutMs); }
    // No event loop runs in these tests, so the bytes are pushed out here and waited for, up to a
    // second.
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
        m_socket.waitForBytesWritten(1000);
    }
    void abort() { m_socket.abort(); }

    // The next answer; a HEAD answer has no body whatever its length says.
    std::optional<RawAnswer> answer(bool head = false, int timeoutMs = waitMs)
    {
        // Looks in the buffer before it touches the socket, because one read may have brought
        // several pipelined answers. A closed connection ends the wait only when no bytes are left
        // to read.
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (auto parsed = take(head))
                return parsed;
            if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
                return std::nullopt;
            // Waits in slices of 1 to 200 ms, never beyond the time left, so the deadline and the
            // socket's state are looked at again and again.
            m_socket.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
            m_buffer += m_socket.readAll();
        }
        return std::nullopt;
    }

    // True when the service closes the connection within the time.
    bool closedWithin(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (m_socket.state() == QAbstractSocket::UnconnectedState)
                return true;
            m_socket.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
            // What arrives while waiting for the close is kept, so a later answer() can still find
            // it.
            m_buffer += m_socket.readAll();
        }
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    // Cuts one complete answer off the front of the buffer and leaves the rest for the next call.
    // If the head or part of the body is still to come, it changes nothing and returns nullopt.
    std::optional<RawAnswer> take(bool head)
    {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        RawAnswer out;
        out.head = m_buffer.left(end);
        // "HTTP/1.1 404 Not Found" splits into parts of which the second is 404; a line without a
        // second part gives 0.
        out.status = out.head.split(' ').value(1).toInt();
        // A missing Content-Length counts as 0, so a chunked body would not be understood here.
        const qint64 length = head ? 0 : out.header("Content-Length").toLongLong();
        if (m_buffer.size() < end + 4 + length)
            return std::nullopt;
        out.body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        return out;
    }

    QSslSocket m_socket;
    QByteArray m_buffer;
};

QByteArray get(const QByteArray &target, const QByteArray &extra = {})
{
    // extra must be whole header lines, each ending in CRLF, because the blank line that closes
    // the head follows it directly.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// CPU time the process has used, from /proc, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The list starts with the state, which is field 3 of the stat line, so index 11 is field 14,
    // user time, and index 12 is field 15, system time.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   12345 kB" gives 12345. Without that line, or without the file,
        // the result is -1, which the caller's test for a positive value rejects.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QStringList tokenArguments()
{
    return {QStringLiteral("--source-token"), QStringLiteral("windows:") + testSourceToken};
}
} // namespace

// Tests that need special options, such as a delay, a short timeout or a cap, start a service of
// their own; the others share m_service. A local service is declared before its connections, so
// the connections are destroyed first.
class TestServiceConnections : public QObject {
    Q_OBJECT

private slots:
    void delayedAnswersSurviveLeavingClientsAndKeepOrder()
    {
        ServiceProcess service;
        QVERIFY2(service.start({QStringLiteral("--delay-ms"), QStringLiteral("1500")}),
                 qPrintable(service.output()));
        // Clients that ask and leave before the answer is due.
        std::vector<std::unique_ptr<RawConnection>> leaving;
        // Five answers are held back for 1500 ms, but their clients abort after about 300 ms, so
        // the answers fall due with nobody left to take them.
        for (int i = 0; i < 5; ++i) {
            leaving.push_back(std::make_unique<RawConnection>(service));
            QVERIFY(leaving.back()->encrypted());
            leaving.back()->send(get("/"));
        }
        QThread::msleep(300);
        for (auto &connection : leaving)
            connection->abort();

        // Pipelined requests come back in the order they were asked.
        RawConnection pipelined(service);
        QVERIFY(pipelined.encrypted());
        // Missing and existing pages alternate so that the statuses reveal the order: two
        // neighbouring answers that change places would break the 404, 200, 404, 200 pattern.
        pipelined.send(get("/pages-ww/nothing") + get("/") + get("/updates/builds/none/x") +
                       get("/pages-ww/disclaimer"));
        QList<int> statuses;
        for (int i = 0; i < 4; ++i) {
            const auto answer = pipelined.answer();
            QVERIFY2(answer, qPrintable(service.output()));
            statuses << answer->status;
        }
        QCOMPARE(statuses, (QList<int>{404, 200, 404, 200}));
        QCOMPARE(ServiceClient(service).fetch(QStringLiteral("/")).status, 200);
    }

    // Three places to stall: inside the head, inside a body with 1 of its 100 announced bytes, and
    // before the first byte of a request.
    void stalledRequestsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("partial");
        QTest::newRow("half a header") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTest::newRow("half a body") << QByteArray(
            "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{");
        QTest::newRow("nothing at all") << QByteArray();
    }

    void stalledRequestsAreClosed()
    {
        QFETCH(QByteArray, partial);
        ServiceProcess service;
        QVERIFY2(service.start({QStringLiteral("--idle-timeout-ms"), QStringLiteral("1000")}),
                 qPrintable(service.output()));
        RawConnection stalled(service);
        QVERIFY(stalled.encrypted());
        if (!partial.isEmpty())
            stalled.send(partial);

        // A client that keeps sending outlives the deadline many times over.
        RawConnection dripping(service);
        QVERIFY(dripping.encrypted());
        const QByteArray request = get("/", "X-Padding: " + QByteArray(8, 'x') + "\r\n");
        // The request is 56 bytes long, so at 100 ms a byte it takes at least 5.6 s against an
        // idle timeout of 1 s. It succeeds only if the timeout starts again with each arrival and
        // does not run from the start of the request.
        for (char byte : request) {
            dripping.send(QByteArray(1, byte));
            QThread::msleep(100);
        }
        const auto answer = dripping.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);

        QVERIFY(stalled.closedWithin(waitMs));
    }

    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to stay. The third row
    // puts the option second in a list and in other case, so comparing the whole header value with
    // "close" would not do.
    void connectionEndsWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("HTTP/1.1") << get("/") << true;
        QTest::newRow("Connection: close") << get("/", "Connection: close\r\n") << false;
        QTest::newRow("Connection: Close, other") << get("/", "Connection: TE, Close\r\n") << false;
        QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false;
        QTest::newRow("HTTP/1.0 keep-alive")
            << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << true;
    }

    void connectionEndsWhenAsked()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, staysOpen);
        RawConnection connection(m_service);
        QVERIFY(connection.encrypted());
        connection.send(request);
        const auto answer = connection.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        // An open socket alone proves little, so a second request has to be answered on it.
        if (staysOpen) {
            connection.send(get("/"));
            QVERIFY(connection.answer());
        } else {
            QVERIFY(connection.closedWithin(waitMs));
        }
    }

    void ambiguousFramingRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray login = "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // With a length of 2 the last brace would begin the next request, with 3 it belongs to
        // this body; the service must refuse rather than choose.
        QTest::newRow("two lengths") << login + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}}";
        QTest::newRow("length list") << login + "Content-Length: 2, 3\r\n\r\n{}}";
        QTest::newRow("length and chunks")
            << login + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
        // The sizes are given because a QByteArray made from a plain literal would end at the NUL.
        // They count the bytes of the literal, here 13, and must be changed along with the text.
        QTest::newRow("NUL in a value") << get("/", QByteArray("X-Name: a\0b\r\n", 13));
        QTest::newRow("NUL in a name") << get("/", QByteArray("X-N\0me: ab\r\n", 12));
        QTest::newRow("NUL in the target") << QByteArray("GET /\0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 36);
    }

    void ambiguousFramingRefused()
    {
        QFETCH(QByteArray, request);
        RawConnection connection(m_service);
        QVERIFY(connection.encrypted());
        connection.send(request);
        const auto answer = connection.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 400);
        // Nothing after an unframed request can be trusted to start a new one.
        QVERIFY(connection.closedWithin(waitMs));
    }

    void headCarriesLengthOfGet_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("home") << QByteArray("/");
        QTest::newRow("page") << QByteArray("/pages-ww/disclaimer");
        QTest::newRow("update file") << QByteArray("/updates/version-policy.json");
        QTest::newRow("missing") << QByteArray("/pages-ww/nothing");
    }

    void headCarriesLengthOfGet()
    {
        QFETCH(QByteArray, target);
        RawConnection connection(m_service);
        QVERIFY(connection.encrypted());
        connection.send(get(target));
        const auto full = connection.answer();
        QVERIFY(full);
        connection.send("HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // true makes take() ignore Content-Length; otherwise it would wait for a body that a HEAD
        // answer does not have.
        const auto head = connection.answer(true);
        QVERIFY(head);
        QCOMPARE(head->status, full->status);
        // Keeps the length comparison from being satisfied by two empty answers.
        QVERIFY(!full->body.isEmpty());
        QCOMPARE(head->header("Content-Length"), QByteArray::number(full->body.size()));
        // Nothing follows the head: the next answer on the connection parses cleanly.
        connection.send(get("/"));
        const auto next = connection.answer();
        QVERIFY(next);
        QCOMPARE(next->status, 200);
    }

    void largeFileIsStreamed()
    {
        const QString folder = QDir(m_service.dataDir()).filePath(QStringLiteral("updates/builds/9.9.9"));
        QVERIFY(QDir().mkpath(folder));
        QFile big(QDir(folder).filePath(QStringLiteral("big.bin")));
        const qint64 size = qint64(512) << 20;
        // resize() sets the length to 536870912 bytes without writing them, so on file systems
        // with sparse files this takes hardly any disk space.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(size));
        big.close();
        // A client that asks and does not read: the service holds a little
        // of the file for it, not all of it.
        RawConnection slow(m_service);
        QVERIFY(slow.encrypted());
        slow.send(get("/updates/builds/9.9.9/big.bin"));
        // Gives the service time to read ahead as far as it is going to before its memory is
        // measured.
        QThread::msleep(1500);
        const qint64 resident = residentKiB(m_service.pid());
        // The bound is 256 MiB, half the file, so a service that had loaded all of it would be
        // well over.
        QVERIFY2(resident > 0 && resident < 256 * 1024, qPrintable(QString::number(resident)));
        slow.abort();
        QVERIFY(QDir(folder).removeRecursively());
    }

    void connectionCapHoldsNewcomersBack()
    {
        ServiceProcess service;
        QVERIFY2(service.start({QStringLiteral("--max-connections"), QStringLiteral("4")}),
                 qPrintable(service.output()));
        std::vector<std::unique_ptr<RawConnection>> idle;
        // Waiting for each handshake makes sure that all four places are really taken before the
        // fifth client comes.
        for (int i = 0; i < 4; ++i) {
            idle.push_back(std::make_unique<RawConnection>(service));
            QVERIFY(idle.back()->encrypted());
        }
        RawConnection waiting(service);
        // The system may complete the TCP connection by itself, so the missing TLS handshake is
        // what shows that the service has not taken this client on.
        QVERIFY(!waiting.encrypted(1000));
        idle.front()->abort();
        // The same socket goes on once a place is free: a newcomer over the cap is held back, not
        // turned away.
        QVERIFY(waiting.encrypted());
        waiting.send(get("/"));
        const auto answer = waiting.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
    }

    void acceptErrorsDoNotSpin()
    {
        ServiceProcess service;
        service.setOpenFileLimit(64);
        // In the sanitized suite: UndefinedBehaviorSanitizer probes an
        // object's memory through a pipe before it checks its vptr, and with
        // every descriptor taken (the point of this test) the probe fails and
        // any polymorphic call reads as "invalid vptr". That one check is off
        // for this service process; every other check stays on.
        QTemporaryDir scratch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (environment.contains(QStringLiteral("UBSAN_OPTIONS"))) {
            const QString suppressions = scratch.filePath(QStringLiteral("ubsan.supp"));
            QFile file(suppressions);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("vptr:*\n") > 0);
            file.close();
            // Appended to the existing value, so the options the suite already set stay in force.
            environment.insert(QStringLiteral("UBSAN_OPTIONS"),
                               environment.value(QStringLiteral("UBSAN_OPTIONS")) +
                                   QStringLiteral(":suppressions=") + suppressions);
        }
        service.setEnvironment(environment);
        QVERIFY2(service.start({}), qPrintable(service.output()));
        // More connections than descriptors left: accepting fails until some close.
        std::vector<std::unique_ptr<RawConnection>> hoarded;
        // 70 connections against a limit of 64 descriptors. The handshakes are not awaited, as
        // those beyond the limit could not finish.
        for (int i = 0; i < 70; ++i)
            hoarded.push_back(std::make_unique<RawConnection>(service));
        // Lets the work of the accepted connections die down, so that the two seconds measured
        // next show the waiting state.
        QThread::msleep(1000);
        const qint64 before = cpuTicks(service.pid());
        QThread::msleep(2000);
        const qint64 used = cpuTicks(service.pid()) - before;
        // Spinning burns the whole 2 s (200 ticks); waiting burns next to nothing.
        QVERIFY2(used >= 0 && used < ::sysconf(_SC_CLK_TCK) / 2, qPrintable(QString::number(used)));
        hoarded.clear();
        // With the descriptors free again the service must go back to accepting by itself.
        QCOMPARE(ServiceClient(service).fetch(QStringLiteral("/")).status, 200);
    }

    void stopSendsAnswersInFlight()
    {
        ServiceProcess service;
        QVERIFY2(service.start(tokenArguments() +
                               QStringList{QStringLiteral("--delay-ms"), QStringLiteral("5000")}),
                 qPrintable(service.output()));
        RawConnection connection(service);
        QVERIFY(connection.encrypted());
        connection.send(get("/api/v1/auth/register", "sourceToken: " + QByteArray(testSourceToken) + "\r\n"));
        // Long enough for the request to be handled, far short of the 5 s delay. The answer is
        // then awaited for 4 s, which ends about 4.5 s after the request, so it can arrive only if
        // the stop sends it ahead of its time.
        QThread::msleep(500);
        ::kill(pid_t(service.pid()), SIGTERM);
        // The account is committed; its answer must reach the client, not vanish with the process.
        const auto answer = connection.answer(false, 4000);
        QVERIFY2(answer, qPrintable(service.output()));
        QCOMPARE(answer->status, 200);
        QVERIFY(answer->body.contains("\"token\""));
        // A token must not be kept by any cache on its way.
        QCOMPARE(answer->header("Cache-Control"), QByteArray("no-store"));
        // An exit code of 0 means the service ended by itself after the signal and was not killed
        // by it.
        QCOMPARE(service.waitForExit(waitMs), std::optional<int>(0));
        // Read after the exit, so nothing is writing any more: one request, one answer, one
        // account.
        QCOMPARE(databaseColumn(service.databaseFile(), QStringLiteral("SELECT number FROM accounts")).size(),
                 1);
    }

private:
    ServiceProcess m_service;

private slots:
    // Qt Test finds this slot by its name and runs it first, wherever it stands in the class. The
    // shared service gets no delay or limits, only a source token.
    void initTestCase() { QVERIFY2(m_service.start(tokenArguments()), qPrintable(m_service.output())); }
    void cleanupTestCase() { m_service.stop(); }
};

QTEST_GUILESS_MAIN(TestServiceConnections)
#include "test_service_connections.moc"
