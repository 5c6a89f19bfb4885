#pragma once

#include "models/result.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// Discovery of the applications the user can pick for split tunnelling. Plain
// file-system work with no Qt event loop: it runs on a worker thread.
namespace installedapps {

// One discovered application. The path is its identity (what gets stored);
// the name is what the list shows.
struct AppEntry {
    QString path;
    QString displayName;
    bool operator==(const AppEntry &) const = default;
};

// The bundle folders, in scan order: "/Applications", then $HOME followed by
// "/Applications" (with HOME unset that is "/Applications" again).
// A desktop entry's value with its string escapes undone (\s \n \t \r \\);
// a backslash before anything else stays as written.
QString unescape(const QString &value);
// The [Desktop Entry] group of one file as key/value pairs; the file's
// other groups (actions) are not applications of their own. Empty when the
// file cannot be read. Values come unescaped, or as written for a reader
// with rules of its own (Exec's quoting is read before its escapes go).
enum class EntryValues { Unescaped, AsWritten };
QHash<QString, QString> desktopEntryGroup(const QString &file, EntryValues values = EntryValues::Unescaped);

QStringList bundleFolders();

// A bundle's name: the last "/"-separated segment of its path with every
// ".app" (exact case) removed, trimmed. Empty means the entry is skipped.
QString displayNameOf(const QString &path);

// The bundle scan: each folder that exists, one level deep, symbolic links
// not followed; directories whose lower-cased path ends in ".app" and whose
// name is not empty, each path once. In listing order, unsorted. A folder
// that cannot be checked or listed ends the scan with the error.
Result<std::vector<AppEntry>> scanBundles(const QStringList &folders);

// The XDG application folders, most important first: $XDG_DATA_HOME (or
// ~/.local/share), then each of $XDG_DATA_DIRS (or /usr/local/share and
// /usr/share), each followed by "/applications".
QStringList desktopEntryFolders();

// The ".desktop" applications a Linux menu shows: entries of type
// Application that are neither Hidden nor NoDisplay, named by their Name in
// the given language ("tr_TR", then "tr", then the plain Name). An entry's
// file name shadows the same file name in a later folder, as menus do.
// Folders that are missing or unreadable are passed over.
std::vector<AppEntry> scanDesktopEntries(const QStringList &folders, const QString &language);

// Sorted for display: by lower-cased name in ascending character-code order;
// entries with equal keys keep their order.
void sortByName(std::vector<AppEntry> &apps);

// Everything the split tunnelling list offers: the bundle scan, then the
// desktop entries whose paths it has not already listed, sorted by name.
Result<std::vector<AppEntry>> discover(const QStringList &bundleFolders, const QStringList &desktopFolders,
                                       const QString &language);

// The first user-perceived character of name, upper-cased: the letter of the
// row's round avatar.
QString initialOf(const QString &name);

} // namespace installedapps
