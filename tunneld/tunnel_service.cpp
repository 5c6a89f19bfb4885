#include "tunnel_service.h"

#include "config/endpoint_resolver.h"
#include "config/interface_name.h"
#include "log.h"
#include "log_ring.h"
#include "platform/tunnel_wire.h"
#include "split/split_apps.h"
#include "split/split_tunnel.h"
#include "wireguard/tunnel_worker.h"
#include "wireguard/wireguard_counters.h"

#include <unistd.h>

namespace json = boost::json;

namespace {

// A string argument, or nothing when it is missing or not a string.
std::optional<QString> stringArg(const json::object &args, const char *name)
{
    const json::value *v = args.if_contains(name);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromUtf8(v->get_string().data(), qsizetype(v->get_string().size()));
}

TunnelService::Answer failure(const QString &error)
{
    return {nullptr, error, {}};
}

TunnelService::Answer missingArgument(const char *method, const char *name)
{
    return failure(QStringLiteral("%1 needs the argument \"%2\" as a string")
                       .arg(QLatin1String(method), QLatin1String(name)));
}

} // namespace

TunnelService::TunnelService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_firewall(m_options.firewall)
{
    m_interface = ifname::forTunnel(m_options.interfacePrefix, m_tunnelName);
    m_options.backend.interfacePrefix = m_options.interfacePrefix;
    m_resolver = new EndpointResolver(m_options.resolveLimitMs, this);
    m_apiResolver = new EndpointResolver(m_options.resolveLimitMs, this);
    if (!m_options.stateDir.isEmpty())
        m_store.emplace(m_options.stateDir);
    // One cgroup per service: services with other prefixes (tests, other
    // namespaces) keep out of each other's.
    m_split = new SplitTunnel(m_options.cgroupMount,
                              QStringLiteral("lumaveil-tunnel") +
                                  (m_options.interfacePrefix == u"lv" ? QString() : u'-' + m_options.interfacePrefix),
                              m_options.eventsNamespace, this);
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

    if (const QString why = m_firewall.detect(); !why.isEmpty())
        logLine(QStringLiteral("traffic outside the tunnel cannot be blocked: ") + why);
    if (m_store) {
        QString refusal;
        m_protection = m_store->load(&refusal);
        if (!refusal.isEmpty())
            logLine(refusal);
    }
    // A table left by an earlier run (a crash, a stop while up) keeps
    // blocking until the user connects or disconnects: the tunnel it
    // protected is gone without the user asking. With lockdown on (the boot
    // unit's table, or any), it is lockdown's: turning lockdown off later is
    // the user's choice to have the network back.
    m_tableMaybePresent = m_firewall.tablePresent();
    m_dropped = m_tableMaybePresent && !m_protection.lockdown;
    if (m_tableMaybePresent)
        logLine(QStringLiteral("found the firewall table of an earlier run; traffic stays blocked"));
    updateFirewall();
    resolveApiHosts();
    return m_missing;
}

json::object TunnelService::protection() const
{
    return {
        {"lockdown", m_protection.lockdown}, {"allowLan", m_protection.allowLan}, {"blocking", m_blocking}};
}

void TunnelService::resolveApiHosts()
{
    // Once found, kept; a look-up that failed (no network at start) is tried
    // again with the next request that touches protection or the tunnel.
    if (m_options.apiHosts.isEmpty() || !m_apiAddresses.isEmpty() || m_apiResolver->busy())
        return;
    // By getent as the service's uid, which the table lets reach the resolver.
    m_apiResolver->resolve(m_options.apiHosts, [this](const EndpointResolver::Result &resolved) {
        if (!resolved.error.isEmpty()) {
            logLine(QStringLiteral("the API host stays blocked while traffic is: ") + resolved.error);
            return;
        }
        m_apiAddresses = resolved.addresses;
        updateFirewall();
    });
}

