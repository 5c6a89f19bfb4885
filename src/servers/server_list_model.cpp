/*
 * Presents a tree of countries, cities and servers as one flat list, in which a row's depth and
 * its place after its parent stand for the nesting. setCatalogue takes over the model and picks
 * out what can be listed, rebuild makes the starting rows from that, and setExpanded later inserts
 * or removes the rows beneath one of them. Rows hold indexes into m_countries, whose entries point
 * into m_model, so the three are replaced together within a model reset. data works out titles and
 * marks from those indexes whenever a view asks.
 */
#include "servers/server_list_model.h"

#include "servers/server_flag.h"
#include "servers/server_search.h"
#include "globals/app_globals.h"

ServerListModel::ServerListModel(QObject *parent)
    : QAbstractListModel(parent), m_model(std::make_unique<ServersModel>())
{
}

ServerListModel::~ServerListModel() = default;

void ServerListModel::setCatalogue(ServersModel model)
{
    beginResetModel();
    // The entries of m_countries point into the old model, which is freed here, so they are
    // cleared before anything reads them again.
    m_model = std::make_unique<ServersModel>(std::move(model));
    m_countries.clear();
    // The folded search texts are kept in the entries just cleared, so they have to be made anew.
    m_indexed = false;
    if (m_model->data && m_model->data->countries) {
        for (const auto &country : *m_model->data->countries) {
            if (!country.second.cities)
                continue;
            ListedCountry listed{&country, {}, {}, {}, {}};
            // Only cities with a non-empty server list get in. children, serverOf and choiceAt
            // rely on this when they dereference city.servers without a check.
            for (const auto &city : *country.second.cities)
                if (city.second.servers && !city.second.servers->empty())
                    listed.cities.push_back({&city, {}, {}});
            if (!listed.cities.empty())
                m_countries.push_back(std::move(listed));
        }
    }
    // The search results hold indexes into m_countries, so they must be renewed for the new list
    // before rebuild reads them.
    if (searching())
        search();
    rebuild();
    endResetModel();
    emit countChanged();
}

void ServerListModel::rebuild()
{
    // Starting from nothing also drops what the user had unfolded, since that state is kept only
    // in the rows.
    m_rows.clear();
    if (!searching())
        appendSections(m_rows);
    appendCatalogue(m_rows);
}

void ServerListModel::appendCatalogue(std::vector<Row> &rows) const
{
    if (!searching()) {
        rows.reserve(rows.size() + m_countries.size());
        for (int i = 0; i < int(m_countries.size()); ++i)
            rows.push_back({Kind::Country, Section::Catalogue, 0, false, i});
        return;
    }
    // Results are laid out already unfolded, each parent directly before its children. parentRow
    // and descendantCount depend on this order.
    for (const FoundCountry &found : m_found) {
        rows.push_back({Kind::Country, Section::Catalogue, 0, true, found.country});
        for (const FoundCity &city : found.cities) {
            rows.push_back({Kind::City, Section::Catalogue, 1, city.open, found.country, city.city});
            if (city.open)
                for (int server : city.servers)
                    rows.push_back(
                        {Kind::Server, Section::Catalogue, 2, false, found.country, city.city, server});
        }
    }
}

// Gives the rows one level beneath a country or city, all of them folded. Nothing is inserted
// here; setExpanded does that. A country index below 0 means a saved item without a catalogue
// entry, which has no children.
std::vector<ServerListModel::Row> ServerListModel::children(const Row &row) const
{
    std::vector<Row> out;
    if (row.country < 0)
        return out;
    const quint8 depth = row.depth + 1;
    // A search narrows only catalogue rows. m_foundOf leads from the country's index to its
    // result, and -1 makes the code below list everything.
    const int found = searching() && row.section == Section::Catalogue ? m_foundOf[size_t(row.country)] : -1;
    if (row.kind == Kind::Country) {
        if (found >= 0) {
            // Only the cities found are shown, and folded: a city that the search had opened is
            // closed once its country has been folded and unfolded again.
            for (const FoundCity &city : m_found[size_t(found)].cities)
                out.push_back({Kind::City, row.section, depth, false, row.country, city.city});
        } else {
            for (int i = 0; i < int(m_countries[size_t(row.country)].cities.size()); ++i)
                out.push_back({Kind::City, row.section, depth, false, row.country, i});
        }
    } else if (row.kind == Kind::City) {
        const FoundCity *foundCity = nullptr;
        if (found >= 0)
            for (const FoundCity &city : m_found[size_t(found)].cities)
                if (city.city == row.city)
                    foundCity = &city;
        // A found city without servers of its own, shown because its country matched, unfolds to
        // its full server list instead of to nothing.
        if (foundCity && !foundCity->servers.empty()) {
            for (int server : foundCity->servers)
                out.push_back({Kind::Server, row.section, depth, false, row.country, row.city, server});
        } else {
            const servers::City &city =
                m_countries[size_t(row.country)].cities[size_t(row.city)].entry->second;
            for (int i = 0; i < int(city.servers->size()); ++i)
                out.push_back({Kind::Server, row.section, depth, false, row.country, row.city, i});
        }
    }
    return out;
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children; nesting is told through DepthRole
    // alone.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {{KindRole, "kind"},           {TitleRole, "title"},
            {ExpandedRole, "expanded"},   {FlagUrlRole, "flagUrl"},
            {FlagTextRole, "flagText"},   {ProtocolImageRole, "protocolImage"},
            {SelectedRole, "selected"},   {TitleMarkupRole, "titleMarkup"},
            {DepthRole, "depth"},         {SectionRole, "section"},
            {SubtitleRole, "subtitle"},   {StarredRole, "starred"},
            {AvailableRole, "available"}, {AccessibleNameRole, "accessibleName"}};
}

