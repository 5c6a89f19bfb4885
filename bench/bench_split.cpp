// Split tunnelling on a real tunnel, in the world of the end-to-end test
// (network namespaces of its own, a peer that counts by source address which
// way each datagram came, cgroup2 in a mount namespace of its own):
//
// - 200 starts of a chosen program with "Open" (the client's own code): how
//   many first packets left outside the tunnel (the aim is none);
// - 200 starts of the chosen program by anyone else (a plain fork and exec,
//   as a menu, a terminal or a script starts it): how many first packets
//   left outside it (its sockets are marked as they are made), and how long
//   after the program began to run it was also in the tunnel's cgroup
//   (median and worst; the service moves it when the kernel's process
//   connector tells it of the start);
// - what the socket-marking program costs every socket made on the machine:
//   socket() and close() in a loop, attached over not attached;
// - start-up: from starting the program to its first instruction of its own
//   (its main, which writes the time), chosen or not.
//
// Twice: with the tunnel service run as root, which keeps the cgroup and
// moves the processes itself (the kernel's process connector tells it of
// each start), and then as the unit runs it, with this process below root's
// user manager, where the client makes the cgroup and fills it (a look
// through /proc every 100 ms).
//
// Wall time, since the work is done by other processes. Prints the counts
// and ratios; asserts nothing. Needs root, /dev/net/tun, wireguard-go and
// nft; says why otherwise.

#include "bench_report.h"
#include "split/open_in_tunnel.h"
#include "fixtures/split_world.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/tunnel_wire.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace tunneltest;

namespace {

constexpr int openPort = 7101, watchedPort = 7102, unchosenPort = 7103;
constexpr int starts = 200;

SplitWorld *g_world = nullptr;
LocalTunnelPlugin *g_tunnel = nullptr;
QString g_clockFile, g_openEntry;
QString g_cgroupPath; // the chosen programs' cgroup, as /proc/PID/cgroup names it

// A short wait that lets this process's own work run meanwhile (the client's
// look through /proc, in the second round).
void pause(unsigned long us)
{
    QCoreApplication::processEvents();
    QThread::usleep(us);
}

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// When the probe with this pid began to run (its own line in the clock
// file), waiting up to 5 s for it; -1 when it never said.
qint64 probeStarted(pid_t pid)
{
    const QByteArray prefix = QByteArray::number(pid) + ' ';
    const QDeadlineTimer deadline(5000);
    do {
        QFile file(g_clockFile);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.startsWith(prefix))
                    return line.mid(prefix.size()).toLongLong();
        QThread::usleep(200);
    } while (!deadline.hasExpired());
    return -1;
}

