/*
 * Turns the nested catalogue into flat rows, searches them, and keeps their codes on disk for the
 * shell. Tool::servers() fetches the catalogue once a sign-in is found, flattens it, stores the
 * full list, and only then filters and prints. pick() builds on matching() to settle on one
 * server, or to report the countries that compete for the query. The completions read the stored
 * file alone, so they know nothing until a listing has succeeded once.
 */
#include "cli/cli_servers.h"

#include "cli/cli_output.h"
#include "cli/cli_tool.h"
#include "platform/translations.h"
#include "servers/server_catalogue.h"
#include "servers/server_list_model.h"
#include "servers/server_search.h"
#include "utils/app_config.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <boost/json/array.hpp>

namespace json = boost::json;

namespace cli {

namespace {
// The length is passed explicitly, and json::string copies the bytes, so the temporary UTF-8
// buffer may go when this returns.
json::value str(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    return json::string(bytes.constData(), size_t(bytes.size()));
}
} // namespace

std::vector<ServerRow> flatten(const ServersModel &catalogue)
{
    std::vector<ServerRow> rows;
    if (!catalogue.data || !catalogue.data->countries)
        return rows;
    // A country without cities or a city without servers adds no rows. A missing text field
    // becomes an empty string, so later code can compare and print rows without checking for
    // absence.
    for (const auto &[countryKey, country] : *catalogue.data->countries) {
        if (!country.cities)
            continue;
        for (const auto &[cityKey, city] : *country.cities) {
            if (!city.servers)
                continue;
            for (const servers::Server &server : *city.servers) {
                ServerRow row;
                row.countryKey = countryKey;
                row.country = country.country ? country.country->country.value_or(QString()) : QString();
                row.flag = country.country ? country.country->flag.value_or(QString()) : QString();
                row.city = city.city ? city.city->city.value_or(QString()) : QString();
                row.code = server.code.value_or(QString());
                row.protocol = server.protocol.value_or(QString());
                row.token = server.serverToken.value_or(QString());
                row.location = ServerListModel::location(country, &city);
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

std::vector<ServerRow> matching(const std::vector<ServerRow> &rows, const QString &query)
{
    const QString folded = serversearch::foldQuery(query);
    std::vector<ServerRow> found;
    for (const ServerRow &row : rows) {
        const QString names[] = {row.country, row.countryKey, row.city, row.code};
        for (const QString &name : names)
            if (serversearch::matches(serversearch::fold(name), folded)) {
                found.push_back(row);
                // One hit is enough: a row whose city and code both contain the query is still
                // listed once.
                break;
            }
    }
    return found;
}

Pick pick(const std::vector<ServerRow> &rows, const QString &query)
{
    const QString folded = serversearch::foldQuery(query);
    // An exact code wins over any partial match, even when the same text also occurs in names
    // elsewhere. The emptiness check keeps a blank query from equalling a row that has no code.
    for (const ServerRow &row : rows)
        if (!folded.isEmpty() && serversearch::fold(row.code) == folded)
            return Pick{row, {row.country}};
    const std::vector<ServerRow> found = matching(rows, query);
    Pick result;
    for (const ServerRow &row : found)
        if (!result.countries.contains(row.country))
            result.countries << row.country;
    // With matches in two cities of Germany, countries is {Germany} and the first row in catalogue
    // order is taken. With matches in Germany and Austria, server stays empty and both names are
    // returned, so the caller can tell an ambiguous query from one that matched nothing.
    if (result.countries.size() == 1)
        result.server = found.front();
    return result;
}

QString cacheFile()
{
    const QString configDir = AppConfig::get().configDir;
    const QString base = configDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                             : QDir(configDir).filePath(QStringLiteral("cache"));
    return QDir(base).filePath(QStringLiteral("server-codes.txt"));
}

void keepForCompletion(const std::vector<ServerRow> &rows)
{
    QDir().mkpath(QFileInfo(cacheFile()).path());
    // QSaveFile writes to a temporary file and replaces the real one on commit(), so a completion
    // running meanwhile reads the old list or the new one, not half of each. If it can't be
    // opened, the command carries on and the earlier list stays.
    QSaveFile file(cacheFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const ServerRow &row : rows)
        if (!row.code.isEmpty())
            file.write((row.code + u'\t' + row.location + u'\n').toUtf8());
    file.commit();
}

QStringList cachedCompletions()
{
    QFile file(cacheFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each entry is a whole "code, tab, location" line as keepForCompletion() wrote it. A file
    // that can't be opened yields an empty list, the state before the first listing.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QCoro::Task<int> Tool::servers()
{
    // The service lists its servers to signed-in devices only.
    if (!co_await requireSignIn())
        co_return 1;
    progress(translations::text("cli_loading_servers"));
    const std::optional<ServersModel> catalogue = co_await servercatalogue::fetch();
    if (!catalogue || !catalogue->data || !catalogue->data->countries)
        co_return fail(translations::text("cli_servers_unavailable"));
    const std::vector<ServerRow> all = flatten(*catalogue);
    // Stored before the query is applied: otherwise listing one country would cut the completions
    // down to that country.
    keepForCompletion(all);
    const QString query = m_inv.words.value(0);
    const std::vector<ServerRow> rows = query.isEmpty() ? all : matching(all, query);
    if (m_inv.json) {
        json::array list;
        for (const ServerRow &row : rows)
            list.push_back(json::object{{"country", str(row.country)},
                                        {"countryCode", str(row.countryKey)},
                                        {"city", str(row.city)},
                                        {"code", str(row.code)},
                                        {"protocol", str(row.protocol)}});
        json::object object{{"servers", std::move(list)}};
        if (!query.isEmpty())
            object["query"] = str(query);
        outJson(object);
    } else {
        QList<QStringList> table;
        for (const ServerRow &row : rows)
            table << QStringList{row.country, row.city, row.code, row.protocol};
        // out() adds a newline to text that lacks one, so an empty table would print a blank line.
        if (!table.isEmpty())
            out(columns(table));
    }
    // In JSON mode the object with an empty "servers" array has already been printed, so a script
    // gets valid output as well as exit code 1. An empty catalogue listed without a query still
    // ends in 0.
    if (rows.empty() && !query.isEmpty()) {
        err(translations::text("cli_no_server_matches").replace(QStringLiteral("{}"), query));
        co_return 1;
    }
    co_return 0;
}

} // namespace cli
