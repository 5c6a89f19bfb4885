#include "firewall/rule_set.h"

#include "split/split_routing.h"

namespace firewall {

namespace {

// Private ranges and the multicast a network's local discovery uses (mDNS,
// SSDP, link-local control, broadcast).
constexpr const char *lanV4[] = {"10.0.0.0/8",   "172.16.0.0/12",   "192.168.0.0/16", "169.254.0.0/16",
                                 "224.0.0.0/24", "239.255.255.250", "255.255.255.255"};
constexpr const char *lanV6[] = {"fe80::/10", "fc00::/7", "ff02::/16"};

bool isV6(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

QByteArray setOf(const QList<QByteArray> &items)
{
    return "{ " + items.join(", ") + " }";
}

// "ip daddr { … }" and "ip6 daddr { … }" for the addresses of each family
// present, one rule each, every rule ending in what follows.
QByteArray byFamily(const QList<QHostAddress> &addresses, const QByteArray &prefix,
                    const QByteArray &direction, const QByteArray &rest)
{
    QList<QByteArray> v4, v6;
    for (const QHostAddress &address : addresses) {
        QList<QByteArray> &list = isV6(address) ? v6 : v4;
        const QByteArray text = address.toString().toLatin1();
        if (!list.contains(text))
            list << text;
    }
    QByteArray out;
    if (!v4.isEmpty())
        out += "\t\t" + prefix + "ip " + direction + ' ' + setOf(v4) + ' ' + rest + '\n';
    if (!v6.isEmpty())
        out += "\t\t" + prefix + "ip6 " + direction + ' ' + setOf(v6) + ' ' + rest + '\n';
    return out;
}

QByteArray lanRules(const QByteArray &direction, bool withV6)
{
    QList<QByteArray> v4, v6;
    for (const char *range : lanV4)
        v4 << range;
    for (const char *range : lanV6)
        v6 << range;
    QByteArray out = "\t\tip " + direction + ' ' + setOf(v4) + " accept\n";
    if (withV6)
        out += "\t\tip6 " + direction + ' ' + setOf(v6) + " accept\n";
    return out;
}

QByteArray chainHead(const char *hook)
{
    return QByteArray("\tchain ") + hook + " {\n\t\ttype filter hook " + hook +
           " priority filter; policy drop;\n";
}

QByteArray hex(quint32 value)
{
    return "0x" + QByteArray::number(value, 16);
}

// The chains split tunnelling adds: the mark (in a route chain, so that the
// kernel routes the packet again by it), the guard that drops a chosen
// program's packet (marked: postrouting knows no sockets) leaving by any
// other way than the tunnel (or loopback),
// and the tunnel's address for what leaves through the tunnel with the mark.
QByteArray splitChains(const QByteArray &cgroup, const QByteArray &interfaceName)
{
    QByteArray s = "\tchain split_mark {\n\t\ttype route hook output priority mangle; policy accept;\n";
    s += "\t\t" + cgroup + " meta mark set " + hex(splitrouting::splitMark) + '\n';
    s += "\t}\n";
    s += "\tchain split_guard {\n\t\ttype filter hook postrouting priority filter; policy accept;\n";
    s += "\t\tmeta mark " + hex(splitrouting::splitMark) + " oifname != { \"lo\"" +
         (interfaceName.isEmpty() ? QByteArray() : ", \"" + interfaceName + '"') + " } drop\n";
    s += "\t}\n";
    if (!interfaceName.isEmpty()) {
        s += "\tchain split_nat {\n\t\ttype nat hook postrouting priority srcnat; policy accept;\n";
        s += "\t\tmeta mark " + hex(splitrouting::splitMark) + " oifname \"" + interfaceName + "\" masquerade\n";
        s += "\t}\n";
    }
    return s;
}

} // namespace

bool blocks(Phase phase, bool lockdown)
{
    return phase != Phase::Disconnected || lockdown;
}

QByteArray removalScript()
{
    // Creating first makes the deletion valid when there is no table.
    return QByteArray("table ") + tableFamily + ' ' + tableName + " {}\ndelete table " + tableFamily + ' ' +
           tableName + '\n';
}

QByteArray blockingScript(const RuleInput &in)
{
    const QByteArray tunnel =
        in.interfaceName.isEmpty() ? QByteArray() : "oifname \"" + in.interfaceName.toLatin1() + "\" ";
    QByteArray s = removalScript();
    s += QByteArray("table ") + tableFamily + ' ' + tableName + " {\n";

    s += chainHead("input");
    s += "\t\tiifname \"lo\" accept\n";
    s += "\t\tct state established,related accept\n";
    if (!in.interfaceName.isEmpty())
        s += "\t\tiifname \"" + in.interfaceName.toLatin1() + "\" accept\n";
    s += "\t\tudp sport 67 udp dport 68 accept\n";
    s += "\t\tip6 saddr fe80::/10 udp sport 547 udp dport 546 accept\n";
    s +=
        "\t\ticmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } accept\n";
    if (in.allowLan)
        s += lanRules("saddr", in.routesIpv6);
    s += "\t}\n";

    s += chainHead("output");
    s += "\t\toifname \"lo\" accept\n";
    if (!in.splitCgroup.isEmpty()) {
        // The rest as usual; the chosen programs through the tunnel or
        // nowhere. Which way a packet takes is known only once the mark has
        // routed it again, after this hook's devices were fixed: the guard
        // that keeps them in the tunnel runs in postrouting. Without a
        // tunnel they fail at once.
        const QByteArray cgroup = "socket cgroupv2 level " + QByteArray::number(in.splitCgroupLevel) + " \"" +
                                  in.splitCgroup.toUtf8() + "\"";
        if (in.interfaceName.isEmpty()) {
            s += "\t\t" + cgroup + " meta l4proto tcp reject with tcp reset\n";
            s += "\t\t" + cgroup + " reject with icmpx type admin-prohibited\n";
        }
        s += "\t\taccept\n";
        s += "\t}\n";
        s += chainHead("forward");
        s += "\t}\n";
        s += splitChains(cgroup, in.interfaceName.toLatin1());
        s += "}\n";
        return s;
    }
    for (const Endpoint &endpoint : in.endpoints)
        s += "\t\tmeta mark " + QByteArray::number(wireGuardMark, 16).prepend("0x") +
             (isV6(endpoint.address) ? " ip6" : " ip") + " daddr " + endpoint.address.toString().toLatin1() +
             " udp dport " + QByteArray::number(endpoint.port) + " accept\n";
    if (in.resolverUid) {
        const QByteArray uid = QByteArray::number(*in.resolverUid);
        s += "\t\tmeta skuid " + uid + " udp dport 53 accept\n";
        s += "\t\tmeta skuid " + uid + " tcp dport 53 accept\n";
    }
    // DNS before anything wider: only the configuration's servers, only
    // through the tunnel, so neither a LAN resolver nor the tunnel's own
    // subnet past the tunnel sees a query.
    if (!tunnel.isEmpty()) {
        s += byFamily(in.dnsServers, tunnel, "daddr", "udp dport 53 accept");
        s += byFamily(in.dnsServers, tunnel, "daddr", "tcp dport 53 accept");
    }
    s += "\t\tudp dport 53 reject with icmpx type admin-prohibited\n";
    s += "\t\ttcp dport 53 reject with tcp reset\n";
    if (!tunnel.isEmpty())
        s += "\t\t" + tunnel + "accept\n";
    // A lease is asked for and kept by broadcast (a unicast renewal is not
    // let out: the client rebinds by broadcast instead), and neighbour
    // discovery stays on the link: nothing of either kind reaches an
    // address beyond it.
    s += "\t\tip daddr 255.255.255.255 udp sport 68 udp dport 67 accept\n";
    s += "\t\tip6 daddr ff02::1:2 udp sport 546 udp dport 547 accept\n";
    s += "\t\tip6 daddr { fe80::/10, ff02::/16 } icmpv6 type { nd-router-solicit, nd-neighbor-solicit, "
         "nd-neighbor-advert } accept\n";
    s += byFamily(in.apiAddresses, {}, "daddr", "tcp dport " + QByteArray::number(in.apiPort) + " accept");
    if (in.allowLan)
        s += lanRules("daddr", in.routesIpv6);
    s += "\t\tmeta l4proto tcp reject with tcp reset\n";
    s += "\t\treject with icmpx type admin-prohibited\n";
    s += "\t}\n";

    s += chainHead("forward");
    s += "\t}\n";
    s += "}\n";
    return s;
}

} // namespace firewall
