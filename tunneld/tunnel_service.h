#pragma once

#include "config/config_check.h"
#include "firewall/firewall.h"
#include "state/protection_settings.h"
#include "wireguard/linux_backend.h"

#include <QObject>
#include <QThread>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <sys/types.h>

class EndpointResolver;
class SplitTunnel;
class TunnelWorker;

// The meaning of the requests (docs/tunnel-protocol.md) and the tunnel's
// status. One tunnel per service; every client sees the same status, and
// reports go to every listener.
//
// One owner per tunnel: the uid whose "connect" was accepted owns the tunnel
// until it is down again. "connect" and "disconnect" from another uid are
// refused with ownerRefusal and change nothing, as is a "setupTunnel" that
// would rename the tunnel; root may always connect (and then owns it) and
// disconnect, so a tunnel whose owner logged out can still be stopped.
//
// The status moves connecting → connected on "connect", once the server has
// completed a handshake (disconnected when bringing it up fails or the server
// stays silent for the handshake limit, after everything done is undone) and disconnecting →
// disconnected on "disconnect"; a "connect" while up replaces the tunnel
// (connecting → connected). Each change is emitted once. Endpoint names are
// resolved first, here, under a time limit of the service's own; the work
// itself runs on the worker thread in the order asked; only the latest
// operation's outcome sets the status, so reports never go backwards. An
// interface that disappears while connected (deleted by hand, wireguard-go
// killed) is reported as disconnected after the rest has been undone.
//
// Protection: the firewall table (firewall/) blocks everything outside the
// tunnel while it is connecting, connected or going down, after a drop the
// user did not ask for (lost, failed, or a crash of the service: a table
// found at start) until the user connects or disconnects again, and always
// with lockdown. A disconnect the user asked for removes it otherwise. The
// settings (lockdown, allow LAN) are the service's, kept in its state folder;
// whether the table blocks is reported with them whenever one changes.
class TunnelService : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString interfacePrefix = QStringLiteral("lv");
        LinuxBackend::Options backend;
        int resolveLimitMs = 5000;
        QString stateDir;     // protection.json; none kept when empty
        QStringList apiHosts; // stay reachable on apiPort while blocking
        quint16 apiPort = 443;
        // How long a connect waits for the server's first handshake before
        // it fails; 0: connected as soon as the interface is up.
        int handshakeLimitMs = 10000;
        // Where the cgroup v2 hierarchy is mounted (split tunnelling).
        QString cgroupMount = QStringLiteral("/sys/fs/cgroup");
        // The first network namespace, where process starts are reported.
        QString eventsNamespace = QStringLiteral("/proc/1/ns/net");
        // Without it no table is ever written: no kill switch, no lockdown.
        bool firewall = true;
    };
    struct Answer {
        boost::json::value result;
        std::optional<QString> error;
        // Something the caller should know although the request succeeded
        // (the configuration's DNS left unset); sent as the answer's "notice".
        QString notice;
    };

    explicit TunnelService(Options options, QObject *parent = nullptr);
    ~TunnelService() override;

    // Finds the tools and removes what an earlier run left behind, when its
    // record may be trusted; what it did goes to the log. Returns what is
    // missing for tunnels, or empty.
    QString start();
    QString implementationName() const { return m_implementation; }

    // Answers one request of a caller already let in by the caller check;
    // unknown methods and bad arguments are errors. callerPid is the
    // caller's process (its socket's credentials), 0 when unknown.
    Answer handle(const QString &method, const boost::json::object &args, uid_t caller,
                  pid_t callerPid = 0);
    QString status() const { return m_status; }
    // Why the tunnel went down with the latest status change, when a connect
    // failed ("the server did not answer"); empty otherwise. Sent with that
    // change's report only.
    QString statusReason() const { return m_statusReason; }
    // {"lockdown":bool,"allowLan":bool,"blocking":bool}
    boost::json::object protection() const;

    // Brings the tunnel down and waits for it; the service is then done.
    // Pending endpoint lookups and operations not yet begun are dropped at
    // once; one under way on the worker ends first (each of its commands is
    // bounded), then everything is undone.
    void shutdown();

signals:
    void statusChanged(const QString &status);
    void protectionChanged();

private:
    void setStatus(const QString &status, const QString &reason = {});
    Answer statistics(uid_t caller) const;
    void onFinished(quint64 operation, bool up, const QString &error, qint64 elapsedMs);
    void onLost(const QString &interfaceName);
    void bringUp(quint64 operation, const TunnelConfig &config, const QList<QHostAddress> &endpoints);
    std::optional<QString> ownerRefusal(uid_t caller, const char *method) const;
    Answer setupTunnel(const boost::json::object &args, uid_t caller);
    Answer connectTunnel(const boost::json::object &args, uid_t caller);
    Answer disconnectTunnel(uid_t caller);
    Answer setProtection(const boost::json::object &args, uid_t caller);
    // {"lines":[…]}: the recent log lines the caller may read (log_ring.h).
    static boost::json::object recentLog(uid_t caller);
    Answer placeInTunnel(const boost::json::object &args, uid_t caller, pid_t callerPid);
    // Split tunnelling for the connect's "apps": on (the cgroup's programs
    // only use the tunnel), or off with a notice when it cannot be done here.
    QString startSplit(const QStringList &executables, const QString &callerCgroup, uid_t caller);
    void endSplit();
    // Installs or removes the table for the status, the drop and the
    // settings; reports when what the client sees changed.
    void updateFirewall(bool settingsChanged = false, bool settleNow = false);
    void resolveApiHosts();

    Options m_options;
    QThread m_thread;
    TunnelWorker *m_worker = nullptr;
    EndpointResolver *m_resolver = nullptr;
    QString m_missing;
    QString m_implementation;
    QString m_dnsManager; // the resolver tool found at start, or empty
    QString m_status = QStringLiteral("disconnected");
    QString m_statusReason;
    bool m_kernel = false;
    QString m_wgTool;
    std::optional<uid_t> m_owner;
    QString m_bundleId;
    QString m_tunnelName = QStringLiteral("WireGuard");
    QString m_serviceName;
    QString m_interface;
    bool m_hasConfiguration = false; // a configuration was accepted for the tunnel
    QString m_configuredTunnel;
    quint64 m_lastOperation = 0;
    bool m_shutDown = false;

    Firewall m_firewall;
    std::optional<ProtectionStore> m_store;
    ProtectionSettings m_protection;
    bool m_dropped = false;  // down without the user asking; blocks until they act
    bool m_blocking = false; // what the kernel's table does now, as far as we know
    bool m_tableMaybePresent = false;
    firewall::RuleInput m_rules; // the tunnel's part: interface, endpoints, DNS, IPv6
    EndpointResolver *m_apiResolver = nullptr;
    QList<QHostAddress> m_apiAddresses;
    SplitTunnel *m_split = nullptr;
};
