/*
 * Gives each pair of device and server a lasting key pair and tunnel address, and gives each
 * server a key pair of its own. Both are made on first request and read back from the database
 * afterwards, so repeated requests get the same answer. Addresses are stored as a number and
 * turned into text by tunnelAddress() when read. The remaining methods store a device's split
 * tunneling choice and summarise the grants for all servers.
 */
#include "store/tunnel_grants.h"

#include "http/json_util.h"
#include "store/accounts.h"

#include <boost/json/array.hpp>

std::optional<TunnelGrant> TunnelGrants::grantFor(const QString &deviceId, const QString &serverToken)
{
    auto found = m_db.exec(QStringLiteral("SELECT private_key, public_key, address_index FROM tunnel_keys "
                                          "WHERE device_id = ? AND server_token = ?"),
                           {deviceId, serverToken});
    if (!found)
        return std::nullopt;
    // An existing grant is returned unchanged, with false in the last field; a grant made by this
    // call carries true there.
    if (found->next()) {
        TunnelGrant grant{{found->value(0).toByteArray(), found->value(1).toByteArray()},
                          found->value(2).toLongLong(),
                          {},
                          false};
        grant.address = tunnelAddress(grant.addressIndex);
        return grant;
    }
    const auto keys = generateKeyPair();
    const auto index = freeAddressIndex();
    // Both are needed before anything is written, so a failure here leaves no row behind.
    if (!keys || !index)
        return std::nullopt;
    // Keys go in as text: a QByteArray would be stored as a blob and never
    // compare equal to a key looked up as text.
    if (!m_db.exec(QStringLiteral("INSERT INTO tunnel_keys (device_id, server_token, private_key, "
                                  "public_key, address_index, created_at) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"),
                   {deviceId, serverToken, QString::fromLatin1(keys->privateKey),
                    QString::fromLatin1(keys->publicKey), *index, nowText()}))
        return std::nullopt;
    return TunnelGrant{*keys, *index, tunnelAddress(*index), true};
}

std::optional<qint64> TunnelGrants::freeAddressIndex()
{
    auto q = m_db.exec(QStringLiteral("SELECT COALESCE(MAX(address_index), 0) FROM tunnel_keys"));
    if (!q || !q->next())
        return std::nullopt;
    // An empty table counts as 0, so the first index is 1. Gaps are ignored while there is room
    // above: with 1, 2 and 5 taken the next is 6.
    const qint64 next = q->value(0).toLongLong() + 1;
    if (next <= maxAddressIndex())
        return next;
    // The top of the range is taken: reuse the lowest address a removed device left.
    auto gap = m_db.exec(
        QStringLiteral("SELECT MIN(i) FROM (SELECT 1 AS i WHERE NOT EXISTS (SELECT 1 FROM tunnel_keys WHERE "
                       "address_index = 1) "
                       "UNION SELECT address_index + 1 FROM tunnel_keys t WHERE NOT EXISTS "
                       "(SELECT 1 FROM tunnel_keys u WHERE u.address_index = t.address_index + 1))"));
    // Candidates are 1, if free, and every free index right after a taken one. With a top of 5 and
    // 1, 3 and 5 taken they are 2, 4 and 6, and 2 wins; with 1 to 5 all taken just 6 is left,
    // which is over the top and gives nullopt.
    if (!gap || !gap->next() || gap->value(0).isNull() || gap->value(0).toLongLong() > maxAddressIndex())
        return std::nullopt;
    return gap->value(0).toLongLong();
}

std::optional<KeyPair> TunnelGrants::serverKeys(const QString &serverToken)
{
    auto q =
        m_db.exec(QStringLiteral("SELECT private_key, public_key FROM server_keys WHERE server_token = ?"),
                  {serverToken});
    // A failed read must not fall through to making keys: no row means a new server, while an
    // error says nothing about whether keys exist.
    if (!q)
        return std::nullopt;
    if (q->next())
        return KeyPair{q->value(0).toByteArray(), q->value(1).toByteArray()};
    const auto keys = generateKeyPair();
    if (!keys ||
        !m_db.exec(
            QStringLiteral(
                "INSERT INTO server_keys (server_token, private_key, public_key) VALUES (?, ?, ?)"),
            {serverToken, QString::fromLatin1(keys->privateKey), QString::fromLatin1(keys->publicKey)}))
        return std::nullopt;
    return keys;
}

bool TunnelGrants::recordSplitTunneling(const QString &deviceId, bool enabled, const QStringList &apps)
{
    boost::json::array list;
    for (const QString &app : apps)
        list.push_back(toJsonString(app));
    // There is one row per device: a second call replaces the first one's values, where "excluded"
    // is SQLite's name for the row that could not be inserted. An empty list of apps is stored as
    // [].
    return m_db
        .exec(QStringLiteral(
                  "INSERT INTO split_tunneling (device_id, enabled, apps, updated_at) VALUES (?, ?, ?, ?) "
                  "ON CONFLICT(device_id) DO UPDATE SET enabled = excluded.enabled, apps = excluded.apps, "
                  "updated_at = excluded.updated_at"),
              {deviceId, enabled ? 1 : 0, QString::fromUtf8(::serialize(list)), nowText()})
        .has_value();
}

std::optional<QList<TunnelGrants::PeerEntry>> TunnelGrants::allPeers()
{
    auto q = m_db.exec(QStringLiteral("SELECT public_key, address_index FROM tunnel_keys"));
    if (!q)
        return std::nullopt;
    QList<PeerEntry> out;
    // One entry per grant, in no set order, so a device with grants on two servers appears twice
    // with different keys and addresses.
    while (q->next())
        out << PeerEntry{q->value(0).toByteArray(), tunnelAddress(q->value(1).toLongLong())};
    return out;
}

std::optional<QHash<QString, qint64>> TunnelGrants::grantCounts()
{
    auto q =
        m_db.exec(QStringLiteral("SELECT server_token, COUNT(*) FROM tunnel_keys GROUP BY server_token"));
    if (!q)
        return std::nullopt;
    // Servers without a grant have no group and so no entry here; a missing key means zero.
    QHash<QString, qint64> counts;
    while (q->next())
        counts.insert(q->value(0).toString(), q->value(1).toLongLong());
    return counts;
}
