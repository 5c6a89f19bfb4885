#include "platform/local_tunnel_plugin.h"

#include "utils/app_config.h"
#include "utils/time_limits.h"

#include <QEventLoop>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <coroutine>

namespace json = boost::json;

struct LocalTunnelPlugin::Pending {
    qint64 id = 0;
    QString method;
    QByteArray line;
    bool sent = false;
    std::optional<TunnelAnswer> answer;
    std::coroutine_handle<> waiter;
    QTimer timer;
};

namespace {

// finish() resumes the requester from the event loop, never from inside a
// socket's signal: the requester may well send the next request right away.
// Holds plain pointers; the request keeps its Pending alive while it waits
// (g++ 12 destroys a temporary that owns a shared_ptr inside a co_await
// expression twice, so the awaiter is also a named local).
struct AnswerAwaiter {
    std::optional<TunnelAnswer> *answer;
    std::coroutine_handle<> *waiter;
    bool await_ready() const noexcept { return answer->has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { *waiter = handle; }
    TunnelAnswer await_resume() { return std::move(**answer); }
};

QString text(const json::value &v)
{
    if (v.is_string())
        return QString::fromUtf8(v.get_string().data(), qsizetype(v.get_string().size()));
    return QString::fromStdString(json::serialize(v));
}

std::optional<json::object> parseObject(const QByteArray &line)
{
    boost::system::error_code ec;
    json::value v = json::parse(json::string_view(line.constData(), size_t(line.size())), ec);
    if (ec || !v.is_object())
        return std::nullopt;
    return std::move(v.get_object());
}

} // namespace

LocalTunnelPlugin::LocalTunnelPlugin(QString channelName, TunnelSettings settings, QObject *parent)
    : TunnelPlugin(std::move(settings), parent), m_channel(std::move(channelName))
{
#ifdef Q_OS_LINUX
    setSplitCgroup(&m_cgroup);
#endif
    connect(&m_requests, &QLocalSocket::connected, this, &LocalTunnelPlugin::sendWaiting);
    connect(&m_requests, &QLocalSocket::readyRead, this, &LocalTunnelPlugin::readAnswers);
    connect(&m_requests, &QLocalSocket::disconnected, this,
            [this] { failAll(QStringLiteral("the tunnel service closed the channel")); });
    connect(&m_requests, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        if (error == QLocalSocket::PeerClosedError)
            return; // disconnected() follows
        const QString reason =
            m_requests.state() == QLocalSocket::ConnectedState
                ? m_requests.errorString()
                : QStringLiteral("the tunnel service is not running (%1)").arg(m_requests.errorString());
        m_requests.abort();
        failAll(reason);
    });

    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &LocalTunnelPlugin::openReportChannel);
    connect(&m_reports, &QLocalSocket::readyRead, this, &LocalTunnelPlugin::readReports);
    connect(&m_reports, &QLocalSocket::disconnected, this, &LocalTunnelPlugin::reportChannelLost);
    connect(&m_reports, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        if (error != QLocalSocket::PeerClosedError)
            reportChannelLost();
    });
}

LocalTunnelPlugin::~LocalTunnelPlugin()
{
    // The sockets die after this body and may still signal on their way out.
    m_requests.disconnect(this);
    m_reports.disconnect(this);
    m_reconnect.stop();
    // Requests still waiting are answered now, each with an error: after
    // this nothing would resume them and their requesters would stay
    // suspended for good. They are resumed right here, as the event loop may
    // not run again; a request made meanwhile fails at once (m_closing).
    // Those already answered come first, in the order they were answered.
    m_closing = true;
    resumeAnswered();
    while (!m_pending.empty()) {
        const auto [id, pending] = *m_pending.begin();
        m_pending.erase(m_pending.begin());
        pending->timer.stop();
        pending->answer =
            TunnelAnswer::failure(QStringLiteral("the tunnel plug-in was closed"), trailOf(*pending));
        if (pending->waiter)
            std::exchange(pending->waiter, {}).resume();
    }
}

QString LocalTunnelPlugin::defaultChannelName()
{
    if (const QString overridden = AppConfig::get().tunnelSocket; !overridden.isEmpty())
        return overridden;
#ifdef Q_OS_WIN
    return QStringLiteral("lumaveil-tunneld");
#else
    return QStringLiteral("/run/lumaveil-tunneld/tunnel");
#endif
}

QCoro::Task<TunnelAnswer> LocalTunnelPlugin::request(QString method, json::object args)
{
    auto pending = std::make_shared<Pending>();
    pending->id = m_nextId++;
    pending->method = method;
    json::object message;
    message["id"] = pending->id;
    message["method"] = json::string(method.toStdString());
    message["args"] = std::move(args);
    pending->line = QByteArray::fromStdString(json::serialize(message));
    if (m_closing)
        co_return TunnelAnswer::failure(QStringLiteral("the tunnel plug-in was closed"), trailOf(*pending));
    if (pending->line.size() > tunnelwire::maxMessageBytes)
        co_return TunnelAnswer::failure(
            QStringLiteral("the request is larger than the tunnel service accepts"), trailOf(*pending));
    pending->line.append('\n');

    const qint64 id = pending->id;
    pending->timer.setSingleShot(true);
    pending->timer.setInterval(method == u"connect" ? timelimits::tunnelConnect()
                                                    : timelimits::tunnelRequest());
    connect(&pending->timer, &QTimer::timeout, this, [this, id] {
        const auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        const QString trail = trailOf(*it->second);
        finish(id, TunnelAnswer::failure(QStringLiteral("no answer from the tunnel service within %1 ms")
                                             .arg(it->second->timer.interval()),
                                         trail));
    });
    m_pending.emplace(id, pending);
    pending->timer.start();
    if (m_requests.state() == QLocalSocket::ConnectedState)
        sendWaiting();
    else if (m_requests.state() == QLocalSocket::UnconnectedState)
        openRequestChannel(); // may fail everything waiting at once

    AnswerAwaiter answered{&pending->answer, &pending->waiter};
    TunnelAnswer answer = co_await answered;
    co_return answer;
}

