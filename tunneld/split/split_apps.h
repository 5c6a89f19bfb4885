#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The applications a connect asks to send through the tunnel while every
// other program goes the ordinary way. The client resolves each entry it
// stored (a desktop file, a bundle folder) to the executables it runs and
// sends them as the "apps" argument of "connect": a JSON text holding an
// array of {"entry": "...", "executables": ["/abs/path", ...]}.
//
// The service trusts none of it: every executable must be an absolute path
// of an existing regular file (symbolic links are resolved, as the kernel
// names a running program by its real path). A refusal names the entry.
namespace splitapps {

struct App {
    QString entry;
    QStringList executables; // canonical paths
};

struct Check {
    std::optional<QList<App>> apps; // empty list: split tunnelling not asked for
    QString error;
};

inline constexpr qsizetype maxEntries = 256;
inline constexpr qsizetype maxExecutablesPerEntry = 64;

Check check(const QString &argument);

// Every executable of the apps, each once.
QStringList executables(const QList<App> &apps);

} // namespace splitapps
