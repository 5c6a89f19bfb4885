#include "tunnel_service.h"

#include "config/endpoint_resolver.h"
#include "config/interface_name.h"
#include "log.h"
#include "log_ring.h"
#include "service/protection_coordinator.h"
#include "service/split_coordinator.h"
#include "split/socket_marker.h"
#include "split/split_tunnel.h"
#include "wireguard/tunnel_worker.h"
#include "wireguard/wireguard_counters.h"

#include <unistd.h>

namespace json = boost::json;

namespace {

TunnelService::Answer failure(const QString &error)
{
    return {nullptr, error, {}};
}

// Why a connect whose table could not be written was undone.
const QString tableFailedReason = QStringLiteral("the firewall table could not be written");

} // namespace

TunnelService::TunnelService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_interface = ifname::forTunnel(m_options.interfacePrefix, m_tunnelName);
    m_options.backend.interfacePrefix = m_options.interfacePrefix;
    m_resolver = new EndpointResolver(m_options.resolveLimitMs, this);
    m_protection = new ProtectionCoordinator({m_options.firewall, m_options.stateDir, m_options.apiHosts,
                                              m_options.apiPort, m_options.resolveLimitMs},
                                             this);
    connect(m_protection, &ProtectionCoordinator::changed, this, &TunnelService::protectionChanged);
    // One cgroup per service: services with other prefixes (tests, other
    // namespaces) keep out of each other's.
    m_split = new SplitCoordinator(new SplitTunnel(m_options.cgroupMount,
                                                   QStringLiteral("lumaveil-tunnel") +
                                                       (m_options.interfacePrefix == u"lv"
                                                            ? QString()
                                                            : u'-' + m_options.interfacePrefix),
                                                   m_options.eventsNamespace, this),
                                   new SocketMarker(m_options.markProgram, m_options.markUnavailable, this),
                                   *m_protection, m_options.cgroupMount, this);
    m_worker = new TunnelWorker(m_options.backend, m_options.handshakeLimitMs);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &TunnelWorker::finished, this, &TunnelService::onFinished, Qt::QueuedConnection);
    connect(m_worker, &TunnelWorker::lost, this, &TunnelService::onLost, Qt::QueuedConnection);
    m_thread.setObjectName(QStringLiteral("tunnel worker"));
    m_thread.start();
}

TunnelService::~TunnelService()
{
    shutdown();
}

QString TunnelService::start()
{
    LinuxBackend::Cleanup cleanup;
    QMetaObject::invokeMethod(
        m_worker,
        [this, &cleanup] {
            m_missing = m_worker->backend().detect();
            m_implementation = m_worker->backend().implementationName();
            m_dnsManager = m_worker->backend().dnsManager();
            m_kernel = m_worker->backend().isKernel();
            m_wgTool = m_worker->backend().wgTool();
            cleanup = m_worker->backend().cleanupLeftovers();
        },
        Qt::BlockingQueuedConnection);
    for (const QString &note : std::as_const(cleanup.refused))
        logLine(note);
    for (const QString &name : std::as_const(cleanup.removed))
        logLine(QStringLiteral("removed interface %1, left behind by an earlier run").arg(name));

    m_protection->start();
    return m_missing;
}

json::object TunnelService::protection() const
{
    return m_protection->object();
}

void TunnelService::setStatus(const QString &status, const QString &reason)
{
    if (m_status == status)
        return;
    m_status = status;
    m_statusReason = reason;
    logLine(QStringLiteral("status %1").arg(status));
    // Down after a drop, the block stays its owner's until they act.
    if (status == u"disconnected" && !m_protection->dropped())
        releaseOwner();
    emit statusChanged(status);
    m_protection->setStatus(status);
}

void TunnelService::releaseOwner()
{
    m_ownership.release();
    LogRing::process().setSubject(std::nullopt); // the lines that follow are nobody's tunnel
}

TunnelService::Answer TunnelService::handle(const QString &method, const json::object &args, uid_t caller,
                                            pid_t callerPid)
{
    request::Parsed parsed = request::parse(method, args);
    if (!parsed.command) {
        // Named by uid: the line may quote the caller's paths, for it alone.
        if (!parsed.logged.isEmpty())
            logLine(QStringLiteral("%1 from uid %2 refused: %3").arg(logValue(method, 40)).arg(caller).arg(parsed.logged));
        return failure(parsed.error);
    }
    if (method == u"connect" || method == u"protection" || method == u"setProtection")
        m_protection->resolveApiHosts();
    return std::visit([&](const auto &command) { return act(command, caller, callerPid); }, *parsed.command);
}

