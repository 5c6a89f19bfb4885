/*
 * Reads, writes, compares and vets the lists of files that make up a build. parse() turns a JSON
 * body into entries and rejects the whole body at the first malformed one; serialize() is its
 * counterpart. refusal() judges the paths, which parse() does not look into, and changedFiles()
 * picks the entries to fetch, whose size totalLength() adds up. The functions share no state.
 */
#include "updater/hash_list.h"

#include "updater/release_manifest.h"
#include "updater/update_paths.h"

#include <QSet>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <limits>

namespace json = boost::json;

namespace hashlist {

std::optional<QList<HashEntry>> parse(const QByteArray &body)
{
    boost::system::error_code ec;
    // With an error code passed in, malformed JSON is reported through it and not thrown.
    const json::value root = json::parse(std::string_view(body.constData(), size_t(body.size())), ec);
    if (ec || !root.is_array())
        return std::nullopt;
    QList<HashEntry> entries;
    // What the download will add up to; no real build comes near the limit,
    // and a sum past it would wrap into a negative size.
    qint64 total = 0;
    for (const json::value &item : root.as_array()) {
        const json::object *object = item.if_object();
        if (!object)
            return std::nullopt;
        const json::value *path = object->if_contains("path");
        const json::value *hash = object->if_contains("calculatedHash");
        const json::value *length = object->if_contains("length");
        if (!path || !path->is_string() || !hash || !hash->is_string() || !length)
            return std::nullopt;
        // Stays -1 for anything but a whole number that fits, so text, 12.5 and numbers above
        // INT64_MAX are all refused by the check below.
        qint64 bytes = -1;
        if (length->is_int64())
            bytes = length->as_int64();
        else if (length->is_uint64() && length->as_uint64() <= uint64_t(INT64_MAX))
            bytes = qint64(length->as_uint64());
        // Subtracting cannot overflow, as total lies between 0 and the maximum. With total at the
        // maximum less 10, a length of 10 is accepted and 11 refused.
        if (bytes < 0 || bytes > std::numeric_limits<qint64>::max() - total)
            return std::nullopt;
        total += bytes;
        // Unset differs from false: a list that says nothing about it stays that way, and
        // serialize() then writes no such key. A JSON null is refused.
        std::optional<bool> executable;
        if (const json::value *flag = object->if_contains("executable")) {
            if (!flag->is_bool())
                return std::nullopt;
            executable = flag->as_bool();
        }
        const json::string &p = path->as_string();
        const json::string &h = hash->as_string();
        entries.append({QString::fromUtf8(p.data(), qsizetype(p.size())),
                        QString::fromUtf8(h.data(), qsizetype(h.size())), bytes, executable});
    }
    return entries;
}

QByteArray serialize(const QList<HashEntry> &entries)
{
    json::array list;
    list.reserve(size_t(entries.size()));
    for (const HashEntry &entry : entries) {
        json::object object;
        object["path"] = entry.path.toStdString();
        object["calculatedHash"] = entry.calculatedHash.toStdString();
        object["length"] = entry.length;
        if (entry.executable)
            object["executable"] = *entry.executable;
        list.push_back(std::move(object));
    }
    return QByteArray::fromStdString(json::serialize(list));
}

QList<HashEntry> changedFiles(const QList<HashEntry> &listed, const QList<HashEntry> &installed)
{
    QSet<QString> present;
    // The line break keeps path and digest apart; without it "a" + "bc" and "ab" + "c" would make
    // the same key. Length and the executable flag are not part of the key, so an entry that
    // differs only in those counts as unchanged.
    for (const HashEntry &entry : installed)
        present.insert(updatepaths::normalized(entry.path) + u'\n' + entry.calculatedHash);
    QList<HashEntry> changed;
    // Walking the listed entries keeps their order in the result and leaves out files that are
    // only installed.
    for (const HashEntry &entry : listed) {
        if (!present.contains(updatepaths::normalized(entry.path) + u'\n' + entry.calculatedHash))
            changed.append(entry);
    }
    return changed;
}

QString refusal(const QList<HashEntry> &entries)
{
    QSet<QString> seen;
    // The first entry that breaks a rule decides the answer, and an empty list passes.
    for (const HashEntry &entry : entries) {
        if (!updatepaths::isSafe(entry.path))
            return QStringLiteral("a path leaves the program folder or names a device");
        // Removed after an install, or put back over the file on a rollback.
        if (updatepaths::isReserved(entry.path))
            return QStringLiteral("a path is reserved for the updater's own files");
        // Compared by this key and not by the raw path, so that Data\a.txt and data/A.TXT count as
        // one file.
        const QString key = updatepaths::sameFileKey(entry.path);
        // Served from the same address as the release's own documents, and
        // staged beside them.
        if (key == u"hashes.json" || key == QString::fromLatin1(releasemanifest::fileName))
            return QStringLiteral("a path is reserved for the release's documents");
        // Two entries for one file would be fetched into the same staged
        // file at once.
        if (seen.contains(key))
            return QStringLiteral("two paths name the same file");
        seen.insert(key);
    }
    return {};
}

qint64 totalLength(const QList<HashEntry> &entries)
{
    qint64 total = 0;
    // The plain sum relies on the bound parse() keeps: lengths are not negative and add up within
    // a qint64, which then holds for any selection of the entries too.
    for (const HashEntry &entry : entries)
        total += entry.length;
    return total;
}

} // namespace hashlist