QString ServerListModel::location(const servers::Country &country, const servers::City *city)
{
    // A name that is missing is left out with its comma.
    QStringList names;
    // A null city gives the country's name alone.
    const std::optional<QString> cityName = city && city->city ? city->city->city : std::nullopt;
    for (const std::optional<QString> &name :
         {cityName, country.country ? country.country->country : std::nullopt})
        if (name && !name->isEmpty())
            names << *name;
    return names.join(QStringLiteral(", "));
}

QVariant ServerListModel::flagOf(const Row &row, int role) const
{
    // Without a catalogue entry there is no country code to find an image by, so only the saved
    // flag text can be shown.
    if (row.country < 0) {
        const SavedServer *saved = savedAt(row);
        return role == FlagUrlRole
                   ? QString()
                   : (saved && !saved->flag.isEmpty() ? saved->flag : QStringLiteral("🏳️"));
    }
    const ListedCountry &country = m_countries[size_t(row.country)];
    // The flag is looked up once for each country and kept, as views ask for its two roles
    // separately and repeatedly. The field is mutable because data is const.
    if (!country.flag) {
        const servers::Country &c = country.entry->second;
        const serverflag::Flag flag = serverflag::flagWidget(c.country ? c.country->code : std::nullopt,
                                                                 c.country ? c.country->flag : std::nullopt);
        country.flag.emplace(flag.imageUrl, flag.text);
    }
    return role == FlagUrlRole ? country.flag->first : country.flag->second;
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case KindRole:
        return row.kind == Kind::Section   ? QStringLiteral("section")
               : row.kind == Kind::Country ? QStringLiteral("country")
               : row.kind == Kind::City    ? QStringLiteral("city")
                                           : QStringLiteral("server");
    case ExpandedRole:
        return row.expanded;
    case DepthRole:
        return int(row.depth);
    case SectionRole:
        return row.section == Section::Favourites ? QStringLiteral("favourites")
               : row.section == Section::Recent   ? QStringLiteral("recent")
                                                  : QString();
    case AvailableRole:
        return row.kind == Kind::Section || row.country >= 0;
    case SubtitleRole:
        return subtitle(row);
    case AccessibleNameRole:
        return accessibleName(row);
    case StarredRole: {
        const std::optional<SavedServer> item = itemAt(row);
        // m_saved is a QPointer and turns null when the saved servers are destroyed, so it is
        // tested on each read.
        return item && m_saved && m_saved->isFavourite(*item);
    }
    case FlagUrlRole:
    case FlagTextRole: {
        // Countries, and the saved items at the top of their section.
        const bool flagged = row.kind == Kind::Country || (row.section != Section::Catalogue &&
                                                           row.depth == 0 && row.kind != Kind::Section);
        return flagged ? flagOf(row, role) : QVariant(QString());
    }
    default:
        break;
    }

    if (role == ProtocolImageRole) {
        if (row.kind != Kind::Server)
            return QString();
        // A saved server the catalogue no longer lists: its protocol is unknown.
        const servers::Server *server = serverOf(row);
        return server && server->protocol == QStringLiteral("wireguard")
                   ? QStringLiteral("qrc:/assets/images/wireguard.png")
                   : QStringLiteral("qrc:/assets/images/openvpn.png");
    }
    const QString title = titleOf(row);
    switch (role) {
    case TitleRole:
        return title;
    case TitleMarkupRole:
        // Saved rows get an empty query, so nothing in them is coloured.
        return serversearch::emphasise(title, row.section == Section::Catalogue ? m_foldedQuery : QString());
    case SelectedRole: {
        if (row.kind != Kind::Server)
            return false;
        // A server without a code is marked while no code is selected, as
        // the catalogue's own rows always were.
        const servers::Server *server = serverOf(row);
        return server ? server->code.has_value() && *server->code == AppGlobals::selectedServerCode
                      : title == AppGlobals::selectedServerCode;
    }
    default:
        return {};
    }
}

const servers::Server *ServerListModel::serverOf(const Row &row) const
{
    if (row.kind != Kind::Server || row.country < 0)
        return nullptr;
    // The indexes need no check here: they were made from the current m_countries, and
    // setCatalogue admits no city without servers.
    const servers::City &city = m_countries[size_t(row.country)].cities[size_t(row.city)].entry->second;
    return &(*city.servers)[size_t(row.server)];
}

