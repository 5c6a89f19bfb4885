#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <sys/types.h>

// The chosen programs as the socket-marking program looks them up: the
// kernel names a running program by its file's inode, so a program is the
// pair (device, inode) of the file its path leads to now. A link leads to its
// target's pair; a file replaced on disk (a package upgrade writes a new file
// and renames it over the old) has a new inode, so its pair is taken again.
namespace programkeys {

struct ProgramKey {
    quint64 dev = 0; // the kernel's own dev_t: major << 20 | minor
    quint64 ino = 0;
    friend bool operator==(const ProgramKey &, const ProgramKey &) = default;
};

// stat()'s st_dev as the kernel keeps it inside (not the encoding stat()
// hands out to programs).
quint64 kernelDevice(dev_t device);

// The pair of the file path leads to (links followed), if it is a regular file.
std::optional<ProgramKey> keyOf(const QString &path);

// The distinct pairs of these paths, in order; a path that leads to no
// regular file now has none.
QList<ProgramKey> keysOf(const QStringList &paths);

// What the map needs to go from before to after.
struct Change {
    QList<ProgramKey> removed;
    QList<ProgramKey> added;
    bool isEmpty() const { return removed.isEmpty() && added.isEmpty(); }
};
Change changeBetween(const QList<ProgramKey> &before, const QList<ProgramKey> &after);

} // namespace programkeys
