/*
 * Turns a JSON file of countries, cities and servers into an ordered tree, checks it on the way,
 * and writes the same shape back out for clients. load() handles the file and the JSON syntax,
 * then hands the parsed value to fromJson(), which stops at the first problem and returns no
 * partial catalogue. The lookups afterwards walk the tree in order and hand out pointers into it,
 * so the catalogue must outlive their results and stay unchanged meanwhile.
 */
#include "store/catalogue.h"

#include "http/json_util.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <boost/json/parse.hpp>

namespace json = boost::json;

namespace {
// Carries the error target and the current place in the document through the checks, so that a
// message can say where it applies. The error pointer is borrowed and must not be null.
struct Reader {
    QString *error;
    QString where;

    // Always returns false, which lets a check report and leave in one return statement.
    bool fail(const QString &what)
    {
        *error = where + QStringLiteral(": ") + what;
        return false;
    }

    // Null means the message has already been written; callers just stop and must not overwrite
    // it.
    const json::object *object(const json::value &v, const char *what)
    {
        if (const auto *o = v.if_object())
            return o;
        fail(QString::fromLatin1(what) + QStringLiteral(" must be an object"));
        return nullptr;
    }

    // Missing, of another type and empty are treated alike, and out is left untouched in those
    // cases.
    bool text(const json::object &o, const char *key, QString *out)
    {
        const json::value *v = o.if_contains(key);
        if (!v || !v->is_string() || v->as_string().empty())
            return fail(QStringLiteral("\"%1\" must be a non-empty string").arg(QString::fromLatin1(key)));
        *out = toQString(v->as_string());
        return true;
    }
};
} // namespace

bool Catalogue::isServerToken(const QString &text)
{
    // The pattern is anchored at both ends, so a valid run of characters inside longer text does
    // not pass.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{8,64}")));
    return pattern.match(text).hasMatch();
}

std::optional<Catalogue> Catalogue::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("catalogue ") + path + QStringLiteral(": cannot read it");
        return std::nullopt;
    }
    boost::system::error_code ec;
    const QByteArray bytes = file.readAll();
    // With an error code argument the parser reports bad syntax through ec instead of throwing.
    // The view does not copy, so bytes has to live until the parse is done.
    const json::value value =
        json::parse(json::string_view(bytes.constData(), std::size_t(bytes.size())), ec);
    if (ec) {
        *error = QStringLiteral("catalogue ") + path + QStringLiteral(": not valid JSON");
        return std::nullopt;
    }
    auto catalogue = fromJson(value, error);
    // Puts the file in front of the place that fromJson() named, for example: catalogue c.json:
    // country DE: "code" must be a non-empty string.
    if (!catalogue)
        *error = QStringLiteral("catalogue ") + path + QStringLiteral(": ") + *error;
    return catalogue;
}

