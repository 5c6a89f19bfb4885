#pragma once

#include "accounts.h"
#include "catalogue.h"
#include "database.h"
#include "options.h"
#include "peers.h"
#include "tunnel_grants.h"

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
    QByteArray interfacePublicKey; // set when peers go onto a real interface
    QString endpoint;              // host:port written into configurations
    QString baseUrl;               // https://host:port of this service

    QString updatesDir() const;
    // Replaces "{{base_url}}" in served files, so that they name this
    // service whatever port it runs on.
    QByteArray expandBaseUrl(QByteArray content) const;
    // Takes the peers of a device, an account or all off the interface;
    // failures are logged, the caller goes on.
    void removePeers(const QList<TunnelGrants::PeerEntry> &entries);
};
