// How long finding the applications for split tunnelling takes, against
// `find` listing the same generated folder: 2,000 bundles (and as many
// files, links and other folders beside them), the one folder scanned twice
// as when HOME is unset, plus 2,000 desktop entries. Printed as ratios;
// nothing here asserts on time.

#include "bench_report.h"
#include "split/installed_apps.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int count = 2000;

const QTemporaryDir &tree()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        QDir root(dir.path());
        root.mkpath(QStringLiteral("Applications"));
        root.mkpath(QStringLiteral("applications"));
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("App %1").arg(i, 4, 10, QLatin1Char('0'));
            root.mkpath(QStringLiteral("Applications/") + name + QStringLiteral(".app/Contents"));
            root.mkpath(QStringLiteral("Applications/") + name + QStringLiteral(" data"));
            QFile file(dir.filePath(QStringLiteral("Applications/") + name + QStringLiteral(".txt")));
            file.open(QIODevice::WriteOnly);
            QFile entry(dir.filePath(QStringLiteral("applications/app%1.desktop").arg(i)));
            entry.open(QIODevice::WriteOnly);
            entry.write(
                QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nName[de]=%1 (de)\nExec=app\n")
                    .arg(name)
                    .toUtf8());
        }
        made = true;
    }
    return dir;
}

QString bundles()
{
    return tree().filePath(QStringLiteral("Applications"));
}

void BM_BundleScan(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(installedapps::scanBundles({bundles(), bundles()}));
}

void BM_Discover(benchmark::State &state)
{
    const QStringList entries{tree().filePath(QStringLiteral("applications"))};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            installedapps::discover({bundles(), bundles()}, entries, QStringLiteral("de_DE")));
}

// The peer: find lists the same directories, twice, as one process each.
void BM_Find(benchmark::State &state)
{
    const QStringList args{bundles(),
                           bundles(),
                           QStringLiteral("-mindepth"),
                           QStringLiteral("1"),
                           QStringLiteral("-maxdepth"),
                           QStringLiteral("1"),
                           QStringLiteral("-type"),
                           QStringLiteral("d"),
                           QStringLiteral("-iname"),
                           QStringLiteral("*.app")};
    for (auto _ : state) {
        QProcess find;
        find.start(QStringLiteral("find"), args);
        find.waitForFinished(-1);
        benchmark::DoNotOptimize(find.readAllStandardOutput());
    }
}

// Wall time: the peer's work happens in another process.
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BundleScan)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Discover)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tree();
    benchreport::RecordingReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto &t = reporter.time;
    benchreport::printRatio("bundle_scan/find", t["BM_BundleScan"], t["BM_Find"]);
    benchreport::printRatio("discover_with_desktop_entries/find", t["BM_Discover"], t["BM_Find"]);
    return 0;
}
