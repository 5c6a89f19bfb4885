/*
 * Answers requests for update files from the updates folder. Two documents at its top are served
 * with the base URL expanded; everything else must lie under "builds" and passes first through a
 * check of the path's text, then through a check of the resolved file. A build folder without a
 * stored hashes.json gets one computed from its files on each request, with paths in a form that
 * the same path check accepts again.
 */
#include "update_host.h"

#include "json_util.h"
#include "service_context.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace {
// Refused paths and missing files share this reply, so the answer does not tell one from the
// other.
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
        // Decoding happens once, after the split at "/", so an encoded slash as in "a%2Fb" ends up
        // inside a segment and is refused below.
        const QString decoded = QUrl::fromPercentEncoding(raw.toLatin1());
        for (const QString &segment : decoded.split(u'\\')) {
            // The empty test refuses "a//b", a trailing slash and an empty path. The leading dot
            // covers ".", ".." and hidden names alike, and the colon keeps out Windows drive and
            // stream names.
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

// Serves one file below root. A null expandWith sends the bytes as stored, which build files need
// to agree with their listed hashes.
HttpResponse fileResponse(const QString &root, const QStringList &segments, const ServiceContext *expandWith)
{
    const QString candidate = QDir(root).filePath(segments.join(u'/'));
    const QFileInfo info(candidate);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Symbolic links could still lead outside; the resolved path decides.
    if (!info.isFile() || canonicalRoot.isEmpty() ||
        !info.canonicalFilePath().startsWith(canonicalRoot + u'/'))
        return notFound();
    QFile file(info.canonicalFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return notFound();
    QByteArray content = file.readAll();
    if (expandWith)
        content = expandWith->expandBaseUrl(std::move(content));
    return {200, mimeTypeOf(info.fileName()), content, {{"Cache-Control", "no-store"}}};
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
    // The directory iterator promises no order; sorting gives the same list for the same files.
    files.sort();
    boost::json::array list;
    for (const QString &relative : files) {
        // A list cannot contain its own hash. Only the one directly in this folder is skipped.
        if (relative == u"hashes.json")
            continue;
        QFile file(root.filePath(relative));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QCryptographicHash hash(QCryptographicHash::Blake2b_512);
        hash.addData(&file);
        boost::json::object entry;
        // "data/app.dll" is listed as "data\app.dll"; safeSegments splits it again when a client
        // asks for it.
        entry["path"] = toJsonString(QString(relative).replace(u'/', u'\\'));
        entry["calculatedHash"] = hash.result().toBase64().toStdString();
        entry["length"] = file.size();
        list.push_back(std::move(entry));
    }
    return serialize(list);
}

HttpResponse serveUpdates(const ServiceContext &ctx, const QString &path)
{
    const QString updates = ctx.updatesDir();
    // These exact names are the only files served from the top of the updates folder.
    if (path == u"version-policy.json" || path == u"app-archive.json")
        return fileResponse(updates, {path}, &ctx);
    const auto segments = safeSegments(path);
    if (!segments || segments->size() < 2 || segments->first() != u"builds")
        return notFound();
    const QStringList inBuilds = segments->mid(1);
    // "builds/1.2/hashes.json" leaves "1.2" and "hashes.json", so the list covers builds/1.2. A
    // request for "builds/hashes.json" has no build folder and is treated as a plain file.
    if (inBuilds.last() == u"hashes.json" && inBuilds.size() >= 2) {
        const QString buildDir = QDir(updates).filePath(QStringLiteral("builds/") +
                                                        inBuilds.mid(0, inBuilds.size() - 1).join(u'/'));
        const QString canonicalBuilds =
            QFileInfo(QDir(updates).filePath(QStringLiteral("builds"))).canonicalFilePath();
        const QFileInfo dirInfo(buildDir);
        // A stored list wins over a computed one. The folder is resolved as well, so a link
        // leading out of builds is not listed.
        if (!QFile::exists(QDir(buildDir).filePath(QStringLiteral("hashes.json"))) && dirInfo.isDir() &&
            dirInfo.canonicalFilePath().startsWith(canonicalBuilds + u'/'))
            return {200,
                    "application/json",
                    hashList(dirInfo.canonicalFilePath()),
                    {{"Cache-Control", "no-store"}}};
    }
    return fileResponse(QDir(updates).filePath(QStringLiteral("builds")), inBuilds, nullptr);
}
