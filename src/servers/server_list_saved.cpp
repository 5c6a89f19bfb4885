// ServerListModel: the favourites and recents above the catalogue, the star
// of each server and city, and what rows say to a screen reader.

#include "servers/server_list_model.h"
#include "platform/translations.h"

#include <QLocale>
#include <QSet>

namespace {
// Fills only the first "{}" and returns a text without a placeholder unchanged, so the value is
// then dropped. The text is taken by value, which leaves the caller's string as it was.
QString fill(QString text, const QString &value)
{
    if (const qsizetype at = text.indexOf(QStringLiteral("{}")); at >= 0)
        text.replace(at, 2, value);
    return text;
}
} // namespace

// Null is accepted and takes the saved sections away, since appendSections then adds nothing.
void ServerListModel::setSavedServers(SavedServers *saved)
{
    // Without this, a replaced object would go on triggering savedChanged.
    if (m_saved)
        disconnect(m_saved, nullptr, this, nullptr);
    m_saved = saved;
    if (saved)
        connect(saved, &SavedServers::changed, this, &ServerListModel::savedChanged);
    // Called by hand because the connection reports later changes only, not the entries the new
    // object already holds.
    savedChanged();
}

// Any value but Favourites, Catalogue included, gives the title of the recents, so callers pass
// one of the two saved sections.
QString ServerListModel::sectionTitle(Section section)
{
    return translations::text(section == Section::Favourites ? "server_favourites" : "server_recent");
}

// Favourites come before recents, and an empty list gets no heading. Each row keeps its position
// in its own list, which is how savedAt finds the stored entry again.
void ServerListModel::appendSections(std::vector<Row> &rows) const
{
    if (!m_saved)
        return;
    for (Section section : {Section::Favourites, Section::Recent}) {
        const QList<SavedServer> &items =
            section == Section::Favourites ? m_saved->favourites() : m_saved->recents();
        if (items.isEmpty())
            continue;
        rows.push_back({Kind::Section, section});
        for (int i = 0; i < int(items.size()); ++i)
            rows.push_back(resolve(items[i], section, i));
    }
}

// Turns a stored entry into a row that points into m_countries. When nothing matches, the row
// comes back with its country index unset, and the other methods read an index below zero as "not
// available".
ServerListModel::Row ServerListModel::resolve(const SavedServer &item, Section section, int saved) const
{
    Row row{item.kind == SavedServer::Kind::Server ? Kind::Server : Kind::City, section};
    row.saved = saved;
    // A server by its token first; by its code only when it has none, or
    // when the token is no longer listed and the code names one server.
    if (item.kind == SavedServer::Kind::Server) {
        // Both lookups stay within the saved country: a server that moved to another city there is
        // still found, one now listed under another country is not.
        const std::vector<Row> byToken = serversWhere(
            [&](const servers::Server &s) { return !item.token.isEmpty() && s.serverToken == item.token; },
            item.countryKey);
        const std::vector<Row> byCode =
            serversWhere([&](const servers::Server &s) { return s.code == item.code; }, item.countryKey);
        const Row *found = nullptr;
        // Say two servers share the saved code. An entry whose token is gone stays unresolved,
        // because the code could mean either of them; an entry saved without a token takes the
        // first.
        if (!byToken.empty())
            found = &byToken.front();
        else if (byCode.size() == 1 || (item.token.isEmpty() && !byCode.empty()))
            found = &byCode.front();
        if (found) {
            row.country = found->country;
            row.city = found->city;
            row.server = found->server;
        }
        return row;
    }
    for (int ci = 0; ci < int(m_countries.size()); ++ci) {
        const ListedCountry &country = m_countries[size_t(ci)];
        if (country.entry->first != item.countryKey)
            continue;
        for (int ti = 0; ti < int(country.cities.size()); ++ti) {
            const auto &[cityKey, city] = *country.cities[size_t(ti)].entry;
            if (item.kind == SavedServer::Kind::City) {
                if (cityKey == item.cityKey) {
                    row.country = ci;
                    row.city = ti;
                    return row;
                }
                continue;
            }
            for (int si = 0; si < int(city.servers->size()); ++si) {
                if ((*city.servers)[size_t(si)].code == item.code) {
                    row.country = ci;
                    row.city = ti;
                    row.server = si;
                    return row;
                }
            }
        }
    }
    return row;
}

