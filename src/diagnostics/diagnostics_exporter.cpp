#include "diagnostics/diagnostics_exporter.h"

#include "diagnostics/diagnostics_report.h"
#include "diagnostics/tar_writer.h"
#include "globals/app_globals.h"
#include "platform/tunnel_service_log.h"
#include "utils/app_context.h"
#include "utils/console_ring.h"
#include "utils/secret_scrubber.h"

#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
QString baseName(const QDateTime &now)
{
    return QStringLiteral("lumaveil-diagnostics-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

#ifdef Q_OS_UNIX
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The archive goes to a new file in the same folder that is the user's alone
// from the moment it exists (O_EXCL, 0600; a link at its name is not
// followed), and is then renamed onto the chosen path: whatever was there,
// a link included, is replaced rather than written through, and the path
// never holds a half-written archive. The error is empty on success.
QString writePrivately(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return systemError();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    QString error;
    if (done != bytes.size() || ::fsync(fd) != 0)
        error = systemError();
    if (::close(fd) != 0 && error.isEmpty())
        error = systemError();
    if (error.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
        error = systemError();
    if (!error.isEmpty())
        ::unlink(temporary.constData());
    return error;
}
#else
QString writePrivately(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(bytes);
    return file.commit() ? QString() : file.errorString();
}
#endif

} // namespace

DiagnosticsExporter::Sources DiagnosticsExporter::fromContext()
{
    const AppContext &context = AppContext::get();
    Sources sources;
    sources.preferences = context.preferences;
    sources.tunnel = context.tunnel;
    sources.appVersion = context.appVersion;
    sources.console = context.consoleRing;
    sources.serviceLog = context.serviceLog;
    return sources;
}

DiagnosticsExporter::DiagnosticsExporter(Sources sources, QObject *parent)
    : QObject(parent), m_sources(sources)
{
}

QCoro::Task<DiagnosticsExporter::Result> DiagnosticsExporter::exportTo(QString path, QDateTime now)
{
    const Sources sources = m_sources; // this object may go while the service answers
    QList<tarwriter::Entry> entries;
    const QString folder = baseName(now) + u'/';
    entries.append({folder + QStringLiteral("summary.txt"), diagnosticsreport::summary(sources.appVersion, now)});
    const QByteArray settings = co_await diagnosticsreport::settings(sources.preferences);
    entries.append({folder + QStringLiteral("settings.txt"), settings});
    const QByteArray connection = co_await diagnosticsreport::connection(sources.tunnel);
    entries.append({folder + QStringLiteral("connection.txt"), connection});
    entries.append({folder + QStringLiteral("client-console.log"),
                    sources.console ? sources.console->recentText() : QByteArray("No console lines were kept.\n")});
    std::optional<QStringList> serviceLines;
    if (sources.serviceLog)
        serviceLines = co_await sources.serviceLog->recentLines();
    entries.append({folder + QStringLiteral("tunnel-service.log"), diagnosticsreport::serviceLog(serviceLines)});

    // Read after the waits: the account may have changed meanwhile.
    const QStringList known{AppGlobals::accountNumber, AppGlobals::deviceToken};
    for (tarwriter::Entry &entry : entries)
        entry.data = secretscrubber::scrub(QString::fromUtf8(entry.data), known).toUtf8();

    if (const QString error = writePrivately(path, tarwriter::build(entries, now)); !error.isEmpty())
        co_return Result{QStringLiteral("Cannot write %1: %2").arg(path, error)};
    co_return Result{};
}

QString DiagnosticsExporter::suggestedFileName() const
{
    return baseName(QDateTime::currentDateTimeUtc()) + QStringLiteral(".tar");
}

void DiagnosticsExporter::exportToUrl(const QUrl &location)
{
    if (m_busy)
        return;
    if (!location.isLocalFile()) {
        emit exportFinished(false, QStringLiteral("Choose a file on this computer."));
        return;
    }
    runExport(location.toLocalFile());
}

QCoro::Task<> DiagnosticsExporter::runExport(QString path)
{
    QPointer<DiagnosticsExporter> self(this);
    setBusy(true);
    const Result result = co_await exportTo(path);
    if (!self)
        co_return;
    setBusy(false);
    emit exportFinished(result.ok(), result.error);
}

void DiagnosticsExporter::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}
