/*
 * Maps a grant's index to its pair of tunnel addresses by pure arithmetic, and writes the
 * configuration text for a device. Nothing is stored or range-checked here, so callers must keep
 * an index within maxAddressIndex().
 */
#include "wireguard/wireguard_config.h"

#include <QHostAddress>

namespace {
constexpr quint32 ipv4Base = (10u << 24) | (64u << 16); // 10.64.0.0
constexpr qint64 ipv4Hosts = (1 << 22) - 2;             // a /10 less gateway and broadcast
} // namespace

TunnelAddress tunnelAddress(qint64 index)
{
    const quint32 host = ipv4Base + 1 + quint32(index);
    Q_IPV6ADDR v6{};
    const quint8 prefix[] = {0xfd, 0x4c, 0x75, 0x6d};
    std::copy(std::begin(prefix), std::end(prefix), v6.c);
    // The same host number fills the last eight bytes, lowest byte last: index 1 ends in ::2,
    // index 300 in ::12d.
    const quint64 low = quint64(index) + 1;
    for (int i = 0; i < 8; ++i)
        v6.c[15 - i] = quint8(low >> (8 * i));
    return {QHostAddress(host).toString(), QHostAddress(v6).toString()};
}

qint64 maxAddressIndex()
{
    return ipv4Hosts - 1;
}

QString tunnelDns()
{
    return QStringLiteral("10.64.0.1");
}

QByteArray wireGuardConfig(const WireGuardConfigInput &in)
{
    QString text;
    text += QStringLiteral("[Interface]\n");
    text += QStringLiteral("PrivateKey = ") + QString::fromLatin1(in.privateKey) + u'\n';
    text += QStringLiteral("Address = %1/32, %2/128\n").arg(in.address.ipv4, in.address.ipv6);
    if (!in.dns.isEmpty())
        text += QStringLiteral("DNS = ") + in.dns + u'\n';
    text += QStringLiteral("\n[Peer]\n");
    text += QStringLiteral("PublicKey = ") + QString::fromLatin1(in.peerPublicKey) + u'\n';
    text += QStringLiteral("Endpoint = ") + in.endpoint + u'\n';
    text += QStringLiteral("AllowedIPs = ") + in.allowedIps + u'\n';
    text += QStringLiteral("PersistentKeepalive = 25\n");
    return text.toUtf8();
}
