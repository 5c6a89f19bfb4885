#pragma once

#include "models/result.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>

// The account as both "account/me" and the sign-in answers describe it. Each
// of those models names it as its own Account; the record is one.
struct AccountRecord {
    std::optional<QString> accountNumber; // "account_number"

    static Result<AccountRecord> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

namespace modeljson {
// The throwing reader the models' own readers nest.
AccountRecord readAccount(const boost::json::object &json);
} // namespace modeljson
