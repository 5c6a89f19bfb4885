/*
 * Keeps the favourites and recent servers in memory and mirrors them to the preference store as
 * lists of small JSON texts. Loading parses and filters those texts; each later change edits one
 * list in memory, rewrites that whole list and then emits changed(). Entries are matched by
 * sameItem() throughout, so loading, starring and recording agree on what counts as a duplicate.
 * Choosing a saved server is separate: it only assigns the shared globals and neither stores nor
 * announces anything.
 */
#include "globals/saved_servers.h"

#include "globals/app_globals.h"
#include "platform/preference_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <climits>

bool SavedServer::sameItem(const SavedServer &other) const
{
    if (kind != other.kind)
        return false;
    // The token names one server in the whole catalogue; codes may repeat
    // within a country. Entries saved without a token compare by code.
    if (kind == Kind::Server && !token.isEmpty() && !other.token.isEmpty())
        return token == other.token;
    // Reached by cities, and by servers when at least one side lacks a token. The relation is
    // therefore not transitive: servers with tokens A and B under one country and code both match
    // an entry without a token, but not each other.
    if (countryKey != other.countryKey)
        return false;
    return kind == Kind::Server ? code == other.code : cityKey == other.cityKey;
}

QString SavedServer::toText() const
{
    // Field order does not matter here: an entry is only ever read back whole.
    QJsonObject json{{QStringLiteral("kind"), kind == Kind::Server ? "server" : "city"},
                     {QStringLiteral("country_key"), countryKey},
                     {QStringLiteral("location"), location},
                     {QStringLiteral("flag"), flag}};
    // Only the identity fields of the entry's own kind are written; the other kind's read back as
    // empty.
    if (kind == Kind::Server) {
        json.insert(QStringLiteral("code"), code);
        json.insert(QStringLiteral("token"), token);
    } else {
        json.insert(QStringLiteral("city_key"), cityKey);
    }
    // Favourites have no time, so the member is left out for them. The ISO form keeps whole
    // seconds, and UTC makes it independent of the local time zone.
    if (connectedAt.isValid())
        json.insert(QStringLiteral("connected_at"), connectedAt.toUTC().toString(Qt::ISODate));
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<SavedServer> SavedServer::fromText(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Covers text that fails to parse as well as valid JSON that is not an object.
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject json = doc.object();
    // A missing or non-string member reads as an empty text, which matches neither kind, so the
    // entry is refused.
    const QString kind = json.value(QStringLiteral("kind")).toString();
    SavedServer item;
    if (kind == u"server")
        item.kind = Kind::Server;
    else if (kind == u"city")
        item.kind = Kind::City;
    else
        return std::nullopt;
    // These members may be absent and then stay empty; only the kind and its code or city key are
    // required, as checked below.
    item.countryKey = json.value(QStringLiteral("country_key")).toString();
    item.cityKey = json.value(QStringLiteral("city_key")).toString();
    item.code = json.value(QStringLiteral("code")).toString();
    item.token = json.value(QStringLiteral("token")).toString();
    item.location = json.value(QStringLiteral("location")).toString();
    item.flag = json.value(QStringLiteral("flag")).toString();
    const QString at = json.value(QStringLiteral("connected_at")).toString();
    if (!at.isEmpty())
        item.connectedAt = QDateTime::fromString(at, Qt::ISODate);
    // Without its identity an entry could neither be found nor removed.
    const bool identified = item.kind == Kind::Server ? !item.code.isEmpty() : !item.cityKey.isEmpty();
    if (!identified)
        return std::nullopt;
    return item;
}

// The store is held by reference and must outlive this object.
SavedServers::SavedServers(PreferenceStore &store, QObject *parent) : QObject(parent), m_store(store) {}

QCoro::Task<> SavedServers::load()
{
    const auto read = [](const std::optional<QStringList> &texts, int limit) {
        QList<SavedServer> items;
        for (const QString &text : texts.value_or(QStringList())) {
            std::optional<SavedServer> item = SavedServer::fromText(text);
            const bool repeated =
                item && std::any_of(items.cbegin(), items.cend(),
                                    [&](const SavedServer &s) { return s.sameItem(*item); });
            // Stored order is kept and the first of two matching entries wins. Unreadable and
            // repeated entries use up no place: with a limit of 5, a bad first entry followed by
            // six good ones still yields five.
            if (item && !repeated && items.size() < limit)
                items << *item;
        }
        return items;
    };
    // Each list is replaced, not merged with what was in memory. Favourites have no practical
    // limit.
    m_favourites = read(co_await m_store.readTextList(prefkeys::favouriteServers), INT_MAX);
    m_recents = read(co_await m_store.readTextList(prefkeys::recentServers), kMaxRecents);
    emit changed();
}

bool SavedServers::isFavourite(const SavedServer &item) const
{
    return std::any_of(m_favourites.cbegin(), m_favourites.cend(),
                       [&](const SavedServer &s) { return s.sameItem(item); });
}

void SavedServers::toggleFavourite(const SavedServer &item)
{
    // The number removed doubles as the test for whether the item was starred, so nothing is added
    // after a removal.
    const qsizetype removed = m_favourites.removeIf([&](const SavedServer &s) { return s.sameItem(item); });
    if (removed == 0) {
        SavedServer starred = item;
        // An item starred from the recents carries its connection time, which favourites do not
        // keep.
        starred.connectedAt = {};
        m_favourites << starred;
    }
    store(true);
}

void SavedServers::recordConnection(SavedServer item, const QDateTime &at)
{
    // Removing first keeps the item from appearing twice: with A B C D E, connecting to C gives C
    // A B D E and loses nothing, while connecting to F gives F A B C D. Since item is a copy, it
    // stays valid even if the caller passed an element of this list.
    m_recents.removeIf([&](const SavedServer &s) { return s.sameItem(item); });
    item.connectedAt = at.toUTC();
    m_recents.prepend(item);
    if (m_recents.size() > kMaxRecents)
        m_recents.resize(kMaxRecents);
    store(false);
}

void SavedServers::store(bool favourites)
{
    QStringList texts;
    for (const SavedServer &item : favourites ? m_favourites : m_recents)
        texts << item.toText();
    // The store writes at once; nothing here waits on it, and the lists in
    // memory stay what the user sees whether or not the file could be written.
    m_store.writeTextList(favourites ? prefkeys::favouriteServers : prefkeys::recentServers, texts);
    // Sent after the list in memory has changed, so listeners read the new state; the signal does
    // not say which list it was.
    emit changed();
}

void selectSavedServer(const SavedServer &server)
{
    AppGlobals::selectedServerFlag = server.flag;
    AppGlobals::selectedServerLocation = server.location;
    AppGlobals::selectedServerCountryCode = server.countryKey;
    AppGlobals::selectedServerCode = server.code;
    // Must come before the next assignment, which overwrites the old token. Choosing the same
    // server twice makes both tokens equal.
    AppGlobals::previousServerToken = AppGlobals::selectedServerToken;
    AppGlobals::selectedServerToken = server.token;
}