// A plain fork and exec of a probe, as a menu or a shell starts a program:
// first datagram at once, the second lifeMs later.
pid_t spawnProbe(const QString &program, int port, int lifeMs)
{
    const QByteArray path = QFile::encodeName(program), host = SplitWorld::target,
                     portText = QByteArray::number(port), interval = QByteArray::number(lifeMs);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(path.constData(), path.constData(), host.constData(), portText.constData(), "2",
                interval.constData(), "0", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return child;
}

bool inTunnelCgroup(pid_t pid)
{
    QFile cgroup(QStringLiteral("/proc/%1/cgroup").arg(pid));
    return cgroup.open(QIODevice::ReadOnly) &&
           cgroup.readAll().contains("0::" + g_cgroupPath.toLatin1() + '\n');
}

// Only the probes: the fixture's own children are its business.
void reap(std::vector<pid_t> &pids, int flags)
{
    std::erase_if(pids, [flags](pid_t pid) { return ::waitpid(pid, nullptr, flags) == pid; });
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The counts after every datagram of a round has had time to arrive.
SplitWorld::Arrived settle(int port, qint64 expected)
{
    SplitWorld::Arrived total;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const SplitWorld::Arrived now = g_world->arrived(port);
        total.tunnel += now.tunnel;
        total.plain += now.plain;
        if (total.tunnel + total.plain >= expected)
            break;
        QThread::msleep(100);
    }
    return total;
}

void openedStarts(const char *round)
{
    g_world->forget();
    std::vector<double> latencies;
    for (int i = 0; i < starts; ++i) {
        const qint64 begun = monotonicNs();
        const QString error = QCoro::waitFor(openintunnel::open(g_tunnel, g_openEntry));
        if (!error.isEmpty()) {
            std::printf("open: %s\n", qPrintable(error));
            return;
        }
        // Reaped by open() itself: its pid is the clock file's newest line.
        QFile file(g_clockFile);
        QDeadlineTimer deadline(5000);
        qint64 ran = -1;
        while (ran < 0 && !deadline.hasExpired()) {
            if (file.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
                file.close();
                if (lines.size() == i + 1 && !lines.last().isEmpty())
                    ran = lines.last().split(' ').value(1).toLongLong();
            }
            if (ran < 0)
                pause(200);
        }
        if (ran > 0)
            latencies.push_back(double(ran - begun) / 1e6);
    }
    const SplitWorld::Arrived arrived = settle(openPort, starts);
    std::printf(
        "%s: opened with \"Open\": %d starts, first packets through the tunnel %lld, outside it %lld (aim: 0), "
        "lost %lld\n",
        round, starts, arrived.tunnel, arrived.plain, starts - arrived.tunnel - arrived.plain);
    std::printf("%s: start-up with \"Open\", to the program's main: median %.2f ms\n", round, median(latencies));
    QFile::remove(g_clockFile);
}

void watchedStarts(const char *round)
{
    g_world->forget();
    std::vector<double> moves, startups;
    std::vector<pid_t> running;
    int neverMoved = 0;
    for (int i = 0; i < starts; ++i) {
        const qint64 begun = monotonicNs();
        const pid_t pid = spawnProbe(g_world->chosen(), watchedPort, 300);
        running.push_back(pid);
        qint64 moved = -1;
        const QDeadlineTimer deadline(1000);
        while (!deadline.hasExpired()) {
            if (inTunnelCgroup(pid)) {
                moved = monotonicNs();
                break;
            }
            pause(100);
        }
        const qint64 ran = probeStarted(pid);
        if (ran > 0)
            startups.push_back(double(ran - begun) / 1e6);
        if (moved < 0)
            ++neverMoved;
        else if (ran > 0)
            moves.push_back(std::max(0.0, double(moved - ran) / 1e6));
        reap(running, WNOHANG);
    }
    reap(running, 0);
    const SplitWorld::Arrived arrived = settle(watchedPort, 2 * starts);
    // The second datagram of each goes 300 ms after the first, long after
    // the move: whatever went outside was a first one.
    std::printf(
        "%s: started otherwise: %d starts, datagrams outside the tunnel %lld of %d (aim: 0), not moved within "
        "1 s: %d\n",
        round, starts, arrived.plain, 2 * starts, neverMoved);
    if (!moves.empty())
        std::printf(
            "%s: moved after the program began to run: median %.2f ms, worst %.2f ms (seen every 0.1 ms)\n",
            round, median(moves), *std::max_element(moves.begin(), moves.end()));
    std::printf("%s: start-up of the chosen program started otherwise, to its main: median %.2f ms\n", round,
                median(startups));
    QFile::remove(g_clockFile);
}

qint64 threadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One socket() and close() of a UDP socket, in ns of this thread's CPU time
// (the kernel's work for the calls counts, other processes' does not): the
// median of 7 runs of 100,000, by a process whose program is not chosen
// (every other program on the machine).
double socketCostNs()
{
    constexpr int rounds = 7, perRound = 100000;
    std::vector<double> perSocket;
    for (int r = 0; r < rounds; ++r) {
        const qint64 begun = threadCpuNs();
        for (int i = 0; i < perRound; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd >= 0)
                ::close(fd);
        }
        perSocket.push_back(double(threadCpuNs() - begun) / perRound);
    }
    return median(perSocket);
}

