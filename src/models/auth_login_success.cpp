/*
 * Reads and writes the payload of an accepted sign-in: the account and the authorization issued
 * with it. readData nests one throwing reader for each record, and the public fromJson methods
 * turn a throw into a failed Result. Success here means only that the types fit: either record, or
 * a member such as the token, may still be absent, so callers must test the optionals before use.
 */
#include "models/auth_login_success.h"

using namespace modeljson;

namespace authloginsuccess {
namespace {

Authorization readAuthorization(const boost::json::object &json)
{
    Authorization a;
    a.name = optText(json, "name");
    a.token = optText(json, "token");
    a.type = optText(json, "type");
    return a;
}

AuthLoginSuccessDataModel readData(const boost::json::object &json)
{
    AuthLoginSuccessDataModel data;
    // The two records are independent: a missing or null one leaves its optional empty and the
    // other is still read.
    if (const boost::json::object *account = optObject(json, "account"))
        data.account = within("account", [&] { return readAccount(*account); });
    if (const boost::json::object *authorization = optObject(json, "authorization"))
        data.authorization = within("authorization", [&] { return readAuthorization(*authorization); });
    return data;
}

} // namespace

Result<Authorization> Authorization::fromJson(const boost::json::object &json)
{
    return guarded<Authorization>([&] { return readAuthorization(json); });
}

boost::json::object Authorization::toJson() const
{
    boost::json::object o;
    // Inside the record, absent members are written as null, unlike an absent record, which
    // AuthLoginSuccessDataModel::toJson omits.
    o.emplace("name", toJsonValue(name));
    o.emplace("token", toJsonValue(token));
    o.emplace("type", toJsonValue(type));
    return o;
}

Result<AuthLoginSuccessDataModel> AuthLoginSuccessDataModel::fromJson(const boost::json::object &json)
{
    return guarded<AuthLoginSuccessDataModel>([&] { return readData(json); });
}

boost::json::object AuthLoginSuccessDataModel::toJson() const
{
    boost::json::object o;
    if (account)
        o.emplace("account", account->toJson());
    if (authorization)
        o.emplace("authorization", authorization->toJson());
    return o;
}

} // namespace authloginsuccess

Result<AuthLoginSuccessModel> AuthLoginSuccessModel::fromJson(const boost::json::object &body)
{
    // The lambda runs only for a "data" that is present and not null; asObject then rejects
    // anything but an object.
    return readAs<AuthLoginSuccessModel>(
        body, [](const boost::json::value &data) { return authloginsuccess::readData(asObject(data, {})); });
}
