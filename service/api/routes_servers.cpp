// The catalogue, the easy-connect choice and issuing tunnel configurations.
#include "api/api_router.h"
#include "http/json_util.h"
#include "server/service_context.h"
#include "wireguard/wireguard_config.h"

#include <boost/json/object.hpp>

namespace json = boost::json;

namespace {
// Both bounds are inclusive: 256 entries pass and 257 are refused. The length is counted in UTF-16
// units after trimming.
constexpr qsizetype maxSplitApps = 256;
constexpr qsizetype maxSplitAppLength = 1024;

// The defaults stand for a request that names neither parameter: split tunneling off and no apps.
struct SplitTunneling {
    bool enabled = false;
    QStringList apps;
};

// "split_tunneling_enabled" is "0" or "1"; "split_tunneling_apps", when
// present, a JSON array of non-empty strings. Other parameters are ignored.
std::optional<SplitTunneling> readSplitTunneling(const ApiRequest &request)
{
    // Null from here on means a malformed query, which connect answers with 400. Leaving the
    // parameters out is valid and yields the defaults.
    const auto query = request.formQuery();
    if (!query)
        return std::nullopt;
    SplitTunneling out;
    // These flags make a repeated parameter an error, so the result never depends on which of two
    // values came last.
    bool seenEnabled = false;
    bool seenApps = false;
    for (const auto &[key, value] : *query) {
        if (key == u"split_tunneling_enabled") {
            if (seenEnabled || (value != u"0" && value != u"1"))
                return std::nullopt;
            seenEnabled = true;
            out.enabled = value == u"1";
        } else if (key == u"split_tunneling_apps") {
            // The two parameters are independent: a list is kept even when the switch is "0" or
            // absent.
            if (seenApps)
                return std::nullopt;
            seenApps = true;
            const auto parsed = parseBody(value.toUtf8());
            if (!parsed || !parsed->is_array() || parsed->as_array().size() > std::size_t(maxSplitApps))
                return std::nullopt;
            for (const json::value &entry : parsed->as_array()) {
                if (!entry.is_string())
                    return std::nullopt;
                // Trimmed before the checks, so an entry of blanks counts as empty and fails the
                // whole request instead of being skipped.
                const QString app = toQString(entry.as_string()).trimmed();
                if (app.isEmpty() || app.size() > maxSplitAppLength)
                    return std::nullopt;
                out.apps << app;
            }
        }
    }
    return out;
}

QString hostOf(const QString &endpoint)
{
    QString host = endpoint.left(endpoint.lastIndexOf(u':'));
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    return host;
}

// Both easyConnect and connect start from this object. Its server_token is the value a client puts
// at the end of servers/connect/ to get the configuration. The country, city and server pointers
// must all be set.
json::object serverSummary(const ServerPlace &place)
{
    json::object data;
    data["flag"] = toJsonString(place.country->flag);
    data["location"] = toJsonString(place.city->name + QStringLiteral(", ") + place.country->name);
    data["country_code"] = toJsonString(place.country->key);
    data["city_code"] = toJsonString(place.city->key);
    data["code"] = toJsonString(place.server->code);
    data["server_token"] = toJsonString(place.server->token);
    data["protocol"] = toJsonString(place.server->protocol);
    return data;
}

// The WireGuard server with the fewest devices; the catalogue's order breaks ties.
std::optional<ServerPlace> easyConnectServer(ServiceContext &ctx)
{
    // Null when the counts cannot be read, and also when the catalogue has no WireGuard server.
    const auto counts = ctx.grants.grantCounts();
    if (!counts)
        return std::nullopt;
    std::optional<ServerPlace> best;
    qint64 bestCount = 0;
    for (const ServerPlace &place : ctx.catalogue.wireguardServers()) {
        // A server that has no entry in the counts gets the default value 0, so an unused server
        // beats one in use.
        const qint64 count = counts->value(place.server->token);
        // The strict comparison keeps the earlier server on a tie: counts of 3, 1, 1 pick the
        // second server. Testing best first lets the first server in whatever its count is.
        if (!best || count < bestCount) {
            best = place;
            bestCount = count;
        }
    }
    return best;
}

HttpResponse list(const ServiceContext &ctx, const ApiRequest &request)
{
    return success(request, Msg::Ok, ctx.catalogue.toJson());
}

// Only suggests a server: nothing is reserved or recorded, so a later connect with an empty token
// chooses afresh and may get another one.
HttpResponse easyConnect(ServiceContext &ctx, const ApiRequest &request)
{
    const auto place = easyConnectServer(ctx);
    if (!place)
        return refusal(404, request, Msg::ServerNotFound);
    return success(request, Msg::Ok, serverSummary(*place));
}

// Settles the server and the split tunneling settings first, so a bad request is refused before
// anything is written. The settings and the grant then share one transaction, and the
// configuration is built only once that is committed.
HttpResponse connect(ServiceContext &ctx, const ApiRequest &request)
{
    // An empty token means the client has no server chosen yet: it takes the
    // one easy connect would have offered.
    const QString token = request.segments.last();
    std::optional<ServerPlace> place;
    if (token.isEmpty()) {
        place = easyConnectServer(ctx);
    } else {
        if (!Catalogue::isServerToken(token))
            return refusal(400, request, Msg::InvalidServerToken);
        place = ctx.catalogue.find(token);
    }
    if (!place)
        return refusal(404, request, Msg::ServerNotFound);
    const auto split = readSplitTunneling(request);
    if (!split)
        return refusal(400, request, Msg::InvalidSplitTunneling);

    const QString deviceId = request.session->device.id;
    json::object data = serverSummary(*place);
    // The address comes from the service's own endpoint, not from the chosen server, so it is the
    // same for every entry in the catalogue.
    data["ip"] = toJsonString(hostOf(ctx.endpoint));

    Transaction tx(ctx.db);
    // Recorded for every protocol. A request without the parameters also records, storing "off"
    // and an empty list for the device.
    if (!tx.active() || !ctx.grants.recordSplitTunneling(deviceId, split->enabled, split->apps))
        return refusal(500, request, Msg::ServiceError);

    if (place->server->protocol != u"wireguard") {
        // No OpenVPN here: the server is listed, but it has no configuration to give.
        data["config"] = nullptr;
        // The split tunneling settings are kept even though there is no configuration to return.
        if (!tx.commit())
            return refusal(500, request, Msg::ServiceError);
        return success(request, Msg::Ok, std::move(data));
    }

    const auto grant = ctx.grants.grantFor(deviceId, place->server->token);
    // The key of the interface takes precedence. The key pair belonging to the chosen server is
    // fetched only when the interface key is empty.
    QByteArray peerKey = ctx.interfacePublicKey;
    if (peerKey.isEmpty()) {
        const auto serverKeys = ctx.grants.serverKeys(place->server->token);
        peerKey = serverKeys ? serverKeys->publicKey : QByteArray();
    }
    // Returning here skips the commit, so the settings recorded above are not committed without a
    // usable grant and peer key.
    if (!grant || peerKey.isEmpty())
        return refusal(500, request, Msg::ServiceError);
    if (!tx.commit())
        return refusal(500, request, Msg::ServiceError);
    // Synced on every connect, after the commit: the interface may have been
    // recreated since, and a peer must never be there without its row.
    ctx.tunnelChanged(refusal(503, request, Msg::PeerFailed));
    // Contains the device's private key, hence notStored on the response. Base64 lets the
    // multi-line text travel as a single JSON string.
    const QByteArray config = wireGuardConfig({grant->keys.privateKey, grant->address, peerKey, ctx.endpoint,
                                               ctx.options.wgAllowedIps, ctx.options.wgDns});
    data["config"] = json::string(config.toBase64().toStdString());
    return notStored(success(request, Msg::Ok, std::move(data)));
}
} // namespace

void addServerRoutes(ApiRouter &router)
{
    using M = HttpMethod;
    using A = ApiRouter::Access;
    ServiceContext &ctx = router.context();
    router.add(M::Get, QStringLiteral("servers/list"), A::Device,
               [&ctx](const ApiRequest &r) { return list(ctx, r); });
    router.add(M::Get, QStringLiteral("servers/get-easy-connect"), A::Device,
               [&ctx](const ApiRequest &r) { return easyConnect(ctx, r); });
    // The part matched by the star is the server token, which may be empty. Access::Device is
    // required because connect reads the device id from the session.
    router.add(M::Get, QStringLiteral("servers/connect/*"), A::Device,
               [&ctx](const ApiRequest &r) { return connect(ctx, r); });
}
