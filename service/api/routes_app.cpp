// App information: download links, which policy pages exist, version policy.
#include "api/api_router.h"
#include "http/json_util.h"
#include "server/service_context.h"

#include <QDir>
#include <QFile>

namespace {
HttpResponse appInfos(const ServiceContext &ctx, const ApiRequest &request)
{
    // Read on every request, so that a demonstration can change the policy
    // or hide a page while the service runs.
    QFile file(QDir(ctx.options.dataDir).filePath(QStringLiteral("app-infos.json")));
    if (!file.open(QIODevice::ReadOnly))
        return refusal(500, request, Msg::ServiceError);
    const auto data = parseBody(ctx.expandBaseUrl(file.readAll()));
    if (!data || !data->is_object())
        return refusal(500, request, Msg::ServiceError);
    return success(request, Msg::Ok, *data);
}
} // namespace

void addAppInfoRoutes(ApiRouter &router)
{
    const ServiceContext &ctx = router.context();
    router.add(HttpMethod::Get, QStringLiteral("app-infos"), ApiRouter::Access::Public,
               [&ctx](const ApiRequest &r) { return appInfos(ctx, r); });
}
