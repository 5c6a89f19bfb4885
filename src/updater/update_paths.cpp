#include "updater/update_paths.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace updatepaths {

namespace {
// Names Windows opens as devices whatever the folder and the extension
// ("nul.txt" is NUL too), in any case.
bool isWindowsDeviceName(const QString &segment)
{
    static const QRegularExpression device(
        QStringLiteral(
            "^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|CLOCK\\$|(COM|LPT)[0-9\\x{00B9}\\x{00B2}\\x{00B3}])$"),
        QRegularExpression::CaseInsensitiveOption);
    // Windows also ignores spaces between the name and the extension: "nul .txt".
    return device.match(segment.section(u'.', 0, 0).trimmed()).hasMatch();
}
} // namespace

QStringList segments(const QString &listedPath)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return listedPath.split(separators);
}

QString normalized(const QString &listedPath)
{
    return segments(listedPath).join(u'\\');
}

bool isSafe(const QString &listedPath)
{
    const QStringList parts = segments(listedPath);
    for (const QString &part : parts) {
        // An empty segment is a leading separator (a rooted or UNC path), a
        // doubled one or a trailing one; none names a file below the folder.
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        for (const QChar c : part) {
            // ':' is a drive ("C:") or an alternate data stream ("a.exe:x").
            if (c.unicode() < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
                c == u'>' || c == u'|')
                return false;
        }
        // Windows drops trailing dots and spaces, so "..." or ".. " would
        // climb out there.
        if (part.endsWith(u'.') || part.endsWith(u' ') || isWindowsDeviceName(part))
            return false;
        static const QRegularExpression shortName(QStringLiteral("~[0-9]"));
        if (part.contains(shortName))
            return false;
    }
    return !parts.isEmpty();
}

QString sameFileKey(const QString &listedPath)
{
    return normalized(listedPath).toUpper().toCaseFolded();
}

bool isReserved(const QString &listedPath)
{
    const QStringList parts = segments(listedPath);
    const auto key = [](const QString &text) { return text.toUpper().toCaseFolded(); };
    const QString first = key(parts.constFirst());
    return first == key(QString::fromLatin1(stageFolder)) || first == key(QString::fromLatin1(partialFolder)) ||
           std::any_of(parts.cbegin(), parts.cend(), [&](const QString &part) {
               return key(part).endsWith(key(QString::fromLatin1(backupSuffix)));
           });
}

QUrl fileUrl(const QString &baseUrl, const QString &listedPath)
{
    QStringList encoded;
    for (const QString &part : segments(listedPath))
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(part));
    QString base = baseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + u'/' + encoded.join(u'/'), QUrl::StrictMode);
}

QString localPath(const QString &folder, const QString &listedPath)
{
    return QDir(folder).filePath(segments(listedPath).join(u'/'));
}

} // namespace updatepaths
