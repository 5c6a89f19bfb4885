#pragma once

#include "models/json_read.h"
#include "models/result.h"
#include "models/status_model.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <optional>

namespace modeljson {
// The envelope's "status": absent when missing or null, otherwise it must be
// an object.
std::optional<StatusModel> readEnvelopeStatus(const boost::json::object &envelope);
} // namespace modeljson

// The envelope that every response body shares: how the call went, and the
// endpoint's payload. Endpoint models derive from it with their payload type.
template <typename T> struct BaseModel {
    std::optional<StatusModel> status;
    // Absent when the body has no "data" or "data" is null; callers check
    // before reading the payload.
    std::optional<T> data;

    // Turns the value of "data" into a T. It reports a malformed payload by
    // throwing (modeljson::ReadError names the member); fromJson turns that
    // into a failed Result, so the throw never leaves the read.
    using PayloadReader = std::function<T(const boost::json::value &)>;

    static Result<BaseModel> fromJson(const boost::json::object &json, const PayloadReader &readPayload)
    {
        return readAs<BaseModel>(json, readPayload);
    }

protected:
    template <typename Model>
    static Result<Model> readAs(const boost::json::object &json, const PayloadReader &readPayload)
    {
        return modeljson::guarded<Model>([&] {
            Model model;
            model.status = modeljson::readEnvelopeStatus(json);
            if (const boost::json::value *payload = modeljson::present(json, "data"))
                model.data = modeljson::within("data", [&] { return readPayload(*payload); });
            return model;
        });
    }
};
