#pragma once

#include "config/config_check.h"
#include "state/state_file.h"
#include "wireguard/wireguard_counters.h"

#include <QString>
#include <optional>

// The tunnel on Linux: a WireGuard interface (the kernel's when it has
// WireGuard, else wireguard-go), its keys and peers through `wg setconf`
// (the private key on standard input), addresses, MTU and routes through
// `ip`, DNS through resolvectl or resolvconf when the machine has one.
// Every change is written to the state file before it is made, and undone
// on down(), on a failure half-way through up(), and by cleanupLeftovers()
// when an earlier run could not undo it.
//
// A full tunnel (AllowedIPs /0) is routed as two halves (0.0.0.0/1 and
// 128.0.0.0/1, ::/1 and 8000::/1), which win over the default route without
// replacing it; an endpoint inside the tunnel's routes keeps a host route
// through the path it had before, so the tunnel does not cut itself off.
//
// Not thread-safe: one thread drives it (the service's tunnel worker).
class LinuxBackend {
public:
    enum class Kind { Auto, Kernel, Userspace };
    struct Options {
        Kind kind = Kind::Auto;
        QString stateFile;
        QString probeName;                              // an interface name free for the kernel probe
        QString interfacePrefix = QStringLiteral("lv"); // the only names a leftover may have
    };
    struct Cleanup {
        QStringList removed; // interfaces removed
        QStringList refused; // what was not trusted and left alone, one log line each
    };

    explicit LinuxBackend(Options options);

    // Finds the tools and whether the kernel has WireGuard; once. The text
    // says what is missing, or is empty when tunnels can be made.
    QString detect();
    QString missing() const { return m_missing; }
    // "kernel WireGuard" or "wireguard-go".
    QString implementationName() const;

    // The resolver tool DNS goes through ("resolvectl", "resolvconf"), or
    // empty when there is none the service may use (the configuration's DNS
    // is then left unset). After detect().
    QString dnsManager() const;

    // Brings the tunnel up under the interface name, replacing one that is
    // up; endpoints holds each peer's endpoint as an address (null for a peer
    // without one). On failure everything done so far is undone and the
    // error is returned; it names what failed, never a key.
    //
    // splitRouting: the tunnel's routes go into a table of their own
    // (splitrouting::splitTable), reached by policy for packets carrying
    // splitrouting::splitMark only; the main table and the machine's DNS stay
    // as they are, for everything that is not sent into the tunnel.
    std::optional<QString> up(const QString &interfaceName, const TunnelConfig &config,
                              const QList<QHostAddress> &endpoints, bool splitRouting = false);
    // Undoes everything up() did. Does nothing when nothing is up.
    void down();
    bool isUp() const { return m_applied.has_value(); }
    bool isKernel() const { return m_kernel; }
    QString wgTool() const { return m_wg; }
    // The counters of the tunnel that is up; nothing when none is or they
    // cannot be read.
    std::optional<WireGuardCounters> counters() const;
    // up() gives every peer without a keepalive of its own one, so that the
    // handshake starts at once; once it has completed, this takes them away.
    void endProvokedKeepalives();
    QString interfaceName() const { return m_applied ? m_applied->interfaceName : QString(); }

    // Removes what the state file lists from an earlier run, when the file
    // may be trusted (see StateFile::load) and only entries of the shape
    // this service writes (see replayRefusal).
    Cleanup cleanupLeftovers();

private:
    std::optional<QString> nameInUse(const QString &name) const;
    std::optional<QString> createInterface(const QString &name);
    std::optional<QString> addEndpointRoutes(const TunnelConfig &config,
                                             const QList<QHostAddress> &endpoints);
    std::optional<QString> setDns(const TunnelConfig &config);
    void undo(const AppliedTunnel &applied);
    std::optional<QString> addSplitRules(bool withV6);
    void removeSplitRules();
    void record();

    Options m_options;
    StateFile m_state;
    bool m_detected = false;
    bool m_kernel = false;
    QString m_missing;
    QString m_ip, m_wg, m_wireguardGo, m_resolvectl, m_resolvconf;
    std::optional<AppliedTunnel> m_applied;
    QStringList m_provoked; // peers whose keepalive is only there to start the handshake
    bool m_splitRules = false; // the policy rules of split routing are in place
};
