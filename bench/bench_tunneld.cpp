// How long the tunnel service takes from the "connect" request to the
// "connected" report, over bringing the same configuration up by hand with
// the same tools (wireguard-go, wg, ip) from the same process; and the same
// service with its firewall (the kill switch, installed with every connect)
// over one started with --no-firewall, so what protection costs a connect. Everything runs in a network namespace of
// the benchmark's own, which the whole process enters first: the firewall
// table never reaches this machine's namespace. Wall time, since the work is
// done by child processes. Prints the ratios; asserts nothing. Needs root
// and /dev/net/tun; says why otherwise.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <boost/json.hpp>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <unistd.h>

namespace json = boost::json;

namespace {

QString g_netns;
QString g_keyFile;
QString g_privateKey;
QString g_peerKey;
struct Service {
    QString channel;
    QString interfaceName;
};
Service g_protected, g_unprotected;

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
         QByteArray *out = nullptr)
{
    QProcess process;
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    const bool ok = process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (out)
        *out = process.readAllStandardOutput();
    if (!ok)
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
    return ok;
}

void waitUntilGone(const QString &interfaceName)
{
    // wireguard-go's daemon ends shortly after its interface; its control
    // socket goes with it.
    const QDeadlineTimer deadline(3000);
    while (QFile::exists(QStringLiteral("/var/run/wireguard/%1.sock").arg(interfaceName)) && !deadline.hasExpired())
        QThread::msleep(2);
}

// The same configuration, as a person would bring it up.
void BM_ByHand(benchmark::State &state)
{
    const QString name = QStringLiteral("bh0");
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const bool ok =
            run(QStringLiteral("wireguard-go"), {name}) &&
            run(QStringLiteral("wg"),
                {QStringLiteral("set"), name, QStringLiteral("private-key"), g_keyFile, QStringLiteral("peer"), g_peerKey,
                 QStringLiteral("endpoint"), QStringLiteral("10.252.0.1:51820"), QStringLiteral("allowed-ips"),
                 QStringLiteral("10.64.0.0/10"), QStringLiteral("persistent-keepalive"), QStringLiteral("25")}) &&
            run(QStringLiteral("ip"), {QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("10.64.0.2/32"),
                                       QStringLiteral("dev"), name}) &&
            run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), name,
                                       QStringLiteral("mtu"), QStringLiteral("1420"), QStringLiteral("up")}) &&
            run(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.64.0.0/10"),
                                       QStringLiteral("dev"), name});
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("dev"), name});
        waitUntilGone(name);
        if (!ok) {
            state.SkipWithError("bringing the tunnel up by hand failed");
            break;
        }
    }
}

std::optional<QByteArray> readLine(QLocalSocket &socket, QByteArray &buffer, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (const qsizetype end = buffer.indexOf('\n'); end >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            return line;
        }
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
        buffer += socket.readAll();
    }
}

bool waitForStatus(QLocalSocket &listener, QByteArray &buffer, const char *status)
{
    const QByteArray wanted = QByteArray("{\"status\":\"") + status + "\"}";
    while (const auto line = readLine(listener, buffer, 15000))
        if (*line == wanted)
            return true;
    return false;
}

void send(QLocalSocket &client, qint64 id, const char *method, const json::object &args)
{
    client.write(QByteArray::fromStdString(json::serialize(json::object{{"id", id}, {"method", method}, {"args", args}})) +
                 '\n');
    client.flush();
}

// The client's "connect", until the service reports "connected".
void BM_TunnelService(benchmark::State &state, const Service *service)
{
    QLocalSocket client, listener;
    client.connectToServer(service->channel + QStringLiteral(".sock"));
    listener.connectToServer(service->channel + QStringLiteral("/status.sock"));
    if (!client.waitForConnected(5000) || !listener.waitForConnected(5000)) {
        state.SkipWithError("the tunnel service does not answer");
        return;
    }
    QByteArray reports, answers;
    waitForStatus(listener, reports, "disconnected");
    const QString cfg = QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.64.0.2/32\nMTU = 1420\n\n[Peer]\n"
                                       "PublicKey = %2\nEndpoint = 10.252.0.1:51820\nAllowedIPs = 10.64.0.0/10\n"
                                       "PersistentKeepalive = 25\n")
                            .arg(g_privateKey, g_peerKey);
    const json::object connectArgs{{"cfg", cfg.toStdString()}};
    qint64 id = 1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        send(client, id++, "connect", connectArgs);
        const bool ok = waitForStatus(listener, reports, "connected");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        send(client, id++, "disconnect", {});
        const bool down = waitForStatus(listener, reports, "disconnected");
        waitUntilGone(service->interfaceName);
        // What the service does after the report (removing the firewall
        // table) belongs to the disconnect: an answer after it says it is done.
        const qint64 settled = id++;
        send(client, settled, "status", {});
        const QByteArray answered = "{\"id\":" + QByteArray::number(settled) + ',';
        while (const auto line = readLine(client, answers, 15000))
            if (line->startsWith(answered))
                break;
        if (!ok || !down) {
            state.SkipWithError("the tunnel service did not report connected and disconnected");
            break;
        }
    }
}

