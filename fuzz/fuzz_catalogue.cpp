// The server catalogue ("servers/list"): countries and cities keep the body's
// order, and every country that is read writes back to the same country.
#include "fuzz_support.h"
#include "models/servers_model.h"
#include "api/json_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<boost::json::value> body = jsonbody::parse(fuzz::bytes(data, size));
    if (!body || !body->is_object())
        return 0;
    const auto model = ServersModel::fromJson(body->get_object());
    if (!model || !model->data || !model->data->countries)
        return 0;
    const servers::CountryMap &countries = *model->data->countries;
    // The keys come out in body order: the n-th country is the n-th member.
    const boost::json::value *servers = body->get_object().at("data").get_object().if_contains("servers");
    FUZZ_CHECK(servers && servers->is_object());
    FUZZ_CHECK(servers->get_object().size() == countries.size());
    std::size_t i = 0;
    for (const boost::json::key_value_pair &member : servers->get_object()) {
        const std::string_view key = member.key();
        FUZZ_CHECK(countries[i].first == QString::fromUtf8(key.data(), qsizetype(key.size())));
        const boost::json::object written = countries[i].second.toJson();
        const auto again = servers::Country::fromJson(written);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(again->toJson() == written);
        ++i;
    }
    return 0;
}