void TunnelService::updateFirewall(bool settingsChanged, bool settleNow)
{
    if (m_shutDown || !m_firewall.available()) {
        if (settingsChanged)
            emit protectionChanged();
        return;
    }
    const bool up = m_status != u"disconnected";
    const firewall::Phase phase = up          ? firewall::Phase::Connected
                                  : m_dropped ? firewall::Phase::Dropped
                                              : firewall::Phase::Disconnected;
    bool blocking = m_blocking;
    // While connecting, the table being written goes on alongside the
    // tunnel; onFinished() waits for it.
    if (m_status != u"connecting" || settleNow) {
        if (const auto error = m_firewall.settle()) {
            logLine(QStringLiteral("the firewall table could not be written: ") + *error);
            blocking = m_firewall.tablePresent();
        }
    }
    if (firewall::blocks(phase, m_protection.lockdown)) {
        firewall::RuleInput input;
        if (up)
            input = m_rules;
        else if (m_dropped && !m_protection.lockdown) {
            // The chosen stay blocked, the rest never used the tunnel.
            input.splitCgroup = m_rules.splitCgroup;
            input.splitCgroupLevel = m_rules.splitCgroupLevel;
        }
        input.allowLan = m_protection.allowLan;
        input.apiAddresses = m_apiAddresses;
        input.apiPort = m_options.apiPort;
        if (const uid_t uid = ::geteuid(); uid != 0)
            input.resolverUid = uid;
        m_tableMaybePresent = true;
        if (m_status == u"connecting") {
            // Installed while the tunnel comes up; settled before it is
            // reported connected (onFinished).
            m_firewall.startBlock(input);
            blocking = true;
        } else if (const auto error = m_firewall.block(input)) {
            logLine(QStringLiteral("the firewall table could not be written: ") + *error);
            blocking = m_firewall.tablePresent();
        } else {
            blocking = true;
        }
    } else if (m_tableMaybePresent) {
        if (const auto error = m_firewall.remove()) {
            logLine(QStringLiteral("the firewall table could not be removed: ") + *error);
            m_tableMaybePresent = m_firewall.tablePresent();
        } else {
            m_tableMaybePresent = false;
        }
        blocking = m_tableMaybePresent;
    }
    if (blocking != m_blocking) {
        m_blocking = blocking;
        logLine(blocking ? QStringLiteral("traffic outside the tunnel is blocked")
                         : QStringLiteral("traffic outside the tunnel is no longer blocked"));
    } else if (!settingsChanged) {
        return;
    }
    emit protectionChanged();
}

void TunnelService::setStatus(const QString &status, const QString &reason)
{
    if (m_status == status)
        return;
    m_status = status;
    m_statusReason = reason;
    logLine(QStringLiteral("status %1").arg(status));
    if (status == u"disconnected") {
        m_owner.reset();
        LogRing::process().setSubject(std::nullopt); // the lines that follow are nobody's tunnel
    }
    emit statusChanged(status);
    updateFirewall();
}

std::optional<QString> TunnelService::ownerRefusal(uid_t caller, const char *method) const
{
    if (!m_owner || *m_owner == caller || caller == 0)
        return std::nullopt;
    logLine(QStringLiteral("%1 from uid %2 refused: the tunnel belongs to uid %3")
                .arg(QLatin1String(method))
                .arg(caller)
                .arg(*m_owner));
    return QString::fromLatin1(tunnelwire::notOwnerError);
}

TunnelService::Answer TunnelService::handle(const QString &method, const json::object &args, uid_t caller,
                                            pid_t callerPid)
{
    if (method == u"nativeInit") {
        // Idempotent: what start() found stays true for the service's life.
        if (!m_missing.isEmpty())
            return failure(QStringLiteral("WireGuard is not available here: ") + m_missing);
        return {};
    }
    if (method == u"setupTunnel")
        return setupTunnel(args, caller);
    if (method == u"status")
        return {json::string(m_status.toStdString()), std::nullopt, {}};
    if (method == u"checkTunnelConfiguration") {
        const auto bundleId = stringArg(args, "bundleId");
        const auto tunnelName = stringArg(args, "tunnelName");
        if (!bundleId)
            return missingArgument("checkTunnelConfiguration", "bundleId");
        if (!tunnelName)
            return missingArgument("checkTunnelConfiguration", "tunnelName");
        return {m_hasConfiguration && *tunnelName == m_configuredTunnel && *bundleId == m_bundleId,
                std::nullopt,
                {}};
    }
    if (method == u"connect" || method == u"protection" || method == u"setProtection")
        resolveApiHosts();
    if (method == u"connect")
        return connectTunnel(args, caller);
    if (method == u"disconnect")
        return disconnectTunnel(caller);
    if (method == u"protection")
        return {protection(), std::nullopt, {}};
    if (method == u"statistics")
        return statistics(caller);
    if (method == u"setProtection")
        return setProtection(args, caller);
    if (method == u"log")
        return {recentLog(caller), std::nullopt, {}};
    if (method == u"placeInTunnel")
        return placeInTunnel(args, caller, callerPid);
    return failure(QStringLiteral("unknown method \"%1\"").arg(logValue(method, 40)));
}

