#pragma once

#include "models/account_record.h"
#include "models/base_model.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>

// Records of an accepted sign-in or registration; they belong to
// AuthLoginSuccessModel alone.
namespace authloginsuccess {

using Account = AccountRecord;

// What the service issued to this device.
struct Authorization {
    std::optional<QString> name;  // the device name the service chose
    std::optional<QString> token; // sent with every later request
    std::optional<QString> type;  // carried as received; nothing acts on it

    static Result<Authorization> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

struct AuthLoginSuccessDataModel {
    std::optional<Account> account;
    std::optional<Authorization> authorization;

    static Result<AuthLoginSuccessDataModel> fromJson(const boost::json::object &json);
    // Absent records are left out rather than written as null.
    boost::json::object toJson() const;
};

} // namespace authloginsuccess

// The body of an accepted "auth/login" and of "auth/register".
struct AuthLoginSuccessModel : BaseModel<authloginsuccess::AuthLoginSuccessDataModel> {
    static Result<AuthLoginSuccessModel> fromJson(const boost::json::object &body);
};
