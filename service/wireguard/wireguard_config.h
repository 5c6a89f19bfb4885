#pragma once

#include <QByteArray>
#include <QString>

// The tunnel network handed out to devices: 10.64.0.0/10 and fd4c:756d::/64.
// Index n (from 1) maps to the n-th host after the gateway, which is .1.
struct TunnelAddress {
    QString ipv4; // without prefix length
    QString ipv6;
};

TunnelAddress tunnelAddress(qint64 index);
qint64 maxAddressIndex();
QString tunnelDns();

struct WireGuardConfigInput {
    QByteArray privateKey; // Base64
    TunnelAddress address;
    QByteArray peerPublicKey; // Base64
    QString endpoint;         // host:port
    QString allowedIps = QStringLiteral("0.0.0.0/0, ::/0");
    QString dns = tunnelDns(); // empty: no DNS line
};

// The configuration text as a WireGuard tool reads it.
QByteArray wireGuardConfig(const WireGuardConfigInput &input);
