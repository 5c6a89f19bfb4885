/*
 * Reads and writes the device list that comes with a refused sign-in.
 * AuthLoginFailedModel::fromJson takes it from the envelope's payload through readData, which
 * applies readDevice to the entries; the other fromJson methods run the same throwing readers on a
 * bare object and return a Result.
 */
#include "models/auth_login_failed.h"

using namespace modeljson;

namespace authloginfailed {
namespace {

Devices readDevice(const boost::json::object &json)
{
    Devices d;
    // Each member may be missing or null, but a present one must be a string: an id sent as the
    // number 12 throws.
    d.id = optText(json, "id");
    d.source = optText(json, "source");
    d.displayName = optText(json, "device_name");
    d.registeredAt = optText(json, "created_at");
    return d;
}

AuthLoginFailedDataModel readData(const boost::json::object &json)
{
    AuthLoginFailedDataModel data;
    if (const boost::json::array *devices = optArray(json, "devices"))
        data.devices = within("devices", [&] { return readList<Devices>(*devices, readDevice); });
    return data;
}

} // namespace

Result<Devices> Devices::fromJson(const boost::json::object &json)
{
    return guarded<Devices>([&] { return readDevice(json); });
}

boost::json::object Devices::toJson() const
{
    boost::json::object o;
    // Absent members are written as null, which optText reads back as absent, so a device survives
    // writing and reading.
    o.emplace("id", toJsonValue(id));
    o.emplace("source", toJsonValue(source));
    o.emplace("device_name", toJsonValue(displayName));
    o.emplace("created_at", toJsonValue(registeredAt));
    return o;
}

Result<AuthLoginFailedDataModel> AuthLoginFailedDataModel::fromJson(const boost::json::object &json)
{
    return guarded<AuthLoginFailedDataModel>([&] { return readData(json); });
}

boost::json::object AuthLoginFailedDataModel::toJson() const
{
    boost::json::object o;
    // Tests whether there is a list, not whether it has entries; testing for entries would lose
    // the difference between no list and an empty one.
    if (devices) {
        boost::json::array list;
        list.reserve(devices->size());
        for (const Devices &d : *devices)
            list.emplace_back(d.toJson());
        o.emplace("devices", std::move(list));
    }
    return o;
}

} // namespace authloginfailed

Result<AuthLoginFailedModel> AuthLoginFailedModel::fromJson(const boost::json::object &body)
{
    return readAs<AuthLoginFailedModel>(
        body, [](const boost::json::value &data) { return authloginfailed::readData(asObject(data, {})); });
}
