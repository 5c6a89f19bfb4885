// The client as a user meets it, against the floor (a minimal Qt Quick window
// program): wall time from process start to the welcome screen's first frame,
// resident memory on the home screen, and how often an idle home screen wakes
// up. The floor also runs with the welcome screen's Qt Quick Controls in it
// (Material and Basic), which says what the controls take of those budgets by
// themselves. The reference service runs on loopback with a data folder of
// its own; every program draws offscreen with the software renderer. Prints
// ratios; asserts nothing.
//
//   bench_client [--memory_runs=5] [--idle_seconds=10] [--trace_runs=5] [--smaps_dir=DIR]
//                [Google Benchmark flags]
//
// With --smaps_dir, each memory sample's /proc/PID/smaps is kept there
// (floor-N.smaps, home-N.smaps, …) to see what the memory is.

#include "bench_report.h"
#include "build_settings.h"
#include "child_process.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

const int kLineTimeoutMs = 90000; // a loaded two-core machine is slow, not broken

// A desktop that shows StatusNotifierItems: a session bus of the benchmark's
// own with org.kde.StatusNotifierWatcher on it, as a panel provides. The
// client decides on its tray by that name (the bus daemon answers); the
// registrations it sends are answered whenever this process runs its loop.
class WatcherStandIn : public QDBusVirtualObject {
public:
    bool start(const QString &folder)
    {
        if (!m_bus.start(folder))
            return false;
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("watcher"));
        return bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this) &&
               bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~WatcherStandIn() override { QDBusConnection::disconnectFromBus(QStringLiteral("watcher")); }
    QString address() const { return m_bus.address(); }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem"))
            return false;
        connection.send(message.createReply());
        return true;
    }

private:
    testsupport::PrivateBus m_bus;
};

// The reference service on a free loopback port, and one account on it.
class ServiceRig {
public:
    bool start()
    {
        if (!watcher.start(folder.filePath(QString())))
            std::fprintf(stderr, "no session bus with a StatusNotifierWatcher: the client runs without a tray\n");
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        port = probe.serverPort();
        probe.close();
        const QString data = folder.filePath(QStringLiteral("service"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!service.start(QStringLiteral(LUMAVEIL_SERVICE_BINARY),
                           {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                            QStringLiteral("--data"), data},
                           env) ||
            !service.waitForLine(QStringLiteral("lumaveil-service listening"), 30000)) {
            std::fprintf(stderr, "the reference service did not start:\n%s\n", qPrintable(service.output()));
            return false;
        }
        caFile = data + QStringLiteral("/tls/ca.pem");
        return registerAccount();
    }

    // The tunnel service, where this machine can run it (as root): without
    // one the client keeps trying to reach it, which an idle measurement
    // would count. False when it is not running.
    bool startTunnelService()
    {
#ifdef LUMAVEIL_TUNNELD_BINARY
        if (geteuid() != 0)
            return false;
        const QString dir = folder.filePath(QStringLiteral("tunneld"));
        QDir().mkpath(dir);
        tunnelSocket = dir + QStringLiteral("/tunnel");
        if (tunneld.start(QStringLiteral(LUMAVEIL_TUNNELD_BINARY),
                          {QStringLiteral("--socket"), tunnelSocket, QStringLiteral("--state-dir"),
                           dir + QStringLiteral("/state"), QStringLiteral("--interface-prefix"),
                           QStringLiteral("lvbench")},
                          QProcessEnvironment::systemEnvironment()) &&
            tunneld.waitForLine(QStringLiteral("lumaveil-tunneld: listening"), 30000))
            return true;
        std::fprintf(stderr, "the tunnel service did not start:\n%s\n", qPrintable(tunneld.output()));
        tunnelSocket.clear();
#endif
        return false;
    }

    // What both programs run with: offscreen, software rendering, folders of
    // their own under run, nothing but loopback.
    QProcessEnvironment environment(const QString &run) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A session bus with a tray watcher and no secret service: the tray is
        // a StatusNotifierItem and the credentials are in the secrets file.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (!watcher.address().isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), watcher.address());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        for (const char *name :
             {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString path = run + u'/' + QString::fromLatin1(name).toLower();
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QString::fromLatin1(name), path);
        }
        const QString base = QStringLiteral("127.0.0.1:%1").arg(port);
        env.insert(QStringLiteral("LUMAVEIL_API_HOST"), base);
        env.insert(QStringLiteral("LUMAVEIL_UPDATE_HOST"), base);
        env.insert(QStringLiteral("LUMAVEIL_WEB_BASE_URL"), QStringLiteral("https://") + base);
        env.insert(QStringLiteral("LUMAVEIL_PROBE_URLS"), QStringLiteral("https://%1/").arg(base));
        env.insert(QStringLiteral("LUMAVEIL_CA_FILE"), caFile);
        env.insert(QStringLiteral("LUMAVEIL_CONFIG_DIR"), run + QStringLiteral("/client"));
        env.insert(QStringLiteral("LUMAVEIL_TUNNEL_SOCKET"),
                   tunnelSocket.isEmpty() ? run + QStringLiteral("/tunnel") : tunnelSocket);
        env.insert(QStringLiteral("LUMAVEIL_REPORT_SCREENS"), QStringLiteral("1"));
        return env;
    }

    // A fresh folder for one run; signedIn puts the account's credentials in
    // its client configuration, the way the client stores them without a
    // desktop keyring.
    QString newRun(bool signedIn)
    {
        const QString run = folder.filePath(QStringLiteral("run-%1").arg(++runs));
        QDir().mkpath(run + QStringLiteral("/client"));
        if (signedIn) {
            QFile file(run + QStringLiteral("/client/credentials.json"));
            if (file.open(QIODevice::WriteOnly)) {
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
                file.write(QJsonDocument(QJsonObject{{QStringLiteral("account_number"), accountNumber},
                                                     {QStringLiteral("device_token"), deviceToken}})
                               .toJson(QJsonDocument::Compact));
            }
        }
        return run;
    }

    QTemporaryDir folder;
    WatcherStandIn watcher;
    ChildProcess service;
    quint16 port = 0;
    QString caFile;
    QString accountNumber;
    QString deviceToken;
    ChildProcess tunneld;
    QString tunnelSocket; // empty: no tunnel service
    int runs = 0;

