#include "platform/login_autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

namespace {

// A desktop entry's Exec argument: quoted when it holds anything the format
// reserves, with its escapes, and "%" doubled (a field code otherwise).
QByteArray execArgument(const QString &argument)
{
    QString out = argument;
    out.replace(u'%', QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    if (std::none_of(out.cbegin(), out.cend(), [](QChar c) { return reserved.contains(c); }))
        return out.toUtf8();
    QString quoted;
    for (const QChar c : std::as_const(out)) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // The file format's own escapes: a backslash in a value is written
    // twice, and a line break, carriage return or tab as "\n", "\r", "\t"
    // (raw, one would end the line or break the entry).
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r")).replace(u'\t', QStringLiteral("\\t"));
    return '"' + quoted.toUtf8() + '"';
}

} // namespace

LoginAutostart::LoginAutostart(QString folder, QString executable)
    : m_folder(std::move(folder)), m_executable(std::move(executable))
{
}

QString LoginAutostart::defaultFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory specification ignores a relative path here.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString LoginAutostart::filePath() const
{
    return m_folder + u'/' + QLatin1String(kFileName);
}

bool LoginAutostart::isEnabled() const
{
    return QFile::exists(filePath());
}

QByteArray LoginAutostart::entry() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumaveil VPN\n"
           "Comment=Connect to Lumaveil VPN over WireGuard\n"
           "Exec=" +
           execArgument(m_executable) + ' ' + kMinimizedOption +
           "\n"
           "Icon=lumaveil-vpn\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<QString> LoginAutostart::setEnabled(bool enabled)
{
    if (!enabled) {
        QFile file(filePath());
        if (file.exists() && !file.remove())
            return QStringLiteral("Cannot remove %1: %2").arg(filePath(), file.errorString());
        return std::nullopt;
    }
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("Cannot make the folder %1").arg(m_folder);
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(entry()) < 0 || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(filePath(), file.errorString());
    return std::nullopt;
}
