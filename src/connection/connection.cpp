#include "connection/connection.h"

#include "connection/connection_health.h"
#include "platform/localization.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/time_limits.h"

namespace {

QString translated(const char *key)
{
    const QString k = QString::fromLatin1(key);
    const LocalizationService *l10n = AppContext::get().localization;
    return l10n ? l10n->tr(k) : k;
}

} // namespace

Connection::Connection(QObject *parent)
    : QObject(parent), m_tunnel(AppContext::get().tunnel), m_statistics(m_tunnel)
{
    if (m_tunnel) {
        QObject::connect(m_tunnel, &TunnelPlugin::protectionChanged, this, &Connection::protectionChanged);
        QObject::connect(m_tunnel, &TunnelPlugin::disconnectRequested, this, &Connection::disconnected);
    }
    m_pressUnlock.setSingleShot(true);
    QObject::connect(&m_pressUnlock, &QTimer::timeout, this, [this] {
        m_pressCount = 0;
        setPressLocked(false);
        emit pressFinished();
    });
}

Connection::~Connection() = default;

void Connection::open()
{
    if (m_holders++ > 0)
        return;
    m_open = true;
    m_lastReport.reset(); // the service's next report is read, whatever it says
    emit openChanged();
    if (AppLifecycle *lifecycle = AppContext::get().lifecycle)
        m_subscriptions << QObject::connect(lifecycle, &AppLifecycle::stateChanged, this,
                                            &Connection::didChangeAppLifecycleState);
    if (ConnectionHealth *health = AppContext::get().health) {
        m_subscriptions << QObject::connect(health, &ConnectionHealth::reconnectingChanged, this,
                                            &Connection::reconnectingChanged);
        m_subscriptions << QObject::connect(&m_statistics, &ConnectionStatistics::sampled, health,
                                            &ConnectionHealth::observe);
        // The service refused the configuration a reconnect tried again:
        // a fresh one comes the way the button gets one.
        m_subscriptions << QObject::connect(health, &ConnectionHealth::freshConfigurationNeeded, this, [this] {
            if (!m_running)
                doConnect();
        });
    }
    initWireguard();
    getEasyConnect();
}

void Connection::close()
{
    if (m_holders == 0 || --m_holders > 0)
        return;
    m_open = false;
    // What is under way belongs to the holders that have gone: it gives up
    // at its next step, even if someone opens the connection again meanwhile.
    ++m_epoch;
    for (const QMetaObject::Connection &c : std::exchange(m_subscriptions, {}))
        QObject::disconnect(c);
    m_statistics.setConnected(false);
    setRunning(false);
    setAwaitingHandshake(false);
    emit openChanged();
}

bool Connection::isReconnecting() const
{
    const ConnectionHealth *health = AppContext::get().health;
    return health && health->isReconnecting();
}

Connection::State Connection::state() const
{
    if (m_status == TunnelStatus::Connected)
        return State::Connected;
    if (m_connecting || m_status == TunnelStatus::Connecting)
        return State::Connecting;
    if (m_status == TunnelStatus::Disconnecting)
        return State::Disconnecting;
    return isInternetBlocked() ? State::Blocked : State::NotConnected;
}

void Connection::setStatus(TunnelStatus status)
{
    const TunnelStatus before = std::exchange(m_status, status);
    if (before == status)
        return;
    m_statistics.setConnected(isConnected() && m_open);
    // Up: the attempt has reached its first handshake. Down again after the
    // service had taken it on: the attempt is over (the reason, if the
    // service gave one, comes as connectFailed).
    if (status == TunnelStatus::Connected ||
        (status == TunnelStatus::Disconnected && before == TunnelStatus::Connecting))
        setAwaitingHandshake(false);
    emit statusChanged();
}

void Connection::disconnected()
{
    ++m_epoch;
    m_running = false;
    setAwaitingHandshake(false);
}

void Connection::setRunning(bool running)
{
    m_running = running;
    updateConnecting();
}

void Connection::setAwaitingHandshake(bool awaiting)
{
    m_awaitingHandshake = awaiting;
    updateConnecting();
}

void Connection::updateConnecting()
{
    const bool connecting = m_running || m_awaitingHandshake;
    if (std::exchange(m_connecting, connecting) != connecting)
        emit connectingChanged();
}

void Connection::setPressLocked(bool locked)
{
    if (std::exchange(m_pressLocked, locked) != locked)
        emit pressLockedChanged();
}

void Connection::unblockInternet()
{
    if (!isInternetBlocked() || isLockdown())
        return;
    console::line(QStringLiteral("going online without the VPN"));
    disconnectWireguard(m_tunnel); // the service's protection report ends the banner
}

void Connection::press()
{
    if (isConnecting() && !isReconnecting()) {
        console::line(QStringLiteral("connecting cancelled"));
        disconnected(); // at once, whether or not the plug-in is there
        disconnectWireguard(m_tunnel);
        emit pressFinished();
        return;
    }
    pressed();
}

QCoro::Task<> Connection::pressed()
{
    QPointer<Connection> self(this);
    const auto warn = [] {
        AlertManager::showAlert(QStringLiteral("warning"), translated("network_problem_detected"));
    };
    if (m_pressLocked) {
        warn();
        emit pressFinished();
        co_return;
    }
    if (++m_pressCount < 5) {
        if (isConnected() || isReconnecting())
            co_await disconnectWireguard(m_tunnel);
        else
            co_await doConnect();
        if (self)
            emit self->pressFinished();
        co_return;
    }
    setPressLocked(true);
    warn();
    m_pressUnlock.start(timelimits::connectPressLock());
}

void Connection::didChangeAppLifecycleState(AppLifecycle::State state)
{
    console::line(QStringLiteral("📲 Lifecycle: ") + AppLifecycle::name(state));
    if (state != AppLifecycle::State::Detached)
        return;
    console::line(QStringLiteral("Uygulama kapatıldı"));
    disconnectWireguard(m_tunnel); // not awaited: the caller settles the plug-in before the process ends
}
