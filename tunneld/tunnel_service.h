#pragma once

#include "config/config_check.h"
#include "service/ownership.h"
#include "service/request_parser.h"
#include "wireguard/linux_backend.h"

#include <QHash>
#include <QObject>
#include <QThread>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <sys/types.h>

class EndpointResolver;
class MarkProgram;
class ProtectionCoordinator;
class SplitCoordinator;
class TunnelWorker;

// The meaning of the requests (docs/tunnel-protocol.md) and the tunnel's
// status. One tunnel per service; every client sees the same status, and
// reports go to every listener.
//
// Every request is parsed into a typed command first (service/request_parser.h);
// only a command acts, so a refused request changes nothing. Who may act is
// service/ownership.h's rule, the table service/protection_coordinator.h's.
//
// The status moves connecting → connected on "connect", once the server has
// completed a handshake and the table is in place (disconnected when
// bringing it up fails, the table cannot be written or the server stays
// silent for the handshake limit, after everything done is undone) and
// disconnecting → disconnected on "disconnect"; a "connect" while up
// replaces the tunnel (connecting → connected). Each change is emitted once.
// Endpoint names are resolved first, here, under a time limit of the
// service's own; the work itself runs on the worker thread in the order
// asked; only the latest operation's outcome sets the status, so reports
// never go backwards. An interface that disappears while connected (deleted
// by hand, wireguard-go killed) is reported as disconnected after the rest
// has been undone.
class MarkProgram;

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
        // Split tunnelling's socket-marking program, loaded before the
        // service starts any thread; without it, why not.
        std::shared_ptr<MarkProgram> markProgram;
        QString markUnavailable = QStringLiteral("the socket-marking program is not loaded");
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
    // The block ended: nobody owns the tunnel, the log lines are nobody's.
    void releaseOwner();
    void onFinished(quint64 operation, bool up, const QString &error, qint64 elapsedMs);
    void onLost(const QString &interfaceName);
    void bringUp(quint64 operation, const TunnelConfig &config, const QList<QHostAddress> &endpoints);
    // One method each, on a command already parsed.
    Answer act(const request::NativeInit &, uid_t, pid_t);
    Answer act(const request::Status &, uid_t, pid_t);
    Answer act(const request::Protection &, uid_t, pid_t);
    Answer act(const request::Log &, uid_t caller, pid_t);
    Answer act(const request::Statistics &, uid_t caller, pid_t);
    Answer act(const request::CheckTunnelConfiguration &command, uid_t, pid_t);
    Answer act(const request::SetupTunnel &command, uid_t caller, pid_t);
    Answer act(const request::Connect &command, uid_t caller, pid_t);
    Answer act(const request::Disconnect &, uid_t caller, pid_t);
    Answer act(const request::SetProtection &command, uid_t caller, pid_t);
    Answer act(const request::PlaceInTunnel &command, uid_t caller, pid_t callerPid);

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
    Ownership m_ownership;
    QHash<quint64, uid_t> m_operationOwner; // whose connect each pending operation is
    QString m_bundleId;
    QString m_tunnelName = QStringLiteral("WireGuard");
    QString m_serviceName;
    QString m_interface;
    bool m_hasConfiguration = false; // a configuration was accepted for the tunnel
    QString m_configuredTunnel;
    quint64 m_lastOperation = 0;
    bool m_shutDown = false;

    ProtectionCoordinator *m_protection = nullptr;
    SplitCoordinator *m_split = nullptr;
};
