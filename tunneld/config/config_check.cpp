/*
 * Checks the text of a WireGuard configuration and turns it into a TunnelConfig, accepting only
 * listed sections and keys. checkConfiguration() walks the lines, settles which section and key
 * each belongs to, and hands the value to Reader::setValue(), which checks and stores it.
 * Reader::finish() then judges what only the whole text can show, such as missing keys. The first
 * fault ends the check with its error, and no partial configuration is returned. The address,
 * prefix, key and host name helpers below do the checks on single values.
 */
#include "config/config_check.h"

#include <QRegularExpression>
#include <arpa/inet.h>

namespace {

// None holds until the first section header; a key met there is refused.
enum class Section { None, Interface, Peer };

// Entries live in one constant table, so a pointer to an entry identifies its key; the check for
// repeated keys relies on that.
struct KeySpec {
    const char *name;
    Section section;
    bool repeatable;
};

// The only keys the service understands, with their section.
constexpr KeySpec knownKeys[] = {
    {"PrivateKey", Section::Interface, false}, {"Address", Section::Interface, true},
    {"DNS", Section::Interface, true},         {"MTU", Section::Interface, false},
    {"ListenPort", Section::Interface, false}, {"PublicKey", Section::Peer, false},
    {"PresharedKey", Section::Peer, false},    {"Endpoint", Section::Peer, false},
    {"AllowedIPs", Section::Peer, true},       {"PersistentKeepalive", Section::Peer, false},
};

// Keys that run commands: named as such in the refusal.
const QStringList commandKeys{QStringLiteral("PreUp"), QStringLiteral("PostUp"), QStringLiteral("PreDown"),
                              QStringLiteral("PostDown")};

// Key names match in any case, and error texts then use the table's spelling.
const KeySpec *findKey(const QString &key)
{
    for (const KeySpec &spec : knownKeys)
        if (key.compare(QLatin1String(spec.name), Qt::CaseInsensitive) == 0)
            return &spec;
    return nullptr;
}

QString sectionName(Section s)
{
    return s == Section::Interface ? QStringLiteral("[Interface]") : QStringLiteral("[Peer]");
}

std::optional<int> parseNumber(const QString &text, int low, int high)
{
    // Six digits at most cannot overflow toInt(): 999999 is still read and then fails the range.
    // Signs are refused, while leading zeros pass, so 024 is 24.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int n = text.toInt();
    if (n < low || n > high)
        return std::nullopt;
    return n;
}

// Empty pieces are skipped, so "a,,b" gives two items and a lone comma none. An Address made of
// commas alone therefore stores nothing, and finish() reports it as missing.
QStringList listItems(const QString &value)
{
    QStringList out;
    for (const QString &piece : value.split(u','))
        if (const QString item = piece.trimmed(); !item.isEmpty())
            out << item;
    return out;
}

QString tooManyPrefixes()
{
    return QStringLiteral("more than %1 prefixes in Address and AllowedIPs together").arg(maxPrefixes);
}

struct Reader {
    TunnelConfig config;
    bool sawInterface = false;
    QString error;
    // Counts over Address and the AllowedIPs of all peers together, not for each peer.
    int prefixes = 0;

    bool countPrefix() { return ++prefixes <= maxPrefixes; }

    bool fail(int line, const QString &what)
    {
        error = QStringLiteral("line %1: %2").arg(line).arg(what);
        return false;
    }

