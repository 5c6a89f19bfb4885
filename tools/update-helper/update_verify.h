#pragma once

#include "updater/hash_list.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The installer's own check of what the client staged in the program folder's
// "update" folder, made just before anything is replaced: whatever ran as the
// user between the client's check and now may have changed the staged files.
// The staged "release.json" must verify with the built-in release key over the
// staged "hashes.json" and sign a build newer than the installed one; every
// staged file must be listed there, under the very spelling of the list, with
// its exact length and digest. One difference refuses the whole update.
namespace updateverify {

struct Staged {
    QList<HashEntry> files; // the signed entries of the staged files, by path
    QString problem;        // empty when every file may be installed
};

Staged verifyStaged(const QString &programFolder, const std::optional<QByteArray> &publicKey,
                    qint64 installedBuild);

// The release key this installer was built with, or the development
// override when the build allows it (as the client reads it).
std::optional<QByteArray> builtInPublicKey();
// The build number this installer was built with.
qint64 builtInBuildNumber();

} // namespace updateverify
