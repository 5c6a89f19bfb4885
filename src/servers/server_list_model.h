#pragma once

#include "globals/saved_servers.h"
#include "models/servers_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

// The server selection list as rows: the listed countries, and beneath an
// unfolded country its listed cities, beneath an unfolded city its servers.
// Only the rows that are unfolded exist, so a catalogue of any size costs a
// row per country until the user opens one; unfolding inserts rows and
// folding removes them. Catalogue order throughout.
//
// A city is listed when it has at least one server; a country when it has a
// city map and at least one listed city.
//
// Above the catalogue, when there are any, come the user's favourites (a
// heading, then the starred servers and cities in starring order; a starred
// city unfolds like a city of the catalogue) and the recently connected
// servers. A saved item the catalogue no longer lists stays, marked as not
// available, and cannot be chosen.
//
// With a search query the headings and saved items step aside and the
// catalogue shows only what matches (see server_search.h): a country that
// matches by name, key or code comes unfolded with its cities; a city that
// matches comes unfolded with all its servers; a server that matches by code
// comes with its city and country unfolded around it.
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY queryChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "section", "country", "city" or "server"
        TitleRole,                   // heading, country or city name, server code ("" when absent)
        ExpandedRole,
        FlagUrlRole,  // countries and saved items: the flag image, or "" to show FlagTextRole
        FlagTextRole, // countries and saved items: the flag text, "🏳️" when there is none; else ""
        ProtocolImageRole,
        SelectedRole,      // servers: the code equals the selected server's code
        TitleMarkupRole,   // the title as styled text, the part that matches the search coloured
        DepthRole,         // 0 for headings, countries and saved items; one more per level beneath
        SectionRole,       // "favourites", "recent" or "" (the catalogue)
        SubtitleRole,      // saved items: where they are, when last connected, whether still listed
        StarredRole,       // servers and cities: among the favourites
        AvailableRole,     // false for a saved item the catalogue does not list
        AccessibleNameRole // what a screen reader says for the row
    };

    struct Choice {
        QString countryKey;
        const servers::Country *country = nullptr;
        const servers::City *city = nullptr;
        const servers::Server *server = nullptr;
    };

    explicit ServerListModel(QObject *parent = nullptr);
    ~ServerListModel() override;

    // Replaces the catalogue; every row starts folded (the search, if any,
    // applies to the new catalogue).
    void setCatalogue(ServersModel model);
    const ServersModel &catalogue() const { return *m_model; }
    // Where favourites and recents come from; none shows no saved items.
    void setSavedServers(SavedServers *saved);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool searching() const { return !m_foldedQuery.isEmpty(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Unfolds or folds the country or city in row.
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void setExpanded(int row, bool expanded);
    // The row that row was unfolded from; -1 for a top-level row.
    Q_INVOKABLE int parentRow(int row) const;
    // The backward arrow: folds an unfolded row and stays on it, or steps
    // out to the row it was unfolded from. Gives the row to be on.
    Q_INVOKABLE int foldOrParent(int row);
    // Whether row is a server (chosen on activation) rather than a row that
    // unfolds.
    bool isServer(int row) const;
    // Stars or unstars the server or city in row.
    Q_INVOKABLE void toggleFavourite(int row);
    // What a server row stands for; nothing for other rows and for saved
    // servers the catalogue does not list.
    std::optional<Choice> choiceAt(int row) const;
    // The selection mark is re-read for every server row.
    void refreshSelection();
    // Headings, times and spoken names are read again in the language now in
    // force.
    void refreshTexts();

    // "Frankfurt, Germany": the names that are present, joined.
    static QString location(const servers::Country &country, const servers::City *city);

signals:
    void countChanged();
    void queryChanged();

private:
    enum class Kind : quint8 { Section, Country, City, Server };
    enum class Section : quint8 { Catalogue, Favourites, Recent };
    struct ListedCity {
        const std::pair<QString, servers::City> *entry;
        // Folded for the search: the name, and each server's code.
        QString foldedName;
        std::vector<QString> foldedCodes;
    };
    struct ListedCountry {
        const std::pair<QString, servers::Country> *entry;
        std::vector<ListedCity> cities;
        mutable std::optional<std::pair<QString, QString>> flag; // url, text; worked out when first shown
        QString foldedName;
        QString foldedCodes; // key and details' code, one per line
    };
    struct Row {
        Kind kind;
        Section section = Section::Catalogue;
        quint8 depth = 0;
        bool expanded = false;
        int country = -1; // -1: a saved item the catalogue does not list
        int city = -1;
        int server = -1;
        int saved = -1; // index among the favourites or recents
    };
    // What the search found in one country of the catalogue.
    struct FoundCity {
        int city;
        bool open;                // a match lies in it: shown unfolded
        std::vector<int> servers; // the servers it shows; all when the city itself matched
    };
    struct FoundCountry {
        int country;
        std::vector<FoundCity> cities;
    };

    void rebuild();
    void appendSections(std::vector<Row> &rows) const;
    void appendCatalogue(std::vector<Row> &rows) const;
    std::vector<Row> children(const Row &row) const;
    void savedChanged();
    void indexForSearch();
    void search();
    Row resolve(const SavedServer &item, Section section, int saved) const;
    // The catalogue rows of the country's servers that pass test.
    std::vector<Row> serversWhere(const std::function<bool(const servers::Server &)> &test,
                                  const QString &countryKey) const;
    const SavedServer *savedAt(const Row &row) const;
    std::optional<SavedServer> itemAt(const Row &row) const;
    QString subtitle(const Row &row) const;
    QString accessibleName(const Row &row) const;
    QVariant flagOf(const Row &row, int role) const;
    static QString sectionTitle(Section section);
    QString titleOf(const Row &row) const;
    const servers::Server *serverOf(const Row &row) const;

    // The rows beneath row that belong to it (unfolded children, recursively).
    int descendantCount(int row) const;

    std::unique_ptr<ServersModel> m_model;
    std::vector<ListedCountry> m_countries;
    std::vector<Row> m_rows;
    QPointer<SavedServers> m_saved;
    QString m_query;
    QString m_foldedQuery;
    bool m_indexed = false;
    std::vector<FoundCountry> m_found;
    std::vector<int> m_foundOf; // per listed country: its place in m_found, or -1
};
