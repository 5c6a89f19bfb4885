#pragma once

#include "models/servers_model.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The catalogue as the tool lists and searches it: one row per server, in
// the catalogue's order, matched as server selection's search matches
// (serversearch: case and accents do not count, a name or code matches when
// it contains the query).
namespace cli {

struct ServerRow {
    QString countryKey, country, flag, city, code, protocol, token;
    QString location; // "Frankfurt, Germany", as server selection shows it
};

std::vector<ServerRow> flatten(const ServersModel &catalogue);
// The rows whose country (name, key or code), city or server code contains
// the query.
std::vector<ServerRow> matching(const std::vector<ServerRow> &rows, const QString &query);

// The server a connect query names: a server whose code is the query, else
// the first match when every match lies in one country. Otherwise nothing,
// with the countries the matches lie in (none: nothing matched).
struct Pick {
    std::optional<ServerRow> server;
    QStringList countries;
};
Pick pick(const std::vector<ServerRow> &rows, const QString &query);

// The codes and locations of the last catalogue the tool fetched, kept for
// the shell completions (which must not wait for the network).
QString cacheFile();
void keepForCompletion(const std::vector<ServerRow> &rows);
QStringList cachedCompletions();

} // namespace cli
