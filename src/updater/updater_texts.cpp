/*
 * Collects the translated texts and fills in their values, with sizes counted in steps of 1024.
 */
#include "updater/updater_texts.h"

#include "platform/translations.h"

#include <cmath>

UpdaterTexts UpdaterTexts::fromTranslations()
{
    using translations::text;
    // The values are assigned by position, so their order must match the fields of UpdaterTexts;
    // two swapped keys would still compile.
    return {text("update_available"),  text("new_version_available"), text("new_version_long"),
            text("restart_to_update"), text("warning_title"),         text("restart_warning"),
            text("warning_cancel"),    text("warning_confirm"),       text("update_via_package_manager")};
}

namespace updatertext {

QString fill(const QString &text, const QStringList &values)
{
    QString out = text;
    qsizetype from = 0;
    for (const QString &value : values) {
        const qsizetype at = out.indexOf(QStringLiteral("{}"), from);
        if (at < 0)
            break;
        out.replace(at, 2, value);
        // Searching on behind the inserted value protects it: "{} {}" with "a{}" and "b" becomes
        // "a{} b".
        from = at + value.size();
    }
    return out;
}

QString megabytes(double kib)
{
    return QString::number(kib / 1024.0, 'f', 2);
}

QString progressLabel(double progress, double downloadedKiB, double totalKiB)
{
    // The small addition makes up for binary rounding: 0.29 * 100 comes out just below 29 and
    // would otherwise show as 28.
    const int percent = int(std::floor(std::clamp(progress, 0.0, 1.0) * 100.0 + 1e-9));
    return QString::number(percent) + QStringLiteral("% (") + megabytes(downloadedKiB) +
           QStringLiteral(" MB / ") + megabytes(totalKiB) + QStringLiteral(" MB)");
}

} // namespace updatertext
