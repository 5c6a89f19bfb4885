#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A plain POSIX tar archive (ustar) of regular files, the kind every system's
// own tools open: `tar -xf`, file managers, archive utilities. No compression:
// the archive stays small and readable with nothing but tar.
namespace tarwriter {

struct Entry {
    QString name; // a relative path of at most 100 bytes in UTF-8
    QByteArray data;
};

// The archive of entries in order, each owned by the user alone (0600) and
// dated modified.
QByteArray build(const QList<Entry> &entries, const QDateTime &modified);

} // namespace tarwriter
