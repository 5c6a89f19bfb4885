#include "wireguard/linux_backend.h"

#include "command.h"
#include "firewall/rule_set.h"
#include "wireguard/wireguard_counters.h"
#include "split/split_routing.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int defaultMtu = 1420;

// A peer without a keepalive of its own gets this one until the first
// handshake: set before the interface goes up, it makes WireGuard send a
// keepalive, and so start the handshake, the moment it does, instead of
// waiting for the first packet someone sends.
constexpr int provokingKeepalive = 25;

bool someoneListensOn(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    if (size_t(bytes.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

QString endpointText(const QHostAddress &address, quint16 port)
{
    return (address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                                : address.toString()) +
           u':' + QString::number(port);
}

// The configuration as `wg setconf` reads it: keys, port and peers only.
QByteArray wgText(const TunnelConfig &config, const QList<QHostAddress> &endpoints)
{
    // The mark lets WireGuard's own packets to its endpoints past the
    // firewall's block; nothing else carries it.
    QByteArray text = "[Interface]\nPrivateKey = " + config.privateKey + "\nFwMark = 0x" +
                      QByteArray::number(firewall::wireGuardMark, 16) + '\n';
    if (config.listenPort > 0)
        text += "ListenPort = " + QByteArray::number(config.listenPort) + '\n';
    for (qsizetype i = 0; i < config.peers.size(); ++i) {
        const PeerConfig &peer = config.peers[i];
        text += "\n[Peer]\nPublicKey = " + peer.publicKey + '\n';
        if (!peer.presharedKey.isEmpty())
            text += "PresharedKey = " + peer.presharedKey + '\n';
        if (!endpoints[i].isNull())
            text += "Endpoint = " + endpointText(endpoints[i], peer.endpointPort).toLatin1() + '\n';
        QStringList allowed;
        for (const IpPrefix &prefix : peer.allowedIps)
            allowed << prefix.text();
        if (!allowed.isEmpty())
            text += "AllowedIPs = " + allowed.join(QStringLiteral(", ")).toLatin1() + '\n';
        text += "PersistentKeepalive = " +
                QByteArray::number(peer.persistentKeepalive > 0 ? peer.persistentKeepalive : provokingKeepalive) +
                '\n';
    }
    return text;
}

// The routes the tunnel needs, with a /0 split into two halves. (Addresses
// are hosts, so they bring no route of their own.)
QList<IpPrefix> tunnelRoutes(const TunnelConfig &config)
{
    QList<IpPrefix> routes;
    const auto add = [&](const IpPrefix &route) {
        if (!routes.contains(route))
            routes << route;
    };
    for (const PeerConfig &peer : config.peers) {
        for (const IpPrefix &prefix : peer.allowedIps) {
            if (prefix.length > 0) {
                add(prefix);
            } else if (prefix.isV6()) {
                add({QHostAddress(QStringLiteral("::")), 1});
                add({QHostAddress(QStringLiteral("8000::")), 1});
            } else {
                add({QHostAddress(QStringLiteral("0.0.0.0")), 1});
                add({QHostAddress(QStringLiteral("128.0.0.0")), 1});
            }
        }
    }
    return routes;
}

} // namespace

LinuxBackend::LinuxBackend(Options options) : m_options(std::move(options)), m_state(m_options.stateFile) {}

QString LinuxBackend::implementationName() const
{
    return m_kernel ? QStringLiteral("kernel WireGuard") : QStringLiteral("wireguard-go");
}

QString LinuxBackend::detect()
{
    if (m_detected)
        return m_missing;
    m_detected = true;
    m_ip = findTool(QStringLiteral("ip"));
    m_wg = findTool(QStringLiteral("wg"));
    m_wireguardGo = findTool(QStringLiteral("wireguard-go"));
    m_resolvectl = findTool(QStringLiteral("resolvectl"));
    m_resolvconf = findTool(QStringLiteral("resolvconf"));
    // resolvconf writes root's files below /run and /etc; the service's own
    // user (the unit's) may not, and systemd-resolved takes DNS from any
    // caller with CAP_NET_ADMIN, so resolvectl is the way there.
    if (::geteuid() != 0)
        m_resolvconf.clear();
    if (m_ip.isEmpty() || m_wg.isEmpty()) {
        m_missing = QStringLiteral("WireGuard tunnels need `ip` (iproute2) and `wg` (wireguard-tools), "
                                   "and this machine lacks %1")
                        .arg(m_ip.isEmpty() ? QStringLiteral("ip") : QStringLiteral("wg"));
        return m_missing;
    }
    if (m_options.kind != Kind::Userspace) {
        // The module may be loaded on demand: a probe interface tells for sure.
        const QString probe = m_options.probeName;
        m_kernel = QFile::exists(QStringLiteral("/sys/module/wireguard"));
        if (!m_kernel &&
            runCommand(m_ip, {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("dev"), probe,
                              QStringLiteral("type"), QStringLiteral("wireguard")})) {
            m_kernel = true;
            runCommand(m_ip, {QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("dev"), probe});
        }
    }
    if (!m_kernel && m_options.kind == Kind::Kernel)
        m_missing = QStringLiteral("the kernel has no WireGuard");
    else if (!m_kernel && m_wireguardGo.isEmpty())
        m_missing = QStringLiteral("the kernel has no WireGuard and wireguard-go is not installed");
    else if (!m_kernel && !QFile::exists(QStringLiteral("/dev/net/tun")))
        m_missing =
            QStringLiteral("the kernel has no WireGuard and there is no /dev/net/tun for wireguard-go");
    return m_missing;
}

void LinuxBackend::record()
{
    m_state.save(m_applied ? QList<AppliedTunnel>{*m_applied} : QList<AppliedTunnel>{});
}

std::optional<QString> LinuxBackend::nameInUse(const QString &name) const
{
    // if_nametoindex asks the kernel of this network namespace.
    if (::if_nametoindex(QFile::encodeName(name).constData()) != 0)
        return QStringLiteral("an interface named %1 already exists here, and this service did not make it")
            .arg(name);
    // Another namespace's wireguard-go may hold this name's control socket.
    if (!m_kernel && someoneListensOn(wgcounters::controlSocket(name)))
        return QStringLiteral("the interface name %1 is in use by wireguard-go in another network namespace; "
                              "give this service another --interface-prefix")
            .arg(name);
    return std::nullopt;
}

std::optional<QString> LinuxBackend::createInterface(const QString &name)
{
    if (m_kernel) {
        const CommandResult made =
            runCommand(m_ip, {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("dev"), name,
                              QStringLiteral("type"), QStringLiteral("wireguard")});
        return made ? std::nullopt : std::optional(made.error);
    }
    // Without -f, wireguard-go returns once the interface and its control
    // socket exist, and its daemon ends when the interface is deleted.
    const CommandResult made = runCommand(m_wireguardGo, {name});
    return made ? std::nullopt : std::optional(made.error);
}

std::optional<QString> LinuxBackend::up(const QString &interfaceName, const TunnelConfig &given,
                                        const QList<QHostAddress> &endpoints, bool splitRouting)
{
    if (const QString why = detect(); !why.isEmpty())
        return why;
    down();
    // Without IPv6 in the kernel its addresses and routes cannot be set, and
    // no IPv6 traffic can leave outside the tunnel either: they are left out.
    TunnelConfig config = given;
    if (!QFile::exists(QStringLiteral("/proc/self/net/if_inet6"))) {
        const auto v6 = [](const IpPrefix &p) { return p.isV6(); };
        config.addresses.removeIf(v6);
        for (PeerConfig &peer : config.peers)
            peer.allowedIps.removeIf(v6);
        if (config.addresses.isEmpty())
            return QStringLiteral("the configuration has IPv6 addresses only, and this machine has no IPv6");
    }

    if (endpoints.size() != config.peers.size())
        return QStringLiteral("an address for every peer's endpoint is needed");

    // Checked before anything is recorded: undoing would delete what is not ours.
    if (const auto error = nameInUse(interfaceName))
        return error;
    m_applied = AppliedTunnel{interfaceName, {}, {}};
    record();
    const auto fail = [this](const QString &error) {
        down();
        return std::optional(error);
    };
    // With split routing the main table keeps no tunnel route, so the
    // endpoints need no host route around it.
    if (const auto error = splitRouting ? std::nullopt : addEndpointRoutes(config, endpoints))
        return fail(*error);
    if (const auto error = createInterface(interfaceName))
        return fail(*error);
    if (const CommandResult set =
            runCommand(m_wg, {QStringLiteral("setconf"), interfaceName, QStringLiteral("/dev/stdin")},
                       wgText(config, endpoints));
        !set)
        return fail(set.error);
    // Recorded as soon as it is set, in every mode: the first handshake
    // ends it whichever way the interface is routed.
    m_provoked.clear();
    for (const PeerConfig &peer : std::as_const(config.peers))
        if (peer.persistentKeepalive <= 0)
            m_provoked << QString::fromLatin1(peer.publicKey);

    // Addresses, MTU, up, routes: one `ip` for all of them (each line's
    // address family follows from its address).
    QByteArray batch;
    for (const IpPrefix &address : config.addresses)
        batch += "address add " + address.text().toLatin1() + " dev " + interfaceName.toLatin1() + '\n';
    batch += "link set dev " + interfaceName.toLatin1() + " mtu " +
             QByteArray::number(config.mtu > 0 ? config.mtu : defaultMtu) + " up\n";
    const QByteArray table =
        splitRouting ? " table " + QByteArray::number(splitrouting::splitTable) : QByteArray();
    bool withV6 = false;
    for (const IpPrefix &route : tunnelRoutes(config)) {
        batch += "route add " + route.text().toLatin1() + " dev " + interfaceName.toLatin1() + table + '\n';
        withV6 = withV6 || route.isV6();
    }
    if (const CommandResult configured =
            runCommand(m_ip, {QStringLiteral("-batch"), QStringLiteral("-")}, batch);
        !configured)
        return fail(configured.error);

    if (splitRouting) {
        m_splitRules = true;
        if (const auto error = addSplitRules(withV6))
            return fail(*error);
        // The machine's resolver serves the programs outside the tunnel; it
        // could not reach the tunnel's servers anyway (not in the cgroup).
        return std::nullopt;
    }
    if (const auto error = setDns(config))
        return fail(*error);
    return std::nullopt;
}

std::optional<WireGuardCounters> LinuxBackend::counters() const
{
    if (!m_applied)
        return std::nullopt;
    return wgcounters::read(m_applied->interfaceName, m_kernel, m_wg);
}

void LinuxBackend::endProvokedKeepalives()
{
    if (!m_applied)
        return;
    for (const QString &peer : std::as_const(m_provoked))
        runCommand(m_wg, {QStringLiteral("set"), m_applied->interfaceName, QStringLiteral("peer"), peer,
                          QStringLiteral("persistent-keepalive"), QStringLiteral("off")});
    m_provoked.clear();
}

std::optional<QString> LinuxBackend::addSplitRules(bool withV6)
{
    const QStringList rule{QStringLiteral("rule"),
                           QStringLiteral("add"),
                           QStringLiteral("fwmark"),
                           QStringLiteral("0x") + QString::number(splitrouting::splitMark, 16),
                           QStringLiteral("table"),
                           QString::number(splitrouting::splitTable),
                           QStringLiteral("priority"),
                           QString::number(splitrouting::rulePriority)};
    for (const QString &family : withV6 ? QStringList{QStringLiteral("-4"), QStringLiteral("-6")}
                                        : QStringList{QStringLiteral("-4")})
        if (const CommandResult added = runCommand(m_ip, QStringList{family} + rule); !added)
            return added.error;
    return std::nullopt;
}

void LinuxBackend::removeSplitRules()
{
    // Every rule of ours, of either family (a crashed run may have left
    // more than one); a rule of the same mark and table is ours alone.
    for (const char *family : {"-4", "-6"})
        for (int i = 0; i < 8; ++i)
            if (!runCommand(m_ip, {QLatin1String(family), QStringLiteral("rule"), QStringLiteral("del"),
                                   QStringLiteral("fwmark"),
                                   QStringLiteral("0x") + QString::number(splitrouting::splitMark, 16),
                                   QStringLiteral("table"), QString::number(splitrouting::splitTable)}))
                break;
}

std::optional<QString> LinuxBackend::addEndpointRoutes(const TunnelConfig &config,
                                                       const QList<QHostAddress> &endpoints)
{
    for (const QHostAddress &endpoint : endpoints) {
        if (endpoint.isNull())
            continue;
        bool inTunnel = false;
        for (const PeerConfig &peer : config.peers)
            for (const IpPrefix &prefix : peer.allowedIps)
                inTunnel = inTunnel || prefix.contains(endpoint);
        if (!inTunnel)
            continue;
        // The path the endpoint takes now, kept as a host route.
        const CommandResult path = runCommand(m_ip, {QStringLiteral("-o"), QStringLiteral("route"),
                                                     QStringLiteral("get"), endpoint.toString()});
        if (!path)
            return QStringLiteral("no route to the endpoint outside the tunnel: ") + path.error;
        const QStringList words = QString::fromLatin1(path.out).simplified().split(u' ');
        if (words.value(0) == u"local" || words.contains(QStringLiteral("lo")))
            continue; // an address of this machine
        QStringList route{endpoint.toString() + (endpoint.protocol() == QAbstractSocket::IPv6Protocol
                                                     ? QStringLiteral("/128")
                                                     : QStringLiteral("/32"))};
        for (const char *word : {"via", "dev"})
            if (const qsizetype at = words.indexOf(QLatin1String(word)); at >= 0 && at + 1 < words.size())
                route << QLatin1String(word) << words[at + 1];
        if (route.size() == 1)
            continue;
        const QString family = endpoint.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("-6")
                                                                                    : QStringLiteral("-4");
        const QStringList add = QStringList{family, QStringLiteral("route"), QStringLiteral("add")} + route;
        const CommandResult added = runCommand(m_ip, add);
        if (!added) {
            if (added.error.contains(QStringLiteral("File exists")))
                continue; // a route of its own already keeps it outside
            return added.error;
        }
        m_applied->routesToDelete << (QStringList{family, QStringLiteral("route"), QStringLiteral("del")} +
                                      route);
        record();
    }
    return std::nullopt;
}

std::optional<QString> LinuxBackend::setDns(const TunnelConfig &config)
{
    if (config.dnsServers.isEmpty() && config.dnsSearch.isEmpty())
        return std::nullopt;
    const QString name = m_applied->interfaceName;
    QStringList servers;
    for (const QHostAddress &server : config.dnsServers)
        servers << server.toString();
    if (!m_resolvectl.isEmpty()) {
        m_applied->dnsTool = QStringLiteral("resolvectl");
        record();
        bool fullTunnel = false;
        for (const PeerConfig &peer : config.peers)
            for (const IpPrefix &prefix : peer.allowedIps)
                fullTunnel = fullTunnel || prefix.length == 0;
        if (!servers.isEmpty())
            if (const CommandResult set =
                    runCommand(m_resolvectl, QStringList{QStringLiteral("dns"), name} + servers);
                !set)
                return set.error;
        QStringList domains = config.dnsSearch;
        if (fullTunnel)
            domains << QStringLiteral("~.");
        if (!domains.isEmpty())
            if (const CommandResult set =
                    runCommand(m_resolvectl, QStringList{QStringLiteral("domain"), name} + domains);
                !set)
                return set.error;
        return std::nullopt;
    }
    if (!m_resolvconf.isEmpty()) {
        m_applied->dnsTool = QStringLiteral("resolvconf");
        record();
        QByteArray text;
        for (const QString &server : servers)
            text += "nameserver " + server.toLatin1() + '\n';
        if (!config.dnsSearch.isEmpty())
            text += "search " + config.dnsSearch.join(u' ').toLatin1() + '\n';
        const CommandResult set =
            runCommand(m_resolvconf,
                       {QStringLiteral("-a"), QStringLiteral("tun.") + name, QStringLiteral("-m"),
                        QStringLiteral("0"), QStringLiteral("-x")},
                       text);
        return set ? std::nullopt : std::optional(set.error);
    }
    // Neither tool: the machine's resolver stays as it is (the service said
    // so when it took the request).
    return std::nullopt;
}

void LinuxBackend::undo(const AppliedTunnel &applied)
{
    const QString &name = applied.interfaceName;
    if (applied.dnsTool == u"resolvectl" && !m_resolvectl.isEmpty())
        runCommand(m_resolvectl, {QStringLiteral("revert"), name});
    else if (applied.dnsTool == u"resolvconf" && !m_resolvconf.isEmpty())
        runCommand(m_resolvconf, {QStringLiteral("-d"), QStringLiteral("tun.") + name, QStringLiteral("-f")});
    for (const QStringList &route : applied.routesToDelete)
        runCommand(m_ip, route);
    // The interface takes its addresses and routes along; wireguard-go's
    // daemon ends when its interface is gone.
    runCommand(m_ip, {QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("dev"), name});
}

void LinuxBackend::down()
{
    if (!m_applied)
        return;
    detect();
    if (std::exchange(m_splitRules, false))
        removeSplitRules();
    undo(*m_applied);
    m_applied.reset();
    record();
}

QString LinuxBackend::dnsManager() const
{
    return !m_resolvectl.isEmpty()   ? QStringLiteral("resolvectl")
           : !m_resolvconf.isEmpty() ? QStringLiteral("resolvconf")
                                     : QString();
}

LinuxBackend::Cleanup LinuxBackend::cleanupLeftovers()
{
    detect();
    Cleanup cleanup;
    const StateFile::Loaded loaded = m_state.load(::geteuid());
    if (!loaded.refusal.isEmpty()) {
        // Not ours to trust: nothing in it is run, and it stays for whoever
        // looks into it.
        cleanup.refused << loaded.refusal;
        return cleanup;
    }
    if (!loaded.tunnels.isEmpty())
        removeSplitRules();
    for (const AppliedTunnel &left : loaded.tunnels) {
        if (const auto why = replayRefusal(left, m_options.interfacePrefix)) {
            cleanup.refused
                << QStringLiteral("the state file %1 lists %2; left alone").arg(m_state.path(), *why);
            continue;
        }
        undo(left);
        cleanup.removed << left.interfaceName;
    }
    // A file with entries this service did not write stays for whoever
    // looks into it, until the next tunnel's record replaces it.
    if (cleanup.refused.isEmpty())
        m_state.save({});
    return cleanup;
}
