/*
 * Builds the report's UTF-8 texts, mostly one "name: value" or "name = value" line per fact, from
 * the build configuration, the globals, the preference store and the tunnel plug-in. Settings and
 * connection are coroutines because they wait on the store or the plug-in, and the raw pointers
 * given to them must stay valid until they finish. A missing store or plug-in, or a failed status
 * request, becomes a line of text instead of an error, so the caller gets something to archive.
 */
#include "diagnostics/diagnostics_report.h"

#include "globals/app_globals.h"
#include "platform/app_version.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "platform/tunnel_plugin.h"
#include "utils/app_config.h"

#include <QLocale>
#include <QSslSocket>
#include <QSysInfo>
#include <boost/json/serialize.hpp>

namespace diagnosticsreport {
namespace {

// An empty value is written out as "(none)", so field("Session", "") gives "Session: (none)" and a
// reader can tell an unset value from a cut-off line.
QByteArray field(const char *name, const QString &value)
{
    return QByteArray(name) + ": " + (value.isEmpty() ? QByteArray("(none)") : value.toUtf8()) + '\n';
}

// The length is passed along with the pointer, so the name need not end in a NUL.
QString keyName(const PrefKey &key) { return QString::fromLatin1(key.name.data(), qsizetype(key.name.size())); }

// Each wait is a statement of its own: g++ 12 mishandles a co_await inside
// a conditional expression or a switch.
QCoro::Task<QString> storedValue(PreferenceStore &store, const PrefKey &key)
{
    // Stays in place when the store has no value; a stored empty text replaces it and shows as
    // nothing after the "=".
    QString value = QStringLiteral("(not set)");
    if (key.type == PrefType::Text) {
        const std::optional<QString> text = co_await store.readText(key);
        if (text)
            value = *text;
    } else if (key.type == PrefType::Flag) {
        const std::optional<bool> flag = co_await store.readFlag(key);
        if (flag)
            value = *flag ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        // Any type other than Text and Flag is read as a list. Items are joined unquoted: "a" and
        // "b" give "[a, b]", and so would the single item "a, b".
        const std::optional<QStringList> list = co_await store.readTextList(key);
        if (list)
            value = u'[' + list->join(QStringLiteral(", ")) + u']';
    }
    co_return value;
}

} // namespace

QByteArray summary(const AppVersionQuery *version, const QDateTime &now)
{
    const AppConfig &config = AppConfig::get();
    QByteArray out = "Lumaveil VPN diagnostics\n";
    out += field("Written", now.toUTC().toString(Qt::ISODate));
    // The build configuration stands in only when there is no query object; a query that has no
    // answer shows as "(none)".
    out += field("Version", version ? version->version().value_or(QString()) : config.version);
    out += field("Build", version ? version->buildNumber().value_or(QString()) : config.buildNumber);
    // qVersion() is the Qt library loaded at run time, QT_VERSION_STR the headers compiled
    // against; the two can differ after a system update.
    out += field("Qt", QStringLiteral("%1 (built with %2)").arg(QString::fromLatin1(qVersion()),
                                                                 QStringLiteral(QT_VERSION_STR)));
    out += field("TLS library", QSslSocket::sslLibraryVersionString());
    out += field("Operating system", QSysInfo::prettyProductName());
    out += field("Kernel", QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion());
    out += field("Architecture", QSysInfo::currentCpuArchitecture());
    out += field("Desktop", qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    out += field("Session", qEnvironmentVariable("XDG_SESSION_TYPE"));
    out += field("System language", QLocale::system().name());
    out += field("API host", config.apiHost);
    out += field("Update host", config.updateHost);
    return out;
}

QCoro::Task<QByteArray> settings(PreferenceStore *store)
{
    QByteArray out;
    if (!store) {
        out = "No preference store.\n";
        co_return out;
    }
    for (const PrefKey &key : prefkeys::all) {
        // Without "=": the scrubber would take the words for the value.
        QString line = keyName(key) + QStringLiteral(" (kept in the secret store, not included)");
        // Only keys not marked secret reach the store. The reads are awaited one by one, which
        // keeps the lines in the order of prefkeys::all.
        if (!key.secret) {
            const QString value = co_await storedValue(*store, key);
            line = keyName(key) + QStringLiteral(" = ") + value;
        }
        out += line.toUtf8() + '\n';
    }
    co_return out;
}

QCoro::Task<QByteArray> connection(TunnelPlugin *tunnel)
{
    QByteArray out;
    out += field("Chosen server", AppGlobals::selectedServerLocation);
    out += field("Server code", AppGlobals::selectedServerCode);
    // Only whether a device token exists is told; the token itself never enters this text.
    out += field("Signed in", AppGlobals::deviceToken.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"));
    if (!tunnel) {
        out += field("Tunnel status", QStringLiteral("no tunnel plug-in"));
        co_return out;
    }
    const TunnelAnswer answer = co_await tunnel->status();
    // Reading the error below relies on it being set whenever ok() is false.
    if (!answer.ok()) {
        out += field("Tunnel status", QStringLiteral("not known: ") + *answer.error);
        co_return out;
    }
    // A string is taken as it is, since serialising it would add JSON quotes and escapes; any
    // other kind of value is shown as its JSON text.
    const QString status = answer.result.is_string()
                               ? QString::fromStdString(std::string(answer.result.as_string()))
                               : QString::fromStdString(boost::json::serialize(answer.result));
    out += field("Tunnel status", status);
    co_return out;
}

QByteArray serviceLog(const std::optional<QStringList> &lines)
{
    // No list and an empty list differ: the first gives this sentence, the second an empty text.
    if (!lines)
        return "The tunnel service gave no log lines.\n";
    QByteArray out;
    for (const QString &line : *lines)
        out += line.toUtf8() + '\n';
    return out;
}

} // namespace diagnosticsreport
