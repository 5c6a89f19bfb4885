// Cost of reading the server catalogue, measured against its own floor (a
// bare parse of the same bytes), and whether reading a keyed collection stays
// linear in its member count. Results are printed as ratios; nothing here
// asserts on time.

#include "bench_report.h"
#include "desktop/server_list_model.h"
#include "models/servers_model.h"
#include "utils/api/json_body.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

void append(std::string &s, std::string_view piece)
{
    s += piece;
}
void append(std::string &s, long long number)
{
    s += std::to_string(number);
}

// Concatenates texts and numbers. (g++ 12 warns falsely about "literal" +
// std::string temporaries at -O2, which would break builds with -Werror.)
template <typename... Pieces> std::string cat(const Pieces &...pieces)
{
    std::string s;
    (append(s, pieces), ...);
    return s;
}

// A catalogue shaped like the service's: countries in no particular order,
// a few cities each, servers with the keys the client reads plus some it
// ignores.
std::string catalogueBody(int countryCount, int serverCount)
{
    std::mt19937 rng(7);
    boost::json::object countries;
    const int citiesPerCountry = 5;
    const int serversPerCity = serverCount / (countryCount * citiesPerCountry);
    for (int c = 0; c < countryCount; ++c) {
        const std::string key = cat("C", rng() % 100000, "-", c);
        boost::json::object cities;
        for (int t = 0; t < citiesPerCountry; ++t) {
            boost::json::array list;
            for (int s = 0; s < serversPerCity; ++s) {
                const std::string code = cat(key, "-", t, "-", s);
                list.push_back(boost::json::object{
                    {"code", code},
                    {"protocol", s % 3 == 0 ? "openvpn" : "wireguard"},
                    {"server_token", cat("tok_", rng(), rng(), rng())},
                    {"hostname", cat(code, ".nodes.lumaveil.example")},
                    {"load", int(rng() % 100)},
                });
            }
            cities.emplace(cat("city-", t),
                           boost::json::object{{"city", {{"code", cat("T", t)}, {"city", cat("Town ", t)}}},
                                               {"servers", std::move(list)}});
        }
        countries.emplace(
            key,
            boost::json::object{
                {"country",
                 {{"code", key.substr(0, 3)}, {"flag", "\xF0\x9F\x8F\xB3"}, {"country", cat("Land ", key)}}},
                {"cities", std::move(cities)},
            });
    }
    return boost::json::serialize(boost::json::object{
        {"status", {{"status", "success"}, {"message", "ok"}, {"errors", boost::json::array{}}}},
        {"data", {{"servers", std::move(countries)}}},
    });
}

const std::string &body()
{
    static const std::string text = catalogueBody(200, 10000);
    return text;
}

void BM_BareParse(benchmark::State &state)
{
    for (auto _ : state) {
        boost::json::value v = boost::json::parse(body());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}

// Decoding as the API client does (see json_body.h) and reading the catalogue.
void BM_ParseAndReadServers(benchmark::State &state)
{
    const QByteArray bytes = QByteArray::fromStdString(body());
    for (auto _ : state) {
        boost::json::value v = *jsonbody::parse(bytes);
        Result<ServersModel> model = ServersModel::fromJson(v.get_object());
        if (!model)
            state.SkipWithError(model.error().toUtf8().constData());
        benchmark::DoNotOptimize(model);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}

// What server selection does with an answer before the list can be drawn:
// decode the body as the API client does, read the catalogue, build the
// list's rows (countries folded).
void BM_ServerListReady(benchmark::State &state)
{
    ServerListModel list;
    const QByteArray bytes = QByteArray::fromStdString(body());
    for (auto _ : state) {
        boost::json::value v = *jsonbody::parse(bytes);
        Result<ServersModel> model = ServersModel::fromJson(v.get_object());
        if (!model)
            state.SkipWithError(model.error().toUtf8().constData());
        list.setCatalogue(std::move(model).value());
        benchmark::DoNotOptimize(list.rowCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}

// {"servers": {N countries}}: the catalogue's keyed collection at a size far
// beyond any real one, so that a per-member look-up would show.
boost::json::object keyedPayload(int members)
{
    boost::json::object countries;
    countries.reserve(std::size_t(members));
    for (int i = 0; i < members; ++i) {
        const std::string key = cat("k", (i * 7919) % members, "_", i);
        countries.emplace(key, boost::json::object{{"country", {{"code", "XY"}, {"country", key}}}});
    }
    return boost::json::object{{"servers", std::move(countries)}};
}

void BM_KeyedRead(benchmark::State &state)
{
    const boost::json::object payload = keyedPayload(int(state.range(0)));
    for (auto _ : state) {
        Result<servers::ServersDataModel> data = servers::ServersDataModel::fromJson(payload);
        if (!data)
            state.SkipWithError(data.error().toUtf8().constData());
        benchmark::DoNotOptimize(data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// Five repetitions each, judged by their median, so that one disturbed run
// does not decide a ratio.
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseAndReadServers)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ServerListReady)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_KeyedRead)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("catalogue body: %zu bytes\n", body().size());

    benchreport::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto &t = reporter.time;
    benchreport::printRatio("servers_read/bare_parse", t["BM_ParseAndReadServers"], t["BM_BareParse"]);
    benchreport::printRatio("server_list_ready/bare_parse", t["BM_ServerListReady"], t["BM_BareParse"]);
    benchreport::printRatio("keyed_read_per_member 200000/20000", t["BM_KeyedRead/200000"] / 200000,
                            t["BM_KeyedRead/20000"] / 20000);
    return 0;
}
