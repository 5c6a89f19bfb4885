// The connection as a user meets it, in the end-to-end tests' world (two
// network namespaces, the reference service's WireGuard peer, the tunnel
// service as its unit runs it, this process as the signed-in client):
//
// - connect time: from pressing the home screen's connect button to the
//   first "connected" (the first WireGuard handshake completed), over what a
//   person does by hand for the same peer: one HTTPS request to the service
//   for a configuration, `wg-quick up` of it in the client namespace and one
//   ping through the tunnel (which ends once the handshake is done and the
//   answer is back). Wall time, medians.
// - statistics wake-ups: connected, with the home screen's statistics shown,
//   how many "statistics" requests the client sends per second (counted by a
//   relay in front of the tunnel service's request socket), and the client's
//   context switches against a window where the tunnel is down.
//
// Prints the figures; asserts nothing. Needs root and /dev/net/tun; says why
// otherwise.
//
//   bench_connection [--statistics_seconds=30] [Google Benchmark flags]

#include "bench_report.h"
#include "child_process.h"
#include "desktop/home/home_screen_desktop.h"
#include "fixtures/tunnel_world.h"
#include "globals/app_globals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace tunneltest;

namespace {

TunnelWorld *g_world = nullptr;
QTemporaryDir *g_files = nullptr;

// Runs the event loop for ms without waking up on its own meanwhile (unlike
// QTest::qWait, which sleeps in steps of 10 ms).
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A program run in the client namespace (entered by setns before exec, as a
// shell in that namespace would run it); whether it succeeded.
bool inClientNamespace(const QString &program, const QStringList &arguments)
{
    const int nsFd =
        ::open(qPrintable(QStringLiteral("/run/netns/") + g_world->clientNs().name()), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0)
        return false;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([nsFd] {
        if (::setns(nsFd, CLONE_NEWNET) != 0)
            ::_exit(126);
    });
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    ::close(nsFd);
    if (!ok)
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
    return ok;
}

// A new home screen, as after signing in, once its opening requests (easy
// connect, the tunnel's set-up) are answered; null when it found no server.
// It hears of the tunnel's status with the service's next report.
HomeScreenDesktop *freshHomeScreen()
{
    auto *home = new HomeScreenDesktop;
    g_world->navigator().replaceAll(home);
    const bool ready = QTest::qWaitFor([] { return !AppGlobals::selectedServerToken.isEmpty(); }, 15000);
    runEventLoop(500);
    g_world->tunnel().settle(std::chrono::seconds(5));
    return ready ? home : nullptr;
}

// Presses the button and runs the event loop until the screen shows status
// (the press itself finished too); the milliseconds until it showed it, or
// nothing.
std::optional<double> press(HomeScreenDesktop *home, TunnelStatus status)
{
    QElapsedTimer clock;
    std::optional<double> shownAfter;
    bool finished = false;
    QEventLoop loop;
    const auto check = [&] {
        if (!shownAfter && home->tunnelStatus() == status)
            shownAfter = double(clock.nsecsElapsed()) / 1e6;
        if (shownAfter && finished)
            loop.quit();
    };
    const QMetaObject::Connection a =
        QObject::connect(home, &HomeScreenDesktop::tunnelStatusChanged, &loop, check);
    const QMetaObject::Connection b = QObject::connect(home, &HomeScreenDesktop::pressFinished, &loop, [&] {
        finished = true;
        check();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    clock.start();
    home->pressConnect();
    loop.exec();
    QObject::disconnect(a);
    QObject::disconnect(b);
    return finished ? shownAfter : std::nullopt;
}

// The home screen's connect button, until the screen shows "connected". A
// screen of its own each time: five presses on one screen lock the button.
void BM_ConnectButton(benchmark::State &state)
{
    double toConnecting = 0;
    for (auto _ : state) {
        HomeScreenDesktop *home = freshHomeScreen();
        // Where the time goes: until the service reports "connecting" (the
        // configuration fetched and handed over), and the rest.
        QElapsedTimer clock;
        const QMetaObject::Connection connecting =
            home ? QObject::connect(home, &HomeScreenDesktop::tunnelStatusChanged, home,
                                    [&] {
                                        if (home->tunnelStatus() == TunnelStatus::Connecting)
                                            toConnecting += double(clock.nsecsElapsed()) / 1e6;
                                    })
                 : QMetaObject::Connection();
        clock.start();
        const std::optional<double> connected = home ? press(home, TunnelStatus::Connected) : std::nullopt;
        QObject::disconnect(connecting);
        if (connected)
            state.SetIterationTime(*connected / 1000.0);
        const bool down =
            connected && press(home, TunnelStatus::Disconnected).has_value() &&
            QTest::qWaitFor([] { return !g_world->clientNs().hasLink(g_world->clientInterface()); });
        if (!connected || !down) {
            state.SkipWithError("the home screen did not connect and disconnect");
            break;
        }
    }
    state.counters["to_connecting_ms"] = benchmark::Counter(toConnecting, benchmark::Counter::kAvgIterations);
}

// The same by hand: the configuration from the service (the client's own
// request, through the project's HTTP stack on a connection kept open, as
// the client's is), `wg-quick up` of it and one ping through the tunnel.
// wg-quick returns once the interface is up; the ping's answer comes after
// the first handshake.
void BM_WgQuickPlusHttps(benchmark::State &state)
{
    ServiceClient api(g_world->service());
    api.headers["sourceToken"] = testSourceToken;
    const QString name = QStringLiteral("wgq") + g_world->suffix();
    const QString file = g_files->filePath(name + QStringLiteral(".conf"));
    const auto down = [&] {
        inClientNamespace(QStringLiteral("wg-quick"), {QStringLiteral("down"), file});
        // wireguard-go ends shortly after its interface; its control socket goes with it.
        return QTest::qWaitFor(
            [&] { return !QFile::exists(QStringLiteral("/var/run/wireguard/%1.sock").arg(name)); }, 3000);
    };
    double https = 0, wgQuick = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const Reply reply = api.connect(g_world->deviceToken(), AppGlobals::selectedServerToken);
        https += double(clock.nsecsElapsed()) / 1e6;
        QString config =
            QString::fromUtf8(QByteArray::fromBase64(jsonText(reply.data(), "config").toLatin1()));
        // No resolvconf here: the DNS line goes.
        config.remove(QRegularExpression(QStringLiteral("(?m)^DNS *=.*\\n")));
        QFile out(file);
        bool ok = config.contains(u"[Peer]") && out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                  out.write(config.toUtf8()) > 0;
        out.close();
        const qint64 upFrom = clock.nsecsElapsed();
        ok = ok && inClientNamespace(QStringLiteral("wg-quick"), {QStringLiteral("up"), file});
        wgQuick += double(clock.nsecsElapsed() - upFrom) / 1e6;
        bool answered = false;
        for (int attempt = 0; ok && !answered && attempt < 5; ++attempt)
            answered = inClientNamespace(QStringLiteral("ping"),
                                         {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                                          QStringLiteral("2"), QStringLiteral("10.64.0.1")});
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!down() || !answered) {
            state.SkipWithError("wg-quick's tunnel did not carry a ping, or did not go");
            break;
        }
    }
    state.counters["https_ms"] = benchmark::Counter(https, benchmark::Counter::kAvgIterations);
    state.counters["wg_quick_up_ms"] = benchmark::Counter(wgQuick, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ConnectButton)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WgQuickPlusHttps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Between the client and the tunnel service's request socket, in a thread of
// its own: passes every byte on and notes when a "statistics" request went by.
class RequestRelay : public QThread {
public:
    RequestRelay(QString listenPath, QString servicePath)
        : m_listenPath(std::move(listenPath)), m_servicePath(std::move(servicePath))
    {
    }

    bool startListening()
    {
        start();
        while (!m_ready.loadAcquire())
            QThread::msleep(5);
        return m_ready.loadAcquire() > 0;
    }

    // Monotonic milliseconds of each "statistics" request seen.
    QList<qint64> statisticsTimes()
    {
        const QMutexLocker lock(&m_mutex);
        return m_times;
    }
    pid_t threadId() const { return m_tid.loadAcquire(); }
    qint64 now() const { return m_clock.elapsed(); }

protected:
    void run() override
    {
        m_tid.storeRelease(::gettid());
        QLocalServer server;
        if (!server.listen(m_listenPath)) {
            m_ready.storeRelease(-1);
            return;
        }
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this, &server] {
            while (QLocalSocket *client = server.nextPendingConnection())
                pipe(client);
        });
        m_ready.storeRelease(1);
        exec();
    }

private:
    void pipe(QLocalSocket *client)
    {
        auto *service = new QLocalSocket(client);
        auto *lines = new QByteArray;
        QObject::connect(client, &QObject::destroyed, [lines] { delete lines; });
        service->connectToServer(m_servicePath);
        if (!service->waitForConnected(5000)) {
            client->deleteLater();
            return;
        }
        QObject::connect(client, &QLocalSocket::readyRead, client, [this, client, service, lines] {
            const QByteArray bytes = client->readAll();
            service->write(bytes);
            *lines += bytes;
            for (qsizetype end = lines->indexOf('\n'); end >= 0; end = lines->indexOf('\n')) {
                if (lines->left(end).contains("\"method\":\"statistics\"")) {
                    const QMutexLocker lock(&m_mutex);
                    m_times << m_clock.elapsed();
                }
                lines->remove(0, end + 1);
            }
        });
        QObject::connect(service, &QLocalSocket::readyRead, client,
                         [client, service] { client->write(service->readAll()); });
        QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(service, &QLocalSocket::disconnected, client, &QLocalSocket::disconnectFromServer);
    }

    const QString m_listenPath;
    const QString m_servicePath;
    QAtomicInt m_ready = 0;
    QAtomicInteger<pid_t> m_tid = 0;
    QMutex m_mutex;
    QList<qint64> m_times;
    QElapsedTimer m_clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
};

// Voluntary and involuntary context switches of one of this process's threads.
struct Switches {
    long long voluntary = 0;
    long long all = 0;
};
Switches switchesOf(pid_t tid)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    Switches s;
    if (!status.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const long long n = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        if (line.startsWith("voluntary_ctxt_switches:")) {
            s.voluntary = n;
            s.all += n;
        } else if (line.startsWith("nonvoluntary_ctxt_switches:"))
            s.all += n;
    }
    return s;
}

