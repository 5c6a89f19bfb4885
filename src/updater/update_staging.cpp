/*
 * Moves a download through two folders side by side in the program folder: prepare() empties the
 * partial one, the downloaded files and keepRelease() fill it, and commit() renames it to the
 * final one. An object holds only the program folder's path, so every instance made for that
 * folder acts on the same files on disk.
 */
#include "updater/update_staging.h"

#include "updater/release_manifest.h"
#include "updater/update_paths.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>

UpdateStaging::UpdateStaging(QString programFolder) : m_programFolder(std::move(programFolder)) {}

QStringList UpdateStaging::folderNames()
{
    return {QString::fromLatin1(updatepaths::stageFolder), QString::fromLatin1(updatepaths::partialFolder)};
}

QString UpdateStaging::updateFolder() const
{
    return QDir(m_programFolder).filePath(QString::fromLatin1(updatepaths::stageFolder));
}

QString UpdateStaging::partialFolder() const
{
    return QDir(m_programFolder).filePath(QString::fromLatin1(updatepaths::partialFolder));
}

bool UpdateStaging::prepare() const
{
    discard();
    return QDir().mkpath(partialFolder());
}

bool UpdateStaging::keepRelease(const QByteArray &hashesJson, const QByteArray &releaseManifest) const
{
    const QDir partial(partialFolder());
    for (const auto &[name, content] :
         {std::pair{QStringLiteral("hashes.json"), hashesJson},
          std::pair{QString::fromLatin1(releasemanifest::fileName), releaseManifest}}) {
        // QSaveFile takes the final name only at its commit(), so a failed or short write leaves
        // no truncated file under that name.
        QSaveFile file(partial.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            return false;
    }
    return true;
}

bool UpdateStaging::commit() const
{
    // The previous stage has to go first, because rename() does not replace an existing folder.
    QDir previous(updateFolder());
    if (previous.exists() && !previous.removeRecursively())
        return false;
    if (QDir().rename(partialFolder(), updateFolder()))
        return true;
    discard();
    return false;
}

void UpdateStaging::discard() const
{
    QDir partial(partialFolder());
    if (partial.exists())
        partial.removeRecursively();
}
