#pragma once

#include "http/http_types.h"

#include <QList>
#include <QStringList>
#include <functional>

struct ServiceContext;

// The API under "/api/v1/": source-token check, language, body limit,
// routing by method and path, and the device-token check where needed.
class ApiRouter {
public:
    enum class Access { Public, Device };
    using Handler = std::function<HttpResponse(const ApiRequest &)>;

    static constexpr qsizetype maxBodyBytes = 64 * 1024;

    explicit ApiRouter(ServiceContext &context) : m_context(context) {}

    // pattern: path segments; "*" stands for exactly one segment, which may be empty.
    void add(HttpMethod method, const QString &pattern, Access access, Handler handler);

    // path: what follows "/api/v1/", still percent-encoded.
    HttpResponse handle(const HttpRequest &request, const QString &path) const;

    ServiceContext &context() const { return m_context; }

private:
    struct Route {
        HttpMethod method;
        QStringList pattern;
        Access access;
        Handler handler;
    };
    ServiceContext &m_context;
    QList<Route> m_routes;
};

void addAuthRoutes(ApiRouter &router);
void addAccountRoutes(ApiRouter &router);
void addServerRoutes(ApiRouter &router);
void addAppInfoRoutes(ApiRouter &router);