// Start-up to main, chosen (watched) or not, as Google Benchmark runs.
void BM_Start(benchmark::State &state, bool chosen)
{
    for (auto _ : state) {
        const qint64 begun = monotonicNs();
        const pid_t pid =
            spawnProbe(chosen ? g_world->chosen() : g_world->other(), chosen ? watchedPort : unchosenPort, 0);
        const qint64 ran = probeStarted(pid);
        ::waitpid(pid, nullptr, 0);
        if (ran < 0) {
            state.SkipWithError("the probe did not start");
            return;
        }
        state.SetIterationTime(double(ran - begun) / 1e9);
    }
    QFile::remove(g_clockFile);
}
BENCHMARK_CAPTURE(BM_Start, unchosen, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Start, chosen, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Start-up to main through "Open", against the same fork and exec without
// asking the service to place the child first.
void BM_Open(benchmark::State &state)
{
    for (auto _ : state) {
        QFile::remove(g_clockFile);
        const qint64 begun = monotonicNs();
        const QString error = QCoro::waitFor(openintunnel::open(g_tunnel, g_openEntry));
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        qint64 ran = -1;
        const QDeadlineTimer deadline(5000);
        while (ran < 0 && !deadline.hasExpired()) {
            QFile file(g_clockFile);
            if (file.open(QIODevice::ReadOnly))
                ran = file.readAll().trimmed().split(' ').value(1).toLongLong();
            if (ran <= 0) {
                ran = -1;
                QThread::usleep(100);
            }
        }
        if (ran < 0) {
            state.SkipWithError("the probe did not start");
            return;
        }
        state.SetIterationTime(double(ran - begun) / 1e9);
    }
    QFile::remove(g_clockFile);
}
BENCHMARK(BM_Open)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines as they come, also into a pipe
    if (const auto why = SplitWorld::skipReason()) {
        std::printf("bench_split skipped: %s\n", qPrintable(*why));
        return 0;
    }
    SplitWorld world;
    g_world = &world;
    if (const auto failed =
            world.setUp(QStringLiteral(LUMAVEIL_SPLIT_PROBE), {openPort, watchedPort, unchosenPort})) {
        std::printf("bench_split: no world: %s\n", qPrintable(*failed));
        return 1;
    }
    if (const QString error = world.connectWith({world.chosen()}); !error.isEmpty()) {
        std::printf("bench_split: no split tunnel: %s\n%s\n", qPrintable(error),
                    qPrintable(world.tunneld().output()));
        return 1;
    }
    QTemporaryDir scratch;
    g_clockFile = scratch.filePath(QStringLiteral("clock"));
    qputenv("LUMAVEIL_PROBE_CLOCK", QFile::encodeName(g_clockFile));
    g_openEntry = scratch.filePath(QStringLiteral("probe.desktop"));
    QFile entry(g_openEntry);
    if (!entry.open(QIODevice::WriteOnly))
        return 1;
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Probe\nExec=%1 %2 %3 1 0 0\n")
                    .arg(world.chosen(), QLatin1String(SplitWorld::target))
                    .arg(openPort)
                    .toUtf8());
    entry.close();

    // From here this thread, and every program it starts, is in the client's
    // network namespace, where the tunnel is.
    const int ns =
        ::open(qPrintable(QStringLiteral("/run/netns/") + world.clientNs().name()), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        std::printf("bench_split: cannot enter the client namespace\n");
        return 1;
    }
    ::close(ns);
    LocalTunnelPlugin tunnel(world.tunneld().channel(), TunnelSettings::fromBuild());
    g_tunnel = &tunnel;
    g_cgroupPath = world.cgroupPath();

    const char *asRoot = "service as root";
    std::printf("%s: %s\n", asRoot, qPrintable(world.lastNotice()));
    const double attachedNs = socketCostNs();
    openedStarts(asRoot);
    watchedStarts(asRoot);

    benchmark::Initialize(&argc, argv);
    benchreport::RecordingReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double unchosen = reporter.time["BM_Start/unchosen"], chosen = reporter.time["BM_Start/chosen"],
                 opened = reporter.time["BM_Open"];
    benchreport::printRatio("chosen/unchosen start-up (started otherwise; aim: at most 1.1)", chosen,
                            unchosen);
    benchreport::printRatio("open/unchosen start-up (with \"Open\")", opened, unchosen);

    // The disconnect detached the program.
    world.disconnect();
    const double detachedNs = socketCostNs();
    std::printf("socket()+close(): %.0f ns with the socket-marking program attached, %.0f ns without\n",
                attachedNs, detachedNs);
    benchreport::printRatio("socket()+close() with/without the socket-marking program (aim: at most 1.1)",
                            attachedNs, detachedNs);

    // The shipped way: the service as its unit runs it, this process below
    // root's user manager, the client's own cgroup.
    if (const auto failed = world.restartTunneld(true)) {
        std::printf("bench_split: %s\n", qPrintable(*failed));
        return 1;
    }
    const auto back = qScopeGuard([&] { world.leaveUserManager(); });
    const std::optional<QString> manager = world.enterUserManager();
    if (!manager) {
        std::printf("bench_split: cannot lay out a user manager's cgroups\n");
        return 1;
    }
    LocalTunnelPlugin client(world.tunneld().channel(), TunnelSettings::fromBuild());
    g_tunnel = &client;
    g_cgroupPath = *manager + u'/' + QLatin1String(tunnelwire::splitCgroupName);
    const QString connected = QStringLiteral("status connected");
    const qsizetype before = world.tunneld().output().count(connected);
    const TunnelAnswer answer = QCoro::waitFor(client.connectTunnel(
        world.config(), QStringLiteral(R"([{"entry":"/x/probe.desktop","executables":["%1"]}])").arg(world.chosen())));
    const QDeadlineTimer deadline(15000);
    while (answer.ok() && world.tunneld().output().count(connected) == before && !deadline.hasExpired())
        pause(10000);
    if (!answer.ok() || deadline.hasExpired()) {
        std::printf("bench_split: no split tunnel in the client's cgroup: %s\n",
                    qPrintable(answer.error.value_or(QString())));
        return 1;
    }
    const char *asUnit = "client's cgroup, service as its unit runs it";
    std::printf("%s: %s\n", asUnit, qPrintable(answer.notice));
    openedStarts(asUnit);
    watchedStarts(asUnit);
    QCoro::waitFor(client.disconnectTunnel());
    return 0;
}
