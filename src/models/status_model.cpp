/*
 * Converts the status object both ways; readStatus throws so that an enclosing reader can extend
 * the error path, and fromJson wraps it for a Result. The round trip is not exact: absent errors
 * are written as [] and read back as an empty list.
 */
#include "models/status_model.h"

#include "models/json_read.h"

namespace modeljson {

StatusModel readStatus(const boost::json::object &json)
{
    StatusModel s;
    s.status = optText(json, "status");
    s.message = optText(json, "message");
    if (const boost::json::array *errors = optArray(json, "errors")) {
        QStringList list;
        list.reserve(qsizetype(errors->size()));
        for (std::size_t i = 0; i < errors->size(); ++i) {
            const boost::json::value &e = (*errors)[i];
            // One element that is not a string fails the whole status. For a number at index 1 the
            // path gets "[1]" first, then "errors".
            if (!e.is_string())
                within("errors", [&] { throwWrongType('[' + std::to_string(i) + ']', "a string", e); });
            list.append(toQString(e.get_string()));
        }
        s.errors = std::move(list);
    }
    return s;
}

} // namespace modeljson

Result<StatusModel> StatusModel::fromJson(const boost::json::object &json)
{
    return modeljson::guarded<StatusModel>([&] { return modeljson::readStatus(json); });
}

boost::json::object StatusModel::toJson() const
{
    boost::json::object o;
    o.emplace("status", modeljson::toJsonValue(status));
    o.emplace("message", modeljson::toJsonValue(message));
    boost::json::array list;
    if (errors) {
        list.reserve(std::size_t(errors->size()));
        for (const QString &e : *errors)
            list.emplace_back(modeljson::toJsonString(e));
    }
    o.emplace("errors", std::move(list));
    return o;
}
