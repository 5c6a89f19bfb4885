/*
 * Looks up fields inside the nested "status" object of a decoded body, turning each missing or
 * mistyped step into an empty result instead of an exception.
 */
#include "api/envelope.h"

#include "models/json_read.h"

namespace envelope {

namespace {
// The pointer refers into body, so it must not outlive it.
const boost::json::object *statusObject(const boost::json::value &body)
{
    if (!body.is_object())
        return nullptr;
    const boost::json::value *status = body.get_object().if_contains("status");
    return status && status->is_object() ? &status->get_object() : nullptr;
}
} // namespace

bool hasStatus(const boost::json::value &body)
{
    // Presence alone counts: {"status": null} gives true here, yet statusWord() returns an empty
    // string for it.
    return body.is_object() && body.get_object().contains("status");
}

QString statusWord(const boost::json::value &body)
{
    const boost::json::object *status = statusObject(body);
    const boost::json::value *word = status ? status->if_contains("status") : nullptr;
    return word && word->is_string() ? modeljson::toQString(word->get_string()) : QString();
}

std::optional<QString> firstError(const boost::json::value &body)
{
    const boost::json::object *status = statusObject(body);
    const boost::json::value *errors = status ? status->if_contains("errors") : nullptr;
    // The empty check must precede front(), which needs at least one element.
    if (!errors || !errors->is_array() || errors->get_array().empty())
        return std::nullopt;
    const boost::json::value &first = errors->get_array().front();
    // Later entries are not searched: [5, "full"] yields nothing.
    if (!first.is_string())
        return std::nullopt;
    return modeljson::toQString(first.get_string());
}

} // namespace envelope
