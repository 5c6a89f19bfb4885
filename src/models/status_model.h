#pragma once

#include "models/result.h"

#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <optional>

// The "status" object of every response envelope. Callers act on the outcome
// words "success" and "warning"; anything else is a failure whose first error
// (or, failing that, the message) is what the user is shown.
struct StatusModel {
    std::optional<QString> status;
    std::optional<QString> message;
    std::optional<QStringList> errors;

    static Result<StatusModel> fromJson(const boost::json::object &json);
    // "status" and "message" as null when absent; "errors" as an empty array
    // when absent.
    boost::json::object toJson() const;
};

namespace modeljson {
// Throwing form, for readers that nest a status (the envelope).
StatusModel readStatus(const boost::json::object &json);
} // namespace modeljson
