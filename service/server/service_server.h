#pragma once

#include "api/api_router.h"
#include "http/http_server.h"

#include <QHostAddress>
#include <functional>
#include <memory>

struct ServiceContext;
struct TlsIdentity;

// The HTTPS front: hands "/api/v1/" to the API router, "/updates/" to the
// update host and the rest to the web site, and holds every answer back by
// the configured delay.
class ServiceServer {
public:
    explicit ServiceServer(ServiceContext &context);

    // The port listened on, or 0.
    quint16 listen(const TlsIdentity &tls, const QHostAddress &address, quint16 port);
    // Ends accepting and sends every answer in flight, then calls done: every
    // change made by a request is committed by then, and its answer sent or
    // its client gone.
    void shutdown(std::function<void()> done);

private:
    QFuture<HttpResponse> handle(const HttpRequest &request);
    QFuture<HttpResponse> dispatch(const HttpRequest &request);

    ServiceContext &m_context;
    ApiRouter m_api;
    std::unique_ptr<HttpServer> m_http;
};
