/*
 * Picks the "status" object out of a response envelope for BaseModel::readAs, which calls this
 * before reading the payload.
 */
#include "models/base_model.h"

namespace modeljson {

std::optional<StatusModel> readEnvelopeStatus(const boost::json::object &envelope)
{
    const boost::json::object *status = optObject(envelope, "status");
    if (!status)
        return std::nullopt;
    return within("status", [&] { return readStatus(*status); });
}

} // namespace modeljson