    bool setValue(int line, const KeySpec &key, const QString &value);
    bool finish();
};

// Expects that checkConfiguration() has already matched the key to the current section. List keys
// add to what earlier lines gave; the others are set once. On false the error is filled in and the
// Reader must not be used further.
bool Reader::setValue(int line, const KeySpec &key, const QString &value)
{
    const QString name = QLatin1String(key.name);
    const auto bad = [&](const QString &why) { return fail(line, name + QStringLiteral(": ") + why); };
    // The peer whose section is being read is the last one. It is null only before the first
    // [Peer], where no peer key gets this far, so the branches below use it without a test.
    PeerConfig *peer = config.peers.isEmpty() ? nullptr : &config.peers.last();

    if (name == u"PrivateKey" || name == u"PublicKey" || name == u"PresharedKey") {
        const QByteArray bytes = value.toLatin1();
        if (!isWireGuardKey(bytes))
            return bad(QStringLiteral("not a key (32 bytes in Base64)"));
        (name == u"PrivateKey" ? config.privateKey
                               : name == u"PublicKey" ? peer->publicKey : peer->presharedKey) = bytes;
        return true;
    }
    if (name == u"Address") {
        for (const QString &item : listItems(value)) {
            const auto prefix = parsePrefix(item, false);
            if (!prefix || prefix->length == 0)
                return bad(QStringLiteral("not an address with a prefix length"));
            if (prefix->length != prefix->maxLength())
                return bad(QStringLiteral("a tunnel address is one host: /32 or /128"));
            if (!isTunnelAddress(prefix->address))
                return bad(QStringLiteral("the address is outside the private and shared ranges a tunnel "
                                          "may take (10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7)"));
            if (!countPrefix())
                return bad(tooManyPrefixes());
            config.addresses << *prefix;
        }
        return true;
    }
    if (name == u"AllowedIPs") {
        for (const QString &item : listItems(value)) {
            const auto prefix = parsePrefix(item, false);
            if (!prefix)
                return bad(QStringLiteral("not an address with a prefix length"));
            if (peer->allowedIps.contains(prefix->network()))
                continue;
            if (!countPrefix())
                return bad(tooManyPrefixes());
            peer->allowedIps << prefix->network();
        }
        return true;
    }
    if (name == u"DNS") {
        for (const QString &item : listItems(value)) {
            if (const auto address = parseIpAddress(item))
                config.dnsServers << *address;
            else if (isHostName(item))
                config.dnsSearch << item;
            else
                return bad(QStringLiteral("neither an address nor a search domain"));
        }
        return true;
    }
    if (name == u"MTU") {
        const auto n = parseNumber(value, 576, 65535);
        if (!n)
            return bad(QStringLiteral("not a number from 576 to 65535"));
        config.mtu = *n;
        return true;
    }
    if (name == u"ListenPort") {
        const auto n = parseNumber(value, 0, 65535);
        if (!n)
            return bad(QStringLiteral("not a port number"));
        if (*n != 0 && *n < minListenPort)
            return bad(QStringLiteral("0 (any port) or a port from %1 to 65535: the ports below are the "
                                      "system's services'").arg(minListenPort));
        config.listenPort = *n;
        return true;
    }
    if (name == u"PersistentKeepalive") {
        // "off" is stored as 0, the same as a written 0.
        const auto n = value.compare(u"off", Qt::CaseInsensitive) == 0 ? std::optional(0)
                                                                      : parseNumber(value, 0, 65535);
        if (!n)
            return bad(QStringLiteral("not a number of seconds from 0 to 65535, or off"));
        peer->persistentKeepalive = *n;
        return true;
    }
    if (name == u"Endpoint") {
        // host:port, or [IPv6]:port.
        const qsizetype colon = value.lastIndexOf(u':');
        if (colon <= 0)
            return bad(QStringLiteral("not host:port"));
        QString host = value.left(colon);
        const auto port = parseNumber(value.mid(colon + 1), 1, 65535);
        if (!port)
            return bad(QStringLiteral("the port is not a number from 1 to 65535"));
        if (host.startsWith(u'[') && host.endsWith(u']')) {
            // The brackets are dropped, so endpointHost holds the bare address. Empty brackets
            // leave an empty text, which parseIpAddress() refuses.
            host = host.mid(1, host.size() - 2);
            const auto address = parseIpAddress(host);
            if (!address || address->protocol() != QAbstractSocket::IPv6Protocol)
                return bad(QStringLiteral("the host in brackets is not an IPv6 address"));
        } else if (host.contains(u':')) {
            return bad(QStringLiteral("an IPv6 host must be written in brackets"));
        } else if (!parseIpAddress(host) && !isHostName(host)) {
            return bad(QStringLiteral("the host is neither an address nor a host name"));
        }
        peer->endpointHost = host;
        peer->endpointPort = quint16(*port);
        return true;
    }
    // Reached by a key that is in knownKeys but has no branch above; a new key needs both.
    return bad(QStringLiteral("not understood"));
}

// Runs after the last line, so its errors name a section or a peer's position instead of a line.
bool Reader::finish()
{
    const auto missing = [this](const QString &what) {
        error = what;
        return false;
    };
    if (!sawInterface)
        return missing(QStringLiteral("no [Interface] section"));
    if (config.privateKey.isEmpty())
        return missing(QStringLiteral("[Interface] has no PrivateKey"));
    if (config.addresses.isEmpty())
        return missing(QStringLiteral("[Interface] has no Address"));
    if (config.peers.isEmpty())
        return missing(QStringLiteral("no [Peer] section"));
    QList<QByteArray> seen;
    for (qsizetype i = 0; i < config.peers.size(); ++i) {
        const PeerConfig &peer = config.peers[i];
        if (peer.publicKey.isEmpty())
            return missing(QStringLiteral("[Peer] number %1 has no PublicKey").arg(i + 1));
        // Comparing the text is enough to find equal keys, because isWireGuardKey() accepts just
        // one spelling for each 32 bytes.
        if (seen.contains(peer.publicKey))
            return missing(QStringLiteral("[Peer] number %1 repeats the PublicKey of an earlier peer").arg(i + 1));
        seen << peer.publicKey;
    }
    return true;
}

} // namespace

