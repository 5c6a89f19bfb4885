#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The one place that knows how a path of a hash list ("data\app.dll") becomes
// a local file and an address. Lists carry Windows separators whatever the
// platform; both separators are read as one, so a list written by hand on
// another system still compares and installs the same way.
namespace updatepaths {

// The updater's own names in the program folder: the stage the installer
// takes, the folder a download arrives in, and the suffix of the copy kept of
// each replaced file until the install is done. No listed path may be one.
inline constexpr char stageFolder[] = "update";
inline constexpr char partialFolder[] = "update.partial";
inline constexpr char backupSuffix[] = ".update-backup";

// The path's segments, split at either separator.
QStringList segments(const QString &listedPath);

// The path in the lists' own form (Windows separators), for comparing entries.
QString normalized(const QString &listedPath);

// True when the path names a file inside the program folder: relative, no
// drive or device, no "." or ".." segment, no empty segment, nothing a file
// system would read as a stream or a wildcard, no Windows device name
// ("CON", "nul.txt", "COM1"), no 8.3 short name ("LUMAVE~1.EXE": "~" and a
// digit). A list with one path that is not safe is not installed at all.
bool isSafe(const QString &listedPath);

// Two listed paths with the same key name one file on Windows, whose file
// names ignore case: both separators read alike, then upper-cased as Windows
// compares names ("\u0131" and "i" alike) and case-folded.
QString sameFileKey(const QString &listedPath);

// True when the path is one of the updater's own names (above), in any case.
bool isReserved(const QString &listedPath);

// The file's address: the build's base address, "/", and the segments each
// percent-encoded and joined with "/" (never an encoded backslash).
QUrl fileUrl(const QString &baseUrl, const QString &listedPath);

// The file below folder, with this platform's separators.
QString localPath(const QString &folder, const QString &listedPath);

} // namespace updatepaths
