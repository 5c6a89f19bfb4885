/*
 * Turns the tunnel's running byte counters into the speeds, totals, graph history and texts that a
 * view reads. While the timer runs, each tick asks the plug-in for its counters and hands a
 * readable answer to addSample(), which compares it with the sample before. The getters format
 * what that step stored, and changed() tells the view to read them again. A change of connection
 * clears samples and rates, so the next sample only sets a baseline.
 */
#include "connection/connection_statistics.h"

#include "platform/translations.h"

#include <QDateTime>
#include <QLocale>

namespace {

void push(QVariantList &history, double rate)
{
    // Appending before trimming keeps the newest rates: with 60 held, the 61st pushes out the
    // oldest.
    history.append(rate);
    while (history.size() > ConnectionStatistics::historySeconds)
        history.removeFirst();
}

} // namespace

ConnectionStatistics::ConnectionStatistics(TunnelPlugin *tunnel, QObject *parent)
    : QObject(parent), m_tunnel(tunnel)
{
    m_poll.setInterval(1000);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
    m_clock.start();
}

void ConnectionStatistics::setConnected(bool connected)
{
    // A repeated report must stop here, or it would restart the duration and wipe the graph in
    // mid-connection.
    if (m_connected == connected)
        return;
    m_connected = connected;
    m_last.reset();
    m_downRate = m_upRate = 0;
    m_downRates.clear();
    m_upRates.clear();
    if (connected)
        m_connectedFor.start();
    else
        m_connectedFor.invalidate();
    updatePolling();
    emit changed();
}

void ConnectionStatistics::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    updatePolling();
    emit shownChanged();
}

void ConnectionStatistics::updatePolling()
{
    if (m_connected && m_shown && m_tunnel) {
        // start() on a running QTimer begins its interval anew, so a timer already ticking is left
        // alone.
        if (!m_poll.isActive()) {
            m_poll.start();
            poll(); // the numbers at once, not a second later
        }
    } else {
        m_poll.stop();
    }
}

QCoro::Task<> ConnectionStatistics::poll()
{
    // One request at a time: a slow service does not pile them up.
    if (m_asking || !m_tunnel)
        co_return;
    m_asking = true;
    QPointer<ConnectionStatistics> self(this);
    const TunnelAnswer answer = co_await m_tunnel->statistics();
    // The object may be destroyed during the wait, so this check comes before any member is
    // touched.
    if (!self)
        co_return;
    // Cleared before the connection check; otherwise an answer arriving after a disconnect would
    // block every later poll.
    m_asking = false;
    if (!m_connected)
        co_return;
    const std::optional<TunnelStatistics> sample =
        answer.ok() ? TunnelStatistics::fromJson(answer.result) : std::nullopt;
    if (sample)
        addSample(*sample, m_clock.elapsed(), QDateTime::currentSecsSinceEpoch());
    else
        emit changed(); // the clock still moves on
}

void ConnectionStatistics::addSample(const TunnelStatistics &sample, qint64 elapsedMs, qint64 nowSeconds)
{
    // The first sample has no predecessor, and equal times would divide by zero; both only store
    // the baseline.
    if (m_last && elapsedMs > m_lastAt) {
        // The measured gap is used, not an assumed second: 3072 more bytes after 1500 ms give 2048
        // B/s, shown as "2.00 KB/s".
        const double seconds = double(elapsedMs - m_lastAt) / 1000.0;
        // Counters start again with a new interface: no negative speed.
        const auto rate = [seconds](quint64 now, quint64 before) {
            // The counters are unsigned, so they are compared before subtracting; a smaller new
            // value would wrap to a huge one.
            return now >= before ? double(now - before) / seconds : 0.0;
        };
        m_downRate = rate(sample.rxBytes, m_last->rxBytes);
        m_upRate = rate(sample.txBytes, m_last->txBytes);
        push(m_downRates, m_downRate);
        push(m_upRates, m_upRate);
    }
    m_last = sample;
    m_lastAt = elapsedMs;
    m_lastSeconds = nowSeconds;
    emit sampled(sample);
    emit changed();
}

QString ConnectionStatistics::duration() const
{
    // The plug-in's clock outlives this screen; a plug-in that has not heard
    // "connected" yet leaves the screen's own.
    if (m_tunnel)
        if (const std::optional<qint64> seconds = m_tunnel->connectedForSeconds())
            return formatDuration(*seconds);
    return formatDuration(m_connectedFor.isValid() ? m_connectedFor.elapsed() / 1000 : 0);
}

QString ConnectionStatistics::received() const
{
    return formatBytes(m_last ? double(m_last->rxBytes) : 0);
}

QString ConnectionStatistics::sent() const
{
    return formatBytes(m_last ? double(m_last->txBytes) : 0);
}

QString ConnectionStatistics::downSpeed() const
{
    return formatBytes(m_downRate) + QStringLiteral("/s");
}

QString ConnectionStatistics::upSpeed() const
{
    return formatBytes(m_upRate) + QStringLiteral("/s");
}

QString ConnectionStatistics::lastHandshake() const
{
    if (!m_last || m_last->lastHandshake <= 0)
        return {};
    QString text = translations::text("statistics_last_handshake");
    // The age is taken at the last sample, not at the time of reading: a handshake at 970 sampled
    // at 1000 gives 30. A handshake stamped later than the sample counts as 0.
    const qint64 age = std::max<qint64>(0, m_lastSeconds - m_last->lastHandshake);
    if (const qsizetype at = text.indexOf(QStringLiteral("{}")); at >= 0)
        text.replace(at, 2, QLocale().toString(age));
    return text;
}

double ConnectionStatistics::peakRate() const
{
    // Starting at 1024 gives an empty or idle history a non-zero height to scale by.
    double peak = 1024;
    for (const QVariantList *history : {&m_downRates, &m_upRates})
        for (const QVariant &rate : *history)
            peak = std::max(peak, rate.toDouble());
    return peak;
}

QString ConnectionStatistics::formatDuration(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    // Hours are not wrapped into days: 3723 gives "1:02:03" and 90000 gives "25:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ConnectionStatistics::formatHoursMinutes(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

QString ConnectionStatistics::formatBytes(double bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    // The limit of 4 keeps the index inside the table, so larger amounts stay in TB.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 B").arg(qint64(bytes));
    // Three significant digits: 1.50 KB, 12.3 MB, 512 MB.
    const int decimals = bytes < 10 ? 2 : bytes < 100 ? 1 : 0;
    return QString::number(bytes, 'f', decimals) + u' ' + QLatin1String(units[unit]);
}
