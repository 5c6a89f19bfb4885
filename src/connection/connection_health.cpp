/*
 * Decides from byte counters whether a tunnel that is up still gets answers, and reconnects it
 * when it does not. Readings, from the periodic check or from outside, reach HealthJudge through
 * ConnectionHealth::observe(); a suspect verdict sends a probe, a dead one starts the retry loop
 * with the configuration kept by tunnelRequested(). Retries go on until a report says connected, a
 * disconnect is requested or the service answers that the tunnel has another owner. Coroutines
 * here check the object and its flags again after waiting, since either may have changed
 * meanwhile.
 */
#include "connection/connection_health.h"

#include "platform/translations.h"
#include "platform/tunnel_wire.h"
#include "utils/alert_manager.h"
#include "utils/console.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUdpSocket>
#include <limits>

HealthJudge::Verdict HealthJudge::observe(const TunnelStatistics &sample, qint64 nowMs, qint64 nowSeconds)
{
    // The first reading, or counters that started again (a new interface).
    if (!m_last || sample.rxBytes < m_last->rxBytes || sample.txBytes < m_last->txBytes) {
        // reset() would clear the probe's time too. Losing it would leave a probe sent just before
        // the first reading without a verdict.
        const std::optional<qint64> probe = m_probeAt; // a probe sent before still counts from here
        reset();
        m_probeAt = probe;
        m_last = sample;
        m_rxAtLastGrowth = sample.rxBytes;
        m_txAtLastRx = sample.txBytes;
        return Verdict::Healthy;
    }
    m_last = sample;
    // Compared with the count at the last growth. Noting what had been sent by then lets later
    // readings tell whether data has gone out since without an answer.
    if (sample.rxBytes > m_rxAtLastGrowth) {
        m_rxAtLastGrowth = sample.rxBytes;
        m_txAtLastRx = sample.txBytes;
        m_probeAt.reset();
        return Verdict::Healthy;
    }
    // With a probe sent at 5000, a reading at 16999 is still Suspect and one at 17000 is Dead, if
    // nothing came back by then.
    if (m_probeAt) {
        if (nowMs - *m_probeAt < probeWaitMs)
            return Verdict::Suspect;
        m_probeAt.reset();
        return Verdict::Dead;
    }
    if (sample.txBytes == m_txAtLastRx)
        return Verdict::Healthy; // quiet both ways
    // Without a handshake time the age is the largest possible, so unanswered data means Dead at
    // once. Otherwise an age of 135 is Healthy, 136 to 180 Suspect, 181 Dead.
    const qint64 age =
        sample.lastHandshake > 0 ? nowSeconds - sample.lastHandshake : std::numeric_limits<qint64>::max();
    return age > rejectAfterSeconds    ? Verdict::Dead
           : age > suspectAfterSeconds ? Verdict::Suspect
                                       : Verdict::Healthy;
}

void HealthJudge::probeSent(qint64 nowMs)
{
    if (probeTells())
        m_probeAt = nowMs;
}

