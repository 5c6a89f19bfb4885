// The updater's two costs the user can feel: hashing the installed program
// before an update is offered (against b2sum over the same files, in the
// same run, wall time: the hasher's point is to use every core), and how
// often download progress reaches the card however many files arrive.
// Nothing here asserts on time; ratios are printed at the end.
//
// Besides the updater's own hasher, the same work on every core with
// libsodium's crypto_generichash, OpenSSL's EVP BLAKE2b-512 (what the hasher
// uses) and Qt's BLAKE2b shows which library hashes fastest.

#include "updater/file_hasher.h"
#include "updater/update_downloader.h"
#include "utils/app_config.h"

#ifdef LUMAVEIL_BENCH_DOWNLOADS
#include "fixtures/https_fixture.h"
#endif

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <openssl/evp.h>
#include <sodium.h>

namespace {

// A program of a few hundred files, about 200 MB: some large libraries and
// many small resources, with content that does not repeat within a file.
struct Program {
    // Owns the folder: QTemporaryDir deletes the whole tree when the Program is destroyed.
    QTemporaryDir dir;
    QStringList files;
    // Sum of the sizes of one full pass over the files; the hashing benchmarks multiply it by
    // their iterations to report throughput.
    qint64 bytes = 0;

    Program()
    {
        quint64 state = 0x9E3779B97F4A7C15ull;
        // A xorshift generator writing eight bytes per step. The state is captured by reference
        // and runs on from file to file, so two files do not start with the same bytes. It must
        // start nonzero, since zero would only ever yield zero. A tail shorter than eight bytes
        // would stay unfilled, so the sizes below are all multiples of 512.
        const auto fill = [&state](QByteArray &buffer) {
            auto *words = reinterpret_cast<quint64 *>(buffer.data());
            for (qsizetype i = 0; i < buffer.size() / 8; ++i) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                words[i] = state;
            }
        };
        // The three groups give 366 files: 100,663,296 bytes in the large ones, 70,164,480 in the
        // middle ones and 24,192,000 in the small ones, 195,019,776 together.
        QList<qint64> sizes;
        for (int i = 0; i < 6; ++i)
            sizes << 16 * 1024 * 1024; // large libraries
        for (int i = 0; i < 60; ++i)
            sizes << 1024 * 1024 + i * 4096;
        for (int i = 0; i < 300; ++i)
            sizes << 4096 + i * 512; // small resources
        QByteArray buffer;
        for (int i = 0; i < sizes.size(); ++i) {
            // Spreads the files over eight folders: file 10 becomes data/part2/file10.bin.
            const QString relative = QStringLiteral("data/part%1/file%2.bin").arg(i % 8).arg(i);
            const QString path = dir.filePath(relative);
            QDir().mkpath(QFileInfo(path).absolutePath());
            buffer.resize(sizes[i]);
            fill(buffer);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(buffer);
            files << path;
            bytes += sizes[i];
        }
    }
};

// Built on the first call and shared from then on. main makes that call before the benchmarks run,
// so writing the files is not part of a measured time.
Program &program()
{
    static Program p;
    return p;
}

void BM_B2sum(benchmark::State &state)
{
    const QString b2sum = QStandardPaths::findExecutable(QStringLiteral("b2sum"));
    // Leaving before the loop records no median, so main prints the ratios to b2sum as not
    // measured.
    if (b2sum.isEmpty()) {
        state.SkipWithError("b2sum not found");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        // One process gets every path as an argument, so its start is paid once per pass and is
        // part of the measured time.
        process.start(b2sum, program().files);
        // -1 waits without a limit; the default would give up after 30 seconds and cut the
        // measurement short.
        process.waitForFinished(-1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * program().bytes);
}

void BM_HashInstalledProgram(benchmark::State &state)
{
    // The hasher is given the folder, not the list of files, so finding them counts towards its
    // time; BM_AllCores starts from a ready list.
    for (auto _ : state)
        benchmark::DoNotOptimize(filehasher::hashFolder(program().dir.path(), {QStringLiteral("update")}));
    state.SetBytesProcessed(int64_t(state.iterations()) * program().bytes);
}

// One file's BLAKE2b-512 with each library, read the way the hasher reads.
template <typename Add, typename Finish> QByteArray hashWith(const QString &path, Add add, Finish finish)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, and neither add nor finish is called.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Chunks of 1 MiB: a 16 MiB file takes 16 calls of add, a 4096-byte one a single call. The
    // buffer can start uninitialized because add sees only the n bytes just read.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    // read() returns 0 at the end of the file and -1 on an error; both end the loop.
    for (qint64 n; (n = file.read(buffer.data(), buffer.size())) > 0;)
        add(buffer.constData(), n);
    return finish();
}

