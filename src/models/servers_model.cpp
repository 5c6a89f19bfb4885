/*
 * Reads the server catalogue into nested records and writes the records back as JSON. Each level
 * has a plain read function that calls the one below it and lets ReadError pass, so an error
 * gathers its path on the way out. The fromJson members wrap these same functions in guarded,
 * where the exception becomes a failed Result. Nested levels must therefore call the read
 * functions and not fromJson, or the path would be cut short.
 */
#include "models/servers_model.h"

using namespace modeljson;

namespace servers {
namespace {

Server readServer(const boost::json::object &json)
{
    Server s;
    s.code = optText(json, "code");
    s.protocol = optText(json, "protocol");
    s.serverToken = optText(json, "server_token");
    return s;
}

CityDetails readCityDetails(const boost::json::object &json)
{
    CityDetails d;
    d.code = optText(json, "code");
    d.city = optText(json, "city");
    return d;
}

City readCity(const boost::json::object &json)
{
    City c;
    // An absent or null "city" leaves c.city empty, while {} gives a CityDetails with empty
    // fields; toJson keeps the two apart.
    if (const boost::json::object *details = optObject(json, "city"))
        c.city = within("city", [&] { return readCityDetails(*details); });
    // For an error in the third server, readList adds "[2]" and within then adds "servers" in
    // front of it.
    if (const boost::json::array *list = optArray(json, "servers"))
        c.servers = within("servers", [&] { return readList<Server>(*list, readServer); });
    return c;
}

CountryDetails readCountryDetails(const boost::json::object &json)
{
    CountryDetails d;
    d.code = optText(json, "code");
    d.flag = optText(json, "flag");
    d.country = optText(json, "country");
    return d;
}

Country readCountry(const boost::json::object &json)
{
    Country c;
    if (const boost::json::object *details = optObject(json, "country"))
        c.country = within("country", [&] { return readCountryDetails(*details); });
    if (const boost::json::object *cities = optObject(json, "cities"))
        c.cities = within("cities", [&] { return readKeyed<City>(*cities, readCity); });
    return c;
}

ServersDataModel readData(const boost::json::object &json)
{
    ServersDataModel data;
    // One ReadError in any server fails the whole catalogue. Segments arrive innermost first: a
    // bad "servers" member of city BER in country DE collects "servers", "BER", "cities", "DE" and
    // then "servers" again.
    if (const boost::json::object *countries = optObject(json, "servers"))
        data.countries = within("servers", [&] { return readKeyed<Country>(*countries, readCountry); });
    return data;
}

} // namespace

Result<Server> Server::fromJson(const boost::json::object &json)
{
    return guarded<Server>([&] { return readServer(json); });
}

boost::json::object Server::toJson() const
{
    boost::json::object o;
    // An absent text still gets its key, with null as the value, which reads back as absent.
    o.emplace("code", toJsonValue(code));
    o.emplace("protocol", toJsonValue(protocol));
    o.emplace("server_token", toJsonValue(serverToken));
    return o;
}

Result<CityDetails> CityDetails::fromJson(const boost::json::object &json)
{
    return guarded<CityDetails>([&] { return readCityDetails(json); });
}

boost::json::object CityDetails::toJson() const
{
    boost::json::object o;
    o.emplace("code", toJsonValue(code));
    o.emplace("city", toJsonValue(city));
    return o;
}

Result<City> City::fromJson(const boost::json::object &json)
{
    return guarded<City>([&] { return readCity(json); });
}

boost::json::object City::toJson() const
{
    boost::json::object o;
    // Unlike the texts, an absent record is left out instead of written as null; both forms read
    // back the same.
    if (city)
        o.emplace("city", city->toJson());
    // An empty list is written as [] and so stays distinct from an absent one.
    if (servers) {
        boost::json::array list;
        list.reserve(servers->size());
        for (const Server &s : *servers)
            list.emplace_back(s.toJson());
        o.emplace("servers", std::move(list));
    }
    return o;
}

Result<CountryDetails> CountryDetails::fromJson(const boost::json::object &json)
{
    return guarded<CountryDetails>([&] { return readCountryDetails(json); });
}

boost::json::object CountryDetails::toJson() const
{
    boost::json::object o;
    o.emplace("code", toJsonValue(code));
    o.emplace("flag", toJsonValue(flag));
    o.emplace("country", toJsonValue(country));
    return o;
}

Result<Country> Country::fromJson(const boost::json::object &json)
{
    return guarded<Country>([&] { return readCountry(json); });
}

boost::json::object Country::toJson() const
{
    boost::json::object o;
    if (country)
        o.emplace("country", country->toJson());
    if (cities) {
        boost::json::object byKey;
        byKey.reserve(cities->size());
        // Members go in one by one in list order, which keeps the order of the body. emplace
        // ignores a key already there, so of two equal keys the first city wins.
        for (const auto &[key, city] : *cities)
            byKey.emplace(toJsonString(key), city.toJson());
        o.emplace("cities", std::move(byKey));
    }
    return o;
}

Result<ServersDataModel> ServersDataModel::fromJson(const boost::json::object &json)
{
    return guarded<ServersDataModel>([&] { return readData(json); });
}

} // namespace servers

Result<ServersModel> ServersModel::fromJson(const boost::json::object &body)
{
    // The throwing readData is used here because ServersDataModel::fromJson would already have
    // turned a ReadError into a Result.
    return readAs<ServersModel>(
        body, [](const boost::json::value &data) { return servers::readData(asObject(data, {})); });
}
