#include "updater/file_hasher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace filehasher {

namespace {
struct Listed {
    QString relative;
    qint64 size;
};
} // namespace

std::optional<HashEntry> hashFile(const QString &folder, const QString &relative)
{
    const std::optional<FileDigest> file = blake2bOfFile(QDir(folder).filePath(relative));
    if (!file)
        return std::nullopt;
    return HashEntry{QString(relative).replace(u'/', u'\\'), QString::fromLatin1(file->digest.toBase64()),
                     file->length};
}

QList<HashEntry> hashFolder(const QString &givenFolder, const QStringList &skip)
{
    // Relative paths are told apart from the folder's own only when both are absolute.
    const QString folder = QFileInfo(givenFolder).absoluteFilePath();
    const QDir root(folder);
    QList<Listed> files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = root.relativeFilePath(it.filePath());
        if (skip.contains(relative.section(u'/', 0, 0)))
            continue;
        files.append({relative, it.fileInfo().size()});
    }
    // Largest first, so that no core is left with one big file at the end.
    std::sort(files.begin(), files.end(), [](const Listed &a, const Listed &b) { return a.size > b.size; });

    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    const QList<std::optional<HashEntry>> hashed = QtConcurrent::blockingMapped(
        &pool, files, [&folder](const Listed &file) { return hashFile(folder, file.relative); });

    QList<HashEntry> entries;
    entries.reserve(hashed.size());
    for (const std::optional<HashEntry> &entry : hashed) {
        if (entry)
            entries.append(*entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const HashEntry &a, const HashEntry &b) { return a.path < b.path; });
    return entries;
}

QFuture<QList<HashEntry>> hashFolderInBackground(const QString &folder, const QStringList &skip)
{
    return QtConcurrent::run([folder, skip] { return hashFolder(folder, skip); });
}

} // namespace filehasher