QByteArray hashSodium(const QString &path)
{
    crypto_generichash_state state;
    // No key, and a digest of 64 bytes, which is 512 bits. The length is part of BLAKE2b's
    // parameters, so the final call must ask for the same 64.
    crypto_generichash_init(&state, nullptr, 0, 64);
    return hashWith(
        path,
        [&](const char *data, qint64 n) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(data),
                                      static_cast<unsigned long long>(n));
        },
        [&] {
            QByteArray digest(64, Qt::Uninitialized);
            crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(digest.data()), 64);
            return digest;
        });
}

QByteArray hashOpenSsl(const QString &path)
{
    // The smart pointer frees the context on every path, including the early return of hashWith
    // when the file does not open.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr);
    return hashWith(
        path, [&](const char *data, qint64 n) { EVP_DigestUpdate(ctx.get(), data, size_t(n)); },
        [&] {
            // Sized for the largest digest OpenSSL has, then cut to the length actually written,
            // 64 bytes here.
            QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
            unsigned int size = 0;
            EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(digest.data()), &size);
            digest.resize(size);
            return digest;
        });
}

QByteArray hashQt(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_512);
    // QByteArrayView only points into the read buffer, so no chunk is copied on its way to the
    // hash.
    return hashWith(
        path, [&](const char *data, qint64 n) { hash.addData(QByteArrayView(data, n)); },
        [&] { return hash.result(); });
}

// Every file hashed on every core, largest first, as the hasher schedules them.
template <QByteArray (*hash)(const QString &)> void BM_AllCores(benchmark::State &state)
{
    QStringList files = program().files;
    // Sorted once, outside the timed loop, because the comparison asks the file system for sizes.
    // With the largest first, no 16 MiB file is left to start last and keep one thread busy while
    // the others idle.
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return QFileInfo(a).size() > QFileInfo(b).size(); });
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // blockingMapped returns only when every file is hashed, so an iteration covers the whole set.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QtConcurrent::blockingMapped(&pool, files, [](const QString &f) { return hash(f); }));
    state.SetBytesProcessed(int64_t(state.iterations()) * program().bytes);
}

