#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// From the applications chosen for split tunnelling (what the discovery
// stored: a ".desktop" file, or a bundle folder) to the programs they run,
// which the tunnel service puts through the tunnel. Plain file-system work.
namespace appexecutables {

// An entry resolved: the real paths (symbolic links resolved) of the
// programs it runs, or why none were found.
struct Resolved {
    QString entry;
    QStringList executables;
    QString error;
    bool operator==(const Resolved &) const = default;
};

// The folders of $PATH, in order.
QStringList searchPath();

// A desktop entry's Exec value as an argument list: its quoting undone
// (double quotes, with \" \` \$ \\ inside them) and its field codes (%f, %U,
// %i, …) dropped, "%%" kept as "%". The value as the key file holds it: the
// string escapes (\s, \n, \t, \r, \\) are undone first.
QStringList execArguments(const QString &value);

// The program an argument list runs: the first argument, or, for
// "env [options] [NAME=value …] program", the program env starts.
QString programOf(const QStringList &arguments);

// A program name as the desktop entry gives it: a path is taken as it is, a
// bare name is looked up in the folders; the real path of an executable
// regular file, or nothing.
std::optional<QString> findProgram(const QString &name, const QStringList &folders);

// The programs of one stored entry: a desktop file's Exec program and its
// TryExec (a missing TryExec means the application is not installed), or a
// bundle folder's executable files (four levels deep at most).
Resolved resolve(const QString &entry, const QStringList &folders = searchPath());

// The argument list a desktop file's Exec starts (for "Open"), with the
// program found; empty when it cannot be started.
QStringList launchArguments(const QString &desktopFile, const QStringList &folders = searchPath());

// The "apps" argument of the tunnel service's connect: a JSON array of
// {"entry","executables"} for the entries that resolved.
QString appsArgument(const QList<Resolved> &apps);

} // namespace appexecutables
