#pragma once

#include "store/database.h"
#include "wireguard/wireguard_config.h"
#include "wireguard/wireguard_keys.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a device holds for one server: its own key pair and tunnel address.
struct TunnelGrant {
    KeyPair keys;
    qint64 addressIndex = 0;
    TunnelAddress address;
    bool created = false; // issued by this call rather than found
};

// Key pairs and tunnel addresses per device and server, the servers' own key
// pairs, and the split-tunnelling choices the devices last connected with.
class TunnelGrants {
public:
    explicit TunnelGrants(Database &db) : m_db(db) {}

    // The device's grant for the server; created on first use. Addresses are
    // unique across all grants, so every grant can live on one interface.
    std::optional<TunnelGrant> grantFor(const QString &deviceId, const QString &serverToken);
    std::optional<KeyPair> serverKeys(const QString &serverToken);
    bool recordSplitTunneling(const QString &deviceId, bool enabled, const QStringList &apps);

    // Public keys and addresses of every grant; nullopt when the database
    // cannot say, which is not the same as none.
    struct PeerEntry {
        QByteArray publicKey;
        TunnelAddress address;
    };
    std::optional<QList<PeerEntry>> allPeers();
    // Grants issued per server, for spreading devices over servers.
    std::optional<QHash<QString, qint64>> grantCounts();

private:
    std::optional<qint64> freeAddressIndex();
    Database &m_db;
};
