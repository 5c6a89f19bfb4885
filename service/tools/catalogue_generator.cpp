// Writes a synthetic server catalogue of any size in the shape the service
// loads, for benchmarks and load tests:
//   lumaveil-catalogue-gen --countries 200 --cities 20 --servers 10 --seed 7 > big.json
// The same arguments always give the same file.
#include "http/json_util.h"
#include "store/catalogue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace json = boost::json;

namespace {
// Builds the flag emoji by moving each letter onto Unicode's regional indicator symbols, which
// start at 0x1F1E6 for A. "de" is upper-cased first, then D (offset 3) becomes 0x1F1E9 and E
// (offset 4) becomes 0x1F1EA. The arithmetic only holds for the letters A to Z, which is what
// letters() supplies.
QString flagOf(const QString &iso)
{
    QString flag;
    for (QChar c : iso.toUpper())
        flag +=
            QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F1E6 + (c.unicode() - u'A'))}.data(), 1);
    return flag;
}

// bounded(26) yields 0 to 25, so the result stays within A to Z. Each letter advances the caller's
// generator, so adding, dropping or reordering calls changes everything drawn afterwards for the
// same seed.
QString letters(QRandomGenerator &rng, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar(u'A' + rng.bounded(26));
    return out;
}
} // namespace

// Builds the JSON tree from the inside out: a server list moves into its city, the city into its
// country, the country into the root. The finished tree is checked before any output is opened, so
// a refused catalogue leaves an existing output file untouched. The exit code is 2 for counts out
// of range and 1 for a refused catalogue or an output that cannot be opened.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption countries(QStringLiteral("countries"),
                                       QStringLiteral("Countries (default 100)."), QStringLiteral("n"),
                                       QStringLiteral("100"));
    const QCommandLineOption cities(QStringLiteral("cities"),
                                    QStringLiteral("Cities per country (default 5)."), QStringLiteral("n"),
                                    QStringLiteral("5"));
    const QCommandLineOption servers(QStringLiteral("servers"),
                                     QStringLiteral("Servers per city (default 10)."), QStringLiteral("n"),
                                     QStringLiteral("10"));
    const QCommandLineOption openvpnEvery(
        QStringLiteral("openvpn-every"),
        QStringLiteral("Every n-th server is OpenVPN (default 10, 0 for none)."), QStringLiteral("n"),
        QStringLiteral("10"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed (default 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("Output file (default: standard output)."),
                                    QStringLiteral("file"));
    parser.addOptions({countries, cities, servers, openvpnEvery, seed, output});
    parser.process(app);

    const int countryCount = parser.value(countries).toInt();
    const int cityCount = parser.value(cities).toInt();
    const int serverCount = parser.value(servers).toInt();
    const int ovEvery = parser.value(openvpnEvery).toInt();
    // toInt gives 0 for text that is not a number, which the country check refuses. Zero cities or
    // servers is allowed and gives empty objects or lists.
    if (countryCount < 1 || countryCount > 100000 || cityCount < 0 || cityCount > 1000 || serverCount < 0 ||
        serverCount > 1000) {
        QTextStream(stderr) << "counts out of range" << Qt::endl;
        return 2;
    }
    // The one source of randomness: two letters are drawn per country and three per city, in loop
    // order.
    QRandomGenerator rng(parser.value(seed).toUInt());

    json::object countriesJson;
    // Counts servers over the whole catalogue and never restarts, so each token below is hashed
    // from a different number.
    int serial = 0;
    for (int c = 0; c < countryCount; ++c) {
        // Keys must be unique; codes only need to look like ISO codes.
        const QString iso = letters(rng, 2).toLower();
        // Two countries may draw the same letters; the index keeps their keys apart, as in "AB3"
        // and "AB17".
        const QString key = iso.toUpper() + QString::number(c);
        json::object citiesJson;
        for (int t = 0; t < cityCount; ++t) {
            // The index makes the key unique within its country, even when the three letters
            // repeat.
            const QString cityKey = letters(rng, 3) + QString::number(t);
            json::array list;
            for (int s = 0; s < serverCount; ++s) {
                // The test for a positive step comes first, because a remainder by 0 is undefined.
                // With a step of 10, s = 9 and s = 19 are OpenVPN, the 10th and 20th server of
                // each city.
                const bool openvpn = ovEvery > 0 && (s + 1) % ovEvery == 0;
                // Country key "AB3", city key "XYZ0" and s = 0 give "ab3-xyz0-wg-001". The number
                // is padded to three digits, and the thousandth server simply takes four.
                const QString code = QStringLiteral("%1-%2-%3-%4")
                                         .arg(key.toLower(), cityKey.toLower(),
                                              openvpn ? QStringLiteral("ov") : QStringLiteral("wg"))
                                         .arg(s + 1, 3, 10, QChar(u'0'));
                // The token is derived rather than drawn, so it repeats from run to run and leaves
                // the random sequence alone. Half of the 64 hex digits of the hash are kept.
                const QByteArray token =
                    QCryptographicHash::hash(QByteArray::number(++serial) + code.toUtf8(),
                                             QCryptographicHash::Sha256)
                        .toHex()
                        .left(32);
                list.push_back(json::object{{"code", toJsonString(code)},
                                            {"protocol", openvpn ? "openvpn" : "wireguard"},
                                            {"server_token", token.toStdString()}});
            }
            json::object city;
            city["city"] = json::object{{"code", toJsonString(cityKey.toLower())},
                                        {"city", toJsonString(QStringLiteral("City %1-%2").arg(c).arg(t))}};
            city["servers"] = std::move(list);
            citiesJson[toJsonKey(cityKey)] = std::move(city);
        }
        json::object country;
        json::object details;
        details["code"] = toJsonString(iso);
        details["flag"] = toJsonString(flagOf(iso));
        details["country"] = toJsonString(QStringLiteral("Country %1").arg(c));
        country["country"] = std::move(details);
        country["cities"] = std::move(citiesJson);
        countriesJson[toJsonKey(key)] = std::move(country);
    }
    json::object root;
    root["servers"] = std::move(countriesJson);

    // What the service would refuse is refused here too.
    QString error;
    if (!Catalogue::fromJson(root, &error)) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    const QByteArray text = ::serialize(root);
    QFile out;
    if (parser.isSet(output)) {
        out.setFileName(parser.value(output));
        if (!out.open(QIODevice::WriteOnly)) {
            QTextStream(stderr) << "cannot write " << parser.value(output) << Qt::endl;
            return 1;
        }
    } else if (!out.open(stdout, QIODevice::WriteOnly)) {
        return 1;
    }
    out.write(text);
    out.write("\n");
    return 0;
}
