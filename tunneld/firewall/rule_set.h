#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>
#include <sys/types.h>

// The firewall's rules, as text for `nft -f -`: pure, so that what each
// configuration and each state installs is tested without a kernel.
//
// One table of our own, "inet lumaveil", with default-drop input, output and
// forward chains. Allowed out: loopback; WireGuard's own UDP to each endpoint
// (address and port) for packets carrying wireGuardMark; DNS only to the
// configuration's servers through the tunnel, rejected everywhere else
// before any LAN exception; the tunnel interface; DHCPv4/v6 and the IPv6
// neighbour-discovery types a link needs; TCP to the API host's addresses
// (so a blocked client can still sign in and fetch a configuration); the
// private ranges and local multicast with allow LAN. Allowed in: loopback,
// replies (established/related), the tunnel, DHCP and neighbour discovery,
// and with allow LAN the private ranges. Everything else going out is
// rejected (TCP reset, ICMP administratively prohibited), so that
// applications fail at once instead of waiting.
//
// With split tunnelling (RuleInput::splitCgroup) the blocking is narrowed to
// the chosen programs' sockets, as the member says.
//
// Every script replaces the whole table in one transaction: it creates the
// table (a no-op when present), deletes it and writes it again, so the
// kernel never holds a half-written rule set.
namespace firewall {

inline constexpr quint32 wireGuardMark = 0x4c56;
inline constexpr char tableFamily[] = "inet";
inline constexpr char tableName[] = "lumaveil";

struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};

// What the rules are built from. A blocking table without a tunnel (lockdown
// while disconnected, a dropped tunnel) has an empty interface name and no
// endpoints.
struct RuleInput {
    QString interfaceName;
    QList<Endpoint> endpoints;
    QList<QHostAddress> dnsServers;
    bool routesIpv6 = false; // the configuration routes IPv6 into the tunnel
    bool allowLan = false;
    QList<QHostAddress> apiAddresses;
    quint16 apiPort = 443;
    // The service's own uid when it is not root: its name look-ups (endpoint
    // names, the API host, by `getent` as that uid) may reach the machine's
    // resolver. Root's uid would let every root process's DNS out, so none
    // is given then.
    std::optional<uid_t> resolverUid;
    // Split tunnelling: the cgroup (as `socket cgroupv2 level N` names it,
    // N = splitCgroupLevel, its depth in the hierarchy) whose sockets use the
    // tunnel; empty when everything does. Its packets
    // are marked for the tunnel's routing table, leave through the tunnel
    // only (rejected elsewhere, so a dropped tunnel leaks none of them), and
    // take the tunnel's address; every other program goes out the ordinary
    // way, unblocked: it is meant to bypass the tunnel.
    QString splitCgroup;
    int splitCgroupLevel = 1;
};

// Where the tunnel is, as far as blocking is concerned.
enum class Phase {
    Disconnected, // down, the user asked for it (or never connected)
    Connecting,   // asked for, being brought up
    Connected,
    Dropped, // went down without the user asking (lost, failed, the service crashed)
};

// Whether the table blocks in that phase: always but when the user
// disconnected, and then too with lockdown.
bool blocks(Phase phase, bool lockdown);

// The script that installs the table for input.
QByteArray blockingScript(const RuleInput &input);
// The script that removes the table; nothing when it is absent.
QByteArray removalScript();

} // namespace firewall