TunnelService::Answer TunnelService::act(const request::NativeInit &, uid_t, pid_t)
{
    // Idempotent: what start() found stays true for the service's life.
    if (!m_missing.isEmpty())
        return failure(QStringLiteral("WireGuard is not available here: ") + m_missing);
    return {};
}

TunnelService::Answer TunnelService::act(const request::Status &, uid_t, pid_t)
{
    return {json::string(m_status.toStdString()), std::nullopt, {}};
}

TunnelService::Answer TunnelService::act(const request::Protection &, uid_t, pid_t)
{
    return {protection(), std::nullopt, {}};
}

TunnelService::Answer TunnelService::act(const request::Log &, uid_t caller, pid_t)
{
    // The recent log lines the caller may read (log_ring.h).
    json::array lines;
    for (const QString &line : LogRing::process().linesFor(caller))
        lines.emplace_back(line.toStdString());
    return {json::object{{"lines", std::move(lines)}}, std::nullopt, {}};
}

TunnelService::Answer TunnelService::act(const request::CheckTunnelConfiguration &command, uid_t, pid_t)
{
    return {m_hasConfiguration && command.tunnelName == m_configuredTunnel && command.bundleId == m_bundleId,
            std::nullopt,
            {}};
}

TunnelService::Answer TunnelService::act(const request::SetupTunnel &command, uid_t caller, pid_t)
{
    if (command.tunnelName != m_tunnelName || command.bundleId != m_bundleId) {
        // The names decide the next interface and what checkTunnelConfiguration
        // answers the owner: not another user's to change.
        if (const auto refusal = m_ownership.refusal(Ownership::Action::Rename, caller))
            return failure(*refusal);
        m_hasConfiguration = m_hasConfiguration && command.tunnelName == m_configuredTunnel;
        logLine(QStringLiteral("tunnel \"%1\" registered as interface %2")
                    .arg(logValue(command.tunnelName),
                         ifname::forTunnel(m_options.interfacePrefix, command.tunnelName)));
    }
    m_bundleId = command.bundleId;
    m_tunnelName = command.tunnelName;
    m_serviceName = command.serviceName; // the Windows service's name; nothing to do with it here
    // A tunnel that is up keeps its interface until it is replaced or taken down.
    return {};
}

TunnelService::Answer TunnelService::act(const request::Connect &command, uid_t caller, pid_t)
{
    if (m_shutDown)
        return failure(QStringLiteral("the tunnel service is stopping"));
    if (const auto refusal = m_ownership.refusal(Ownership::Action::Connect, caller))
        return failure(*refusal);
    if (!m_missing.isEmpty())
        return failure(QStringLiteral("WireGuard is not available here: ") + m_missing);
    m_ownership.take(caller);
    LogRing::process().setSubject(caller);
    m_hasConfiguration = true;
    m_configuredTunnel = m_tunnelName;
    m_interface = ifname::forTunnel(m_options.interfacePrefix, m_tunnelName);
    const quint64 operation = ++m_lastOperation;
    m_operationOwner.insert(operation, caller);
    const TunnelConfig &config = command.config;
    logLine(QStringLiteral("connect from uid %1: interface %2, %3 address(es), %4 peer(s)")
                .arg(caller)
                .arg(m_interface)
                .arg(config.addresses.size())
                .arg(config.peers.size()));
    Answer answer;
    if ((!config.dnsServers.isEmpty() || !config.dnsSearch.isEmpty()) && m_dnsManager.isEmpty()) {
        answer.notice =
            QStringLiteral("the configuration's DNS is not set: this machine has no resolver manager "
                           "the tunnel service can use (resolvectl, or resolvconf as root), so its "
                           "resolver stays as it is");
        logLine(QStringLiteral("interface %1: ").arg(m_interface) + answer.notice);
    }
    // The table goes in before anything of the tunnel: endpoints given as
    // addresses now, named ones once they are looked up.
    m_protection->setDropped(false);
    firewall::RuleInput &rules = m_protection->rules();
    rules = {};
    if (const QString why = m_split->start(command.executables, command.cgroup, caller); !why.isEmpty()) {
        const QString notice = QStringLiteral("split tunnelling is not available here, so every "
                                              "application uses the tunnel: ") + why;
        logLine(notice);
        answer.notice += (answer.notice.isEmpty() ? QString() : QStringLiteral("; ")) + notice;
    } else if (!m_split->wayNotice().isEmpty()) {
        answer.notice += (answer.notice.isEmpty() ? QString() : QStringLiteral("; ")) + m_split->wayNotice();
    }
    rules.interfaceName = m_interface;
    rules.dnsServers = config.dnsServers;
    QStringList hosts;
    for (const PeerConfig &peer : std::as_const(config.peers)) {
        hosts << peer.endpointHost;
        if (const auto address = parseIpAddress(peer.endpointHost))
            rules.endpoints << firewall::Endpoint{*address, peer.endpointPort};
        for (const IpPrefix &prefix : peer.allowedIps)
            rules.routesIpv6 = rules.routesIpv6 || prefix.isV6();
    }
    if (m_status == u"connecting")
        m_protection->update(); // a connect that replaces one under way
    setStatus(QStringLiteral("connecting"));
    // Looked up here, not on the worker: a slow name holds no later request.
    m_resolver->resolve(hosts, [this, operation, config](const EndpointResolver::Result &resolved) {
        if (!resolved.error.isEmpty()) {
            onFinished(operation, false, resolved.error, 0);
            return;
        }
        firewall::RuleInput &rules = m_protection->rules();
        rules.endpoints.clear();
        for (qsizetype i = 0; i < config.peers.size(); ++i)
            if (!resolved.addresses.value(i).isNull())
                rules.endpoints << firewall::Endpoint{resolved.addresses[i], config.peers[i].endpointPort};
        m_protection->update();
        bringUp(operation, config, resolved.addresses);
    });
    return answer;
}

