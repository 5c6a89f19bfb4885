#pragma once

#include "updater/blake2b.h"
#include "updater/hash_list.h"

#include <QFuture>
#include <QStringList>
#include <optional>

// The hash list of the installed program, built the way the update host
// builds the list of a published build.
namespace filehasher {

// The entry of the file at folder + relative ("/" separators); nothing when it
// cannot be read.
std::optional<HashEntry> hashFile(const QString &folder, const QString &relative);

// Every file below folder (sub-folders included, links left out) except the
// top-level entries named in skip, hashed on all cores; blocks until done.
// Sorted by path. Files that cannot be read are left out.
QList<HashEntry> hashFolder(const QString &folder, const QStringList &skip = {});

// hashFolder on a worker thread, so the caller's thread never waits on disk.
QFuture<QList<HashEntry>> hashFolderInBackground(const QString &folder, const QStringList &skip = {});

} // namespace filehasher