TunnelService::Answer TunnelService::setupTunnel(const json::object &args, uid_t caller)
{
    const auto bundleId = stringArg(args, "bundleId");
    const auto tunnelName = stringArg(args, "tunnelName");
    const auto serviceName = stringArg(args, "win32ServiceName");
    if (!bundleId)
        return missingArgument("setupTunnel", "bundleId");
    if (!tunnelName)
        return missingArgument("setupTunnel", "tunnelName");
    if (!serviceName)
        return missingArgument("setupTunnel", "win32ServiceName");
    if (tunnelName->trimmed().isEmpty() || tunnelName->size() > 64)
        return failure(QStringLiteral("setupTunnel: the tunnel name must have 1 to 64 characters"));
    if (*tunnelName != m_tunnelName || *bundleId != m_bundleId) {
        // The names decide the next interface and what checkTunnelConfiguration
        // answers the owner: not another user's to change.
        if (const auto refusal = ownerRefusal(caller, "setupTunnel"))
            return failure(*refusal);
        m_hasConfiguration = m_hasConfiguration && *tunnelName == m_configuredTunnel;
        logLine(QStringLiteral("tunnel \"%1\" registered as interface %2")
                    .arg(logValue(*tunnelName), ifname::forTunnel(m_options.interfacePrefix, *tunnelName)));
    }
    m_bundleId = *bundleId;
    m_tunnelName = *tunnelName;
    m_serviceName = *serviceName; // the Windows service's name; nothing to do with it here
    // A tunnel that is up keeps its interface until it is replaced or taken down.
    return {};
}

TunnelService::Answer TunnelService::connectTunnel(const json::object &args, uid_t caller)
{
    const auto cfg = stringArg(args, "cfg");
    if (!cfg)
        return missingArgument("connect", "cfg");
    if (m_shutDown)
        return failure(QStringLiteral("the tunnel service is stopping"));
    if (const auto refusal = ownerRefusal(caller, "connect"))
        return failure(*refusal);
    if (!m_missing.isEmpty())
        return failure(QStringLiteral("WireGuard is not available here: ") + m_missing);
    ConfigCheck check = checkConfiguration(*cfg);
    if (!check.config) {
        logLine(QStringLiteral("connect refused: ") + check.error);
        return failure(QStringLiteral("the configuration is refused: ") + check.error);
    }
    const json::value *appsArg = args.if_contains("apps");
    if (appsArg && !appsArg->is_string())
        return missingArgument("connect", "apps");
    const splitapps::Check apps = splitapps::check(stringArg(args, "apps").value_or(QString()));
    if (!apps.apps) {
        logLine(QStringLiteral("connect refused: ") + apps.error);
        return failure(apps.error);
    }
    m_owner = caller;
    LogRing::process().setSubject(caller);
    m_hasConfiguration = true;
    m_configuredTunnel = m_tunnelName;
    m_interface = ifname::forTunnel(m_options.interfacePrefix, m_tunnelName);
    const quint64 operation = ++m_lastOperation;
    logLine(QStringLiteral("connect from uid %1: interface %2, %3 address(es), %4 peer(s)")
                .arg(caller)
                .arg(m_interface)
                .arg(check.config->addresses.size())
                .arg(check.config->peers.size()));
    Answer answer;
    if ((!check.config->dnsServers.isEmpty() || !check.config->dnsSearch.isEmpty()) &&
        m_dnsManager.isEmpty()) {
        answer.notice =
            QStringLiteral("the configuration's DNS is not set: this machine has no resolver manager "
                           "the tunnel service can use (resolvectl, or resolvconf as root), so its "
                           "resolver stays as it is");
        logLine(QStringLiteral("interface %1: ").arg(m_interface) + answer.notice);
    }
    // The table goes in before anything of the tunnel: endpoints given as
    // addresses now, named ones once they are looked up.
    m_dropped = false;
    m_rules = {};
    const json::value *cgroupArg = args.if_contains("cgroup");
    if (cgroupArg && !cgroupArg->is_string())
        return missingArgument("connect", "cgroup");
    if (const QString why = startSplit(splitapps::executables(*apps.apps),
                                       stringArg(args, "cgroup").value_or(QString()), caller);
        !why.isEmpty()) {
        const QString notice = QStringLiteral("split tunnelling is not available here, so every "
                                              "application uses the tunnel: ") + why;
        logLine(notice);
        answer.notice += (answer.notice.isEmpty() ? QString() : QStringLiteral("; ")) + notice;
    }
    m_rules.interfaceName = m_interface;
    m_rules.dnsServers = check.config->dnsServers;
    QStringList hosts;
    for (const PeerConfig &peer : std::as_const(check.config->peers)) {
        hosts << peer.endpointHost;
        if (const auto address = parseIpAddress(peer.endpointHost))
            m_rules.endpoints << firewall::Endpoint{*address, peer.endpointPort};
        for (const IpPrefix &prefix : peer.allowedIps)
            m_rules.routesIpv6 = m_rules.routesIpv6 || prefix.isV6();
    }
    if (m_status == u"connecting")
        updateFirewall(); // a connect that replaces one under way
    setStatus(QStringLiteral("connecting"));
    // Looked up here, not on the worker: a slow name holds no later request.
    m_resolver->resolve(hosts, [this, operation,
                                config = std::move(*check.config)](const EndpointResolver::Result &resolved) {
        if (!resolved.error.isEmpty()) {
            onFinished(operation, false, resolved.error, 0);
            return;
        }
        m_rules.endpoints.clear();
        for (qsizetype i = 0; i < config.peers.size(); ++i)
            if (!resolved.addresses.value(i).isNull())
                m_rules.endpoints << firewall::Endpoint{resolved.addresses[i], config.peers[i].endpointPort};
        updateFirewall();
        bringUp(operation, config, resolved.addresses);
    });
    return answer;
}

