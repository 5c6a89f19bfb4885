/*
 * Answers HTTPS requests through one catch-all route. Each request is dispatched by its path
 * prefix to the API, the update host or the web pages, and the finished answer is logged, then
 * converted for Qt, after a wait on a pool thread if a delay is set. The constructor registers the
 * routes, and listen then opens the port and attaches it to the server.
 */
#include "service_server.h"

#include "certificates.h"
#include "connection_guard.h"
#include "service_context.h"
#include "update_host.h"
#include "web_pages.h"

#include <QElapsedTimer>
#include <QHttpServerRouterRule>
#include <QPromise>
#include <QSslConfiguration>
#include <QTextStream>
#include <QThread>
#include <QtConcurrent/QtConcurrent>

namespace {
// Every request reaches one handler, which routes by itself: the paths carry
// tokens and ids that are validated in one place rather than by patterns.
class AnyPathRule : public QHttpServerRouterRule {
public:
    explicit AnyPathRule(RouterHandler handler)
        : QHttpServerRouterRule(QStringLiteral("/"), std::move(handler))
    {
    }

protected:
    // Accepting every request here means the "/" pattern given to the base class does not limit
    // which paths arrive.
    bool matches(const QHttpServerRequest &, QRegularExpressionMatch *) const override { return true; }
};

QHttpServerResponse toQt(HttpResponse response)
{
    QHttpServerResponse out(response.contentType, response.body,
                            static_cast<QHttpServerResponse::StatusCode>(response.status));
    for (auto &[name, value] : response.headers)
        out.addHeader(name, value);
    return out;
}

const char *methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    default:
        return "OTHER";
    }
}
} // namespace

ServiceServer::ServiceServer(ServiceContext &context) : m_context(context), m_api(context)
{
    // Up to 64 answers can wait at once; further ones queue for a thread. With a delay of 100 ms,
    // a 65th request arriving together with 64 others leaves after about 200 ms.
    m_delayPool.setMaxThreadCount(64);
    addAppInfoRoutes(m_api);
    addAuthRoutes(m_api);
    addAccountRoutes(m_api);
    addServerRoutes(m_api);

    m_server.route<AnyPathRule>([this](const QHttpServerRequest &request) {
        QElapsedTimer timer;
        timer.start();
        HttpResponse response = dispatch(request);
        // The path only: queries carry application paths, headers carry tokens.
        QTextStream(stdout) << methodName(request.method()) << ' ' << request.url().path(QUrl::FullyEncoded)
                            << ' ' << response.status << ' ' << timer.elapsed() << "ms" << Qt::endl;

        // The request is fully handled and logged by now, so its effects come before the wait and
        // the logged time leaves the delay out.
        const int delay = m_context.options.delayMs;
        if (delay > 0) {
            // The answer waits on a pool thread of its own, so that delayed
            // requests overlap instead of queueing behind each other.
            return QtConcurrent::run(&m_delayPool, [delay, pending = std::move(response)]() mutable {
                QThread::msleep(delay);
                return toQt(std::move(pending));
            });
        }
        // Without a delay the answer still has to be a future, as in the branch above, so an
        // already finished one is returned.
        QPromise<QHttpServerResponse> ready;
        ready.start();
        ready.addResult(toQt(std::move(response)));
        ready.finish();
        return ready.future();
    });
}

HttpResponse ServiceServer::dispatch(const QHttpServerRequest &request)
{
    const QString path = request.url().path(QUrl::FullyEncoded);
    static const QString api = QStringLiteral("/api/v1/");
    static const QString updates = QStringLiteral("/updates/");
    // The API gets the path without its prefix, so "/api/v1/x" arrives as "x". This comes before
    // the method check because API calls may also use POST, PUT or DELETE.
    if (path.startsWith(api))
        return m_api.handle(request, path.mid(api.size()));
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head)
        return {405, "text/plain; charset=utf-8", "Method not allowed\n", {}};
    HttpResponse response =
        path.startsWith(updates) ? serveUpdates(m_context, path.mid(updates.size())) : serveWebPage(path);
    // Reachability probes ask with HEAD; they get the status without the body.
    if (method == QHttpServerRequest::Method::Head)
        response.body.clear();
    return response;
}

quint16 ServiceServer::listen(const TlsIdentity &tls, const QHostAddress &address, quint16 port)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(tls.certificate);
    ssl.setPrivateKey(tls.key);
    auto *server = new GuardedSslServer(&m_server);
    server->setSslConfiguration(ssl);
    // The TCP server is bound to m_server only once it listens; on failure it is deleted and 0
    // reported.
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    m_server.bind(server);
    // Asking the socket gives the real port even when 0 was passed in and the system picked one.
    return server->serverPort();
}
