/*
 * Turns tunnel operations into named requests whose arguments are texts, and reads the service's
 * JSON answers and report lines into plain values. A subclass does the sending in request(); kept
 * here are the last status, the last protection, the time connected and the way split tunnelling
 * works. Reports and answers both feed that state, so counters noted before a co_await tell
 * whether something newer happened during the wait. The plug-in may also be destroyed during a
 * wait, which is why a QPointer is tested before members are used again.
 */
#include "platform/tunnel_plugin.h"

#include "platform/tunnel_cgroup.h"
#include "platform/tunnel_wire.h"
#include "utils/app_config.h"

#include <QPointer>
#include <array>
#include <boost/json/parse.hpp>

namespace {
// Read in both directions, by tunnelStatusFromText() and tunnelStatusName(). A status added to the
// enum needs an entry here and a larger array size; without one its name comes out as "unknown".
constexpr std::array<std::pair<TunnelStatus, const char *>, 5> names{{
    {TunnelStatus::Connecting, "connecting"},
    {TunnelStatus::Connected, "connected"},
    {TunnelStatus::Disconnecting, "disconnecting"},
    {TunnelStatus::Disconnected, "disconnected"},
    {TunnelStatus::Unknown, "unknown"},
}};

// The explicit size keeps a zero character inside the text from cutting it short. The view points
// into utf8, and the returned string copies the bytes before utf8 goes away.
boost::json::string jsonText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(boost::json::string_view(utf8.constData(), size_t(utf8.size())));
}

// Request arguments travel as texts, so a boolean goes out as a word; the protection object coming
// back has real booleans.
boost::json::string flag(bool value)
{
    return value ? "true" : "false";
}

// The programs of an "apps" argument ([{"entry":…,"executables":[…]},…]).
QStringList executablesOf(const QString &apps)
{
    QStringList programs;
    boost::system::error_code error;
    const boost::json::value list = boost::json::parse(apps.toStdString(), error);
    if (error || !list.is_array())
        return programs;
    // Entries of the wrong shape are skipped and the rest still counts:
    // [{"executables":["/usr/bin/a",7]},{"entry":"b"}] gives just "/usr/bin/a". Text that is not a
    // JSON array gives an empty list.
    for (const boost::json::value &app : list.get_array()) {
        const boost::json::value *executables = app.is_object() ? app.get_object().if_contains("executables") : nullptr;
        if (!executables || !executables->is_array())
            continue;
        for (const boost::json::value &path : executables->get_array())
            if (path.is_string())
                programs << QString::fromUtf8(path.get_string().data(), qsizetype(path.get_string().size()));
    }
    return programs;
}
} // namespace

std::optional<TunnelProtection> TunnelProtection::fromJson(const boost::json::value &value)
{
    const boost::json::object *o = value.if_object();
    if (!o)
        return std::nullopt;
    TunnelProtection p;
    // Each name is paired with the address of the field it fills. One missing or non-boolean
    // member rejects the whole object, so a half-filled p is never returned.
    for (auto [name, member] : {std::pair{"lockdown", &p.lockdown}, std::pair{"allowLan", &p.allowLan},
                                std::pair{"blocking", &p.blocking}}) {
        const boost::json::value *v = o->if_contains(name);
        if (!v || !v->is_bool())
            return std::nullopt;
        *member = v->get_bool();
    }
    return p;
}

std::optional<TunnelStatistics> TunnelStatistics::fromJson(const boost::json::value &value)
{
    const boost::json::object *o = value.if_object();
    if (!o)
        return std::nullopt;
    TunnelStatistics s;
    for (auto [name, member] : {std::pair{"rxBytes", &s.rxBytes}, std::pair{"txBytes", &s.txBytes}}) {
        const boost::json::value *v = o->if_contains(name);
        // Boost.JSON parses a whole number as int64 when it fits and as uint64 only beyond that,
        // so both kinds must be accepted: 1500 arrives as int64. A negative count rejects the
        // object.
        if (!v || !(v->is_uint64() || (v->is_int64() && v->get_int64() >= 0)))
            return std::nullopt;
        *member = v->is_uint64() ? v->get_uint64() : quint64(v->get_int64());
    }
    const boost::json::value *handshake = o->if_contains("lastHandshake");
    const boost::json::value *endpoint = o->if_contains("endpoint");
    if (!handshake || !(handshake->is_int64() || handshake->is_uint64()) || !endpoint ||
        !endpoint->is_string())
        return std::nullopt;
    s.lastHandshake = handshake->is_int64() ? handshake->get_int64() : qint64(handshake->get_uint64());
    s.endpoint = QString::fromUtf8(endpoint->get_string().data(), qsizetype(endpoint->get_string().size()));
    return s;
}

