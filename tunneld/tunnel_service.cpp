#include "tunnel_service.h"

#include "endpoint_resolver.h"
#include "interface_name.h"
#include "log.h"
#include "platform/tunnel_wire.h"
#include "tunnel_worker.h"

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
    : QObject(parent), m_options(std::move(options))
{
    m_interface = ifname::forTunnel(m_options.interfacePrefix, m_tunnelName);
    m_options.backend.interfacePrefix = m_options.interfacePrefix;
    m_resolver = new EndpointResolver(m_options.resolveLimitMs, this);
    m_worker = new TunnelWorker(m_options.backend);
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
            cleanup = m_worker->backend().cleanupLeftovers();
        },
        Qt::BlockingQueuedConnection);
    for (const QString &note : std::as_const(cleanup.refused))
        logLine(note);
    for (const QString &name : std::as_const(cleanup.removed))
        logLine(QStringLiteral("removed interface %1, left behind by an earlier run").arg(name));
    return m_missing;
}

void TunnelService::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    logLine(QStringLiteral("status %1").arg(status));
    if (status == u"disconnected")
        m_owner.reset();
    emit statusChanged(status);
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

TunnelService::Answer TunnelService::handle(const QString &method, const json::object &args, uid_t caller)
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
                std::nullopt, {}};
    }
    if (method == u"connect")
        return connectTunnel(args, caller);
    if (method == u"disconnect")
        return disconnectTunnel(caller);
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
    m_owner = caller;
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
    if ((!check.config->dnsServers.isEmpty() || !check.config->dnsSearch.isEmpty()) && m_dnsManager.isEmpty()) {
        answer.notice = QStringLiteral("the configuration's DNS is not set: this machine has no resolver manager "
                                       "the tunnel service can use (resolvectl, or resolvconf as root), so its "
                                       "resolver stays as it is");
        logLine(QStringLiteral("interface %1: ").arg(m_interface) + answer.notice);
    }
    setStatus(QStringLiteral("connecting"));
    QStringList hosts;
    for (const PeerConfig &peer : std::as_const(check.config->peers))
        hosts << peer.endpointHost;
    // Looked up here, not on the worker: a slow name holds no later request.
    m_resolver->resolve(hosts, [this, operation, config = std::move(*check.config)](
                                   const EndpointResolver::Result &resolved) {
        if (!resolved.error.isEmpty()) {
            onFinished(operation, false, resolved.error, 0);
            return;
        }
        bringUp(operation, config, resolved.addresses);
    });
    return answer;
}

void TunnelService::bringUp(quint64 operation, const TunnelConfig &config, const QList<QHostAddress> &endpoints)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, operation, name = m_interface, config, endpoints] {
            worker->bringUp(operation, name, config, endpoints);
        },
        Qt::QueuedConnection);
}

TunnelService::Answer TunnelService::disconnectTunnel(uid_t caller)
{
    if (m_status == u"disconnected" || m_shutDown)
        return {};
    if (const auto refusal = ownerRefusal(caller, "disconnect"))
        return failure(*refusal);
    // From here the tunnel is on its way down: no longer anyone's.
    m_owner.reset();
    m_resolver->cancel();
    const quint64 operation = ++m_lastOperation;
    setStatus(QStringLiteral("disconnecting"));
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, operation] { worker->bringDown(operation); }, Qt::QueuedConnection);
    return {};
}

void TunnelService::onFinished(quint64 operation, bool up, const QString &error, qint64 elapsedMs)
{
    if (!error.isEmpty())
        logLine(QStringLiteral("the tunnel could not be brought up (everything done was undone): ") + error);
    else
        logLine(QStringLiteral("interface %1 %2 in %3 ms")
                    .arg(m_interface, up ? QStringLiteral("up") : QStringLiteral("down"))
                    .arg(elapsedMs));
    if (operation != m_lastOperation || m_shutDown)
        return; // a later request has already moved the status on
    setStatus(up ? QStringLiteral("connected") : QStringLiteral("disconnected"));
}

void TunnelService::onLost(const QString &interfaceName)
{
    logLine(QStringLiteral("interface %1 disappeared; the tunnel is down").arg(interfaceName));
    // Only a tunnel that is up and not being replaced or taken down is lost.
    if (m_status == u"connected" && !m_shutDown)
        setStatus(QStringLiteral("disconnected"));
}

void TunnelService::shutdown()
{
    if (std::exchange(m_shutDown, true))
        return;
    // A lookup that never answers must not hold the stop, nor must tunnels
    // asked for earlier and not yet begun.
    m_resolver->cancel();
    m_worker->stop();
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
