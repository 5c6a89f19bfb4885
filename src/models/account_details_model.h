#pragma once

#include "models/account_record.h"
#include "models/base_model.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>

// Records of the "account/me" payload.
namespace accountdetails {

using Account = AccountRecord;

struct Device {
    std::optional<QString> name; // "name": how the service lists this device

    static Result<Device> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

struct AccountDetailsDataModel {
    std::optional<Account> account;
    std::optional<Device> device;

    static Result<AccountDetailsDataModel> fromJson(const boost::json::object &json);
    // Absent records are left out rather than written as null.
    boost::json::object toJson() const;
};

} // namespace accountdetails

// The body of "account/me": whose account the stored device token belongs to.
struct AccountDetailsModel : BaseModel<accountdetails::AccountDetailsDataModel> {
    static Result<AccountDetailsModel> fromJson(const boost::json::object &body);
};