// One window of seconds with the event loop running: the statistics
// requests that went by, and the client's context switches per second (the
// main thread's voluntary ones; all of its threads' but the relay's).
struct Window {
    QList<qint64> requests;
    double mainVoluntary = 0;
    double allThreads = 0;
};
Window measure(RequestRelay &relay, int seconds)
{
    const qint64 from = relay.now();
    const Switches main0 = switchesOf(::getpid()), relay0 = switchesOf(relay.threadId());
    const procstat::Activity all0 = procstat::activity(::getpid());
    runEventLoop(seconds * 1000);
    const Switches main1 = switchesOf(::getpid()), relay1 = switchesOf(relay.threadId());
    const procstat::Activity all1 = procstat::activity(::getpid());
    const qint64 to = relay.now();
    Window w;
    for (const qint64 at : relay.statisticsTimes())
        if (at >= from && at <= to)
            w.requests << at;
    w.mainVoluntary = double(main1.voluntary - main0.voluntary) / seconds;
    w.allThreads = double((all1.switches - all0.switches) - (relay1.all - relay0.all)) / seconds;
    return w;
}

// Connected with the statistics shown (what the home screen's view sets
// while the block is on screen), against the same screen disconnected.
void measureStatistics(int seconds)
{
    // The relay takes the service's request socket's place before the
    // client's first request opens the channel.
    TunneldProcess &tunneld = g_world->tunneld();
    const QString moved = tunneld.folder() + QStringLiteral("/service.sock");
    if (!QFile::rename(tunneld.requestSocket(), moved)) {
        std::printf("statistics wake-ups per second: not measured (cannot move the request socket)\n");
        return;
    }
    RequestRelay relay(tunneld.requestSocket(), moved);
    if (!relay.startListening()) {
        std::printf("statistics wake-ups per second: not measured (the relay cannot listen)\n");
        return;
    }
    HomeScreenDesktop *home = freshHomeScreen();
    if (home)
        home->statistics()->setShown(true);
    if (!home || !press(home, TunnelStatus::Connected)) {
        std::printf("statistics wake-ups per second: not measured (no connection)\n");
    } else {
        runEventLoop(2000);
        const Window up = measure(relay, seconds);
        press(home, TunnelStatus::Disconnected);
        runEventLoop(2000);
        const Window down = measure(relay, seconds);
        // The rate between the first and the last request of the window, so
        // that where the window starts in the poller's second counts for nothing.
        const qsizetype n = up.requests.size();
        const double span = n > 1 ? double(up.requests.last() - up.requests.first()) / 1000.0 : 0;
        if (span > 0)
            std::printf(
                "statistics wake-ups per second: %.3f (%lld statistics requests over %.1f s, shown and "
                "connected; aim: at most 1)\n",
                double(n - 1) / span, static_cast<long long>(n), span);
        else
            std::printf("statistics wake-ups per second: not measured (%lld requests)\n",
                        static_cast<long long>(n));
        std::printf("  statistics requests while disconnected: %lld in %d s\n",
                    static_cast<long long>(down.requests.size()), seconds);
        std::printf("  client main thread, voluntary context switches per second: %.1f connected, %.1f "
                    "disconnected\n",
                    up.mainVoluntary, down.mainVoluntary);
        std::printf("  client, all threads, context switches per second: %.1f connected, %.1f disconnected\n",
                    up.allThreads, down.allThreads);
    }
    relay.quit();
    relay.wait();
}

