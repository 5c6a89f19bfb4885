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
// Large reads keep the hashing, not the system calls, the cost.
constexpr qint64 chunkSize = 1 << 20;

struct Listed {
    QString relative;
    qint64 size;
};
} // namespace

std::optional<HashEntry> hashFile(const QString &folder, const QString &relative)
{
    QFile file(QDir(folder).filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Blake2b digest;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    qint64 length = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), chunkSize);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        digest.add(QByteArrayView(buffer.constData(), n));
        length += n;
    }
    return HashEntry{QString(relative).replace(u'/', u'\\'), digest.base64(), length};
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
