#pragma once

#include "platform/tunnel_plugin.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

// Whether a tunnel that is up still reaches its server, judged by what comes
// back. A quiet tunnel is not a dead one: without traffic WireGuard does not
// handshake again, and a peer does not answer keepalives. But a live peer
// answers any data within WireGuard's keepalive time (10 s) and, while data
// goes out, hands over a new session before the old one is rejected (180 s).
// So the tunnel is dead when data went out, nothing came back, and either
// the latest handshake is older than the reject-after time or a probe sent
// through the tunnel got nothing back within probeWaitMs.
//
// With split tunnelling the client is not one of the chosen programs: its
// probe would leave the ordinary way and nothing would come back through
// the tunnel. There the verdict rests on what the service sees alone, the
// counters and the handshake's age, and no probe is sent or waited for.
class HealthJudge {
public:
    enum class Verdict { Healthy, Suspect, Dead };
    static constexpr qint64 rejectAfterSeconds = 180;
    // A live peer rekeys 120 s into a session that carries data; past this
    // age of the last handshake while nothing comes back, a probe tells.
    static constexpr qint64 suspectAfterSeconds = 135;
    static constexpr qint64 probeWaitMs = 12000;

    // Forgets the readings; the split setting stays.
    void reset() { *this = HealthJudge(m_split); }
    HealthJudge() = default;
    void setSplit(bool split) { m_split = split; }
    // Whether a probe of the client's own tells anything (not split).
    bool probeTells() const { return !m_split; }
    // One reading of the counters; nowMs on a monotonic clock, nowSeconds
    // the wall clock the handshake time is in.
    Verdict observe(const TunnelStatistics &sample, qint64 nowMs, qint64 nowSeconds);
    // A probe went out at nowMs: the next reading at least probeWaitMs later
    // decides by whether anything came back since.
    void probeSent(qint64 nowMs);
    bool probing() const { return m_probeAt.has_value(); }

private:
    explicit HealthJudge(bool split) : m_split(split) {}
    bool m_split = false;
    std::optional<TunnelStatistics> m_last;
    quint64 m_rxAtLastGrowth = 0;
    quint64 m_txAtLastRx = 0; // what had gone out when something last came back
    std::optional<qint64> m_probeAt;
};

// Keeps the tunnel the user asked for up. It follows the tunnel service's
// reports and readings of its counters (the home screen's, while it shows
// them; otherwise its own, healthCheckMs after the last reading while
// connected); when the
// judge calls the tunnel dead it tells the user "Connection lost —
// reconnecting" and connects again to the same server with the same
// configuration, after 1 s, then 2 s, 4 s … at most 60 s between attempts.
// Only when the tunnel service refuses that configuration does it ask for a
// fresh one (freshConfigurationNeeded(), which the home screen answers by
// connecting as its button does). The user's disconnect always wins: it ends
// any attempt that is waiting. With the kill switch, traffic stays blocked
// meanwhile (the tunnel service keeps the table while connecting).
class ConnectionHealth : public QObject {
    Q_OBJECT

public:
    static constexpr int healthCheckMs = 30000;
    static constexpr int firstRetryMs = 1000;
    static constexpr int longestRetryMs = 60000;

    explicit ConnectionHealth(TunnelPlugin &tunnel, QObject *parent = nullptr);

    // The home screen's connect was taken with this configuration (and
    // split tunnelling's programs, empty without): the tunnel is wanted up
    // from now on, and a reconnect asks for the same.
    void tunnelRequested(const QString &config, const QString &apps = {});
    // Between "connection lost" and the tunnel being up again.
    bool isReconnecting() const { return m_reconnecting; }
    // The wait before the next attempt, for the tests.
    int nextRetryMs() const { return m_retryMs; }
    // The periodic check's wait (healthCheckMs); shorter in the tests.
    void setCheckInterval(int ms) { m_check.setInterval(ms); }

    // How a probe leaves: by default one UDP datagram from this process,
    // which the tunnel's routes carry. Tests whose tunnel lives in another
    // network namespace send it from there.
    using ProbeSender = std::function<void(const QHostAddress &target)>;
    void setProbeSender(ProbeSender sender) { m_sendProbe = std::move(sender); }

    // Whether the tunnel is wanted up (asked for, and no disconnect since).
    bool wantsTunnel() const { return m_wanted; }

    // Where a probe goes: the configuration's first DNS server, else the
    // first host of its first routed IPv4 prefix that is not the whole
    // internet, else the first host of the address's /24. Null without any.
    static QHostAddress probeTarget(const QString &config);

public slots:
    // Reads the counters now and sends a probe through the tunnel (not with
    // split tunnelling, see HealthJudge), and reconnects when nothing comes
    // back (after resume from suspend, when the default route changed).
    void checkNow();
    // A reading of the counters someone else asked for.
    void observe(const TunnelStatistics &sample);

signals:
    void reconnectingChanged();
    void freshConfigurationNeeded();

private:
    void onReport(const QString &text);
    void onConnectFailed();
    QCoro::Task<> readCounters();
    QCoro::Task<> reconnect();
    void connectionLost();
    void scheduleRetry();
    void setReconnecting(bool reconnecting);
    void sendProbe();

    TunnelPlugin &m_tunnel;
    HealthJudge m_judge;
    QElapsedTimer m_clock;
    QTimer m_check;
    QTimer m_retry;
    QTimer m_probeDue;
    QString m_config;
    QString m_apps;
    bool m_wanted = false;
    bool m_connected = false;
    bool m_reconnecting = false;
    bool m_attempting = false;
    int m_retryMs = firstRetryMs;
    ProbeSender m_sendProbe;
};