ConnectionHealth::ConnectionHealth(TunnelPlugin &tunnel, QObject *parent) : QObject(parent), m_tunnel(tunnel)
{
    m_clock.start();
    m_check.setInterval(healthCheckMs);
    connect(&m_check, &QTimer::timeout, this, [this] { readCounters(); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { reconnect(); });
    m_probeDue.setSingleShot(true);
    // The extra 500 ms makes the reading fall after the probe's wait has run out; a reading taken
    // too early would say Suspect and leave the verdict to the next check.
    m_probeDue.setInterval(int(HealthJudge::probeWaitMs) + 500);
    connect(&m_probeDue, &QTimer::timeout, this, [this] { readCounters(); });
    connect(&m_tunnel, &TunnelPlugin::statusReported, this, &ConnectionHealth::onReport);
    connect(&m_tunnel, &TunnelPlugin::connectFailed, this, &ConnectionHealth::onConnectFailed);
    // The user's disconnect wins over anything waiting here.
    connect(&m_tunnel, &TunnelPlugin::disconnectRequested, this, [this] {
        // An attempt already waiting for the service is not stopped here; reconnect() sees these
        // flags when it resumes and does nothing more.
        m_wanted = false;
        m_retry.stop();
        m_check.stop();
        m_probeDue.stop();
        m_judge.reset();
        setReconnecting(false);
    });
}

void ConnectionHealth::tunnelRequested(const QString &config, const QString &apps)
{
    m_config = config;
    m_apps = apps;
    m_wanted = true;
    m_judge.setSplit(!apps.isEmpty());
}

void ConnectionHealth::setReconnecting(bool reconnecting)
{
    if (std::exchange(m_reconnecting, reconnecting) != reconnecting)
        emit reconnectingChanged();
}

void ConnectionHealth::onReport(const QString &text)
{
    const bool connected = tunnelStatusFromText(text) == TunnelStatus::Connected;
    // Connecting and disconnected count alike as not connected, so a repeated report neither
    // resets the judge nor restarts the timers.
    if (connected == m_connected)
        return;
    m_connected = connected;
    m_judge.reset();
    m_probeDue.stop();
    if (!connected) {
        m_check.stop();
        return;
    }
    if (m_reconnecting) {
        console::line(QStringLiteral("WireGuard reconnected"));
        m_retry.stop();
        m_retryMs = firstRetryMs;
        setReconnecting(false);
    }
    // A tunnel that came up without tunnelRequested() has no configuration to reconnect with, so
    // it is not checked.
    if (m_wanted)
        m_check.start();
}

void ConnectionHealth::onConnectFailed()
{
    // A retry already waiting covers this failure; scheduling again would restart its wait and
    // double the next one.
    if (m_reconnecting && m_wanted && !m_retry.isActive())
        scheduleRetry();
}

void ConnectionHealth::checkNow()
{
    if (!m_wanted)
        return;
    if (m_reconnecting) {
        // Waiting for the next attempt: the network may be back, try now.
        if (m_retry.isActive()) {
            m_retry.stop();
            reconnect();
        }
        return;
    }
    if (!m_connected)
        return;
    // The probe goes first so that this reading is already judged with the probe's time set.
    sendProbe();
    readCounters();
}

QCoro::Task<> ConnectionHealth::readCounters()
{
    if (!m_connected || !m_wanted)
        co_return;
    QPointer<ConnectionHealth> self(this);
    const TunnelAnswer answer = co_await m_tunnel.statistics();
    if (!self || !answer.ok())
        co_return;
    if (const std::optional<TunnelStatistics> sample = TunnelStatistics::fromJson(answer.result))
        observe(*sample);
}

void ConnectionHealth::observe(const TunnelStatistics &sample)
{
    // Readings during a reconnect are dropped: a further Dead verdict would put the retry wait
    // back to its start.
    if (!m_wanted || !m_connected || m_reconnecting)
        return;
    // Any reading stands for the periodic check: while the home screen reads
    // the counters every second, the check asks the service nothing more.
    if (m_check.isActive())
        m_check.start();
    switch (m_judge.observe(sample, m_clock.elapsed(), QDateTime::currentSecsSinceEpoch())) {
    case HealthJudge::Verdict::Healthy:
        break;
    case HealthJudge::Verdict::Suspect:
        // One probe at a time: another would move the start of the wait forward, and the Dead
        // verdict might never be reached.
        if (!m_judge.probing())
            sendProbe();
        break;
    case HealthJudge::Verdict::Dead:
        connectionLost();
        break;
    }
}

void ConnectionHealth::sendProbe()
{
    // Without a target nothing is sent, and the verdict rests on the handshake's age alone.
    const QHostAddress target = probeTarget(m_config);
    if (target.isNull() || !m_judge.probeTells())
        return;
    if (m_sendProbe) {
        m_sendProbe(target);
    } else {
        // One byte of data: whatever the address does with it, the server's
        // WireGuard answers data with a keepalive of its own within 10 s.
        QUdpSocket socket;
        socket.writeDatagram(QByteArray(1, '\0'), target, 9);
    }
    m_judge.probeSent(m_clock.elapsed());
    m_probeDue.start();
}

void ConnectionHealth::connectionLost()
{
    console::line(QStringLiteral("WireGuard connection lost: the server no longer answers; reconnecting"));
    m_check.stop();
    m_probeDue.stop();
    m_retryMs = firstRetryMs;
    setReconnecting(true);
    AlertManager::showAlert(QStringLiteral("warning"), translations::text("connection_lost_reconnecting"));
    scheduleRetry();
}

void ConnectionHealth::scheduleRetry()
{
    m_retry.start(m_retryMs);
    // The waits run 1, 2, 4, 8, 16 and 32 s; the next doubling, 64 s, is cut to 60 s.
    m_retryMs = std::min(m_retryMs * 2, longestRetryMs);
}

QCoro::Task<> ConnectionHealth::reconnect()
{
    // The service may take longer than the retry wait, so m_attempting keeps a second connect from
    // overlapping the first.
    if (!m_wanted || !m_reconnecting || m_attempting)
        co_return;
    m_attempting = true;
    QPointer<ConnectionHealth> self(this);
    const TunnelAnswer answer = co_await m_tunnel.connectTunnel(m_config, m_apps);
    if (!self)
        co_return;
    m_attempting = false;
    // While this waited, a disconnect or a connected report may have ended the reconnect; a late
    // refusal must not start it again.
    if (!m_wanted || !m_reconnecting)
        co_return;
    if (answer.ok())
        co_return; // the reports tell how it went (connected, or a reason)
    console::line(QStringLiteral("WireGuard reconnect error: ") + *answer.error);
    if (answer.error == QLatin1String(tunnelwire::notOwnerError)) {
        // Someone else's tunnel now: not ours to bring back.
        m_wanted = false;
        setReconnecting(false);
        co_return;
    }
    // The configuration itself was refused: only a fresh one can help.
    emit freshConfigurationNeeded();
    // The retry reads m_config when it fires, so a configuration handed to tunnelRequested() in
    // the meantime is the one it sends.
    scheduleRetry();
}

QHostAddress ConnectionHealth::probeTarget(const QString &config)
{
    QHostAddress address;
    QHostAddress route;
    QHostAddress dns;
    static const QRegularExpression line(QStringLiteral("^\\s*(\\w+)\\s*=\\s*(.*?)\\s*$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(config); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString key = m.captured(1).toLower();
        for (const QString &item : m.captured(2).split(u',')) {
            const QString value = item.trimmed();
            // A bare address gets /32 so that one parse serves both forms. Names do not parse and
            // IPv6 addresses are passed over below.
            const auto [host, length] =
                QHostAddress::parseSubnet(value.contains(u'/') ? value : value + QStringLiteral("/32"));
            if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (key == u"dns" && dns.isNull())
                dns = host;
            else if (key == u"address" && address.isNull())
                address = host;
            else if (key == u"allowedips" && route.isNull() && length > 0 && length < 32)
                route = QHostAddress(host.toIPv4Address() + 1);
        }
    }
    if (!dns.isNull())
        return dns;
    if (!route.isNull())
        return route;
    if (!address.isNull())
        return QHostAddress((address.toIPv4Address() & 0xFFFFFF00u) | 1u);
    return {};
}