void TunnelService::bringUp(quint64 operation, const TunnelConfig &config,
                            const QList<QHostAddress> &endpoints)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, operation, name = m_interface, config, endpoints,
         split = !m_rules.splitCgroup.isEmpty()] { worker->bringUp(operation, name, config, endpoints, split); },
        Qt::QueuedConnection);
}

QString TunnelService::startSplit(const QStringList &executables, const QString &callerCgroup, uid_t caller)
{
    endSplit();
    if (executables.isEmpty())
        return {};
    if (const QString why = m_firewall.detect(); !why.isEmpty())
        return why;
    if (!callerCgroup.isEmpty()) {
        // The caller's own cgroup, which it fills: nothing to move or watch here.
        const SplitCgroup::CallerCgroup cgroup = SplitCgroup::callerCgroup(m_options.cgroupMount, callerCgroup, caller);
        if (!cgroup.error.isEmpty())
            return cgroup.error;
        m_rules.splitCgroup = cgroup.nftPath;
        m_rules.splitCgroupLevel = cgroup.level;
        logLine(QStringLiteral("split tunnelling: %1 program(s) through the tunnel, in the cgroup %2 of uid %3, "
                               "which the client fills")
                    .arg(executables.size())
                    .arg(callerCgroup)
                    .arg(caller));
        return {};
    }
    if (const QString why = m_split->activate(executables); !why.isEmpty()) {
        endSplit();
        return why;
    }
    m_rules.splitCgroup = m_split->nftCgroup();
    m_rules.splitCgroupLevel = 1;
    return {};
}

void TunnelService::endSplit()
{
    m_split->deactivate();
    m_rules.splitCgroup.clear();
    m_rules.splitCgroupLevel = 1;
}

