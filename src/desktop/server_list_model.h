#pragma once

#include "models/servers_model.h"

#include <QAbstractListModel>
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
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "country", "city" or "server"
        TitleRole,                   // country or city name, server code ("" when absent)
        ExpandedRole,
        FlagUrlRole,  // countries: the flag image, or "" to show FlagTextRole
        FlagTextRole, // countries: the flag text, "🏳️" when there is none
        ProtocolImageRole,
        SelectedRole, // servers: the code equals the selected server's code
    };

    struct Choice {
        QString countryKey;
        const servers::Country *country = nullptr;
        const servers::City *city = nullptr;
        const servers::Server *server = nullptr;
    };

    explicit ServerListModel(QObject *parent = nullptr);
    ~ServerListModel() override;

    // Replaces the catalogue; every row starts folded.
    void setCatalogue(ServersModel model);
    const ServersModel &catalogue() const { return *m_model; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Unfolds or folds the country or city in row.
    Q_INVOKABLE void toggle(int row);
    // What a server row stands for; nothing for other rows.
    std::optional<Choice> choiceAt(int row) const;
    // The selection mark is re-read for every server row.
    void refreshSelection();

signals:
    void countChanged();

private:
    enum class Kind : quint8 { Country, City, Server };
    struct ListedCity {
        const std::pair<QString, servers::City> *entry;
    };
    struct ListedCountry {
        const std::pair<QString, servers::Country> *entry;
        std::vector<ListedCity> cities;
        mutable std::optional<std::pair<QString, QString>> flag; // url, text; worked out when first shown
    };
    struct Row {
        Kind kind;
        bool expanded = false;
        int country = 0;
        int city = 0;
        int server = 0;
    };

    // The rows beneath row that belong to it (unfolded children, recursively).
    int descendantCount(int row) const;

    std::unique_ptr<ServersModel> m_model;
    std::vector<ListedCountry> m_countries;
    std::vector<Row> m_rows;
};
