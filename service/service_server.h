#pragma once

#include "api_router.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QThreadPool>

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

private:
    HttpResponse dispatch(const QHttpServerRequest &request);

    ServiceContext &m_context;
    ApiRouter m_api;
    QThreadPool m_delayPool;
    QHttpServer m_server;
};
