// ServerListModel: narrowing the catalogue to what a search query matches.

#include "servers/server_list_model.h"
#include "servers/server_search.h"

#include <numeric>

// Keeps the text as typed beside its folded form. Going from "zurich" to "Zürich " changes the
// first but not the second, so the list is not reset and keeps its state.
void ServerListModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    const QString folded = serversearch::foldQuery(query);
    if (folded == m_foldedQuery) {
        // White space at either end changes nothing that is shown.
        emit queryChanged();
        return;
    }
    m_foldedQuery = folded;
    // The reset encloses both the search and the rebuild, and the signals follow it, so listeners
    // read the finished rows.
    beginResetModel();
    if (searching())
        search();
    else
        m_found.clear();
    rebuild();
    endResetModel();
    emit queryChanged();
    emit countChanged();
}

// The folded texts belong to the m_countries they were made from; a new catalogue needs m_indexed
// set back to false.
void ServerListModel::indexForSearch()
{
    // Folded once per catalogue, at the first search: opening the screen
    // does not pay for it, and every later keystroke compares plain strings.
    if (m_indexed)
        return;
    m_indexed = true;
    for (ListedCountry &country : m_countries) {
        const servers::Country &c = country.entry->second;
        const servers::CountryDetails *details = c.country ? &*c.country : nullptr;
        country.foldedName = serversearch::fold(details ? details->country.value_or(QString()) : QString());
        country.foldedCodes = serversearch::fold(country.entry->first);
        // The line break stops a match from running across both codes: "de" and "deu" joined
        // directly would contain "ede".
        if (details && details->code)
            country.foldedCodes += u'\n' + serversearch::fold(*details->code);
        for (ListedCity &city : country.cities) {
            const servers::City &ci = city.entry->second;
            city.foldedName = serversearch::fold(ci.city ? ci.city->city.value_or(QString()) : QString());
            // Kept parallel to the city's servers: one without a code adds an empty string, so
            // position si means the same server in both.
            city.foldedCodes.clear();
            city.foldedCodes.reserve(ci.servers->size());
            for (const servers::Server &server : *ci.servers)
                city.foldedCodes.push_back(serversearch::fold(server.code.value_or(QString())));
        }
    }
}

// m_foundOf leads from a country's index to its place in m_found, or to -1. If only the last of
// three countries matches, it holds -1, -1, 0.
void ServerListModel::search()
{
    indexForSearch();
    m_found.clear();
    m_foundOf.assign(m_countries.size(), -1);
    const QStringView query(m_foldedQuery);
    for (int ci = 0; ci < int(m_countries.size()); ++ci) {
        const ListedCountry &country = m_countries[size_t(ci)];
        const bool countryHit = serversearch::matches(country.foldedName, query) ||
                                serversearch::matches(country.foldedCodes, query);
        FoundCountry found{ci, {}};
        for (int ti = 0; ti < int(country.cities.size()); ++ti) {
            const ListedCity &city = country.cities[size_t(ti)];
            FoundCity foundCity{ti, false, {}};
            // A hit on the city's name brings in all its servers; otherwise only those whose own
            // code matches.
            if (serversearch::matches(city.foldedName, query)) {
                foundCity.open = true;
                foundCity.servers.resize(city.foldedCodes.size());
                std::iota(foundCity.servers.begin(), foundCity.servers.end(), 0);
            } else {
                for (int si = 0; si < int(city.foldedCodes.size()); ++si)
                    if (serversearch::matches(city.foldedCodes[size_t(si)], query))
                        foundCity.servers.push_back(si);
                foundCity.open = !foundCity.servers.empty();
            }
            // A country that matched shows all its cities, folded where
            // nothing in them matched.
            if (foundCity.open || countryHit)
                found.cities.push_back(std::move(foundCity));
        }
        if (!found.cities.empty()) {
            // Taken before the push, when the size is still the index the new entry will get.
            m_foundOf[size_t(ci)] = int(m_found.size());
            m_found.push_back(std::move(found));
        }
    }
}