// Walks countries, cities and servers in the model's order, so the front of the result is the
// first one listed. The rows serve as carriers of the three indices: resolve copies those and
// keeps its own section.
std::vector<ServerListModel::Row>
ServerListModel::serversWhere(const std::function<bool(const servers::Server &)> &test,
                              const QString &countryKey) const
{
    std::vector<Row> found;
    for (int ci = 0; ci < int(m_countries.size()); ++ci) {
        const ListedCountry &country = m_countries[size_t(ci)];
        if (country.entry->first != countryKey)
            continue;
        for (int ti = 0; ti < int(country.cities.size()); ++ti) {
            const auto &servers = *country.cities[size_t(ti)].entry->second.servers;
            for (int si = 0; si < int(servers.size()); ++si) {
                if (!test(servers[size_t(si)]))
                    continue;
                Row row{Kind::Server, Section::Catalogue};
                row.country = ci;
                row.city = ti;
                row.server = si;
                found.push_back(row);
            }
        }
    }
    return found;
}

// The pointer is for immediate use and must not be kept across a change of the saved lists. The
// upper bound matters because savedChanged still asks about old rows after the lists have changed:
// a row with position 4 may meet a list of only 4 entries.
const SavedServer *ServerListModel::savedAt(const Row &row) const
{
    if (!m_saved || row.saved < 0 || row.section == Section::Catalogue)
        return nullptr;
    const QList<SavedServer> &items =
        row.section == Section::Favourites ? m_saved->favourites() : m_saved->recents();
    return row.saved < int(items.size()) ? &items[row.saved] : nullptr;
}

// A row found in the catalogue yields an item built afresh from it, so location, flag, code and
// token are the current ones. Only a row that is not available falls back on the stored copy. Rows
// other than servers and cities give nothing.
std::optional<SavedServer> ServerListModel::itemAt(const Row &row) const
{
    if (row.kind != Kind::Server && row.kind != Kind::City)
        return std::nullopt;
    if (row.country < 0) {
        const SavedServer *saved = savedAt(row);
        return saved ? std::optional(*saved) : std::nullopt;
    }
    // From here on the city index, and for a server row the server index, must be set as well and
    // fit the present m_countries.
    const ListedCountry &country = m_countries[size_t(row.country)];
    const auto &[cityKey, city] = *country.cities[size_t(row.city)].entry;
    const servers::Country &c = country.entry->second;
    SavedServer item;
    item.kind = row.kind == Kind::Server ? SavedServer::Kind::Server : SavedServer::Kind::City;
    item.countryKey = country.entry->first;
    item.location = location(c, &city);
    item.flag = c.country ? c.country->flag.value_or(QString()) : QString();
    if (row.kind == Kind::City) {
        item.cityKey = cityKey;
    } else {
        const servers::Server &server = (*city.servers)[size_t(row.server)];
        item.code = server.code.value_or(QString());
        item.token = server.serverToken.value_or(QString());
    }
    return item;
}

