/*
 * Checks the JSON list of applications sent by a client and turns it into entries with canonical
 * executable paths. check() tests the size, the shape and each path, and stops at the first
 * failure with an error and no list. executables() flattens a list of entries into distinct paths.
 */
#include "split/split_apps.h"

#include "log.h"

#include <QFileInfo>
#include <QSet>
#include <boost/json/parse.hpp>

namespace json = boost::json;

namespace splitapps {

namespace {

QString text(const json::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

Check refused(const QString &why)
{
    return {std::nullopt, QStringLiteral("the split tunnelling list is refused: ") + why};
}

} // namespace

Check check(const QString &argument)
{
    // A blank argument is accepted as an empty list; a refusal differs in having no list at all.
    if (argument.trimmed().isEmpty())
        return {QList<App>{}, {}};
    boost::system::error_code ec;
    const json::value parsed = json::parse(argument.toStdString(), ec);
    if (ec || !parsed.is_array())
        return refused(QStringLiteral("\"apps\" must hold a JSON array"));
    const json::array &entries = parsed.get_array();
    // With the limit per entry this allows at most 256 * 64 = 16,384 paths, and both counts are
    // tested before the file system is asked about the paths they cover.
    if (qsizetype(entries.size()) > maxEntries)
        return refused(QStringLiteral("at most %1 entries").arg(maxEntries));
    QList<App> apps;
    for (const json::value &item : entries) {
        const json::object *o = item.if_object();
        // An item that is not an object leaves o null, and then entry and list too, so the single
        // test below covers every wrong shape.
        const json::value *entry = o ? o->if_contains("entry") : nullptr;
        const json::value *list = o ? o->if_contains("executables") : nullptr;
        if (!entry || !entry->is_string() || !list || !list->is_array())
            return refused(QStringLiteral("every entry needs \"entry\" as a text and \"executables\" as an array"));
        App app{text(entry->get_string()), {}};
        QSet<QString> seen; // hashed: thousands of paths of one length must not cost their square
        const QString name = logValue(app.entry, 200);
        if (qsizetype(list->get_array().size()) > maxExecutablesPerEntry)
            return refused(QStringLiteral("the entry \"%1\" lists more than %2 executables")
                               .arg(name)
                               .arg(maxExecutablesPerEntry));
        for (const json::value &path : list->get_array()) {
            // A path that is not a text becomes an empty string, which the next test refuses.
            const QString given = path.is_string() ? text(path.get_string()) : QString();
            const QFileInfo info(given);
            // QFileInfo follows links: a link to a regular file counts as one.
            if (given.isEmpty() || !info.isAbsolute() || !info.exists() || !info.isFile())
                return refused(QStringLiteral("the entry \"%1\" names \"%2\", which is not an absolute path "
                                              "of an existing regular file")
                                   .arg(name, logValue(given, 200)));
            // Duplicates are found after links are resolved: a program and a link to it leave one
            // path.
            const QString real = info.canonicalFilePath();
            if (!seen.contains(real)) {
                seen.insert(real);
                app.executables << real;
            }
        }
        // An entry without executables is dropped, not refused, so a list of only such entries
        // ends up like a blank argument.
        if (!app.executables.isEmpty())
            apps << app;
    }
    return {apps, {}};
}

QStringList executables(const QList<App> &apps)
{
    QStringList all;
    QSet<QString> seen;
    for (const App &app : apps)
        for (const QString &path : app.executables)
            if (!seen.contains(path)) {
                seen.insert(path);
                all << path;
            }
    return all;
}

} // namespace splitapps
