#include "service/protection_coordinator.h"

#include "config/endpoint_resolver.h"
#include "log.h"

#include <unistd.h>

namespace json = boost::json;

ProtectionCoordinator::ProtectionCoordinator(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_firewall(m_options.firewall)
{
    if (!m_options.stateDir.isEmpty())
        m_store.emplace(m_options.stateDir);
    m_apiResolver = new EndpointResolver(m_options.resolveLimitMs, this);
    m_watch.setInterval(m_options.watchMs);
    connect(&m_watch, &QTimer::timeout, this, &ProtectionCoordinator::watch);
}

void ProtectionCoordinator::start()
{
    if (const QString why = m_firewall.detect(); !why.isEmpty())
        logLine(QStringLiteral("traffic outside the tunnel cannot be blocked: ") + why);
    if (m_store) {
        QString refusal;
        m_settings = m_store->load(&refusal);
        if (!refusal.isEmpty())
            logLine(refusal);
    }
    // A table left by an earlier run (a crash, a stop while up) keeps
    // blocking until the user connects or disconnects: the tunnel it
    // protected is gone without the user asking. With lockdown on (the boot
    // unit's table, or any), it is lockdown's: turning lockdown off later is
    // the user's choice to have the network back.
    m_tableMaybePresent = m_firewall.tablePresent();
    m_dropped = m_tableMaybePresent && !m_settings.lockdown;
    if (m_tableMaybePresent)
        logLine(QStringLiteral("found the firewall table of an earlier run; traffic stays blocked"));
    update();
    resolveApiHosts();
}

void ProtectionCoordinator::setStatus(const QString &status)
{
    m_status = status;
    update();
}

json::object ProtectionCoordinator::object() const
{
    return {{"lockdown", m_settings.lockdown}, {"allowLan", m_settings.allowLan}, {"blocking", m_blocking}};
}

bool ProtectionCoordinator::setSettings(const ProtectionSettings &next, QString *error)
{
    if (next == m_settings)
        return true;
    if (m_store && !m_store->save(next)) {
        *error = QStringLiteral("the protection settings could not be saved in ") + m_store->path();
        return false;
    }
    m_settings = next;
    update(true);
    return true;
}

void ProtectionCoordinator::resolveApiHosts()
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
        update();
    });
}

void ProtectionCoordinator::update(bool settingsChanged, bool settleNow)
{
    if (m_shutDown || !m_firewall.available()) {
        if (settingsChanged)
            emit changed();
        return;
    }
    const bool up = m_status != u"disconnected";
    const firewall::Phase phase = up          ? firewall::Phase::Connected
                                  : m_dropped ? firewall::Phase::Dropped
                                              : firewall::Phase::Disconnected;
    bool blocking = m_blocking;
    // While connecting, the table being written goes on alongside the
    // tunnel; the service settles it before it reports connected.
    if (m_status != u"connecting" || settleNow) {
        if (const auto error = m_firewall.settle()) {
            logLine(QStringLiteral("the firewall table could not be written: ") + *error);
            m_writeFailed = true;
            blocking = m_firewall.tablePresent();
        }
    }
    if (firewall::blocks(phase, m_settings.lockdown)) {
        firewall::RuleInput input;
        if (up)
            input = m_rules;
        else if (m_dropped && !m_settings.lockdown) {
            // The chosen stay blocked, the rest never used the tunnel.
            input.splitCgroup = m_rules.splitCgroup;
            input.splitCgroupLevel = m_rules.splitCgroupLevel;
        }
        input.allowLan = m_settings.allowLan;
        input.apiAddresses = m_apiAddresses;
        input.apiPort = m_options.apiPort;
        if (const uid_t uid = ::geteuid(); uid != 0)
            input.resolverUid = uid;
        m_tableMaybePresent = true;
        if (m_status == u"connecting" && !settleNow) {
            // Installed while the tunnel comes up; settled before it is
            // reported connected.
            m_firewall.startBlock(input);
            m_writeFailed = false;
            blocking = true;
        } else if (const auto error = m_firewall.block(input)) {
            logLine(QStringLiteral("the firewall table could not be written: ") + *error);
            m_writeFailed = true;
            blocking = m_firewall.tablePresent();
        } else {
            m_writeFailed = false;
            blocking = true;
        }
        m_watch.start();
    } else {
        m_watch.stop();
        m_writeFailed = false;
        if (m_tableMaybePresent) {
            if (const auto error = m_firewall.remove()) {
                logLine(QStringLiteral("the firewall table could not be removed: ") + *error);
                m_tableMaybePresent = m_firewall.tablePresent();
            } else {
                m_tableMaybePresent = false;
            }
            blocking = m_tableMaybePresent;
        }
    }
    if (blocking != m_blocking) {
        m_blocking = blocking;
        logLine(blocking ? QStringLiteral("traffic outside the tunnel is blocked")
                         : QStringLiteral("traffic outside the tunnel is no longer blocked"));
    } else if (!settingsChanged) {
        return;
    }
    emit changed();
}

void ProtectionCoordinator::watch()
{
    if (m_shutDown)
        return;
    if (m_writeFailed) {
        update(); // tried again each interval while it fails
        return;
    }
    if (m_firewall.intact())
        return;
    logLine(QStringLiteral("the firewall table was removed or changed behind the service; writing it again"));
    update();
}

void ProtectionCoordinator::shutdown()
{
    m_shutDown = true;
    m_watch.stop();
    m_apiResolver->cancel();
}