TunnelReport TunnelReport::fromLine(const QByteArray &line)
{
    TunnelReport report;
    boost::system::error_code ec;
    const boost::json::value v =
        boost::json::parse(boost::json::string_view(line.constData(), size_t(line.size())), ec);
    const boost::json::object *o = ec ? nullptr : v.if_object();
    if (!o)
        return report;
    if (const boost::json::value *status = o->if_contains("status")) {
        const boost::json::string *text = status->if_string();
        report.status = text ? QString::fromUtf8(text->data(), qsizetype(text->size())) : QString();
        // A reason is read only beside a status; a line with a reason alone leaves the report
        // empty.
        if (const boost::json::value *reason = o->if_contains("reason"); reason && reason->is_string())
            report.reason =
                QString::fromUtf8(reason->get_string().data(), qsizetype(reason->get_string().size()));
    }
    // One line may carry a status and protection together, so this is no alternative to the branch
    // above. An object that fromJson() rejects leaves the field unset.
    if (const boost::json::value *protection = o->if_contains("protection"))
        report.protection = TunnelProtection::fromJson(*protection);
    return report;
}

TunnelStatus tunnelStatusFromText(const QString &text)
{
    for (const auto &[status, name] : names)
        if (text == QLatin1String(name))
            return status;
    return TunnelStatus::Unknown;
}

QString tunnelStatusName(TunnelStatus status)
{
    for (const auto &[s, name] : names)
        if (s == status)
            return QString::fromLatin1(name);
    return QStringLiteral("unknown");
}

TunnelSettings TunnelSettings::fromBuild()
{
    TunnelSettings s;
    s.bundleId = AppConfig::get().tunnelBundleId;
    return s;
}

TunnelAnswer TunnelAnswer::failure(QString error, QString trace)
{
    TunnelAnswer a;
    a.error = std::move(error);
    a.trace = std::move(trace);
    return a;
}

TunnelPlugin::TunnelPlugin(TunnelSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    // Connected first, so that whoever follows the reports already sees the
    // status in internetBlocked().
    connect(this, &TunnelPlugin::statusReported, this, [this](const QString &text) {
        // internetBlocked() depends on the status as well, so it is compared before and after the
        // change. With blocking set, going from "connected" to "disconnected" turns it true and is
        // announced; going on to "unknown" is not.
        const bool wasBlocked = internetBlocked();
        m_reportedStatus = tunnelStatusFromText(text);
        // A repeated "connected" must not restart a running clock; any other status invalidates
        // it, so the next connection counts from zero.
        if (m_reportedStatus != TunnelStatus::Connected)
            m_connectedClock.invalidate();
        else if (!m_connectedClock.isValid())
            m_connectedClock.start();
        if (internetBlocked() != wasBlocked)
            emit protectionChanged();
    });
}

// Before the first status report the status is Unknown, which counts as down here: protection
// stated with blocking set then gives true at once.
bool TunnelPlugin::internetBlocked() const
{
    // Connecting and disconnecting block too, but only for the moment the
    // user is already watching; the user is told once the tunnel is down.
    return m_protection && m_protection->blocking &&
           (m_reportedStatus == TunnelStatus::Disconnected || m_reportedStatus == TunnelStatus::Unknown);
}

std::optional<qint64> TunnelPlugin::connectedForSeconds() const
{
    if (!m_connectedClock.isValid())
        return std::nullopt;
    // Whole seconds, rounded down: 1999 ms gives 1.
    return m_connectedClock.elapsed() / 1000;
}

TunnelPlugin::~TunnelPlugin() = default;

