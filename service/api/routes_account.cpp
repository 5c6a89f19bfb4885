// The signed-in account: who it is, why people leave, and leaving.
#include "api/api_router.h"
#include "http/json_util.h"
#include "server/service_context.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace json = boost::json;

namespace {
// One reason with its text in English and Turkish.
struct DeleteReason {
    int id;
    const char *en;
    const char *tr;
};

// The id is saved as text with each feedback row, so renumbering these would change what saved
// rows mean.
constexpr DeleteReason deleteReasons[] = {
    {1, "I don't use the VPN any more", "VPN'i artık kullanmıyorum"},
    {2, "The connection is too slow", "Bağlantı çok yavaş"},
    {3, "I couldn't connect reliably", "Güvenilir şekilde bağlanamadım"},
    {4, "The server I need is missing", "İhtiyacım olan sunucu yok"},
    {5, "I found another service", "Başka bir servis buldum"},
    {6, "Privacy concerns", "Gizlilik endişeleri"},
    {7, "Other", "Diğer"},
};

// Compares as text, so "3" is found while "03" and " 3" are not. The result points into the static
// table and stays valid; null means no such id.
const DeleteReason *findReason(const QString &id)
{
    for (const DeleteReason &reason : deleteReasons) {
        if (QString::number(reason.id) == id)
            return &reason;
    }
    return nullptr;
}

// Reads the session without testing it, which relies on the route being registered with device
// access.
HttpResponse me(const ApiRequest &request)
{
    json::object account;
    account["account_number"] = toJsonString(request.session->accountNumber);
    json::object device;
    device["id"] = toJsonString(request.session->device.id);
    device["name"] = toJsonString(request.session->device.name);
    json::object data;
    data["account"] = std::move(account);
    data["device"] = std::move(device);
    return success(request, Msg::Ok, std::move(data));
}

// Turkish texts go out for "tr" and English ones for every other language.
HttpResponse reasons(const ServiceContext &ctx, const ApiRequest &request)
{
    json::array items;
    for (const DeleteReason &reason : deleteReasons) {
        json::object item;
        item["id"] = reason.id;
        item["reason"] = json::string(request.language == u"tr" ? reason.tr : reason.en);
        items.push_back(std::move(item));
    }
    // The options decide whether the list is wrapped in an "items" object or is itself the data.
    if (ctx.options.reasonsShape == ReasonsShape::Items)
        return success(request, Msg::Ok, json::object{{"items", std::move(items)}});
    return success(request, Msg::Ok, std::move(items));
}

// Checks type, reason and message in that order and answers with the first failure, before the
// database is touched. "advice" only saves feedback; "delete" also removes the account.
HttpResponse deleteAccount(ServiceContext &ctx, const ApiRequest &request)
{
    const auto body = parseBody(request.raw.body);
    if (!body || !body->is_object())
        return refusal(400, request, Msg::MalformedJson);
    const json::object &o = body->as_object();
    // A missing member and one of another type both give nullopt, so a reason sent as the number 3
    // is refused while "3" is accepted.
    const auto textOf = [&o](const char *key) -> std::optional<QString> {
        const json::value *v = o.if_contains(key);
        if (!v || !v->is_string())
            return std::nullopt;
        return toQString(v->as_string());
    };
    const auto type = textOf("type");
    if (!type || (*type != u"delete" && *type != u"advice"))
        return refusal(400, request, Msg::InvalidDeleteType);
    const auto reason = textOf("reason");
    if (!reason || !findReason(*reason))
        return refusal(400, request, Msg::InvalidDeleteReason);
    const auto text = textOf("message");
    // A message of spaces alone counts as missing; what is saved below is the trimmed text.
    if (!text || text->trimmed().isEmpty())
        return refusal(400, request, Msg::MessageRequired);

    const bool deleting = *type == u"delete";
    const qint64 accountId = request.session->accountId;
    // Saving the feedback and deleting the account belong to one transaction. The && chain stops
    // at the first failure, so the commit is reached only when every earlier step succeeded.
    Transaction tx(ctx.db);
    // Feedback of a deleted account is kept, but no longer tied to anyone.
    const bool ok = tx.active() &&
                    ctx.db.exec(QStringLiteral("INSERT INTO feedback (account_id, type, reason, message, "
                                               "created_at) VALUES (?, ?, ?, ?, ?)"),
                                {deleting ? QVariant() : QVariant(accountId), *type, *reason, text->trimmed(),
                                 nowText()}) &&
                    (!deleting || ctx.accounts.deleteAccount(accountId)) && tx.commit();
    if (!ok)
        return refusal(500, request, Msg::ServiceError);
    // Comes after the commit, so a failed deletion returns before this notice; advice leaves the
    // accounts as they were and needs none.
    if (deleting)
        ctx.tunnelChanged();
    return success(request, deleting ? Msg::AccountDeleted : Msg::FeedbackSaved, nullptr);
}
} // namespace

void addAccountRoutes(ApiRouter &router)
{
    using M = HttpMethod;
    using A = ApiRouter::Access;
    // The lambdas below hold this reference, so the context must outlive the router's routes. The
    // two handlers that read the session are registered with device access; the reasons list needs
    // no session and is public.
    ServiceContext &ctx = router.context();
    router.add(M::Get, QStringLiteral("account/me"), A::Device, [](const ApiRequest &r) { return me(r); });
    router.add(M::Get, QStringLiteral("account/delete-reasons"), A::Public,
               [&ctx](const ApiRequest &r) { return reasons(ctx, r); });
    router.add(M::Post, QStringLiteral("account/delete"), A::Device,
               [&ctx](const ApiRequest &r) { return deleteAccount(ctx, r); });
}