void TunnelService::bringUp(quint64 operation, const TunnelConfig &config,
                            const QList<QHostAddress> &endpoints)
{
    // A disconnect (or another connect) came while the endpoints were looked
    // up: this tunnel is no longer wanted.
    if (operation != m_lastOperation || m_shutDown) {
        m_operationOwner.remove(operation);
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, operation, name = m_interface, config, endpoints,
         split = !m_protection->rules().splitCgroup.isEmpty()] {
            worker->bringUp(operation, name, config, endpoints, split);
        },
        Qt::QueuedConnection);
}

TunnelService::Answer TunnelService::act(const request::PlaceInTunnel &command, uid_t caller, pid_t callerPid)
{
    if (callerPid <= 0)
        return failure(QStringLiteral("placeInTunnel: the caller's process is unknown"));
    // Only into the owner's own split tunnel, while it is on.
    if (const auto refusal = m_ownership.refusal(Ownership::Action::PlaceInTunnel, caller, m_split->active()))
        return failure(*refusal);
    if (const auto error = m_split->place(command.pid, caller, callerPid))
        return failure(*error);
    return {};
}

TunnelService::Answer TunnelService::act(const request::Disconnect &, uid_t caller, pid_t)
{
    if (m_shutDown)
        return {};
    if (const auto refusal = m_ownership.refusal(Ownership::Action::Disconnect, caller))
        return failure(*refusal);
    if (m_status == u"disconnected") {
        // The user's answer to a dropped tunnel: the block it left goes
        // (unless lockdown keeps it), and with it the owner.
        m_protection->setDropped(false);
        m_split->end();
        releaseOwner();
        m_protection->update();
        return {};
    }
    // From here the tunnel is on its way down: no longer anyone's.
    m_ownership.release();
    m_protection->setDropped(false);
    m_split->end();
    m_resolver->cancel();
    const quint64 operation = ++m_lastOperation;
    setStatus(QStringLiteral("disconnecting"));
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, operation] { worker->bringDown(operation); }, Qt::QueuedConnection);
    return {};
}

