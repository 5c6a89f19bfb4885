#include "updater/file_hasher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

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

    // One file at a time from a shared counter, on every core, this thread
    // included: no core waits at the end while another still holds a batch.
    std::vector<std::optional<HashEntry>> hashed(size_t(files.size()));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i; (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();)
            hashed[size_t(i)] = hashFile(folder, std::as_const(files)[i].relative);
    };
    {
        std::vector<std::jthread> helpers;
        for (int k = 1; k < QThread::idealThreadCount() && k < files.size(); ++k)
            helpers.emplace_back(work);
        work();
    }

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
