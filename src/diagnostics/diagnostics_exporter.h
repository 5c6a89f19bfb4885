#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

class AppVersionQuery;
class ConsoleRing;
class PreferenceStore;
class TunnelPlugin;
class TunnelServiceLog;

// "Export diagnostics": one tar archive, written where the user chose, that
// holds what support needs to understand a problem — the client's recent
// console lines, the tunnel service's recent lines, versions and platform,
// the settings and the connection state — with every secret scrubbed
// (account numbers, tokens, keys, configurations; see secret_scrubber.h).
// Nothing is sent anywhere: the user decides what to do with the file.
//
// Entries, inside a folder named like the suggested file:
//   summary.txt, settings.txt, connection.txt, client-console.log,
//   tunnel-service.log
class DiagnosticsExporter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // Where the texts come from; any of them may be missing (null), and the
    // archive then says so in its place.
    struct Sources {
        PreferenceStore *preferences = nullptr;
        TunnelPlugin *tunnel = nullptr;
        const AppVersionQuery *appVersion = nullptr;
        const ConsoleRing *console = nullptr;
        TunnelServiceLog *serviceLog = nullptr;
    };
    // The running client's, from the process context.
    static Sources fromContext();

    struct Result {
        QString error; // empty when the archive was written
        bool ok() const { return error.isEmpty(); }
    };

    explicit DiagnosticsExporter(Sources sources, QObject *parent = nullptr);

    // Writes the archive to path, replacing a file there only once the new
    // one is complete; the file is the user's alone (0600) from the moment
    // it is created, and a link at path is replaced, never followed. The error says
    // why, for the console; a view shows its own translated words.
    QCoro::Task<Result> exportTo(QString path, QDateTime now = QDateTime::currentDateTimeUtc());

    // For a view's save dialog: "lumaveil-diagnostics-<date>-<time>.tar".
    Q_INVOKABLE QString suggestedFileName() const;
    // exportTo() for a view: a local file address from a dialog; the outcome
    // comes as exportFinished(). Ignored while an export runs.
    Q_INVOKABLE void exportToUrl(const QUrl &location);
    bool busy() const { return m_busy; }

signals:
    void busyChanged();
    void exportFinished(bool ok, const QString &error);

private:
    QCoro::Task<> runExport(QString path);
    void setBusy(bool busy);

    Sources m_sources;
    bool m_busy = false;
};