std::optional<Catalogue> Catalogue::fromJson(const json::value &value, QString *error)
{
    Reader r{error, QStringLiteral("top level")};
    const json::object *root = r.object(value, "the catalogue");
    if (!root)
        return std::nullopt;
    const json::value *servers = root->if_contains("servers");
    // When "servers" is absent no check has run and no message exists yet, so the branch below
    // writes one. When it has the wrong type, object() has already explained that.
    const json::object *countries = servers ? r.object(*servers, "\"servers\"") : nullptr;
    if (!countries) {
        if (!servers)
            r.fail(QStringLiteral("\"servers\" is missing"));
        return std::nullopt;
    }

    Catalogue catalogue;
    // One set for the whole catalogue, not one per city, because find() identifies a server by its
    // token alone.
    QSet<QString> tokens;
    for (const auto &[countryKey, countryValue] : *countries) {
        CatalogueCountry country;
        country.key = toQString(countryKey);
        // Must be set before the checks of this country, or their messages would name the last
        // city of the country before it.
        r.where = QStringLiteral("country ") + country.key;
        const json::object *c = r.object(countryValue, "a country");
        // A null here has three causes: the country is no object, the member is missing, or the
        // member is no object. Just the missing member still needs a message; object() reported
        // the other two. The cities and city details below follow the same pattern.
        const json::object *details =
            c && c->if_contains("country") ? r.object(c->at("country"), "\"country\"") : nullptr;
        if (!details) {
            if (c && !c->if_contains("country"))
                r.fail(QStringLiteral("\"country\" is missing"));
            return std::nullopt;
        }
        if (!r.text(*details, "code", &country.code) || !r.text(*details, "flag", &country.flag) ||
            !r.text(*details, "country", &country.name))
            return std::nullopt;
        const json::object *cities =
            c->if_contains("cities") ? r.object(c->at("cities"), "\"cities\"") : nullptr;
        if (!cities) {
            if (!c->if_contains("cities"))
                r.fail(QStringLiteral("\"cities\" is missing"));
            return std::nullopt;
        }
        // An empty "cities" object passes: the country is kept with no cities. An empty "servers"
        // array is likewise accepted.
        for (const auto &[cityKey, cityValue] : *cities) {
            CatalogueCity city;
            city.key = toQString(cityKey);
            r.where = QStringLiteral("city %1/%2").arg(country.key, city.key);
            const json::object *cityObject = r.object(cityValue, "a city");
            const json::object *cityDetails = cityObject && cityObject->if_contains("city")
                                                  ? r.object(cityObject->at("city"), "\"city\"")
                                                  : nullptr;
            if (!cityDetails) {
                if (cityObject && !cityObject->if_contains("city"))
                    r.fail(QStringLiteral("\"city\" is missing"));
                return std::nullopt;
            }
            if (!r.text(*cityDetails, "code", &city.code) || !r.text(*cityDetails, "city", &city.name))
                return std::nullopt;
            const json::value *list = cityObject->if_contains("servers");
            if (!list || !list->is_array()) {
                r.fail(QStringLiteral("\"servers\" must be an array"));
                return std::nullopt;
            }
            for (const json::value &serverValue : list->as_array()) {
                const json::object *s = r.object(serverValue, "a server");
                CatalogueServer server;
                // The test of s comes first because the text() calls dereference it.
                if (!s || !r.text(*s, "code", &server.code) || !r.text(*s, "protocol", &server.protocol) ||
                    !r.text(*s, "server_token", &server.token))
                    return std::nullopt;
                if (server.protocol != u"wireguard" && server.protocol != u"openvpn") {
                    r.fail(QStringLiteral("protocol must be wireguard or openvpn"));
                    return std::nullopt;
                }
                if (!isServerToken(server.token)) {
                    r.fail(QStringLiteral("server_token must be 8 to 64 letters and digits"));
                    return std::nullopt;
                }
                // The same token in two places, say one in DE and one in FR, would make find()
                // return the first and hide the second, so the load is refused.
                if (tokens.contains(server.token)) {
                    r.fail(QStringLiteral("server_token %1 appears twice").arg(server.token));
                    return std::nullopt;
                }
                tokens.insert(server.token);
                city.servers << server;
            }
            country.cities << city;
        }
        // Appended after its cities are complete, since the list stores a copy and later changes
        // to country would not reach it.
        catalogue.m_countries << country;
    }
    return catalogue;
}

json::object Catalogue::toJson() const
{
    json::object countries;
    for (const CatalogueCountry &country : m_countries) {
        json::object cities;
        for (const CatalogueCity &city : country.cities) {
            json::array servers;
            for (const CatalogueServer &server : city.servers) {
                servers.push_back(json::object{{"code", toJsonString(server.code)},
                                               {"protocol", toJsonString(server.protocol)},
                                               {"server_token", toJsonString(server.token)}});
            }
            json::object cityObject;
            cityObject["city"] =
                json::object{{"code", toJsonString(city.code)}, {"city", toJsonString(city.name)}};
            cityObject["servers"] = std::move(servers);
            cities[toJsonKey(city.key)] = std::move(cityObject);
        }
        json::object countryObject;
        json::object details;
        details["code"] = toJsonString(country.code);
        details["flag"] = toJsonString(country.flag);
        details["country"] = toJsonString(country.name);
        countryObject["country"] = std::move(details);
        countryObject["cities"] = std::move(cities);
        countries[toJsonKey(country.key)] = std::move(countryObject);
    }
    json::object data;
    data["servers"] = std::move(countries);
    return data;
}

// A linear scan that stops at the first match, which is the sole one because loading refuses
// duplicate tokens. The pointers refer to elements of m_countries and dangle once the catalogue is
// destroyed or replaced.
std::optional<ServerPlace> Catalogue::find(const QString &serverToken) const
{
    for (const CatalogueCountry &country : m_countries)
        for (const CatalogueCity &city : country.cities)
            for (const CatalogueServer &server : city.servers)
                if (server.token == serverToken)
                    return ServerPlace{&country, &city, &server};
    return std::nullopt;
}

// Keeps catalogue order and leaves out openvpn entries, so the result can be shorter than
// serverCount(). The pointers have the same lifetime as those from find().
QList<ServerPlace> Catalogue::wireguardServers() const
{
    QList<ServerPlace> out;
    for (const CatalogueCountry &country : m_countries)
        for (const CatalogueCity &city : country.cities)
            for (const CatalogueServer &server : city.servers)
                if (server.protocol == u"wireguard")
                    out << ServerPlace{&country, &city, &server};
    return out;
}

qsizetype Catalogue::serverCount() const
{
    qsizetype n = 0;
    for (const CatalogueCountry &country : m_countries)
        for (const CatalogueCity &city : country.cities)
            n += city.servers.size();
    return n;
}
