#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class PreferenceStore;

// A server or a city the user keeps at hand. It carries what is needed to
// show it, and to connect to a server, when the catalogue is not there or no
// longer lists it.
struct SavedServer {
    enum class Kind { Server, City };

    Kind kind = Kind::Server;
    QString countryKey;    // the catalogue's member name of the country
    QString cityKey;       // cities only
    QString code;          // servers only
    QString token;         // servers only; what a connection asks for
    QString location;      // "City, Country" as it read when saved
    QString flag;          // the country's flag text
    QDateTime connectedAt; // recents only: the last time it came up (UTC)

    // Servers are the same item when their tokens agree, or, where either
    // has none (an entry saved without one), when country key and code do
    // (the city is not known for a server that came by easy connect); cities
    // when country key and city key do.
    bool sameItem(const SavedServer &other) const;

    // One stored entry: a compact JSON object. Reading gives nothing for an
    // entry that is not one of ours (hand-edited, or from a later version).
    QString toText() const;
    static std::optional<SavedServer> fromText(const QString &text);
};

// Makes a saved server the chosen one, as choosing it in server selection
// does (the previous token is kept as the previous server).
void selectSavedServer(const SavedServer &server);

// The favourites (in the order they were starred) and the recently connected
// servers (newest first, at most five), kept in the preference store so that
// they outlive the process. Every change is written at once and announced by
// changed().
class SavedServers : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxRecents = 5;

    explicit SavedServers(PreferenceStore &store, QObject *parent = nullptr);

    // Reads both lists from the store; entries that cannot be read are left out.
    QCoro::Task<> load();

    const QList<SavedServer> &favourites() const { return m_favourites; }
    const QList<SavedServer> &recents() const { return m_recents; }

    bool isFavourite(const SavedServer &item) const;
    // Stars an item at the end of the favourites, or unstars it.
    void toggleFavourite(const SavedServer &item);
    // The tunnel came up on item: it moves to the front of the recents with
    // the time, and the oldest beyond five drops out.
    void recordConnection(SavedServer item, const QDateTime &at);

signals:
    void changed();

private:
    void store(bool favourites);

    PreferenceStore &m_store;
    QList<SavedServer> m_favourites;
    QList<SavedServer> m_recents;
};
