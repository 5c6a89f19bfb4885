#pragma once

#include "models/base_model.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>
#include <utility>
#include <vector>

// Records of the server catalogue; they belong to ServersModel alone.
namespace servers {

struct Server {
    std::optional<QString> code;
    // "wireguard" marks a WireGuard server; the list shows anything else with
    // the OpenVPN mark.
    std::optional<QString> protocol;
    std::optional<QString> serverToken; // "server_token": names the server when connecting

    static Result<Server> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

struct CityDetails {
    std::optional<QString> code;
    std::optional<QString> city; // display name

    static Result<CityDetails> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

struct City {
    std::optional<CityDetails> city;
    std::optional<std::vector<Server>> servers; // array order

    static Result<City> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

struct CountryDetails {
    std::optional<QString> code;    // picks the flag image
    std::optional<QString> flag;    // shown where no flag image exists
    std::optional<QString> country; // display name

    static Result<CountryDetails> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

// Keyed collections keep the order of the body: the selection list shows
// countries and cities exactly as the service sends them.
using CityMap = std::vector<std::pair<QString, City>>;

struct Country {
    std::optional<CountryDetails> country;
    std::optional<CityMap> cities; // city key -> city

    static Result<Country> fromJson(const boost::json::object &json);
    boost::json::object toJson() const;
};

using CountryMap = std::vector<std::pair<QString, Country>>;

struct ServersDataModel {
    // "servers": country key -> country. The country key is what gets stored
    // as the selected server's country code (lower-cased, it names the flag).
    std::optional<CountryMap> countries;

    static Result<ServersDataModel> fromJson(const boost::json::object &json);
};

} // namespace servers

// The body of "servers/list".
struct ServersModel : BaseModel<servers::ServersDataModel> {
    static Result<ServersModel> fromJson(const boost::json::object &body);
};
