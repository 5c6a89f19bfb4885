#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <optional>

// What the tunnel service last said about the tunnel, in the order in which a
// report text is matched against the names.
enum class TunnelStatus { Connecting, Connected, Disconnecting, Disconnected, Unknown };

// The first status whose name equals text exactly (case-sensitive); any other
// text, the empty one included, is Unknown.
TunnelStatus tunnelStatusFromText(const QString &text);
QString tunnelStatusName(TunnelStatus status);

// What the tunnel service says about protection: its two settings, and
// whether its firewall blocks traffic outside the tunnel right now (while
// connecting or connected, after a drop the user did not ask for, and with
// lockdown while disconnected).
struct TunnelProtection {
    bool lockdown = false;
    bool allowLan = false;
    bool blocking = false;

    // The protection object of an answer or a report; nothing unless all
    // three members are there as booleans.
    static std::optional<TunnelProtection> fromJson(const boost::json::value &value);
    bool operator==(const TunnelProtection &) const = default;
};

// What WireGuard counts for the tunnel that is up, as the tunnel service's
// "statistics" answer states it: bytes received and sent, the latest
// completed handshake (unix seconds, 0 when none yet) and the server's
// endpoint as "host:port".
struct TunnelStatistics {
    quint64 rxBytes = 0;
    quint64 txBytes = 0;
    qint64 lastHandshake = 0;
    QString endpoint;

    // The answer's result; nothing unless it is an object with all four
    // members of their types (null, while no tunnel is up, is nothing too).
    static std::optional<TunnelStatistics> fromJson(const boost::json::value &value);
    bool operator==(const TunnelStatistics &) const = default;
};

// One line of the report channel as the client reads it: a status report, a
// protection report, or neither (a line that is not a JSON object, or one
// without either member, which is skipped). A "status" that is not a text
// still counts as a status report, of the empty text.
struct TunnelReport {
    std::optional<QString> status;
    // Why the tunnel went down with this status change, when a connect
    // failed ("the server did not answer"); empty otherwise.
    QString reason;
    std::optional<TunnelProtection> protection;

    static TunnelReport fromLine(const QByteArray &line);
};

// The tunnel's fixed settings, passed unchanged with every request that takes
// them. The bundle identifier is a setting of the build.
struct TunnelSettings {
    QString bundleId;
    QString tunnelName = QStringLiteral("WireGuard");
    QString win32ServiceName = QStringLiteral("Lumaveil VPN");

    static TunnelSettings fromBuild();
};

// The outcome of one request: the service's "result" (null when it gave
// none), or a failure. A failure carries a sentence for the console and a
// trail of where it arose (the request, its number, the channel); the trail
// stands in for a stack trace and never holds a request's arguments.
struct TunnelAnswer {
    boost::json::value result;
    std::optional<QString> error;
    QString trace;
    // A sentence the service adds to a successful answer (the configuration's
    // DNS left unset), for the console; empty when it adds none.
    QString notice;

    bool ok() const { return !error; }
    static TunnelAnswer failure(QString error, QString trace);
};

// The client side of the tunnel plug-in: the requests to the privileged
// tunnel service and the stream of its status reports. Every request is
// answered exactly once, by the service or by a failure (no service, a closed
// channel, no answer in time); none ever throws. Requests leave in the order
// in which they are made. Nothing here writes to the console: configurations
// pass through untouched and unlogged.
class TunnelCgroup;

class TunnelPlugin : public QObject {
    Q_OBJECT

public:
    explicit TunnelPlugin(TunnelSettings settings, QObject *parent = nullptr);
    ~TunnelPlugin() override;

    const TunnelSettings &settings() const { return m_settings; }

    // "nativeInit": prepares the native side. May be sent at any time and any
    // number of times; the answer carries no value.
    QCoro::Task<TunnelAnswer> nativeInit();
    // "setupTunnel" with "bundleId", "tunnelName", "win32ServiceName":
    // registers the tunnel under those names. No value.
    QCoro::Task<TunnelAnswer> setupTunnel();
    // "status": the tunnel's current status as a text. A missing or non-text
    // result reads as the empty text, that is Unknown.
    QCoro::Task<TunnelAnswer> status();
    // "checkTunnelConfiguration" with "bundleId", "tunnelName": whether the
    // tunnel's configuration is in place (true or false). No answer at all is
    // a failure.
    QCoro::Task<TunnelAnswer> checkTunnelConfiguration();
    // "connect" with "cfg": brings the tunnel up with the WireGuard
    // configuration text (which may be empty). A refusal is a failure.
    // apps, when not empty, goes along as "apps": the programs split
    // tunnelling sends through the tunnel (see appexecutables::appsArgument);
    // with a split tunnelling cgroup of the client's own (setSplitCgroup),
    // its path goes along as "cgroup" and, once the service has taken the
    // connect, the cgroup follows those programs until disconnectTunnel().
    QCoro::Task<TunnelAnswer> connectTunnel(QString cfg, QString apps = {});
    // The caller's own child process, not yet running its program, goes
    // into the tunnel's cgroup ("Open"): the client's own when it has one,
    // else the service's ("placeInTunnel" with "pid"). No value.
    QCoro::Task<TunnelAnswer> placeInTunnel(qint64 pid);
    // "disconnect": brings the tunnel down. No value.
    QCoro::Task<TunnelAnswer> disconnectTunnel();
    // "protection": the service's protection object.
    QCoro::Task<TunnelAnswer> protection();
    // "setProtection" with "lockdown" and "allowLan" as "true" or "false",
    // each only when given: the protection object after the change. A refusal
    // (another user's tunnel) is a failure.
    QCoro::Task<TunnelAnswer> setProtection(std::optional<bool> lockdown, std::optional<bool> allowLan);
    // "log": the service's recent log lines that this user may read, as
    // {"lines":["…",…]}, oldest first (see PluginServiceLog for the reading).
    QCoro::Task<TunnelAnswer> serviceLog();
    // "statistics": the counters of the tunnel while it is up (read them
    // with TunnelStatistics::fromJson), null while it is not. Another
    // user's tunnel is a failure.
    QCoro::Task<TunnelAnswer> statistics();