// Alternating, so that a busy moment of the machine falls on both.
BENCHMARK(BM_ByHand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_TunnelService, protected, &g_protected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_TunnelService, unprotected, &g_unprotected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians; // real time per iteration, by benchmark name
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

std::optional<std::string> skipReason()
{
    if (::geteuid() != 0)
        return "needs root (network namespaces, WireGuard interfaces)";
    if (!QFile::exists(QStringLiteral("/dev/net/tun")))
        return "needs /dev/net/tun";
    for (const char *tool : {"ip", "wg", "wireguard-go"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin")}).isEmpty())
            return std::string("needs ") + tool;
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (const auto why = skipReason()) {
        std::printf("bench_tunneld skipped: %s\n", why->c_str());
        return 0;
    }
    // The whole process moves into a namespace of its own before any thread
    // starts, so that every command it runs works there.
    g_netns = QStringLiteral("lvbench-%1").arg(QCoreApplication::applicationPid());
    if (!run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), g_netns})) {
        std::printf("bench_tunneld skipped: cannot create a network namespace\n");
        return 0;
    }
    const int nsFd = ::open(qPrintable(QStringLiteral("/run/netns/") + g_netns), O_RDONLY | O_CLOEXEC);
    const bool entered = nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0;
    // The name goes at once; the namespace lives as long as the process in it.
    run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), g_netns});
    if (!entered) {
        std::printf("bench_tunneld skipped: cannot enter the network namespace\n");
        return 0;
    }
    run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("va"), QStringLiteral("type"),
                               QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("vb")});
    run(QStringLiteral("ip"), {QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("10.252.0.2/24"),
                               QStringLiteral("dev"), QStringLiteral("va")});
    run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("va"), QStringLiteral("up")});
    run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("vb"), QStringLiteral("up")});

    QTemporaryDir dir;
    QByteArray key, peer;
    run(QStringLiteral("wg"), {QStringLiteral("genkey")}, {}, &key);
    run(QStringLiteral("wg"), {QStringLiteral("genkey")}, {}, &peer);
    run(QStringLiteral("wg"), {QStringLiteral("pubkey")}, peer, &peer);
    g_privateKey = QString::fromLatin1(key.trimmed());
    g_peerKey = QString::fromLatin1(peer.trimmed());
    g_keyFile = dir.filePath(QStringLiteral("private.key"));
    QFile file(g_keyFile);
    file.open(QIODevice::WriteOnly);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(key);
    file.close();

    // Two services side by side, records in folders of their own below /run;
    // the API host given as an address, so neither looks a name up.
    QTemporaryDir state(QStringLiteral("/run/lumaveil-bench-XXXXXX"));
    const auto start = [&](QProcess &tunneld, Service &service, const QString &prefix, bool withFirewall) {
        service.channel = dir.filePath(prefix + QStringLiteral("-tunnel"));
        service.interfaceName = prefix + QStringLiteral("-wireguard");
        tunneld.setStandardErrorFile(QProcess::nullDevice());
        QStringList arguments{QStringLiteral("--socket"), service.channel, QStringLiteral("--state-dir"),
                              state.filePath(prefix), QStringLiteral("--interface-prefix"), prefix,
                              QStringLiteral("--backend"), QStringLiteral("wireguard-go"), QStringLiteral("--api-host"),
                              QStringLiteral("127.0.0.1"),
                              // The peer here never answers: this measures the bring-up, not a handshake.
                              QStringLiteral("--handshake-limit"), QStringLiteral("0")};
        if (!withFirewall)
            arguments << QStringLiteral("--no-firewall");
        tunneld.start(QStringLiteral(LUMAVEIL_TUNNELD_BINARY), arguments);
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(service.channel + QStringLiteral("/status.sock")) && !deadline.hasExpired())
            QThread::msleep(10);
    };
    QProcess withFirewall, withoutFirewall;
    start(withFirewall, g_protected, QStringLiteral("bs"), true);
    start(withoutFirewall, g_unprotected, QStringLiteral("bn"), false);

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (QProcess *tunneld : {&withFirewall, &withoutFirewall}) {
        ::kill(pid_t(tunneld->processId()), SIGTERM);
        tunneld->waitForFinished(10000);
    }

    const double byHand = reporter.medians["BM_ByHand"];
    const double service = reporter.medians["BM_TunnelService/unprotected"];
    const double protectedService = reporter.medians["BM_TunnelService/protected"];
    if (byHand > 0 && service > 0)
        std::printf("ratio connect_to_connected/by_hand: %.2f (aim: at most 1.5)\n", service / byHand);
    else
        std::printf("ratio connect_to_connected/by_hand: not measured\n");
    if (service > 0 && protectedService > 0)
        std::printf("ratio protected/unprotected connect: %.2f (aim: at most 1.15)\n", protectedService / service);
    else
        std::printf("ratio protected/unprotected connect: not measured\n");
    return 0;
}