IpPrefix IpPrefix::network() const
{
    if (isV6()) {
        Q_IPV6ADDR bytes = address.toIPv6Address();
        // Clears each bit after the prefix, the highest bit of a byte first. With length 7 the
        // first one cleared is bit 7, the lowest of byte 0, which turns fd00:: into fc00::.
        for (int bit = length; bit < 128; ++bit)
            bytes.c[bit / 8] &= quint8(~(0x80u >> (bit % 8)));
        return {QHostAddress(bytes), length};
    }
    const quint32 mask = length == 0 ? 0 : ~quint32(0) << (32 - length);
    return {QHostAddress(address.toIPv4Address() & mask), length};
}

bool IpPrefix::contains(const QHostAddress &other) const
{
    return other.isInSubnet(address, length);
}

QString IpPrefix::text() const
{
    return address.toString() + u'/' + QString::number(length);
}

std::optional<QHostAddress> parseIpAddress(const QString &text)
{
    // inet_pton: no short forms ("10.1"), no zone ids, no surrounding space.
    // It stops at a NUL, which a configuration sent as JSON can carry, so
    // "10.0.0.1\0junk" would pass it while naming no address at all.
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() != text.size() || bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, bytes.constData(), buffer) != 1 &&
        ::inet_pton(AF_INET6, bytes.constData(), buffer) != 1)
        return std::nullopt;
    // Built only after inet_pton() has agreed, because QHostAddress by itself takes looser forms.
    const QHostAddress address(text);
    if (address.isNull())
        return std::nullopt;
    return address;
}

// Keeps the host bits as written; a caller that wants the network applies network(). Without a
// slash the result covers the single address, unless lengthRequired is set.
std::optional<IpPrefix> parsePrefix(const QString &text, bool lengthRequired)
{
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0 && lengthRequired)
        return std::nullopt;
    const auto address = parseIpAddress(slash < 0 ? text : text.left(slash));
    if (!address)
        return std::nullopt;
    // The 0 is a placeholder: the address has to be in place before maxLength() can tell which
    // family's limit applies. So 33 is refused after an IPv4 address and accepted after an IPv6
    // one.
    IpPrefix prefix{*address, 0};
    if (slash < 0) {
        prefix.length = prefix.maxLength();
        return prefix;
    }
    const auto length = parseNumber(text.mid(slash + 1), 0, prefix.maxLength());
    if (!length)
        return std::nullopt;
    prefix.length = *length;
    return prefix;
}

bool isWireGuardKey(const QByteArray &base64)
{
    // 32 bytes are ten groups of three and two bytes over, which makes eleven groups of four
    // characters, 44 in all, with a single padding sign.
    if (base64.size() != 44 || !base64.endsWith('=') || base64.endsWith("=="))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again must give the same text. This refuses spellings whose unused last
    // bits are not zero, so each key has exactly one accepted form.
    return decoded && decoded.decoded.size() == 32 && decoded.decoded.toBase64() == base64;
}

bool isTunnelAddress(const QHostAddress &address)
{
    static const QList<QPair<QHostAddress, int>> ranges{
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
    };
    for (const auto &[network, length] : ranges)
        if (address.isInSubnet(network, length))
            return true;
    return false;
}

