// Registration, sign-in with the device limit, sign-out and device removal.
#include "api/api_router.h"
#include "http/json_util.h"
#include "server/service_context.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace json = boost::json;

namespace {
// Builds the payload shared by registration and sign-in. The token is handed over in this object,
// which is why both callers pass the finished response through notStored.
json::object signedIn(const QString &accountNumber, const IssuedDevice &issued)
{
    json::object account;
    account["account_number"] = toJsonString(accountNumber);
    json::object authorization;
    authorization["name"] = toJsonString(issued.device.name);
    authorization["token"] = toJsonString(issued.token);
    authorization["type"] = "Bearer";
    json::object data;
    data["account"] = std::move(account);
    data["authorization"] = std::move(authorization);
    return data;
}

// Gives login the list to show when the account is full. The id of an item is what devices/delete/
// takes as its last path segment. Tokens are left out, so the list alone signs nobody in.
json::object deviceList(const QList<Device> &devices)
{
    json::array list;
    for (const Device &d : devices) {
        json::object item;
        item["id"] = toJsonString(d.id);
        item["source"] = toJsonString(d.source);
        item["device_name"] = toJsonString(d.name);
        item["created_at"] = toJsonString(d.createdAt);
        list.push_back(std::move(item));
    }
    json::object data;
    data["devices"] = std::move(list);
    return data;
}

// Creates an account and its first device as one unit. Each step runs only if the one before
// succeeded, so a single check of issued covers a transaction that did not start, a failed account
// and a failed device. In the pair from createAccount, first is the id that addDevice needs and
// second the number shown to the user.
HttpResponse registerAccount(ServiceContext &ctx, const ApiRequest &request)
{
    Transaction tx(ctx.db);
    const auto account = tx.active() ? ctx.accounts.createAccount() : std::nullopt;
    const auto issued = account ? ctx.accounts.addDevice(account->first, request.platform) : std::nullopt;
    if (!issued || !tx.commit())
        return refusal(500, request, Msg::ServiceError);
    return notStored(success(request, Msg::Registered, signedIn(account->second, *issued)));
}

// Checks the body before touching the database, then looks up the account, counts its devices and
// adds one. Unlike registration it never creates an account: an unknown number ends in 404.
HttpResponse login(ServiceContext &ctx, const ApiRequest &request)
{
    const auto body = parseBody(request.raw.body);
    if (!body || !body->is_object())
        return refusal(400, request, Msg::MalformedJson);
    const json::value *number = body->as_object().if_contains("account_number");
    if (!number || !number->is_string() || !Accounts::isAccountNumber(toQString(number->as_string())))
        return refusal(400, request, Msg::InvalidAccountNumber);
    const QString accountNumber = toQString(number->as_string());

    // Opened before the lookup so that counting the devices and adding one belong to the same
    // transaction. The returns before commit have only read.
    Transaction tx(ctx.db);
    const auto accountId = tx.active() ? ctx.accounts.findAccount(accountNumber) : std::nullopt;
    if (!accountId)
        return refusal(404, request, Msg::AccountNotFound);
    const auto devices = ctx.accounts.devices(*accountId);
    if (!devices)
        return refusal(500, request, Msg::ServiceError);
    // A full device list is not a failure of the request: the client shows the
    // list and lets the user make room, so it goes out as a 200 "warning".
    if (devices->size() >= ctx.options.deviceLimit)
        return envelope(200, "warning", request.text(Msg::DeviceLimit), deviceList(*devices));
    const auto issued = ctx.accounts.addDevice(*accountId, request.platform);
    if (!issued || !tx.commit())
        return refusal(500, request, Msg::ServiceError);
    return notStored(success(request, Msg::LoggedIn, signedIn(accountNumber, *issued)));
}

// Reads request.session without a check, so its route has to stay registered with Access::Device.
HttpResponse logout(ServiceContext &ctx, const ApiRequest &request)
{
    // Signing out gives the device's place on the account back.
    if (!ctx.accounts.deleteDevice(request.session->accountId, request.session->device.id))
        return refusal(500, request, Msg::ServiceError);
    ctx.tunnelChanged();
    return success(request, Msg::LoggedOut, nullptr);
}

// Removes a device by account number instead of by session, because a client turned away by the
// limit in login has no token yet. Both values are checked for form before the database is asked.
HttpResponse deleteDevice(ServiceContext &ctx, const ApiRequest &request)
{
    const QString deviceId = request.segments.last();
    if (!Accounts::isDeviceId(deviceId))
        return refusal(400, request, Msg::InvalidDeviceId);
    const QString accountNumber = QString::fromLatin1(request.header("accountNumber"));
    if (!Accounts::isAccountNumber(accountNumber))
        return refusal(400, request, Msg::InvalidAccountNumber);
    const auto accountId = ctx.accounts.findAccount(accountNumber);
    if (!accountId)
        return refusal(404, request, Msg::AccountNotFound);
    // The account id goes along with the device id, so the number in the header has to belong to
    // the account that the device is removed from.
    if (!ctx.accounts.deleteDevice(*accountId, deviceId))
        return refusal(404, request, Msg::DeviceNotFound);
    // Comes after the row is deleted, so that the tunnel is brought in line with the remaining
    // devices.
    ctx.tunnelChanged();
    return success(request, Msg::DeviceRemoved, nullptr);
}
} // namespace

void addAuthRoutes(ApiRouter &router)
{
    using M = HttpMethod;
    using A = ApiRouter::Access;
    ServiceContext &ctx = router.context();
    router.add(M::Get, QStringLiteral("auth/register"), A::Public,
               [&ctx](const ApiRequest &r) { return registerAccount(ctx, r); });
    router.add(M::Post, QStringLiteral("auth/login"), A::Public,
               [&ctx](const ApiRequest &r) { return login(ctx, r); });
    router.add(M::Get, QStringLiteral("auth/logout"), A::Device,
               [&ctx](const ApiRequest &r) { return logout(ctx, r); });
    router.add(M::Get, QStringLiteral("devices/delete/*"), A::Public,
               [&ctx](const ApiRequest &r) { return deleteDevice(ctx, r); });
}
