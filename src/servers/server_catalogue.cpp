/*
 * Requests the server list, logs the answer and reads it into a ServersModel, giving an empty
 * result when either step fails.
 */
#include "servers/server_catalogue.h"

#include "api/api_manager.h"
#include "utils/console.h"

#include <boost/json/serialize.hpp>

namespace servercatalogue {

QCoro::Task<std::optional<ServersModel>> fetch()
{
    const ApiResult result = co_await ApiManager::get(QStringLiteral("servers/list"));
    // Logged before any check, so that a body that cannot be read still shows in the log; "false"
    // marks a missing answer.
    console::line(result ? QString::fromStdString(boost::json::serialize(*result)) : QStringLiteral("false"));
    if (!result)
        co_return std::nullopt;
    // get_object() needs a JSON object, so an array or a plain value is made a failure here and is
    // logged like a reading error.
    Result<ServersModel> model = result->is_object()
                                     ? ServersModel::fromJson(result->get_object())
                                     : Result<ServersModel>::failure(QStringLiteral("the answer is not a JSON object"));
    if (!model) {
        console::line(QStringLiteral("Error fetching servers: ") + model.error());
        co_return std::nullopt;
    }
    co_return std::move(model).value();
}

} // namespace servercatalogue
