#pragma once

#include "http/http_types.h"
#include "server/options.h"
#include "store/accounts.h"
#include "store/catalogue.h"
#include "store/database.h"
#include "store/tunnel_grants.h"
#include "wireguard/peer_sync.h"
#include "wireguard/peers.h"

#include <QString>
#include <memory>

// Everything the route handlers share; owned by main for the process.
struct ServiceContext {
    ServiceOptions options;
    Database db;
    Accounts accounts{db};
    TunnelGrants grants{db};
    Catalogue catalogue;
    std::unique_ptr<Peers> peers;
    std::unique_ptr<PeerSync> peerSync; // set with a real interface
    QByteArray interfacePublicKey;      // set when peers go onto a real interface
    QString endpoint;                   // host:port written into configurations
    QString baseUrl;                    // https://host:port of this service

    QString updatesDir() const;
    // Replaces "{{base_url}}" in served files, so that they name this
    // service whatever port it runs on.
    QByteArray expandBaseUrl(QByteArray content) const;
    // After a commit that added or removed tunnel keys: the interface is
    // brought in line before the request's answer goes out. When it cannot
    // be and the answer depends on it, failedAnswer goes out instead.
    void tunnelChanged(std::optional<HttpResponse> failedAnswer = std::nullopt);
    std::optional<HttpResponse> takeTunnelFailedAnswer()
    {
        return std::exchange(m_tunnelFailedAnswer, std::nullopt);
    }

private:
    std::optional<HttpResponse> m_tunnelFailedAnswer;
};