private:
    bool registerAccount()
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/api/v1/auth/register").arg(port)));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(caFile));
        request.setSslConfiguration(tls);
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("sourceToken", buildsettings::sourceTokenWindows);
        QNetworkReply *reply = network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject data = QJsonDocument::fromJson(reply->readAll()).object().value(u"data").toObject();
        reply->deleteLater();
        accountNumber = data.value(u"account").toObject().value(u"account_number").toString();
        deviceToken = data.value(u"authorization").toObject().value(u"token").toString();
        if (accountNumber.isEmpty() || deviceToken.isEmpty()) {
            std::fprintf(stderr, "registering an account on the reference service failed\n");
            return false;
        }
        return true;
    }
};

ServiceRig *g_rig = nullptr;

// One program from start to the line that says its first screen is drawn.
struct Program {
    const char *binary;
    const char *shownLine;
    bool signedIn;
    const char *style = nullptr; // a Qt Quick Controls style instead of the client's own
    const char *floorControls = nullptr; // the floor's window with Qt Quick Controls in this style
};
const Program kFloor{LUMAVEIL_FLOOR_BINARY, "first frame shown", false};
const Program kFloorControls{LUMAVEIL_FLOOR_BINARY, "first frame shown", false, nullptr, "Material"};
const Program kFloorControlsBasic{LUMAVEIL_FLOOR_BINARY, "first frame shown", false, nullptr, "Basic"};
const Program kClientSplash{LUMAVEIL_CLIENT_BINARY, "screen shown: SplashScreenDesktop", false};
const Program kClientWelcome{LUMAVEIL_CLIENT_BINARY, "screen shown: WelcomeScreenDesktop", false};
const Program kClientHome{LUMAVEIL_CLIENT_BINARY, "screen shown: HomeScreenDesktop", true};
// The same screens drawn with the Basic style: what Material costs.
const Program kClientWelcomeBasic{LUMAVEIL_CLIENT_BINARY, "screen shown: WelcomeScreenDesktop", false, "Basic"};
const Program kClientHomeBasic{LUMAVEIL_CLIENT_BINARY, "screen shown: HomeScreenDesktop", true, "Basic"};

