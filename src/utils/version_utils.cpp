/*
 * Turns each version text into three integers and compares them from the left, the first
 * difference deciding: 1.10 is newer than 1.9 because 10 > 9 as numbers.
 */
#include "utils/version_utils.h"

#include <QStringList>

std::array<qint64, 3> VersionUtils::normalize(const QString &version)
{
    QStringView core(version);
    if (const qsizetype plus = core.indexOf(u'+'); plus >= 0)
        core = core.left(plus);
    if (const qsizetype minus = core.indexOf(u'-'); minus >= 0)
        core = core.left(minus);

    std::array<qint64, 3> numbers{0, 0, 0};
    const QList<QStringView> pieces = core.trimmed().split(u'.');
    for (qsizetype i = 0; i < pieces.size() && i < qsizetype(numbers.size()); ++i) {
        bool ok = false;
        const qint64 n = pieces[i].trimmed().toLongLong(&ok, 10);
        // A piece that is empty, not a whole number or too large for qint64 becomes 0 by itself:
        // "v1.2" gives 0, 2, 0.
        numbers[std::size_t(i)] = ok ? n : 0;
    }
    return numbers;
}

int VersionUtils::compareSemver(const QString &a, const QString &b)
{
    const std::array<qint64, 3> x = normalize(a);
    const std::array<qint64, 3> y = normalize(b);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i])
            return x[i] > y[i] ? 1 : -1;
    }
    return 0;
}