std::optional<QString> skipReason()
{
    if (const auto why = tunnelSkipReason())
        return why;
    for (const char *tool : {"wg-quick", "ping"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("needs ") + QLatin1String(tool);
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    const int statisticsSeconds = benchreport::takeIntFlag(argc, argv, "statistics_seconds", 30);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (const auto why = skipReason()) {
        std::printf("bench_connection skipped: %s\n", qPrintable(*why));
        return 0;
    }
    QTemporaryDir files;
    g_files = &files;

    // A world for the connect times, and a fresh one for the statistics,
    // whose request channel goes through the relay from its first request.
    {
        TunnelWorld world;
        g_world = &world;
        if (const QString failed = world.start(); !failed.isEmpty()) {
            std::printf("bench_connection skipped: %s\n", qPrintable(failed));
            return 0;
        }
        benchreport::RecordingReporter reporter(true);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        const double button = reporter.time["BM_ConnectButton"];
        const double byHand = reporter.time["BM_WgQuickPlusHttps"];
        std::printf("connect button to connected: %.1f ms; wg-quick plus HTTPS: %.1f ms (medians)\n", button,
                    byHand);
        benchreport::printRatio("connect_to_connected/wg_quick_plus_https", button, byHand);
    }
    if (statisticsSeconds > 0) {
        TunnelWorld world;
        g_world = &world;
        if (const QString failed = world.start(); !failed.isEmpty()) {
            std::printf("statistics wake-ups per second: not measured (%s)\n", qPrintable(failed));
            return 0;
        }
        measureStatistics(statisticsSeconds);
    }
    g_world = nullptr;
    return 0;
}
