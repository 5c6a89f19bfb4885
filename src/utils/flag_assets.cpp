#include "utils/flag_assets.h"

#include <QFile>
#include <QRegularExpression>

namespace flagassets {

QString urlFor(const QString &countryCode)
{
    // Codes such as "de", "gb-eng" or "uae"; anything else (a path, an
    // empty text) names no flag.
    static const QRegularExpression valid(QStringLiteral("^[a-z]{2,3}(-[a-z]{2,3})?$"));
    const QString code = countryCode.trimmed().toLower();
    if (!valid.match(code).hasMatch())
        return {};
    for (const char *ext : {".png", ".svg"}) {
        const QString path = QStringLiteral(":/assets/flags/") + code + QLatin1String(ext);
        if (QFile::exists(path))
            return QStringLiteral("qrc") + path;
    }
    return {};
}

} // namespace flagassets