bool isHostName(const QString &text)
{
    // The lookahead limits the whole name to 253 characters, and each label has 1 + 61 + 1 = 63 at
    // most, with no hyphen at either end. A single label and one final dot are allowed.
    static const QRegularExpression name(QStringLiteral(
        "^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    // All digits and dots would be a malformed address, not a name.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return name.match(text).hasMatch() && !numeric.match(text).hasMatch();
}

// Returns either a configuration with an empty error or no configuration with the reason.
ConfigCheck checkConfiguration(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("the configuration is empty: this server offers no WireGuard "
                                             "tunnel (an OpenVPN server?), and the tunnel service runs "
                                             "WireGuard only")};
    Reader reader;
    Section section = Section::None;
    QList<const KeySpec *> seenInSection;
    // Empty and comment lines are split off too, so the numbers in the errors match the text as it
    // was sent. A carriage return at a line's end goes with trimmed().
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        QString line = lines[i];
        // Cuts at a # anywhere in the line, which loses nothing: none of the accepted values can
        // contain one.
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            if (line.compare(u"[Interface]", Qt::CaseInsensitive) == 0) {
                if (reader.sawInterface) {
                    reader.fail(number, QStringLiteral("a second [Interface] section"));
                    return {std::nullopt, reader.error};
                }
                reader.sawInterface = true;
                section = Section::Interface;
            } else if (line.compare(u"[Peer]", Qt::CaseInsensitive) == 0) {
                // Tested before appending, so the list never grows past maxPeers.
                if (reader.config.peers.size() == maxPeers) {
                    reader.fail(number, QStringLiteral("more than %1 [Peer] sections").arg(maxPeers));
                    return {std::nullopt, reader.error};
                }
                section = Section::Peer;
                reader.config.peers.append(PeerConfig{});
            } else {
                reader.fail(number, QStringLiteral("not a section the tunnel service accepts "
                                                   "(only [Interface] and [Peer])"));
                return {std::nullopt, reader.error};
            }
            // A key may appear once in each section, so every [Peer] can have its own PublicKey.
            // [Interface] cannot use this to repeat a key, since a second one is refused above.
            seenInSection.clear();
            continue;
        }
        // Splits at the first equals sign, so the one that ends a Base64 key stays in the value.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            reader.fail(number, QStringLiteral("not a \"Key = Value\" line"));
            return {std::nullopt, reader.error};
        }
        const QString key = line.left(eq).trimmed();
        static const QRegularExpression keyShape(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]{0,40}$"));
        // The pattern allows 41 characters. A WireGuard key pasted alone on a line leaves 43
        // before its equals sign, so the error shows the placeholder and not the key.
        const QString shownKey = keyShape.match(key).hasMatch() ? key : QStringLiteral("(unreadable key)");
        // Looked for before findKey(), which does not know these names and would lead to the
        // general refusal. They are refused in any section and outside one.
        for (const QString &command : commandKeys) {
            if (key.compare(command, Qt::CaseInsensitive) == 0) {
                reader.fail(number, QStringLiteral("%1 is refused: the tunnel service never runs commands "
                                                   "from a configuration")
                                        .arg(command));
                return {std::nullopt, reader.error};
            }
        }
        const KeySpec *spec = findKey(key);
        if (!spec) {
            reader.fail(number, QStringLiteral("%1 is not a key the tunnel service accepts").arg(shownKey));
            return {std::nullopt, reader.error};
        }
        if (section == Section::None) {
            reader.fail(number, QStringLiteral("%1 stands outside any section").arg(QLatin1String(spec->name)));
            return {std::nullopt, reader.error};
        }
        if (spec->section != section) {
            reader.fail(number, QStringLiteral("%1 does not belong in %2")
                                    .arg(QLatin1String(spec->name), sectionName(section)));
            return {std::nullopt, reader.error};
        }
        if (!spec->repeatable && seenInSection.contains(spec)) {
            reader.fail(number, QStringLiteral("%1 is given twice").arg(QLatin1String(spec->name)));
            return {std::nullopt, reader.error};
        }
        seenInSection << spec;
        // An empty value gets here too: it is an error for a key or a number, while an empty list
        // such as "DNS =" stores nothing.
        if (!reader.setValue(number, *spec, line.mid(eq + 1).trimmed()))
            return {std::nullopt, reader.error};
    }
    if (!reader.finish())
        return {std::nullopt, reader.error};
    // The configuration leaves the Reader only here, after each line and the whole have passed.
    return {std::move(reader.config), {}};
}
