#include "site/update_host.h"

#include "http/json_util.h"
#include "server/service_context.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrent>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace {
HttpResponse notFound()
{
    return {404, "text/plain; charset=utf-8", "Not found\n", {}};
}

// Decodes and checks each segment; nothing may climb out of the folder or
// name a hidden file. Hash lists name files with Windows separators, so a
// backslash (encoded or not) separates segments just like "/": "data%5Capp.dll"
// and "data/app.dll" are the same file, and "..%5C" is refused like "../".
std::optional<QStringList> safeSegments(const QString &path)
{
    QStringList out;
    for (const QString &raw : path.split(u'/')) {
        const QString decoded = QUrl::fromPercentEncoding(raw.toLatin1());
        for (const QString &segment : decoded.split(u'\\')) {
            if (segment.isEmpty() || segment.startsWith(u'.') || segment.contains(u'/') ||
                segment.contains(QChar(0)) || segment.contains(u':'))
                return std::nullopt;
            out << segment;
        }
    }
    return out;
}

QByteArray mimeTypeOf(const QString &fileName)
{
    if (fileName.endsWith(u".json"))
        return "application/json";
    if (fileName.endsWith(u".txt"))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

HttpResponse fileResponse(const QString &root, const QStringList &segments, const ServiceContext *expandWith)
{
    const QString candidate = QDir(root).filePath(segments.join(u'/'));
    const QFileInfo info(candidate);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Symbolic links could still lead outside; the resolved path decides.
    if (!info.isFile() || canonicalRoot.isEmpty() ||
        !info.canonicalFilePath().startsWith(canonicalRoot + u'/'))
        return notFound();
    auto file = std::make_shared<QFile>(info.canonicalFilePath());
    if (!file->open(QIODevice::ReadOnly))
        return notFound();
    HttpResponse response{200, mimeTypeOf(info.fileName()), {}, {{"Cache-Control", "no-store"}}};
    if (expandWith) {
        // Small documents with a placeholder; builds are sent as they are, in chunks.
        response.body = expandWith->expandBaseUrl(file->readAll());
    } else {
        response.fileSize = file->size();
        response.file = std::move(file);
    }
    return response;
}

// Digests by file, kept while the file's path, size and modification time
// stay the same, so that a build is read once rather than on every request.
struct CachedDigest {
    qint64 size = 0;
    QDateTime modified;
    QByteArray digest;
};

// Hashing a build reads all of it; that happens on this pool, never on the
// thread that answers the API. One thread, so that two requests for a new
// build read it once, one after the other, rather than both at once. The
// pool is the last member, so at exit it waits for its job while the cache
// that job uses still exists.
struct Hashing {
    QMutex mutex;
    QHash<QString, CachedDigest> cache;
    QThreadPool pool;
    Hashing() { pool.setMaxThreadCount(1); }
};

Hashing &hashing()
{
    static Hashing instance;
    return instance;
}

QByteArray cachedDigest(const QFileInfo &info)
{
    Hashing &h = hashing();
    const QString path = info.absoluteFilePath();
    {
        const QMutexLocker lock(&h.mutex);
        const auto it = h.cache.constFind(path);
        if (it != h.cache.constEnd() && it->size == info.size() && it->modified == info.lastModified())
            return it->digest;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Blake2b_512);
    hash.addData(&file);
    // What was read is what the size and time describe only if neither
    // moved meanwhile; otherwise the next request reads it again.
    const QFileInfo after(path);
    const QByteArray digest = hash.result().toBase64();
    if (after.size() == info.size() && after.lastModified() == info.lastModified()) {
        const QMutexLocker lock(&h.mutex);
        h.cache.insert(path, {info.size(), info.lastModified(), digest});
    }
    return digest;
}
} // namespace

QByteArray hashList(const QString &folder)
{
    const QDir root(folder);
    QStringList files;
    // Links are left out: they are not served either, whatever they point at.
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    files.sort();
    boost::json::array list;
    for (const QString &relative : files) {
        if (relative == u"hashes.json")
            continue;
        const QFileInfo info(root.filePath(relative));
        const QByteArray digest = cachedDigest(info);
        if (digest.isEmpty())
            continue;
        boost::json::object entry;
        entry["path"] = toJsonString(QString(relative).replace(u'/', u'\\'));
        entry["calculatedHash"] = digest.toStdString();
        entry["length"] = info.size();
        list.push_back(std::move(entry));
    }
    return ::serialize(list);
}

QFuture<HttpResponse> serveUpdates(const ServiceContext &ctx, const QString &path)
{
    const QString updates = ctx.updatesDir();
    if (path == u"version-policy.json" || path == u"app-archive.json")
        return QtFuture::makeReadyFuture(fileResponse(updates, {path}, &ctx));
    const auto segments = safeSegments(path);
    if (!segments || segments->size() < 2 || segments->first() != u"builds")
        return QtFuture::makeReadyFuture(notFound());
    const QStringList inBuilds = segments->mid(1);
    if (inBuilds.last() == u"hashes.json" && inBuilds.size() >= 2) {
        const QString buildDir = QDir(updates).filePath(QStringLiteral("builds/") +
                                                        inBuilds.mid(0, inBuilds.size() - 1).join(u'/'));
        const QString canonicalBuilds =
            QFileInfo(QDir(updates).filePath(QStringLiteral("builds"))).canonicalFilePath();
        const QFileInfo dirInfo(buildDir);
        if (!QFile::exists(QDir(buildDir).filePath(QStringLiteral("hashes.json"))) && dirInfo.isDir() &&
            dirInfo.canonicalFilePath().startsWith(canonicalBuilds + u'/'))
            return QtConcurrent::run(&hashing().pool, [folder = dirInfo.canonicalFilePath()] {
                return HttpResponse{
                    200, "application/json", hashList(folder), {{"Cache-Control", "no-store"}}};
            });
    }
    return QtFuture::makeReadyFuture(
        fileResponse(QDir(updates).filePath(QStringLiteral("builds")), inBuilds, nullptr));
}