QCoro::Task<TunnelAnswer> TunnelPlugin::nativeInit()
{
    return request(QStringLiteral("nativeInit"), {});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::setupTunnel()
{
    return request(QStringLiteral("setupTunnel"),
                   {{"bundleId", jsonText(m_settings.bundleId)},
                    {"tunnelName", jsonText(m_settings.tunnelName)},
                    {"win32ServiceName", jsonText(m_settings.win32ServiceName)}});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::status()
{
    return request(QStringLiteral("status"), {});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::checkTunnelConfiguration()
{
    return request(
        QStringLiteral("checkTunnelConfiguration"),
        {{"bundleId", jsonText(m_settings.bundleId)}, {"tunnelName", jsonText(m_settings.tunnelName)}});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::connectTunnel(QString cfg, QString apps)
{
    boost::json::object args{{"cfg", jsonText(cfg)}};
    QStringList programs;
    if (!apps.isEmpty()) {
        args["apps"] = jsonText(apps);
        programs = executablesOf(apps);
        // Without a cgroup of its own the client leaves it to the service.
        if (m_cgroup && !programs.isEmpty() && m_cgroup->prepare().isEmpty())
            args["cgroup"] = jsonText(m_cgroup->path());
    }
    // Asked now because args is moved into the request below.
    const bool ownCgroup = args.contains("cgroup");
    // Both are noted before the wait: self becomes null if the plug-in is destroyed meanwhile, and
    // m_disconnects differs if disconnectTunnel() was called.
    QPointer<TunnelPlugin> self(this);
    const quint64 disconnects = m_disconnects;
    TunnelAnswer answer = co_await request(QStringLiteral("connect"), std::move(args));
    // A disconnect sent meanwhile follows this connect at the service: the
    // chosen programs are not to be watched for a tunnel that is going.
    if (self && answer.ok() && !programs.isEmpty()) {
        // Only a successful connect with programs decides this; one without leaves the flag alone.
        // The new value is stored before the signal, so a slot already reads it.
        const bool moved = answer.notice.contains(QLatin1String(tunnelwire::splitMovedWhenSeenNotice));
        if (std::exchange(m_splitMovedWhenSeen, moved) != moved)
            emit splitWayChanged();
    }
    // self is tested again because a slot of splitWayChanged() may have destroyed the plug-in. A
    // successful connect that named no cgroup ends an earlier watch, while a failed one leaves
    // that watch running.
    if (self && m_cgroup && answer.ok() && m_disconnects == disconnects) {
        if (ownCgroup)
            m_cgroup->follow(programs);
        else
            m_cgroup->stop();
    }
    co_return answer;
}

QCoro::Task<TunnelAnswer> TunnelPlugin::placeInTunnel(qint64 pid)
{
    // With the client's own cgroup ready, a failed move is the answer and the service is not
    // tried. It is asked only when there is no such cgroup or it cannot be prepared.
    if (m_cgroup && m_cgroup->prepare().isEmpty()) {
        if (const std::optional<QString> error = m_cgroup->move(pid_t(pid)))
            co_return TunnelAnswer::failure(*error, QStringLiteral("placeInTunnel (the client's cgroup)"));
        co_return TunnelAnswer{};
    }
    boost::json::object args;
    args["pid"] = jsonText(QString::number(pid));
    co_return co_await request(QStringLiteral("placeInTunnel"), std::move(args));
}

QCoro::Task<TunnelAnswer> TunnelPlugin::disconnectTunnel()
{
    // All this comes before the request is made: the count keeps a connect still waiting from
    // starting to follow its programs, and listeners of the signal know of the wish before the
    // resulting "disconnected" can arrive.
    ++m_disconnects;
    emit disconnectRequested();
    if (m_cgroup)
        m_cgroup->stop();
    return request(QStringLiteral("disconnect"), {});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::protection()
{
    return askProtection(QStringLiteral("protection"), {});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::setProtection(std::optional<bool> lockdown,
                                                      std::optional<bool> allowLan)
{
    // A setting that is not given stays out of the arguments: true for lockdown and nothing for
    // allowLan sends only "lockdown" as "true".
    boost::json::object args;
    if (lockdown)
        args["lockdown"] = flag(*lockdown);
    if (allowLan)
        args["allowLan"] = flag(*allowLan);
    return askProtection(QStringLiteral("setProtection"), std::move(args));
}

QCoro::Task<TunnelAnswer> TunnelPlugin::serviceLog()
{
    return request(QStringLiteral("log"), {});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::statistics()
{
    return request(QStringLiteral("statistics"), {});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::askProtection(QString method, boost::json::object args)
{
    QPointer<TunnelPlugin> self(this);
    // If the count is 4 here and 5 after the wait, a report came in between: the caller still gets
    // the answer, but it is not adopted over the report.
    const quint64 reportsBefore = m_protectionReports;
    TunnelAnswer answer = co_await request(std::move(method), std::move(args));
    if (!self || !answer.ok())
        co_return answer;
    if (const std::optional<TunnelProtection> stated = TunnelProtection::fromJson(answer.result)) {
        if (m_protectionReports == reportsBefore)
            adoptProtection(*stated);
    }
    co_return answer;
}

void TunnelPlugin::protectionReported(const TunnelProtection &protection)
{
    // Counted even when the report repeats what is known, so that an answer still under way gives
    // way to it.
    ++m_protectionReports;
    adoptProtection(protection);
}

void TunnelPlugin::adoptProtection(const TunnelProtection &protection)
{
    // Equal values are dropped only while protection is reachable. After a lost channel the same
    // values must pass, as they make it reachable again and that has to be announced.
    if (m_protection == protection && m_protectionReachable)
        return;
    m_protection = protection;
    m_protectionReachable = true;
    emit protectionChanged();
}

void TunnelPlugin::reportChannelGone()
{
    // The last stated protection is kept; only reachability falls. A second loss in a row, or one
    // before anything was stated, emits nothing.
    if (!std::exchange(m_protectionReachable, false))
        return;
    emit protectionChanged();
}