QString ServerListModel::titleOf(const Row &row) const
{
    if (row.kind == Kind::Section)
        return sectionTitle(row.section);
    if (row.country < 0) {
        const SavedServer *saved = savedAt(row);
        if (!saved)
            return {};
        // Takes the part before the first comma of the saved location: "Frankfurt, Germany" gives
        // "Frankfurt".
        return row.kind == Kind::Server ? saved->code : saved->location.section(QStringLiteral(", "), 0, 0);
    }
    const ListedCountry &country = m_countries[size_t(row.country)];
    if (row.kind == Kind::Country) {
        const servers::Country &c = country.entry->second;
        return c.country ? c.country->country.value_or(QString()) : QString();
    }
    if (row.kind == Kind::City) {
        const servers::City &city = country.cities[size_t(row.city)].entry->second;
        return city.city ? city.city->city.value_or(QString()) : QString();
    }
    // serverOf cannot give null here, as sections, countries, cities and unlisted items have
    // returned above.
    return serverOf(row)->code.value_or(QString());
}

// Counts the rows that follow until one is as shallow as this row. With depths 0, 1, 2, 2, 1, 0
// the first row has 4 descendants and the second has 2.
int ServerListModel::descendantCount(int row) const
{
    const quint8 depth = m_rows[size_t(row)].depth;
    int end = row + 1;
    while (end < int(m_rows.size()) && m_rows[size_t(end)].depth > depth)
        ++end;
    return end - row - 1;
}

int ServerListModel::parentRow(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].depth == 0)
        return -1;
    const quint8 depth = m_rows[size_t(row)].depth;
    // Children come after their parent, so the nearest earlier row of smaller depth is the parent;
    // siblings and their descendants are passed over.
    while (--row >= 0)
        if (m_rows[size_t(row)].depth < depth)
            return row;
    return -1;
}

// Repeated calls walk outwards: from a server to its city, then that city folds, then on to the
// country, which folds in turn. A folded top-level row gives itself, and so does a row out of
// range.
int ServerListModel::foldOrParent(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return row;
    if (m_rows[size_t(row)].expanded) {
        setExpanded(row, false);
        return row;
    }
    const int parent = parentRow(row);
    return parent >= 0 ? parent : row;
}

bool ServerListModel::isServer(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)].kind == Kind::Server;
}

void ServerListModel::toggle(int row)
{
    if (row >= 0 && row < int(m_rows.size()))
        setExpanded(row, !m_rows[size_t(row)].expanded);
}

void ServerListModel::setExpanded(int row, bool expanded)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // This reference is valid only until m_rows changes size, so the flag is set and the children
    // are collected before the insertion.
    Row &target = m_rows[size_t(row)];
    // Servers, headings and saved cities the catalogue lost have nothing to show.
    if (target.kind == Kind::Server || target.kind == Kind::Section || target.country < 0 ||
        target.expanded == expanded)
        return;
    target.expanded = expanded;
    if (!expanded) {
        // Everything deeper goes, not just the direct children, so cities that were open beneath a
        // country are folded when it is opened again.
        const int n = descendantCount(row);
        if (n > 0) {
            beginRemoveRows({}, row + 1, row + n);
            m_rows.erase(m_rows.begin() + row + 1, m_rows.begin() + row + 1 + n);
            endRemoveRows();
        }
    } else {
        const std::vector<Row> rows = children(target);
        // The range is inclusive: unfolding row 4 with 3 children announces rows 5 to 7. The begin
        // and end calls must enclose the change to m_rows so that views stay in step.
        beginInsertRows({}, row + 1, row + int(rows.size()));
        m_rows.insert(m_rows.begin() + row + 1, rows.begin(), rows.end());
        endInsertRows();
    }
    // Rows were added or removed only below this one, so its number still holds.
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole});
    emit countChanged();
}

// The pointers in the result lead into m_model and are valid only until setCatalogue replaces it.
std::optional<ServerListModel::Choice> ServerListModel::choiceAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return std::nullopt;
    const Row &r = m_rows[size_t(row)];
    if (r.kind != Kind::Server || r.country < 0)
        return std::nullopt;
    const ListedCountry &country = m_countries[size_t(r.country)];
    const servers::City &city = country.cities[size_t(r.city)].entry->second;
    return Choice{country.entry->first, &country.entry->second, &city, &(*city.servers)[size_t(r.server)]};
}

// The mark is not stored in the rows: data compares with AppGlobals::selectedServerCode on each
// read, so views only need telling to read again. Spoken names are announced along with it. An
// empty list is skipped because it has no first and last index to name.
void ServerListModel::refreshSelection()
{
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole, AccessibleNameRole});
}

// Folding and row order stay as they are; only the roles that carry text are announced as changed.
void ServerListModel::refreshTexts()
{
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1),
                         {TitleRole, TitleMarkupRole, SubtitleRole, AccessibleNameRole});
}
