#pragma once

#include "platform/tunnel_plugin.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

// The home screen's block under the server card while the tunnel is up: how
// long it has been connected, the data received and sent, the current speed
// each way, the last minute of speeds for the graph and how long ago the
// server last completed a handshake.
//
// It asks the tunnel service for its counters once a second, and only while
// the tunnel is up and the block can be seen (the home screen's view says
// when it is shown); otherwise it holds no timer at all. Each answer is also
// announced as sampled(), for whoever judges the connection's health.
class ConnectionStatistics : public QObject {
    Q_OBJECT
    // A sample has arrived since the tunnel came up: the numbers mean something.
    Q_PROPERTY(bool available READ isAvailable NOTIFY changed)
    Q_PROPERTY(QString duration READ duration NOTIFY changed)
    Q_PROPERTY(QString received READ received NOTIFY changed)
    Q_PROPERTY(QString sent READ sent NOTIFY changed)
    Q_PROPERTY(QString downSpeed READ downSpeed NOTIFY changed)
    Q_PROPERTY(QString upSpeed READ upSpeed NOTIFY changed)
    Q_PROPERTY(QString lastHandshake READ lastHandshake NOTIFY changed)
    // Bytes per second, oldest first, one a second for at most a minute.
    Q_PROPERTY(QVariantList downRates READ downRates NOTIFY changed)
    Q_PROPERTY(QVariantList upRates READ upRates NOTIFY changed)
    // The graph's full height: the largest rate of the minute, at least 1 KB/s.
    Q_PROPERTY(double peakRate READ peakRate NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)

public:
    static constexpr int historySeconds = 60;

    explicit ConnectionStatistics(TunnelPlugin *tunnel, QObject *parent = nullptr);

    // Whether the tunnel is up (the home screen's status); the clock and the
    // counters start again each time it comes up.
    void setConnected(bool connected);
    bool isShown() const { return m_shown; }
    // Set by the view: the block is on screen (the home screen on top, the
    // window not hidden or minimised).
    void setShown(bool shown);
    // Whether it polls now.
    bool isPolling() const { return m_poll.isActive(); }

    bool isAvailable() const { return m_last.has_value(); }
    QString duration() const;
    QString received() const;
    QString sent() const;
    QString downSpeed() const;
    QString upSpeed() const;
    QString lastHandshake() const;
    QVariantList downRates() const { return m_downRates; }
    QVariantList upRates() const { return m_upRates; }
    double peakRate() const;

    // Takes one answer of the service, taken at elapsedMs on a monotonic
    // clock; the speed is the change since the one before.
    void addSample(const TunnelStatistics &sample, qint64 elapsedMs, qint64 nowSeconds);

    // "1:02:03": hours without padding, minutes and seconds with two digits.
    static QString formatDuration(qint64 seconds);
    // "1:02": the same without the seconds.
    static QString formatHoursMinutes(qint64 seconds);
    // "0 B", "512 B", "1.50 KB", "12.3 MB", "512 MB" (1 KB = 1024 B).
    static QString formatBytes(double bytes);

signals:
    void changed();
    void shownChanged();
    void sampled(const TunnelStatistics &sample);

private:
    void updatePolling();
    QCoro::Task<> poll();

    QPointer<TunnelPlugin> m_tunnel;
    QTimer m_poll;
    QElapsedTimer m_clock;        // monotonic, for the speeds
    QElapsedTimer m_connectedFor; // since the tunnel was seen up
    bool m_connected = false;
    bool m_shown = false;
    bool m_asking = false;
    std::optional<TunnelStatistics> m_last;
    qint64 m_lastAt = 0;
    qint64 m_lastSeconds = 0; // wall clock of the last sample, for the handshake's age
    double m_downRate = 0;
    double m_upRate = 0;
    QVariantList m_downRates;
    QVariantList m_upRates;
};
