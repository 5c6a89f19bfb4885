/*
 * Packs a summary, the settings, the connection, recent console lines and the tunnel service's log
 * into one tar file. exportToUrl() checks the chosen place and starts runExport(), which holds the
 * busy flag while exportTo() works and then reports through exportFinished(). exportTo() gathers
 * the sections first, scrubs them together and only then builds and writes the archive.
 */
#include "diagnostics/diagnostics_exporter.h"

#include "diagnostics/diagnostics_report.h"
#include "diagnostics/tar_writer.h"
#include "globals/app_globals.h"
#include "platform/tunnel_service_log.h"
#include "utils/app_context.h"
#include "utils/console_ring.h"
#include "utils/private_file.h"
#include "utils/secret_scrubber.h"

#include <QPointer>

namespace {
QString baseName(const QDateTime &now)
{
    // Names both the folder inside the archive and the suggested file. The time is UTC to the
    // second, so 09:05:07 ends the name in "-090507".
    return QStringLiteral("lumaveil-diagnostics-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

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
    // Stays without a value when there is no service log to ask, which the report can tell from an
    // empty list of lines.
    std::optional<QStringList> serviceLines;
    if (sources.serviceLog)
        serviceLines = co_await sources.serviceLog->recentLines();
    entries.append({folder + QStringLiteral("tunnel-service.log"), diagnosticsreport::serviceLog(serviceLines)});

    // Read after the waits: the account may have changed meanwhile.
    const QStringList known{AppGlobals::accountNumber, AppGlobals::deviceToken};
    // One pass over the finished list, so a section added above is scrubbed as well.
    for (tarwriter::Entry &entry : entries)
        entry.data = secretscrubber::scrub(QString::fromUtf8(entry.data), known).toUtf8();

    // An empty text from write() means success; otherwise it is the reason, reported with the
    // path.
    if (const QString error = privatefile::write(path, tarwriter::build(entries, now)); !error.isEmpty())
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
        // Reported without the busy flag having been set, as no export was started.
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
    // If the exporter went during the wait, the file may still have been written, but no signal is
    // sent.
    if (!self)
        co_return;
    // Cleared before the signal, so a listener can start another export from its handler.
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