void LocalTunnelPlugin::openRequestChannel()
{
    m_answerLines.clear();
    m_requests.connectToServer(tunnelwire::socketPathFor(m_channel));
}

void LocalTunnelPlugin::sendWaiting()
{
    for (auto &[id, pending] : m_pending) {
        if (pending->sent)
            continue;
        pending->sent = true;
        m_requests.write(pending->line);
    }
    m_requests.flush();
}

void LocalTunnelPlugin::readAnswers()
{
    m_answerLines.append(m_requests.readAll());
    while (const std::optional<QByteArray> line = m_answerLines.next())
        handleAnswer(*line);
    if (m_answerLines.overflowed()) {
        m_requests.abort();
        failAll(QStringLiteral("the tunnel service sent a message over the size limit"));
    }
}

void LocalTunnelPlugin::handleAnswer(const QByteArray &line)
{
    const std::optional<json::object> answer = parseObject(line);
    const json::value *id = answer ? answer->if_contains("id") : nullptr;
    if (!id || !id->is_int64()) {
        // Not the protocol: nothing it says can be matched to a request.
        m_requests.abort();
        failAll(QStringLiteral("the tunnel service sent a message outside the protocol"));
        return;
    }
    const auto it = m_pending.find(id->get_int64());
    if (it == m_pending.end())
        return; // answered too late: its requester has already given up
    if (const json::value *error = answer->if_contains("error"); error && !error->is_null()) {
        finish(it->first, TunnelAnswer::failure(text(*error), trailOf(*it->second)));
        return;
    }
    TunnelAnswer ok;
    if (const json::value *result = answer->if_contains("result"))
        ok.result = *result;
    if (const json::value *notice = answer->if_contains("notice"); notice && notice->is_string())
        ok.notice = text(*notice);
    finish(it->first, std::move(ok));
}

void LocalTunnelPlugin::failAll(const QString &error)
{
    const auto all = std::exchange(m_pending, {});
    for (const auto &[id, pending] : all) {
        m_pending.emplace(id, pending); // finish() takes it out again
        finish(id, TunnelAnswer::failure(error, trailOf(*pending)));
    }
}

void LocalTunnelPlugin::finish(qint64 id, TunnelAnswer answer)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    const std::shared_ptr<Pending> pending = it->second;
    m_pending.erase(it);
    pending->timer.stop();
    pending->answer = std::move(answer);
    if (!pending->waiter)
        return; // answered before it waited: it does not suspend
    m_answered.push_back(pending);
    if (m_answered.size() == 1)
        QTimer::singleShot(0, this, &LocalTunnelPlugin::resumeAnswered);
}

void LocalTunnelPlugin::resumeAnswered()
{
    // A requester resumed here may make the next request, answered later.
    for (const std::shared_ptr<Pending> &pending : std::exchange(m_answered, {}))
        if (pending->waiter)
            std::exchange(pending->waiter, {}).resume();
}

QString LocalTunnelPlugin::trailOf(const Pending &pending) const
{
    return QStringLiteral("    at tunnel request \"%1\" #%2 on %3")
        .arg(pending.method)
        .arg(pending.id)
        .arg(m_channel);
}

void LocalTunnelPlugin::listen()
{
    if (std::exchange(m_listening, true))
        return;
    openReportChannel();
}

void LocalTunnelPlugin::openReportChannel()
{
    if (m_reports.state() != QLocalSocket::UnconnectedState)
        return;
    m_reportLines.clear();
    m_reports.connectToServer(tunnelwire::socketPathFor(tunnelwire::reportChannelName(m_channel)),
                              QIODevice::ReadOnly);
}

void LocalTunnelPlugin::readReports()
{
    m_reportLines.append(m_reports.readAll());
    while (const std::optional<QByteArray> line = m_reportLines.next()) {
        // A line that is not a report is skipped; the next one may be. Only
        // a line with a status is a status report: the protection reports
        // between them say nothing about the tunnel's status.
        const TunnelReport report = TunnelReport::fromLine(*line);
        if (report.status) {
            emit statusReported(*report.status);
            if (!report.reason.isEmpty())
                emit connectFailed(report.reason);
        }
        if (report.protection)
            protectionReported(*report.protection);
    }
    if (m_reportLines.overflowed())
        m_reports.abort(); // reportChannelLost() retries
}

void LocalTunnelPlugin::reportChannelLost()
{
    reportChannelGone();
    if (m_listening && !m_reconnect.isActive())
        m_reconnect.start(timelimits::tunnelReconnect());
}

bool LocalTunnelPlugin::settle(std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_pending.empty())
            loop.quit();
    });
    if (m_pending.empty())
        return true;
    deadline.start(limit);
    poll.start(5);
    loop.exec();
    // Whatever was sent is handed to the system before the process goes.
    if (m_requests.state() == QLocalSocket::ConnectedState)
        m_requests.waitForBytesWritten(0);
    return m_pending.empty();
}