    // What the service last said about protection, by a report or by an
    // answer. Kept while the service is away: its firewall outlives it, so
    // the last word is still the best guess. Nothing until it has said.
    const std::optional<TunnelProtection> &lastProtection() const { return m_protection; }
    // Whether protection can be asked about and changed now: the service has
    // stated it since the report channel was last opened, and the channel
    // has not been lost since.
    bool protectionReachable() const { return m_protectionReachable; }
    // The client's own split tunnelling cgroup, if it has one.
    TunnelCgroup *splitCgroup() const { return m_cgroup; }
    // Whether the service's last split connect said it catches the chosen
    // programs only once it sees them (it cannot mark their sockets as they
    // are made): their first packets may leave outside the tunnel. Kept
    // until a later split connect says otherwise; announced by
    // splitWayChanged().
    bool splitMovedWhenSeen() const { return m_splitMovedWhenSeen; }
    // Whether the user is to be told that the internet is blocked: the
    // service's firewall blocks, and the last status it reported is not
    // "connected" and the tunnel is not on its way up or down (so: a dropped
    // tunnel, or lockdown while disconnected). Changes are announced by
    // protectionChanged().
    bool internetBlocked() const;
    // How long the service has been reporting "connected", in seconds, by
    // this process's monotonic clock (from the first report it heard when
    // the tunnel was already up); nothing while it reports anything else.
    std::optional<qint64> connectedForSeconds() const;

    // Starts listening to the report channel and keeps listening, reaching
    // the service again whenever it is absent or restarts, until the plug-in
    // is destroyed. Calling it again changes nothing. Each report arrives as
    // statusReported(); repeated texts are passed on as they come.
    virtual void listen() = 0;

    // Waits, at most limit, until every request made so far has been answered
    // or has failed; runs the event loop meanwhile. True when none is left.
    // Meant for the last moments of the process, when no other loop runs.
    virtual bool settle(std::chrono::milliseconds limit) = 0;

signals:
    // One report of the tunnel service: the status text as it was sent.
    void statusReported(const QString &text);
    // A connect failed after the service had taken it, and it says why
    // ("the server did not answer"); comes right after the status report
    // that carried the reason.
    void connectFailed(const QString &reason);
    // The client is about to send "disconnect": the next "disconnected" is
    // the one it asked for.
    void disconnectRequested();
    // lastProtection() or protectionReachable() changed.
    void protectionChanged();
    // splitMovedWhenSeen() changed.
    void splitWayChanged();

protected:
    // Sends method with args and waits for its answer (see above).
    virtual QCoro::Task<TunnelAnswer> request(QString method, boost::json::object args) = 0;

    // For implementations: split tunnelling's cgroup on this platform, made
    // and filled by the client itself (owned by the caller, outliving this).
    void setSplitCgroup(TunnelCgroup *cgroup) { m_cgroup = cgroup; }

    // For implementations: the report channel carried a protection report,
    // or was lost.
    void protectionReported(const TunnelProtection &protection);
    void reportChannelGone();

private:
    // A protection request whose answer is adopted unless a report came in
    // while it was out: the report is then the newer word.
    QCoro::Task<TunnelAnswer> askProtection(QString method, boost::json::object args);
    void adoptProtection(const TunnelProtection &protection);

    TunnelSettings m_settings;
    TunnelCgroup *m_cgroup = nullptr;
    bool m_splitMovedWhenSeen = false;
    std::optional<TunnelProtection> m_protection;
    TunnelStatus m_reportedStatus = TunnelStatus::Unknown;
    QElapsedTimer m_connectedClock;
    bool m_protectionReachable = false;
    quint64 m_protectionReports = 0;
    quint64 m_disconnects = 0; // disconnects asked for, to tell a connect that one came after it
};