// Only top rows of the saved sections have a subtitle; servers unfolded beneath a saved city have
// a depth above zero and get none.
QString ServerListModel::subtitle(const Row &row) const
{
    if (row.section == Section::Catalogue || row.depth > 0 || row.kind == Kind::Section)
        return {};
    const std::optional<SavedServer> item = itemAt(row);
    if (!item)
        return {};
    // For a city, "Paris, France" leaves "France". A location without a comma leaves an empty
    // part, which is removed before joining so that no stray separator shows.
    QStringList parts;
    // A saved city shows its country beneath its name; a server where it is.
    parts << (item->kind == SavedServer::Kind::City ? item->location.section(QStringLiteral(", "), 1)
                                                    : item->location);
    // The date has to come from the stored entry: for a listed row, itemAt builds an item that
    // carries no connection time.
    const SavedServer *saved = savedAt(row);
    if (row.section == Section::Recent && saved && saved->connectedAt.isValid())
        parts << fill(translations::text("server_last_connected"),
                      QLocale().toString(saved->connectedAt.toLocalTime(), QLocale::ShortFormat));
    if (row.country < 0)
        parts << translations::text("server_not_available");
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString ServerListModel::accessibleName(const Row &row) const
{
    if (row.kind == Kind::Section)
        return sectionTitle(row.section);
    if (row.kind == Kind::Country)
        return titleOf(row);
    const std::optional<SavedServer> item = itemAt(row);
    if (!item)
        return {};
    // "city, country, server code", then its state.
    QStringList parts{item->location};
    if (item->kind == SavedServer::Kind::Server)
        parts << item->code;
    // Asked of the item rather than the section, so a favourite is also announced as one in the
    // recents and in the catalogue.
    if (m_saved && m_saved->isFavourite(*item))
        parts << translations::text("server_favourite");
    if (row.country < 0)
        parts << translations::text("server_not_available");
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

// The item is a copy and stays valid even if the call leads back into savedChanged, which replaces
// rows. m_rows is not touched here; it follows when SavedServers reports the change.
void ServerListModel::toggleFavourite(int row)
{
    if (row < 0 || row >= int(m_rows.size()) || !m_saved)
        return;
    if (const std::optional<SavedServer> item = itemAt(m_rows[size_t(row)]))
        m_saved->toggleFavourite(*item);
}

// During a search the rows stay as they are, and only stars and spoken names are refreshed.
void ServerListModel::savedChanged()
{
    if (!searching()) {
        // Only the rows above the catalogue change; the catalogue's rows, and
        // what the list shows of them, stay where they are. Saved cities the
        // user had unfolded stay unfolded.
        int first = 0;
        while (first < int(m_rows.size()) && m_rows[size_t(first)].section != Section::Catalogue)
            ++first;
        // Unfolded cities are remembered by their keys, since positions may shift. The line break
        // keeps "ab" with "c" apart from "a" with "bc". The section is not part of the key, so a
        // city present in both lists unfolds in both.
        QSet<QString> open;
        for (int i = 0; i < first; ++i)
            if (const Row &r = m_rows[size_t(i)]; r.kind == Kind::City && r.depth == 0 && r.expanded)
                if (const std::optional<SavedServer> item = itemAt(r))
                    open.insert(item->countryKey + u'\n' + item->cityKey);
        // The range given to beginRemoveRows includes its last row, so with nothing to remove it
        // would be 0 to -1, which is no valid range.
        if (first > 0) {
            beginRemoveRows({}, 0, first - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + first);
            endRemoveRows();
        }
        std::vector<Row> rows;
        appendSections(rows);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != Kind::City || rows[i].country < 0)
                continue;
            const std::optional<SavedServer> item = itemAt(rows[i]);
            if (!item || !open.contains(item->countryKey + u'\n' + item->cityKey))
                continue;
            rows[i].expanded = true;
            // Fetched before the insert, which may move the rows in memory. With a city at 2 and
            // three servers, these land at 3 to 5; the loop then passes over them, as they are not
            // cities.
            const std::vector<Row> servers = children(rows[i]);
            rows.insert(rows.begin() + qsizetype(i) + 1, servers.begin(), servers.end());
        }
        if (!rows.empty()) {
            beginInsertRows({}, 0, int(rows.size()) - 1);
            m_rows.insert(m_rows.begin(), rows.begin(), rows.end());
            endInsertRows();
        }
        emit countChanged();
    }
    // Covers the catalogue too, because the star of a row there may have changed although the row
    // itself stayed.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {StarredRole, AccessibleNameRole});
}
