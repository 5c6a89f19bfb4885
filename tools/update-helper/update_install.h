#pragma once

#include "updater/hash_list.h"

#include <QString>
#include <QStringList>

// Moves verified files staged in the program folder's "update" folder into place.
// Each file is swapped in with one atomic rename, after the file it replaces
// was kept aside (a hard link, or a copy where links are not possible). When
// any file cannot be swapped, every file already swapped is put back, so the
// program is either wholly the old build or wholly the new one. The "update"
// folder is removed in both cases: a stage that could not be installed is not
// tried again.
namespace updateinstall {

struct Outcome {
    bool installed = false;
    int files = 0;   // files swapped in (0 after a rollback)
    QString problem; // what failed, when not installed
};

// Installs files (the signed entries, with their listed paths), which
// updateverify::verifyStaged found staged as the signed build's. Nothing is
// installed when a folder on the way to any of them, below the program
// folder, is a link: a rename through it could land outside the folder. A
// file new to the program gets its mode from the list's executable flag
// where the list has one; a replaced file keeps the old one's permissions,
// with the execute bits the flag says.
Outcome installStaged(const QString &programFolder, const QList<HashEntry> &files);

// Removes the "update" folder without installing anything.
void discardStaged(const QString &programFolder);

} // namespace updateinstall