void TunnelService::onFinished(quint64 operation, bool up, const QString &error, qint64 elapsedMs)
{
    // The table asked for with the connect is in place before anyone hears
    // "connected" (or the block is reported as it is).
    m_protection->update(false, true);
    const bool current = operation == m_lastOperation && !m_shutDown;
    const std::optional<uid_t> requester =
        m_operationOwner.contains(operation) ? std::optional(m_operationOwner.take(operation)) : std::nullopt;
    // A superseded connect's outcome is its own user's, not the new owner's.
    if (!current)
        LogRing::process().setSubject(requester);
    if (!error.isEmpty())
        logLine(QStringLiteral("the tunnel could not be brought up (everything done was undone): ") + error);
    else
        logLine(QStringLiteral("interface %1 %2 in %3 ms")
                    .arg(m_interface, up ? QStringLiteral("up") : QStringLiteral("down"))
                    .arg(elapsedMs));
    if (!current) {
        LogRing::process().setSubject(m_ownership.owner());
        return; // a later request has already moved the status on
    }
    if (up && error.isEmpty() && m_protection->writeFailed()) {
        // Fail closed: never connected without the table. The tunnel goes
        // down again; what the table still does blocks as after a drop.
        logLine(QStringLiteral("interface %1 taken down again: the firewall table could not be written")
                    .arg(m_interface));
        m_protection->setDropped(true);
        const quint64 down = ++m_lastOperation;
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, down] { worker->bringDown(down); }, Qt::QueuedConnection);
        setStatus(QStringLiteral("disconnected"), tableFailedReason);
        return;
    }
    // A connect that failed leaves the block in place, as a drop does.
    if (!error.isEmpty())
        m_protection->setDropped(true);
    setStatus(up ? QStringLiteral("connected") : QStringLiteral("disconnected"), error);
}

TunnelService::Answer TunnelService::act(const request::Statistics &, uid_t caller, pid_t)
{
    // Asked every second while the client shows them: no log line of its own.
    if (m_status != u"connected")
        return {};
    if (const auto refusal = m_ownership.refusal(Ownership::Action::Statistics, caller))
        return failure(*refusal);
    // Read here rather than on the worker, which may be busy for seconds;
    // the control socket answers at once, `wg show` within its limit.
    const std::optional<WireGuardCounters> counters = wgcounters::read(m_interface, m_kernel, m_wgTool);
    if (!counters)
        return failure(QStringLiteral("the tunnel's counters could not be read"));
    return {json::object{{"rxBytes", counters->rxBytes},
                         {"txBytes", counters->txBytes},
                         {"lastHandshake", counters->lastHandshake},
                         {"endpoint", counters->endpoint.toStdString()}},
            std::nullopt,
            {}};
}

void TunnelService::onLost(const QString &interfaceName)
{
    logLine(QStringLiteral("interface %1 disappeared; the tunnel is down").arg(interfaceName));
    // Only a tunnel that is up and not being replaced or taken down is lost.
    if (m_status == u"connected" && !m_shutDown) {
        m_protection->setDropped(true);
        setStatus(QStringLiteral("disconnected"));
    }
}

TunnelService::Answer TunnelService::act(const request::SetProtection &command, uid_t caller, pid_t)
{
    // The settings decide what another user's tunnel lets through.
    if (const auto refusal = m_ownership.refusal(Ownership::Action::SetProtection, caller))
        return failure(*refusal);
    ProtectionSettings next = m_protection->settings();
    next.lockdown = command.lockdown.value_or(next.lockdown);
    next.allowLan = command.allowLan.value_or(next.allowLan);
    if (next != m_protection->settings()) {
        if (QString error; !m_protection->setSettings(next, &error))
            return failure(error);
        logLine(QStringLiteral("protection set by uid %1: lockdown %2, allow LAN %3")
                    .arg(caller)
                    .arg(next.lockdown ? QStringLiteral("on") : QStringLiteral("off"),
                         next.allowLan ? QStringLiteral("on") : QStringLiteral("off")));
    }
    return {protection(), std::nullopt, {}};
}

void TunnelService::shutdown()
{
    if (std::exchange(m_shutDown, true))
        return;
    // A lookup that never answers must not hold the stop, nor must tunnels
    // asked for earlier and not yet begun.
    m_resolver->cancel();
    m_protection->shutdown();
    m_worker->stop();
    m_split->stop();
    // The table stays as it is: a stop while up is not the user's disconnect,
    // and the next start finds it and keeps blocking (fail closed).
    if (m_status != u"disconnected")
        setStatus(QStringLiteral("disconnecting"));
    // Runs after every operation asked for before it.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->backend().down(); }, Qt::BlockingQueuedConnection);
    ++m_lastOperation;
    setStatus(QStringLiteral("disconnected"));
    m_thread.quit();
    m_thread.wait();
}
