#pragma once

#include <QString>
#include <array>

// Compares the version texts that the service and the update host publish.
// They are written by hand, so the comparison is forgiving: it never fails,
// and whatever it cannot read counts as 0.
class VersionUtils {
public:
    // -1 when a is older than b, 1 when newer, 0 when the same. Only the first
    // three numbers count; pre-release tags and build metadata are ignored.
    static int compareSemver(const QString &a, const QString &b);

private:
    // Exactly three numbers: missing ones are 0, extra ones are dropped.
    static std::array<qint64, 3> normalize(const QString &version);
};