TunnelService::Answer TunnelService::placeInTunnel(const json::object &args, uid_t caller, pid_t callerPid)
{
    const auto pidText = stringArg(args, "pid");
    if (!pidText)
        return missingArgument("placeInTunnel", "pid");
    bool number = false;
    const int pid = pidText->toInt(&number);
    if (!number || pid <= 0)
        return failure(QStringLiteral("placeInTunnel: \"pid\" must be a process id"));
    if (callerPid <= 0)
        return failure(QStringLiteral("placeInTunnel: the caller's process is unknown"));
    if (const auto error = m_split->placeChild(pid_t(pid), caller, callerPid)) {
        logLine(QStringLiteral("placeInTunnel from uid %1 refused: %2").arg(caller).arg(*error));
        return failure(*error);
    }
    logLine(QStringLiteral("process %1 of uid %2 placed in the tunnel's cgroup").arg(pid).arg(caller));
    return {};
}

TunnelService::Answer TunnelService::disconnectTunnel(uid_t caller)
{
    if (m_shutDown)
        return {};
    if (m_status == u"disconnected") {
        // The user's answer to a dropped tunnel: the block it left goes
        // (unless lockdown keeps it).
        m_dropped = false;
        endSplit();
        updateFirewall();
        return {};
    }
    if (const auto refusal = ownerRefusal(caller, "disconnect"))
        return failure(*refusal);
    // From here the tunnel is on its way down: no longer anyone's.
    m_owner.reset();
    m_dropped = false;
    endSplit();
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
    updateFirewall(false, true);
    if (!error.isEmpty())
        logLine(QStringLiteral("the tunnel could not be brought up (everything done was undone): ") + error);
    else
        logLine(QStringLiteral("interface %1 %2 in %3 ms")
                    .arg(m_interface, up ? QStringLiteral("up") : QStringLiteral("down"))
                    .arg(elapsedMs));
    if (operation != m_lastOperation || m_shutDown)
        return; // a later request has already moved the status on
    // A connect that failed leaves the block in place, as a drop does.
    if (!error.isEmpty())
        m_dropped = true;
    setStatus(up ? QStringLiteral("connected") : QStringLiteral("disconnected"), error);
}

TunnelService::Answer TunnelService::statistics(uid_t caller) const
{
    // Asked every second while the client shows them: no log line of its own.
    if (m_status != u"connected")
        return {};
    if (const auto refusal = ownerRefusal(caller, "statistics"))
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
        m_dropped = true;
        setStatus(QStringLiteral("disconnected"));
    }
}

TunnelService::Answer TunnelService::setProtection(const json::object &args, uid_t caller)
{
    ProtectionSettings next = m_protection;
    bool given = false;
    for (const auto &[name, field] : {std::pair{"lockdown", &ProtectionSettings::lockdown},
                                      std::pair{"allowLan", &ProtectionSettings::allowLan}}) {
        const json::value *v = args.if_contains(name);
        if (!v)
            continue;
        const auto text = stringArg(args, name);
        if (!text || (*text != u"true" && *text != u"false"))
            return failure(QStringLiteral("setProtection: \"%1\" must be \"true\" or \"false\"")
                               .arg(QLatin1String(name)));
        next.*field = *text == u"true";
        given = true;
    }
    if (!given)
        return failure(QStringLiteral("setProtection needs \"lockdown\" or \"allowLan\""));
    // The settings decide what another user's tunnel lets through.
    if (const auto refusal = ownerRefusal(caller, "setProtection"))
        return failure(*refusal);
    if (next != m_protection) {
        if (m_store && !m_store->save(next))
            return failure(QStringLiteral("the protection settings could not be saved in ") +
                           m_store->path());
        m_protection = next;
        logLine(QStringLiteral("protection set by uid %1: lockdown %2, allow LAN %3")
                    .arg(caller)
                    .arg(next.lockdown ? QStringLiteral("on") : QStringLiteral("off"),
                         next.allowLan ? QStringLiteral("on") : QStringLiteral("off")));
        updateFirewall(true);
    }
    return {protection(), std::nullopt, {}};
}

json::object TunnelService::recentLog(uid_t caller)
{
    json::array lines;
    for (const QString &line : LogRing::process().linesFor(caller))
        lines.emplace_back(line.toStdString());
    return {{"lines", std::move(lines)}};
}

void TunnelService::shutdown()
{
    if (std::exchange(m_shutDown, true))
        return;
    // A lookup that never answers must not hold the stop, nor must tunnels
    // asked for earlier and not yet begun.
    m_resolver->cancel();
    m_apiResolver->cancel();
    m_worker->stop();
    m_split->deactivate();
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
