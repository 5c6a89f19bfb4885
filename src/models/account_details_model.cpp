/*
 * Turns the account details payload into typed records and back. The readers in the unnamed
 * namespace throw on a value of the wrong type, so they can nest; the public fromJson methods run
 * them under guarded and give a Result instead. AccountDetailsModel::fromJson reaches the same
 * readData through the envelope reader, so both ways in apply the same rules.
 */
#include "models/account_details_model.h"

using namespace modeljson;

namespace accountdetails {
namespace {

Device readDevice(const boost::json::object &json)
{
    Device d;
    d.name = optText(json, "name");
    return d;
}

AccountDetailsDataModel readData(const boost::json::object &json)
{
    AccountDetailsDataModel data;
    // A missing or null "account" gives a null pointer here and leaves the optional empty; any
    // other value that is not an object throws.
    if (const boost::json::object *account = optObject(json, "account"))
        data.account = within("account", [&] { return readAccount(*account); });
    if (const boost::json::object *device = optObject(json, "device"))
        data.device = within("device", [&] { return readDevice(*device); });
    return data;
}

} // namespace

Result<Device> Device::fromJson(const boost::json::object &json)
{
    return guarded<Device>([&] { return readDevice(json); });
}

boost::json::object Device::toJson() const
{
    boost::json::object o;
    o.emplace("name", toJsonValue(name));
    return o;
}

Result<AccountDetailsDataModel> AccountDetailsDataModel::fromJson(const boost::json::object &json)
{
    return guarded<AccountDetailsDataModel>([&] { return readData(json); });
}

boost::json::object AccountDetailsDataModel::toJson() const
{
    boost::json::object o;
    if (account)
        o.emplace("account", account->toJson());
    if (device)
        o.emplace("device", device->toJson());
    return o;
}

} // namespace accountdetails

Result<AccountDetailsModel> AccountDetailsModel::fromJson(const boost::json::object &body)
{
    return readAs<AccountDetailsModel>(
        body, [](const boost::json::value &data) { return accountdetails::readData(asObject(data, {})); });
}