bool launch(const Program &program, ChildProcess &child, double *ms = nullptr)
{
    const QString run = g_rig->newRun(program.signedIn);
    QProcessEnvironment env = g_rig->environment(run);
    if (program.style)
        env.insert(QStringLiteral("LUMAVEIL_CONTROLS_STYLE"), QString::fromLatin1(program.style));
    QStringList arguments;
    if (program.floorControls) {
        arguments << QStringLiteral("--controls");
        env.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QString::fromLatin1(program.floorControls));
    }
    if (!child.start(QString::fromLatin1(program.binary), arguments, env))
        return false;
    const std::optional<double> shown =
        child.waitForLine(QString::fromLatin1(program.shownLine), kLineTimeoutMs);
    if (!shown) {
        std::fprintf(stderr, "%s never printed \"%s\":\n%s\n", program.binary, program.shownLine,
                     qPrintable(child.output()));
        return false;
    }
    if (ms)
        *ms = *shown;
    return true;
}

void startUp(benchmark::State &state, const Program &program)
{
    for (auto _ : state) {
        ChildProcess child;
        double ms = 0;
        if (!launch(program, child, &ms)) {
            state.SkipWithError("the program did not show its screen");
            break;
        }
        state.SetIterationTime(ms / 1000);
        child.stop();
    }
}

void BM_FloorFirstFrame(benchmark::State &state)
{
    startUp(state, kFloor);
}
// The floor with the controls the client's screens are made of: what they
// take of the client's budget by themselves.
void BM_FloorControlsFirstFrame(benchmark::State &state)
{
    startUp(state, kFloorControls);
}
// The same in the Basic style: what Material costs over the lightest style.
void BM_FloorControlsBasicFirstFrame(benchmark::State &state)
{
    startUp(state, kFloorControlsBasic);
}
// The first of the client's screens, before start-up talks to the service:
// what the client costs by itself, apart from the requests.
void BM_ClientSplashShown(benchmark::State &state)
{
    startUp(state, kClientSplash);
}
void BM_ClientWelcomeShown(benchmark::State &state)
{
    startUp(state, kClientWelcome);
}
void BM_ClientWelcomeShownBasicStyle(benchmark::State &state)
{
    startUp(state, kClientWelcomeBasic);
}
// Each start-up is timed by the program's own line (manual time): two starts
// per repetition, five repetitions.
#define LUMAVEIL_START_UP_BENCHMARK(function) \
    BENCHMARK(function)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)
LUMAVEIL_START_UP_BENCHMARK(BM_FloorFirstFrame);
LUMAVEIL_START_UP_BENCHMARK(BM_FloorControlsFirstFrame);
LUMAVEIL_START_UP_BENCHMARK(BM_FloorControlsBasicFirstFrame);
LUMAVEIL_START_UP_BENCHMARK(BM_ClientSplashShown);
LUMAVEIL_START_UP_BENCHMARK(BM_ClientWelcomeShown);
LUMAVEIL_START_UP_BENCHMARK(BM_ClientWelcomeShownBasicStyle);

long median(std::vector<long> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void pause(int ms)
{
    QThread::msleep(ms);
}

struct Sample {
    procstat::Memory memory;
    bool webEngine = false;
    bool widgets = false;
};

QString g_smapsDir; // empty: smaps are not kept

// Starts program, lets it settle on its first screen, and reads its memory.
std::optional<Sample> sampleMemory(const Program &program, int settleMs, const QString &label)
{
    ChildProcess child;
    if (!launch(program, child))
        return std::nullopt;
    pause(settleMs);
    if (!g_smapsDir.isEmpty()) {
        QFile out(QDir(g_smapsDir).filePath(label + QStringLiteral(".smaps")));
        QFile in(QStringLiteral("/proc/%1/smaps").arg(child.pid()));
        if (out.open(QIODevice::WriteOnly) && in.open(QIODevice::ReadOnly))
            out.write(in.readAll());
    }
    Sample s{procstat::memory(child.pid()), procstat::maps(child.pid(), QStringLiteral("libQt6WebEngine")),
             procstat::maps(child.pid(), QStringLiteral("libQt6Widgets"))};
    if (child.output().contains(QStringLiteral("Error fetching user info")))
        std::fprintf(stderr, "warning: the client's account check failed\n");
    child.stop();
    return s;
}

// Wake-ups per second and CPU share of program sitting on its first screen.
void measureIdle(const char *label, const Program &program, int settleMs, int seconds)
{
    ChildProcess child;
    if (!launch(program, child))
        return;
    pause(settleMs);
    const qint64 pid = child.pid();
    std::map<QString, long long> before;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const auto perThread = [&tasks] {
        std::map<QString, long long> out;
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
            QFile status(tasks + u'/' + task + QStringLiteral("/status"));
            if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
                continue;
            long long n = 0;
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.contains("ctxt_switches:"))
                    n += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            out[QString::fromUtf8(comm.readAll().trimmed()) + u'/' + task] = n;
        }
        return out;
    };
    before = perThread();
    const procstat::Activity a = procstat::activity(pid);
    pause(seconds * 1000);
    const procstat::Activity b = procstat::activity(pid);
    const std::map<QString, long long> after = perThread();
    child.stop();
    const double ticks = double(sysconf(_SC_CLK_TCK));
    std::printf("idle %s: %.1f wake-ups per second, CPU %.2f %% over %d s\n", label,
                double(b.switches - a.switches) / seconds,
                100.0 * double(b.cpuTicks - a.cpuTicks) / ticks / seconds, seconds);
    for (const auto &[thread, n] : after) {
        const auto was = before.find(thread);
        const long long d = n - (was == before.end() ? 0 : was->second);
        if (d > 0)
            std::printf("  thread %s: %.1f per second\n", qPrintable(thread), double(d) / seconds);
    }
}

