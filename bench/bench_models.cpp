// Cost of reading the server catalogue, measured against its own floor (a
// bare parse of the same bytes), and whether reading a keyed collection stays
// linear in its member count. Results are printed as ratios; nothing here
// asserts on time.

#include "bench_report.h"
#include "servers/server_list_model.h"
#include "globals/saved_servers.h"
#include "models/servers_model.h"
#include "platform/preference_store.h"
#include "api/json_body.h"

#include <QTemporaryDir>
#include <algorithm>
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
// Reads the catalogue body into list once per iteration, as the screen does
// when the answer arrives.
void readCatalogueInto(benchmark::State &state, ServerListModel &list)
{
    const QByteArray bytes = QByteArray::fromStdString(body());
    for (auto _ : state) {
        boost::json::value v = *jsonbody::parse(bytes);
        Result<ServersModel> model = ServersModel::fromJson(v.get_object());
        if (!model)
            state.SkipWithError(model.error().toUtf8().constData());
        list.setCatalogue(std::move(model).value());
        benchmark::DoNotOptimize(list.rowCount());
    }
}

void BM_ServerListReady(benchmark::State &state)
{
    ServerListModel list;
    readCatalogueInto(state, list);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}

ServersModel readCatalogue()
{
    boost::json::value v = *jsonbody::parse(QByteArray::fromStdString(body()));
    return ServersModel::fromJson(v.get_object()).value();
}

// Favourites and recents as a heavy user keeps them, spread over the
// catalogue (found late in it, the look-up costs most) and two that it no
// longer lists.
struct SavedFixture {
    QTemporaryDir dir;
    PreferenceStore store{
        dir.filePath(QStringLiteral("preferences.ini")),
        std::make_unique<FileSecretStore>(dir.filePath(QStringLiteral("credentials.json")))};
    SavedServers saved{store};

    SavedFixture()
    {
        const ServersModel model = readCatalogue();
        const servers::CountryMap &countries = *model.data->countries;
        const QDateTime at = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 15; ++i) {
            const auto &[key, country] = countries[countries.size() - 1 - size_t(i) * 13];
            const auto &[cityKey, city] = (*country.cities)[size_t(i) % country.cities->size()];
            SavedServer item;
            item.countryKey = key;
            item.location = QStringLiteral("somewhere");
            if (i % 3 == 0) {
                item.kind = SavedServer::Kind::City;
                item.cityKey = cityKey;
            } else {
                item.code = (*city.servers)[size_t(i) % city.servers->size()].code.value_or(QString());
            }
            if (i < 10)
                saved.toggleFavourite(item);
            else if (item.kind == SavedServer::Kind::Server)
                saved.recordConnection(item, at);
        }
        SavedServer gone;
        gone.countryKey = QStringLiteral("GONE");
        gone.code = QStringLiteral("gone-1");
        saved.toggleFavourite(gone);
        saved.recordConnection(gone, at);
    }
};

// What opening server selection costs with the user's favourites and
// recents above the catalogue; its peer is BM_ServerListReady.
void BM_ServerListReadyWithSaved(benchmark::State &state)
{
    SavedFixture fixture;
    ServerListModel list;
    list.setSavedServers(&fixture.saved);
    readCatalogueInto(state, list);
}

// What the user types, one query per keystroke: a town's name and number,
// which leaves a few hundred cities open, and a single letter that every
// country and city contains (the widest result there can be).
const QStringList &keystrokes()
{
    static const QStringList list{QStringLiteral("t"),      QStringLiteral("to"),    QStringLiteral("tow"),
                                  QStringLiteral("town"),   QStringLiteral("town "), QStringLiteral("town 3"),
                                  QStringLiteral("n"),      QStringLiteral("c1"),    QStringLiteral("c12"),
                                  QStringLiteral("land c"), QStringLiteral("xyz")};
    return list;
}

// Searching as the list does on each keystroke, the list's rows included
// (the catalogue folded for searching once, before).
void BM_SearchKeystroke(benchmark::State &state)
{
    ServerListModel list;
    list.setCatalogue(readCatalogue());
    list.setQuery(QStringLiteral("warm"));
    for (auto _ : state) {
        for (const QString &query : keystrokes()) {
            list.setQuery(query);
            benchmark::DoNotOptimize(list.rowCount());
        }
        list.setQuery(QString());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * keystrokes().size());
}

// The peer: a plain case-insensitive substring test of every name and code
// the search looks at, for the same queries.
void BM_PlainScan(benchmark::State &state)
{
    const ServersModel model = readCatalogue();
    for (auto _ : state) {
        for (const QString &query : keystrokes()) {
            int hits = 0;
            for (const auto &[key, country] : *model.data->countries) {
                const servers::CountryDetails &details = *country.country;
                hits += details.country->contains(query, Qt::CaseInsensitive);
                hits += details.code->contains(query, Qt::CaseInsensitive);
                hits += key.contains(query, Qt::CaseInsensitive);
                for (const auto &[cityKey, city] : *country.cities) {
                    hits += city.city->city->contains(query, Qt::CaseInsensitive);
                    for (const servers::Server &server : *city.servers)
                        hits += server.code->contains(query, Qt::CaseInsensitive);
                }
            }
            benchmark::DoNotOptimize(hits);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * keystrokes().size());
}

// The slowest keystroke there is: the first one on a newly loaded catalogue
// (which folds every name for searching), and the widest result.
void BM_FirstKeystrokeWidest(benchmark::State &state)
{
    ServerListModel list;
    for (auto _ : state) {
        state.PauseTiming();
        list.setQuery(QString());
        list.setCatalogue(readCatalogue());
        state.ResumeTiming();
        list.setQuery(QStringLiteral("n"));
        benchmark::DoNotOptimize(list.rowCount());
    }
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
BENCHMARK(BM_ServerListReadyWithSaved)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Wall time, and the slowest of its repetitions below: the aim is one frame.
BENCHMARK(BM_FirstKeystrokeWidest)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("max",
                        [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);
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
    benchreport::printRatio("server_list_ready_with_saved/server_list_ready",
                            t["BM_ServerListReadyWithSaved"], t["BM_ServerListReady"]);
    benchreport::printRatio("search_keystroke/plain_scan", t["BM_SearchKeystroke"], t["BM_PlainScan"]);
    const int strokes = int(keystrokes().size());
    std::printf("search per keystroke: %.2f ms (plain scan %.2f ms)\n", t["BM_SearchKeystroke"] / strokes,
                t["BM_PlainScan"] / strokes);
    std::printf("first keystroke, widest result (median of 5): %.2f ms\n", t["BM_FirstKeystrokeWidest"]);
    benchreport::printRatio("keyed_read_per_member 200000/20000", t["BM_KeyedRead/200000"] / 200000,
                            t["BM_KeyedRead/20000"] / 20000);
    return 0;
}
