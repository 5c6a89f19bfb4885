/*
 * Shows the catalogue's tree of countries, cities and servers as one flat list whose rows come and
 * go as branches unfold and fold. A row holds its kind, its unfolded state and indexes into
 * m_countries, whose entries point into the catalogue owned by m_model. setCatalogue rebuilds all
 * three together, toggle changes only the rows, and data and choiceAt follow the indexes back to
 * the catalogue.
 */
#include "desktop/server_list_model.h"

#include "desktop/change_server_screen_desktop.h"
#include "globals/app_globals.h"

// Starts with an empty catalogue, so m_model can be dereferenced before the first setCatalogue.
ServerListModel::ServerListModel(QObject *parent)
    : QAbstractListModel(parent), m_model(std::make_unique<ServersModel>())
{
}

ServerListModel::~ServerListModel() = default;

void ServerListModel::setCatalogue(ServersModel model)
{
    beginResetModel();
    // The catalogue must reach its final place before the loop below takes addresses inside it.
    // The old m_countries entries dangle from here until they are cleared.
    m_model = std::make_unique<ServersModel>(std::move(model));
    m_countries.clear();
    m_rows.clear();
    if (m_model->data && m_model->data->countries) {
        for (const auto &country : *m_model->data->countries) {
            if (!country.second.cities)
                continue;
            ListedCountry listed{&country, {}, {}};
            // Cities without servers are left out, and then countries left without cities, so an
            // unfolded row has at least one child. toggle relies on this when it dereferences
            // city.servers and announces the inserted range.
            for (const auto &city : *country.second.cities)
                if (city.second.servers && !city.second.servers->empty())
                    listed.cities.push_back({&city});
            if (listed.cities.empty())
                continue;
            // The size before the push is the index this country is about to get. Skipped
            // countries use none: if the second of three is skipped, the third gets 1.
            m_rows.push_back({Kind::Country, false, int(m_countries.size()), 0, 0});
            m_countries.push_back(std::move(listed));
        }
    }
    endResetModel();
    emit countChanged();
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has children only under the invalid root index.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {{KindRole, "kind"},        {TitleRole, "title"},       {ExpandedRole, "expanded"},
            {FlagUrlRole, "flagUrl"},  {FlagTextRole, "flagText"}, {ProtocolImageRole, "protocolImage"},
            {SelectedRole, "selected"}};
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const ListedCountry &country = m_countries[size_t(row.country)];
    const servers::Country &c = country.entry->second;
    if (role == KindRole)
        return row.kind == Kind::Country ? QStringLiteral("country")
               : row.kind == Kind::City  ? QStringLiteral("city")
                                         : QStringLiteral("server");
    if (role == ExpandedRole)
        return row.expanded;

    if (row.kind == Kind::Country) {
        if (role == TitleRole)
            return c.country ? c.country->country.value_or(QString()) : QString();
        if (role == FlagUrlRole || role == FlagTextRole) {
            // Looked up on first request and kept with the country, so later reads of either flag
            // role reuse it until setCatalogue rebuilds the list.
            if (!country.flag) {
                const changeserver::Flag flag = changeserver::flagWidget(
                    c.country ? c.country->code : std::nullopt, c.country ? c.country->flag : std::nullopt);
                country.flag.emplace(flag.imageUrl, flag.text);
            }
            return role == FlagUrlRole ? country.flag->first : country.flag->second;
        }
        return {};
    }
    const servers::City &city = country.cities[size_t(row.city)].entry->second;
    if (row.kind == Kind::City)
        return role == TitleRole ? QVariant(city.city ? city.city->city.value_or(QString()) : QString())
                                 : QVariant();

    const servers::Server &server = (*city.servers)[size_t(row.server)];
    switch (role) {
    case TitleRole:
        return server.code.value_or(QString());
    case ProtocolImageRole:
        return server.protocol == QStringLiteral("wireguard")
                   ? QStringLiteral("qrc:/assets/images/wireguard.png")
                   : QStringLiteral("qrc:/assets/images/openvpn.png");
    case SelectedRole:
        // A server without a code is never selected, even while the selected code is empty.
        return server.code.has_value() && *server.code == AppGlobals::selectedServerCode;
    default:
        return {};
    }
}

// Counts the rows below this one up to the next of the same or a higher level, which needs Kind to
// order Country, City, Server. For the rows country, city, server, server, city, country, row 0
// gives 4 and row 1 gives 2.
int ServerListModel::descendantCount(int row) const
{
    const Kind kind = m_rows[size_t(row)].kind;
    int end = row + 1;
    while (end < int(m_rows.size()) && m_rows[size_t(end)].kind > kind)
        ++end;
    return end - row - 1;
}

void ServerListModel::toggle(int row)
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].kind == Kind::Server)
        return;
    // This reference is valid only until rows are inserted, as the vector may reallocate; nothing
    // below the insertion uses it.
    Row &target = m_rows[size_t(row)];
    if (target.expanded) {
        const int n = descendantCount(row);
        target.expanded = false;
        if (n > 0) {
            // Both ends are inclusive: folding row 2 with 3 descendants removes rows 3 to 5.
            // Unfolded cities go along with their servers, and come back folded when the country
            // is next unfolded.
            beginRemoveRows({}, row + 1, row + n);
            m_rows.erase(m_rows.begin() + row + 1, m_rows.begin() + row + 1 + n);
            endRemoveRows();
        }
    } else {
        target.expanded = true;
        std::vector<Row> children;
        const ListedCountry &country = m_countries[size_t(target.country)];
        if (target.kind == Kind::Country) {
            for (int i = 0; i < int(country.cities.size()); ++i)
                children.push_back({Kind::City, false, target.country, i, 0});
        } else {
            const servers::City &city = country.cities[size_t(target.city)].entry->second;
            for (int i = 0; i < int(city.servers->size()); ++i)
                children.push_back({Kind::Server, false, target.country, target.city, i});
        }
        // Qt requires the range to be announced before the rows change and closed right after, or
        // attached views lose track of their rows.
        beginInsertRows({}, row + 1, row + int(children.size()));
        m_rows.insert(m_rows.begin() + row + 1, children.begin(), children.end());
        endInsertRows();
    }
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole});
    emit countChanged();
}

// Only server rows give a choice. The addresses in it point into m_model, so they must not be used
// after the next setCatalogue.
std::optional<ServerListModel::Choice> ServerListModel::choiceAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].kind != Kind::Server)
        return std::nullopt;
    const Row &r = m_rows[size_t(row)];
    const ListedCountry &country = m_countries[size_t(r.country)];
    const servers::City &city = country.cities[size_t(r.city)].entry->second;
    return Choice{country.entry->first, &country.entry->second, &city, &(*city.servers)[size_t(r.server)]};
}

// The selected mark is compared with AppGlobals at each read, so the model cannot notice a change
// by itself; this makes views read it again. An empty list has no first and last row to name.
void ServerListModel::refreshSelection()
{
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
}
