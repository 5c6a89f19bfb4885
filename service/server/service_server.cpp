#include "server/service_server.h"

#include "http/certificates.h"
#include "server/service_context.h"
#include "site/update_host.h"
#include "site/web_pages.h"

#include <QElapsedTimer>
#include <QTextStream>

namespace {
// Long enough for a delayed answer or a `wg` call to finish, short enough
// that a stop does not hang on a client that stopped reading.
constexpr int shutdownGraceMs = 10000;
// Request targets can be as long as a header allows; the log needs the start.
constexpr qsizetype maxLoggedPath = 200;

QString loggedPath(const HttpRequest &request)
{
    // The path only: queries carry application paths, headers carry tokens.
    const QString path = request.url.path(QUrl::FullyEncoded);
    return path.size() > maxLoggedPath ? path.left(maxLoggedPath) + QStringLiteral("...") : path;
}
} // namespace

ServiceServer::ServiceServer(ServiceContext &context) : m_context(context), m_api(context)
{
    addAppInfoRoutes(m_api);
    addAuthRoutes(m_api);
    addAccountRoutes(m_api);
    addServerRoutes(m_api);
}

QFuture<HttpResponse> ServiceServer::handle(const HttpRequest &request)
{
    QElapsedTimer timer;
    timer.start();
    const QString path = loggedPath(request);
    const QByteArray method = request.methodName;
    const auto log = [path, method, timer](const HttpResponse &response) {
        QTextStream(stdout) << method << ' ' << path << ' ' << response.status << ' ' << timer.elapsed()
                            << "ms" << Qt::endl;
    };
    QFuture<HttpResponse> answer = dispatch(request);
    if (answer.isFinished()) {
        log(answer.result());
        return answer;
    }
    return answer.then(m_http.get(), [log](HttpResponse response) {
        log(response);
        return response;
    });
}

QFuture<HttpResponse> ServiceServer::dispatch(const HttpRequest &request)
{
    const QString path = request.url.path(QUrl::FullyEncoded);
    static const QString api = QStringLiteral("/api/v1/");
    static const QString updates = QStringLiteral("/updates/");
    if (path.startsWith(api)) {
        HttpResponse response = m_api.handle(request, path.mid(api.size()));
        const auto failedAnswer = m_context.takeTunnelFailedAnswer();
        if (!m_context.peerSync || !m_context.peerSync->takeChanged())
            return QtFuture::makeReadyFuture(std::move(response));
        // The answer leaves once the interface matches what was committed,
        // so that a client that hears "removed" is really cut off and one
        // that gets a configuration can use it.
        return m_context.peerSync->sync().then(m_http.get(),
                                               [response = std::move(response), failedAnswer](bool synced) {
                                                   return synced || !failedAnswer ? response : *failedAnswer;
                                               });
    }
    const auto method = request.method;
    if (method != HttpMethod::Get && method != HttpMethod::Head)
        return QtFuture::makeReadyFuture(
            HttpResponse{405, "text/plain; charset=utf-8", "Method not allowed\n", {}});
    if (path.startsWith(updates))
        return serveUpdates(m_context, path.mid(updates.size()));
    return QtFuture::makeReadyFuture(serveWebPage(path));
}

quint16 ServiceServer::listen(const TlsIdentity &tls, const QHostAddress &address, quint16 port)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificateChain(tls.chain);
    ssl.setPrivateKey(tls.key);
    HttpLimits limits;
    limits.idleTimeoutMs = m_context.options.idleTimeoutMs;
    limits.maxConnections = m_context.options.maxConnections;
    m_http = std::make_unique<HttpServer>(limits, m_context.options.delayMs,
                                          [this](const HttpRequest &request) { return handle(request); });
    m_http->setSslConfiguration(ssl);
    if (!m_http->listen(address, port)) {
        m_http.reset();
        return 0;
    }
    return m_http->serverPort();
}

void ServiceServer::shutdown(std::function<void()> done)
{
    if (!m_http) {
        done();
        return;
    }
    m_http->shutdown(shutdownGraceMs, std::move(done));
}