// Where the client's start goes: each "start step" line of the client
// (LUMAVEIL_TRACE_START), as milliseconds from starting the process (the
// time until main() from when its first line arrived), medians of runs.
void traceStart(int runs)
{
    std::vector<QString> order;
    std::map<QString, std::vector<double>> times;
    for (int i = 0; i < runs; ++i) {
        ChildProcess child;
        QProcessEnvironment env = g_rig->environment(g_rig->newRun(false));
        env.insert(QStringLiteral("LUMAVEIL_TRACE_START"), QStringLiteral("1"));
        if (!child.start(QString::fromLatin1(kClientWelcome.binary), {}, env))
            return;
        const std::optional<double> entered = child.waitForLine(QStringLiteral("start step: main"), kLineTimeoutMs);
        const std::optional<double> shown =
            child.waitForLine(QString::fromLatin1(kClientWelcome.shownLine), kLineTimeoutMs);
        if (!entered || !shown) {
            std::fprintf(stderr, "no start trace:\n%s\n", qPrintable(child.output()));
            return;
        }
        child.stop();
        for (const QString &line : child.output().split(u'\n')) {
            if (!line.startsWith(QStringLiteral("start step: ")))
                continue;
            const QString rest = line.mid(12);
            const qsizetype space = rest.lastIndexOf(u' ');
            const QString name = rest.left(space);
            if (!times.count(name))
                order.push_back(name);
            times[name].push_back(*entered + rest.mid(space + 1).toDouble());
        }
        times[QStringLiteral("welcome screen shown (read by the benchmark)")].push_back(*shown);
    }
    order.push_back(QStringLiteral("welcome screen shown (read by the benchmark)"));
    std::printf("start trace, ms from starting the process (medians of %d):\n", runs);
    double before = 0;
    for (const QString &name : order) {
        std::vector<double> &v = times[name];
        std::sort(v.begin(), v.end());
        const double at = v[v.size() / 2];
        std::printf("  %-48s %8.1f  (+%.1f)\n", qPrintable(name), at, at - before);
        before = at;
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int memoryRuns = benchreport::takeIntFlag(argc, argv, "memory_runs", 5);
    const int idleSeconds = benchreport::takeIntFlag(argc, argv, "idle_seconds", 10);
    const int traceRuns = benchreport::takeIntFlag(argc, argv, "trace_runs", 5);
    g_smapsDir = QString::fromStdString(benchreport::takeStringFlag(argc, argv, "smaps_dir"));
    if (!g_smapsDir.isEmpty())
        QDir().mkpath(g_smapsDir);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    ServiceRig rig;
    if (!rig.start())
        return 1;
    g_rig = &rig;

    benchreport::RecordingReporter reporter(true); // wall time: the work is in other processes
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchreport::printRatio("welcome_shown/floor_first_frame", reporter.time["BM_ClientWelcomeShown"],
                            reporter.time["BM_FloorFirstFrame"]);
    benchreport::printRatio("splash_shown/floor_first_frame", reporter.time["BM_ClientSplashShown"],
                            reporter.time["BM_FloorFirstFrame"]);
    benchreport::printRatio("floor_controls_first_frame/floor_first_frame", reporter.time["BM_FloorControlsFirstFrame"],
                            reporter.time["BM_FloorFirstFrame"]);
    benchreport::printRatio("floor_controls_basic_first_frame/floor_first_frame",
                            reporter.time["BM_FloorControlsBasicFirstFrame"], reporter.time["BM_FloorFirstFrame"]);

    if (traceRuns > 0)
        traceStart(traceRuns);

    // Memory: alternated, so that drift of the machine hits both alike.
    const int settleMs = 5000;
    // Each program's samples, RSS and PSS in KiB.
    struct Samples {
        std::vector<long> rss, pss;
    } floor, home, basic, controls, controlsBasic;
    bool webEngine = false, widgets = false;
    const auto sample = [&](const Program &program, const QString &label, Samples &into) {
        const auto s = sampleMemory(program, settleMs, label);
        if (!s)
            return;
        into.rss.push_back(s->memory.rssKiB);
        into.pss.push_back(s->memory.pssKiB);
        if (&into == &home) {
            webEngine = webEngine || s->webEngine;
            widgets = widgets || s->widgets;
        }
    };
    for (int i = 0; i < memoryRuns; ++i) {
        sample(kFloor, QStringLiteral("floor-%1").arg(i), floor);
        sample(kClientHome, QStringLiteral("home-%1").arg(i), home);
        sample(kFloorControls, QStringLiteral("floor-controls-%1").arg(i), controls);
        sample(kFloorControlsBasic, QStringLiteral("floor-controls-basic-%1").arg(i), controlsBasic);
        sample(kClientHomeBasic, QStringLiteral("home-basic-%1").arg(i), basic);
    }
    std::printf("floor RSS %ld KiB, PSS %ld KiB; home screen RSS %ld KiB, PSS %ld KiB (medians of %d)\n",
                median(floor.rss), median(floor.pss), median(home.rss), median(home.pss), memoryRuns);
    benchreport::printRatio("home_rss/floor_rss", double(median(home.rss)), double(median(floor.rss)));
    benchreport::printRatio("home_pss/floor_pss", double(median(home.pss)), double(median(floor.pss)));
    std::printf("floor with the controls (Material): RSS %ld KiB, PSS %ld KiB; with the Basic style: RSS %ld KiB, "
                "PSS %ld KiB\n",
                median(controls.rss), median(controls.pss), median(controlsBasic.rss), median(controlsBasic.pss));
    benchreport::printRatio("floor_controls_rss/floor_rss", double(median(controls.rss)), double(median(floor.rss)));
    benchreport::printRatio("floor_controls_pss/floor_pss", double(median(controls.pss)), double(median(floor.pss)));
    benchreport::printRatio("floor_controls_basic_pss/floor_pss", double(median(controlsBasic.pss)),
                            double(median(floor.pss)));
    std::printf("home screen with the Basic style: RSS %ld KiB, PSS %ld KiB\n", median(basic.rss), median(basic.pss));
    benchreport::printRatio("home_pss_basic_style/home_pss", double(median(basic.pss)), double(median(home.pss)));
    benchreport::printRatio("welcome_shown_basic_style/welcome_shown", reporter.time["BM_ClientWelcomeShownBasicStyle"],
                            reporter.time["BM_ClientWelcomeShown"]);
    std::printf("web engine loaded on the home screen: %s\n", webEngine ? "yes" : "no");
    std::printf("Qt Widgets loaded on the home screen (a StatusNotifierWatcher on the bus: %s): %s\n",
                rig.watcher.address().isEmpty() ? "no" : "yes", widgets ? "yes" : "no");

    if (idleSeconds > 0) {
        measureIdle("floor", kFloor, settleMs, idleSeconds);
        measureIdle("home screen, no tunnel service", kClientHome, settleMs, idleSeconds);
        if (rig.startTunnelService())
            measureIdle("home screen, tunnel service running", kClientHome, settleMs, idleSeconds);
        else
            std::printf("idle with the tunnel service: not measured (it needs root and its binary)\n");
    }
    benchmark::Shutdown();
    return 0;
}
