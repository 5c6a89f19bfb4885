// The tunnel service's own reading of a WireGuard configuration, which runs
// as root before anything touches the system: what it accepts is only what
// it understood, and a refusal never repeats a key.
#include "config/config_check.h"
#include "fuzz_support.h"

namespace {

bool printable(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return !text.isEmpty();
}

void checkPrefix(const IpPrefix &prefix)
{
    FUZZ_CHECK(!prefix.address.isNull());
    FUZZ_CHECK(prefix.length >= 0 && prefix.length <= prefix.maxLength());
    FUZZ_CHECK(parsePrefix(prefix.text(), true) == prefix);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const ConfigCheck check = checkConfiguration(text);
    FUZZ_CHECK(check.config.has_value() == check.error.isEmpty());
    if (!check.config) {
        for (const QString &line : text.split(u'\n')) {
            const QByteArray value = line.section(u'=', 1).trimmed().toLatin1();
            if (isWireGuardKey(value))
                FUZZ_CHECK(!check.error.contains(QString::fromLatin1(value)));
        }
        return 0;
    }
    const TunnelConfig &config = *check.config;
    FUZZ_CHECK(isWireGuardKey(config.privateKey));
    FUZZ_CHECK(!config.addresses.isEmpty() && !config.peers.isEmpty());
    for (const IpPrefix &address : config.addresses) {
        checkPrefix(address);
        FUZZ_CHECK(address.length > 0);
    }
    for (const QHostAddress &server : config.dnsServers) {
        FUZZ_CHECK(!server.isNull());
        FUZZ_CHECK(parseIpAddress(server.toString()) == server);
    }
    for (const QString &domain : config.dnsSearch)
        FUZZ_CHECK(printable(domain) && isHostName(domain));
    FUZZ_CHECK(config.mtu == 0 || (config.mtu >= 576 && config.mtu <= 65535));
    for (const PeerConfig &peer : config.peers) {
        FUZZ_CHECK(isWireGuardKey(peer.publicKey));
        FUZZ_CHECK(peer.presharedKey.isEmpty() || isWireGuardKey(peer.presharedKey));
        if (!peer.endpointHost.isEmpty()) {
            // The host goes to wg as one argument: an address or a plain name.
            FUZZ_CHECK(printable(peer.endpointHost));
            FUZZ_CHECK(parseIpAddress(peer.endpointHost) || isHostName(peer.endpointHost));
            FUZZ_CHECK(peer.endpointPort > 0);
        }
        for (const IpPrefix &allowed : peer.allowedIps) {
            checkPrefix(allowed);
            FUZZ_CHECK(allowed.network() == allowed);
        }
    }
    // Whatever runs commands is refused wherever it stands.
    for (const QString &line : text.split(u'\n')) {
        const QString key = line.section(u'#', 0, 0).section(u'=', 0, 0).trimmed();
        for (const char *command : {"PreUp", "PostUp", "PreDown", "PostDown"})
            FUZZ_CHECK(key.compare(QLatin1String(command), Qt::CaseInsensitive) != 0 || !line.contains(u'='));
    }
    return 0;
}
