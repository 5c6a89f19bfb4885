/*
 * Decides whether the staged update may be installed and hands back the signed entries of the
 * files found in it. The order carries the trust: hashes.json is read once, those bytes are
 * checked against the signed manifest, and only then are they parsed and the folder walked against
 * them. The first mismatch ends the walk through refused(), so a caller gets either entries to
 * install or a problem text. The key and build number come in as arguments, with the last two
 * functions supplying the built-in ones.
 */
#include "update_verify.h"

#include "build_settings.h"
#include "updater/blake2b.h"
#include "updater/hash_list.h"
#include "updater/release_manifest.h"
#include "updater/update_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <limits>

namespace updateverify {

namespace {

// The document, or nothing when it is missing or larger than limit.
std::optional<QByteArray> readAll(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit tells a full file from an oversized one without loading the rest:
    // with a limit of 10, a file of 10 bytes yields 10 and passes, while one of 5000 yields 11 and
    // is refused.
    QByteArray content = file.read(limit + 1);
    if (content.size() > limit)
        return std::nullopt;
    return content;
}

// A file that cannot be hashed counts as a mismatch. The digests are compared as base64 text, so
// the list must use the same alphabet and padding.
bool matches(const QString &path, const HashEntry &entry)
{
    const std::optional<FileDigest> file = blake2bOfFile(path);
    return file && file->length == entry.length &&
           QString::fromLatin1(file->digest.toBase64()) == entry.calculatedHash;
}

Staged refused(const QString &problem)
{
    // The problem text must not be empty, as an empty one means success to the caller.
    return {{}, problem};
}

} // namespace

Staged verifyStaged(const QString &programFolder, const std::optional<QByteArray> &publicKey,
                    qint64 installedBuild)
{
    const QDir staged(QDir(programFolder).filePath(QStringLiteral("update")));
    if (!staged.exists())
        return refused(QStringLiteral("nothing staged"));
    const QString manifestName = QString::fromLatin1(releasemanifest::fileName);
    const std::optional<QByteArray> hashesJson =
        readAll(staged.filePath(QStringLiteral("hashes.json")), updatelimits::hashListBytes);
    if (!hashesJson)
        return refused(QStringLiteral("no hashes.json staged, or a larger one than a list may be"));
    const releasemanifest::Verified verified = releasemanifest::verify(
        readAll(staged.filePath(manifestName), updatelimits::manifestBytes), *hashesJson, publicKey);
    if (!verified.release)
        return refused(verified.refusal);
    // Checked after the signature, so the build number compared is a signed one.
    if (const QString refusal = releasemanifest::refusalAgainst(*verified.release, installedBuild);
        !refusal.isEmpty())
        return refused(refusal);
    const std::optional<QList<HashEntry>> listed = hashlist::parse(*hashesJson);
    if (!listed)
        return refused(QStringLiteral("hashes.json is malformed"));
    if (const QString refusal = hashlist::refusal(*listed); !refusal.isEmpty())
        return refused(refusal);
    QHash<QString, HashEntry> byKey;
    for (const HashEntry &entry : *listed)
        byKey.insert(updatepaths::sameFileKey(entry.path), entry);

    Staged result;
    // Hidden and system entries are walked too, otherwise they would escape the check.
    QDirIterator it(staged.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = staged.relativeFilePath(path);
        // isDir() follows links, so a link to a folder must be told apart here or it would be
        // skipped unchecked.
        if (info.isDir() && !info.isSymLink())
            continue;
        // Only the two at the top are exempt; a "data/hashes.json" is checked like any other file.
        if (relative == u"hashes.json" || relative == manifestName)
            continue;
        // Only plain files are installed: a link or a device could make the
        // installer write or read anything the user points it at.
        if (!info.isFile() || info.isSymLink())
            return refused(relative + QStringLiteral(": not a plain file"));
        const auto entry = byKey.constFind(updatepaths::sameFileKey(relative));
        if (entry == byKey.constEnd())
            return refused(relative + QStringLiteral(": not in the signed list"));
        // Installed under the listed path, which the stage spells alike
        // ("Data/App.dll" is another name where case matters).
        if (relative != updatepaths::segments(entry->path).join(u'/'))
            return refused(relative + QStringLiteral(": staged under another spelling than the signed list's"));
        if (!matches(path, *entry))
            return refused(relative + QStringLiteral(": differs from the signed list"));
        // A listed file that is not staged causes no refusal; it is just absent from the result.
        result.files << *entry;
    }
    // The directory walk has no fixed order; sorting gives the same install order each time.
    std::sort(result.files.begin(), result.files.end(),
              [](const HashEntry &a, const HashEntry &b) { return a.path < b.path; });
    return result;
}

std::optional<QByteArray> builtInPublicKey()
{
    QString key = QString::fromLatin1(buildsettings::updatePublicKey);
    if constexpr (buildsettings::devOverrides) {
        if (const QString override = qEnvironmentVariable("LUMAVEIL_UPDATE_PUBLIC_KEY"); !override.isEmpty())
            key = override;
    }
    return releasekey::publicKeyFromText(key);
}

qint64 builtInBuildNumber()
{
    bool ok = false;
    const qint64 build = QString::fromLatin1(buildsettings::buildNumber).trimmed().toLongLong(&ok);
    // An installer that cannot tell its own build accepts none.
    return ok ? build : std::numeric_limits<qint64>::max();
}

} // namespace updateverify