// Real time is needed here because b2sum works in a child process, whose CPU time is not this
// thread's. Each repetition is one full pass, and the median of the five is what RecordingReporter
// keeps.
BENCHMARK(BM_B2sum)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HashInstalledProgram)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The name set here is the key main uses to look up the median, so the two must be changed
// together.
BENCHMARK_TEMPLATE(BM_AllCores, hashSodium)
    ->Name("BM_AllCoresLibsodium")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_AllCores, hashOpenSsl)
    ->Name("BM_AllCoresOpenSsl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_AllCores, hashQt)
    ->Name("BM_AllCoresQt")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

#ifdef LUMAVEIL_BENCH_DOWNLOADS
// Progress updates per second of download while many small files arrive
// from a loopback server, and how many files were fetched.
double g_updatesPerSecond = 0;

void BM_DownloadProgressPace(benchmark::State &state)
{
    const int fileCount = int(state.range(0));
    HttpsFixture server;
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    AppConfig config = AppConfig::fromBuild();
    config.caFile = server.caFile();
    AppConfig::set(config);
    QList<HashEntry> files;
    // Length and letter both depend on i, so no two files are alike: files 0 and 26 are both
    // filled with 'a', but hold 32768 and 32794 bytes.
    for (int i = 0; i < fileCount; ++i) {
        const QByteArray content(32 * 1024 + i, char('a' + i % 26));
        Blake2b digest;
        digest.add(content);
        // The list names file 7 with a backslash, data\f7.bin, while the server offers it at
        // /b/data/f7.bin; the downloader gets /b as its base address.
        const QString path = QStringLiteral("data\\f%1.bin").arg(i);
        files.append({path, digest.base64(), content.size()});
        server.route("GET", "/b/data/f" + QByteArray::number(i) + ".bin",
                     HttpsFixture::text(200, "application/octet-stream", content));
    }
    qint64 updates = 0;
    double seconds = 0;
    for (auto _ : state) {
        // A fresh folder for each iteration, so that no file from the previous one is already
        // there.
        QTemporaryDir target;
        UpdateDownloader downloader(server.url("/b"), files, target.path());
        QEventLoop loop;
        QObject::connect(&downloader, &UpdateDownloader::progressed, [&updates] { ++updates; });
        // Connected before start(), and finished has to arrive once the loop runs: a quit() before
        // exec() would have no effect.
        QObject::connect(&downloader, &UpdateDownloader::finished, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        downloader.start();
        loop.exec();
        seconds += timer.elapsed() / 1000.0;
    }
    // Both totals run over all iterations: 90 updates in 3 seconds make 30 per second.
    g_updatesPerSecond = seconds > 0 ? double(updates) / seconds : 0;
    state.counters["updates_per_second"] = g_updatesPerSecond;
}
BENCHMARK(BM_DownloadProgressPace)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

// Prints as the console reporter does and also keeps each median for the ratios main prints at the
// end. Times are in the benchmark's own unit, so they can be divided by one another only because
// all the hashing benchmarks use milliseconds.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> realTime;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // function_name is the bare name, such as BM_B2sum, without the suffixes for
            // iterations, repeats and real time that the console shows.
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                realTime[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Picks libsodium's code for this processor before it is measured.
    if (sodium_init() < 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The first use of program(), which writes all the files to disk.
    std::printf("program: %lld files, %lld bytes; %d cores\n", static_cast<long long>(program().files.size()),
                static_cast<long long>(program().bytes), QThread::idealThreadCount());
    // Both read from the page cache, not the disk.
    filehasher::hashFolder(program().dir.path());

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A benchmark left out by a filter has no entry, and operator[] then gives 0, which the checks
    // below take as not measured.
    const double b2sum = reporter.realTime["BM_B2sum"];
    // Below 1 means faster than b2sum: 50 ms against 200 ms prints 0.25.
    const auto ratio = [&](const char *line, const char *name) {
        const double time = reporter.realTime[name];
        if (time > 0 && b2sum > 0)
            std::printf("ratio %s/b2sum: %.2f\n", line, time / b2sum);
        else
            std::printf("ratio %s/b2sum: not measured\n", line);
    };
    ratio("hash_installed_program", "BM_HashInstalledProgram");
    ratio("all_cores_libsodium", "BM_AllCoresLibsodium");
    ratio("all_cores_openssl", "BM_AllCoresOpenSsl");
    ratio("all_cores_qt", "BM_AllCoresQt");
    // The hasher's own walk and scheduling, over the bare library on every core.
    const double bare = reporter.realTime["BM_AllCoresOpenSsl"];
    if (bare > 0)
        std::printf("ratio hash_installed_program/all_cores_openssl: %.2f\n",
                    reporter.realTime["BM_HashInstalledProgram"] / bare);
#ifdef LUMAVEIL_BENCH_DOWNLOADS
    // Shows 0.0 when the download benchmark was filtered out or its server did not start.
    std::printf("progress updates per second while downloading: %.1f (aim: at most about 30)\n",
                g_updatesPerSecond);
#endif
    return 0;
}
