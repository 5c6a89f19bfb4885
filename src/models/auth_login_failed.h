#pragma once

#include "models/base_model.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>
#include <vector>

// Records of a sign-in refused because the account's device list is full;
// they belong to AuthLoginFailedModel alone.
namespace authloginfailed {

// One device registered to the account.
struct Devices {
    std::optional<QString> id;           // "id": the removal request names the device by it
    std::optional<QString> source;       // "source": the device's platform
    std::optional<QString> displayName;  // "device_name"
    std::optional<QString> registeredAt; // "created_at", kept as received

    static Result<Devices> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

struct AuthLoginFailedDataModel {
    // In the order received. Stays editable: the removal screen drops entries
    // as devices are removed.
    std::optional<std::vector<Devices>> devices;

    static Result<AuthLoginFailedDataModel> fromJson(const boost::json::object &json);
    // "devices" is left out when absent; an empty list is an empty array.
    boost::json::object toJson() const;
};

} // namespace authloginfailed

// The body of an "auth/login" refused with the status "warning". Whether a
// body is this or an AuthLoginSuccessModel is the caller's call, made from the
// raw status before reading.
struct AuthLoginFailedModel : BaseModel<authloginfailed::AuthLoginFailedDataModel> {
    static Result<AuthLoginFailedModel> fromJson(const boost::json::object &body);
};
