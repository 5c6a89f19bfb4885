#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One file of a build: its path relative to the program folder (Windows
// separators), its BLAKE2b-512 digest in standard Base64 with padding, its
// length in bytes, and whether it is a program to run (set by lists that say
// so; an older list leaves it unset). A "hashes.json" is a JSON array of these.
struct HashEntry {
    QString path;
    QString calculatedHash;
    qint64 length = 0;
    std::optional<bool> executable = std::nullopt;

    bool operator==(const HashEntry &) const = default;
};

namespace hashlist {

// The entries of a "hashes.json" body; nothing when it is not an array of
// objects with a text "path", a text "calculatedHash" and a non-negative
// integer "length" (and, where given, a true or false "executable"), or when
// the lengths add up past what a qint64 holds.
std::optional<QList<HashEntry>> parse(const QByteArray &body);

// The body of a "hashes.json" for entries, in their order.
QByteArray serialize(const QList<HashEntry> &entries);

// The listed entries the installed program lacks: no installed entry with
// the same path and the same digest. Installed files the list does not name
// are not touched.
QList<HashEntry> changedFiles(const QList<HashEntry> &listed, const QList<HashEntry> &installed);

// Why the list must not be installed, or empty: a path that is not safe
// (updatepaths::isSafe), a path reserved for the release's own documents or
// the updater's own files (updatepaths::isReserved), or two paths that name
// the same file on Windows (separators read alike, case ignored).
QString refusal(const QList<HashEntry> &entries);

// Sum of the lengths.
qint64 totalLength(const QList<HashEntry> &entries);

} // namespace hashlist
