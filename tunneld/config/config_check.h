#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The tunnel service's own reading of a WireGuard configuration, done before
// anything touches the system. Only the keys below are understood; every
// other key is refused with an error that names it, above all PreUp, PostUp,
// PreDown and PostDown, which would run commands as root. Error texts name
// keys and line numbers, never a value: a value may be a key.
//
//   [Interface] PrivateKey, Address, DNS, MTU, ListenPort
//   [Peer]      PublicKey, PresharedKey, Endpoint, AllowedIPs, PersistentKeepalive
//
// Section and key names are matched regardless of case, as wg and wg-quick
// do; "#" starts a comment; Address, DNS and AllowedIPs may repeat and add up.
//
// Bounds, so that a member of the caller group gets a VPN tunnel and nothing
// more: ListenPort 0 or 1024-65535 (no system service's port); every Address
// one host (/32, /128) within 10/8, 172.16/12, 192.168/16, 100.64/10 (shared,
// as carriers and VPN providers use it) or fc00::/7, so that no address of
// another machine of the network becomes local here; at most maxPeers peers
// and maxPrefixes prefixes (Address and AllowedIPs together).

inline constexpr int minListenPort = 1024;
inline constexpr int maxPeers = 16;
inline constexpr int maxPrefixes = 1024;

// An address with its prefix length, e.g. 10.64.0.2/32.
struct IpPrefix {
    QHostAddress address;
    int length = 0;

    bool isV6() const { return address.protocol() == QAbstractSocket::IPv6Protocol; }
    int maxLength() const { return isV6() ? 128 : 32; }
    // The same prefix with its host bits cleared (what a route takes).
    IpPrefix network() const;
    bool contains(const QHostAddress &other) const;
    QString text() const;
    bool operator==(const IpPrefix &o) const { return address == o.address && length == o.length; }
};

struct PeerConfig {
    QByteArray publicKey;    // Base64, 32 bytes
    QByteArray presharedKey; // Base64, 32 bytes, or empty
    QString endpointHost;    // an address or a host name; empty: no endpoint
    quint16 endpointPort = 0;
    QList<IpPrefix> allowedIps;
    int persistentKeepalive = 0; // 0: off
};

struct TunnelConfig {
    QByteArray privateKey; // Base64, 32 bytes
    QList<IpPrefix> addresses;
    QList<QHostAddress> dnsServers;
    QStringList dnsSearch;
    int mtu = 0;        // 0: the default
    int listenPort = 0; // 0: any
    QList<PeerConfig> peers;
};

struct ConfigCheck {
    std::optional<TunnelConfig> config;
    QString error; // set when config is empty
};

ConfigCheck checkConfiguration(const QString &text);

// Strict readers, also used for what the service resolves itself.
std::optional<QHostAddress> parseIpAddress(const QString &text);
std::optional<IpPrefix> parsePrefix(const QString &text, bool lengthRequired);
bool isWireGuardKey(const QByteArray &base64);
bool isHostName(const QString &text);
// Within the ranges an Address may take (above).
bool isTunnelAddress(const QHostAddress &address);
