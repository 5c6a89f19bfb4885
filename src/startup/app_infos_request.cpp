/*
 * Asks for app-infos, with or without a time limit, and reads the answer into a model. A missing
 * answer gives nothing without a log line here, while an unreadable body goes through fail.
 */
#include "startup/app_infos_request.h"

#include "api/api_manager.h"
#include "api/with_timeout.h"
#include "utils/console.h"

namespace appinforequest {

QCoro::Task<std::optional<AppInfosModel>> fetch(std::optional<std::chrono::milliseconds> limit, QString errorPrefix)
{
    ApiResult result;
    if (limit) {
        const std::optional<ApiResult> inTime = co_await withTimeout(ApiManager::get(QStringLiteral("app-infos")), *limit);
        if (!inTime)
            co_return std::nullopt;
        result = *inTime;
    } else {
        result = co_await ApiManager::get(QStringLiteral("app-infos"));
    }
    if (!result)
        co_return std::nullopt;

    // Capturing by reference works because errorPrefix is a by-value parameter and lives in the
    // coroutine's frame.
    const auto fail = [&errorPrefix](const QString &error) {
        if (!errorPrefix.isEmpty())
            console::line(errorPrefix + error);
        return std::optional<AppInfosModel>();
    };
    if (!result->is_object())
        co_return fail(QStringLiteral("the body is not a JSON object"));
    Result<AppInfosModel> model = AppInfosModel::fromJson(result->get_object());
    if (!model)
        co_return fail(model.error());
    // The model can be read without its data; refusing that here lets callers use data unchecked.
    if (!model->data)
        co_return fail(QStringLiteral("the body has no \"data\""));
    co_return std::move(model).value();
}

} // namespace appinforequest
