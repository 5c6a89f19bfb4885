/*
 * Turns program paths into (device, inode) keys and works out which keys to remove and add when
 * the set of files changes.
 */
#include "split/program_keys.h"

#include <QFile>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace programkeys {

quint64 kernelDevice(dev_t device)
{
    // Device 8:1 becomes 8 << 20 | 1 = 8388609.
    return (quint64(major(device)) << 20) | quint64(minor(device));
}

std::optional<ProgramKey> keyOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return ProgramKey{kernelDevice(st.st_dev), quint64(st.st_ino)};
}

QList<ProgramKey> keysOf(const QStringList &paths)
{
    QList<ProgramKey> keys;
    // Two paths to one file, such as hard links, give a single key, and unusable paths are passed
    // over silently.
    for (const QString &path : paths)
        if (const auto key = keyOf(path); key && !keys.contains(*key))
            keys << *key;
    return keys;
}

Change changeBetween(const QList<ProgramKey> &before, const QList<ProgramKey> &after)
{
    Change change;
    for (const ProgramKey &key : before)
        if (!after.contains(key))
            change.removed << key;
    for (const ProgramKey &key : after)
        if (!before.contains(key) && !change.added.contains(key))
            change.added << key;
    return change;
}

} // namespace programkeys
