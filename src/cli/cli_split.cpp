// The tool's split tunnelling and diagnostics commands: the same stored
// choice the split tunnelling screen edits (the applications' desktop entry
// paths), a command started inside the tunnel as "Open" starts an
// application, and the diagnostics archive the settings screen exports.

#include "cli/cli_output.h"
#include "cli/cli_tool.h"

#include "diagnostics/diagnostics_exporter.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "split/installed_apps.h"
#include "split/open_in_tunnel.h"
#include "utils/app_context.h"
#include "utils/console_ring.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <sys/wait.h>

namespace cli {

namespace {

QString say(const char *key) { return translations::text(key); }
QString say(const char *key, const QString &value) { return say(key).replace(QStringLiteral("{}"), value); }

// A desktop entry given as a path, or as an id ("firefox" or
// "firefox.desktop") looked up in the application folders as menus do.
QString resolveEntry(const QString &entry)
{
    if (entry.contains(u'/')) {
        const QFileInfo file(entry);
        return file.isFile() ? file.absoluteFilePath() : QString();
    }
    const QString name = entry.endsWith(QLatin1String(".desktop")) ? entry : entry + QStringLiteral(".desktop");
    for (const QString &folder : installedapps::desktopEntryFolders())
        if (const QFileInfo file(QDir(folder).filePath(name)); file.isFile())
            return file.absoluteFilePath();
    return {};
}

// Whether a stored path is the one an entry names: the same path, or the
// same desktop entry id.
bool sameEntry(const QString &stored, const QString &entry, const QString &resolved)
{
    if (!resolved.isEmpty() && stored == resolved)
        return true;
    const QString id = QFileInfo(stored).fileName();
    return id == entry || id == entry + QStringLiteral(".desktop");
}

} // namespace

QCoro::Task<int> Tool::split()
{
    PreferenceStore &store = AppContext::preferenceStore();
    const QString word = m_inv.words.value(0);
    if (word == u"on" || word == u"off") {
        if (!co_await store.writeFlag(prefkeys::splitTunnelingEnabled, word == u"on"))
            co_return fail(say("an_error_occured"));
        out(columns({{say("cli_label_split"), say(word == u"on" ? "cli_on" : "cli_off")}}));
        co_return 0;
    }
    const bool enabled = (co_await store.readFlag(prefkeys::splitTunnelingEnabled)).value_or(false);
    const QStringList apps = (co_await store.readTextList(prefkeys::splitTunnelingApps)).value_or(QStringList());
    QList<QStringList> rows{{say("cli_label_split"), say(enabled ? "cli_on" : "cli_off")}};
    for (const QString &path : apps) {
        const QString name = installedapps::desktopEntryGroup(path).value(QStringLiteral("Name"));
        rows << QStringList{name.isEmpty() ? QFileInfo(path).fileName() : name, path};
    }
    out(columns(rows));
    co_return 0;
}

QCoro::Task<int> Tool::splitEdit()
{
    const bool add = m_inv.command == u"split add";
    PreferenceStore &store = AppContext::preferenceStore();
    const QString entry = m_inv.words.value(0);
    const QString resolved = resolveEntry(entry);
    QStringList apps = (co_await store.readTextList(prefkeys::splitTunnelingApps)).value_or(QStringList());
    if (add) {
        if (resolved.isEmpty()) {
            err(say("cli_entry_not_found", entry));
            co_return 1;
        }
        if (!apps.contains(resolved))
            apps << resolved;
    } else {
        const qsizetype before = apps.size();
        apps.removeIf([&](const QString &stored) { return sameEntry(stored, entry, resolved); });
        if (apps.size() == before) {
            err(say("cli_entry_not_found", entry));
            co_return 1;
        }
    }
    if (!co_await store.writeTextList(prefkeys::splitTunnelingApps, apps))
        co_return fail(say("an_error_occured"));
    co_return 0;
}

QCoro::Task<int> Tool::splitRun()
{
    if (!co_await requireService())
        co_return 1;
    QStringList arguments = m_inv.words;
    const QString program = arguments[0].contains(u'/') ? QFileInfo(arguments[0]).absoluteFilePath()
                                                        : QStandardPaths::findExecutable(arguments[0]);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        err(say("cli_command_not_found", arguments[0]));
        co_return 1;
    }
    arguments[0] = program;
    const openintunnel::Started started =
        co_await openintunnel::startInTunnel(AppContext::get().tunnel, arguments, false);
    if (!started.error.isEmpty()) {
        if (started.pid > 0)
            ::waitpid(pid_t(started.pid), nullptr, 0);
        co_return fail(say("open_in_tunnel_failed") + QStringLiteral(" (") + started.error + u')');
    }
    // The command has the terminal now: Ctrl-C is its to handle, and the
    // tool ends with it, passing on how it ended.
    const auto oldInt = std::signal(SIGINT, SIG_IGN);
    const auto oldQuit = std::signal(SIGQUIT, SIG_IGN);
    int status = 0;
    while (::waitpid(pid_t(started.pid), &status, 0) < 0 && errno == EINTR) {
    }
    std::signal(SIGINT, oldInt);
    std::signal(SIGQUIT, oldQuit);
    if (WIFEXITED(status))
        co_return WEXITSTATUS(status);
    co_return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

QCoro::Task<int> Tool::diagnosticsExport()
{
    // The window's kept console lines, read as they are on disk.
    ConsoleRing ring(ConsoleRing::defaultFolder());
    DiagnosticsExporter::Sources sources = DiagnosticsExporter::fromContext();
    sources.console = &ring;
    DiagnosticsExporter exporter(sources);
    const QString path = QFileInfo(m_inv.words.value(0)).absoluteFilePath();
    const DiagnosticsExporter::Result result = co_await exporter.exportTo(path);
    if (!result.ok()) {
        err(say("diagnostics_export_failed") + QStringLiteral(" (") + result.error + u')');
        co_return 1;
    }
    out(say("diagnostics_exported") + u' ' + path);
    co_return 0;
}

} // namespace cli
