/*
 * Checks how JSON bodies are read into models with optional members, which error text a wrong type
 * gives, what records write back, and how update rules are worked out from the app infos and from
 * a static file. Rows and bodies are raw JSON text that one helper parses before a model's
 * fromJson sees it. Where a test is a table, the slot ending in _data adds the rows and Qt Test
 * runs the slot without that ending once per row. Two constant maps turn the model or record name
 * in a row into a function to call, so tests share no changing state and can run in any order.
 */
#include "models/account_details_model.h"
#include "models/app_infos_model.h"
#include "models/app_update_policy.h"
#include "models/auth_login_failed.h"
#include "models/auth_login_success.h"
#include "models/base_model.h"
#include "models/servers_model.h"
#include "models/status_model.h"
#include "utils/version_utils.h"

#include <QTest>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>
#include <map>

namespace {

// The text must be valid JSON, since boost::json::parse throws on a syntax error. A root that is
// not an object ends the whole run through qFatal, so an Ok or an error seen by a test comes from
// the model and not from a badly written body.
boost::json::object object(const char *text)
{
    boost::json::value v = boost::json::parse(text);
    if (!v.is_object())
        qFatal("test body is not an object: %s", text);
    // get_object gives a reference into the local value, so without the move the whole tree would
    // be copied on return.
    return std::move(v.get_object());
}

// A Boost.JSON object serializes its members in the order they were inserted, which is what lets
// text comparisons check key order. fromStdString reads the bytes as UTF-8, so flags and umlauts
// arrive intact.
QString serialized(const boost::json::object &o)
{
    return QString::fromStdString(boost::json::serialize(o));
}

// What a read gave: the error text, or "ok" (the model itself is checked
// elsewhere).
template <typename T> QString outcome(const Result<T> &r)
{
    // Both outcomes end up as one string. A body that should fail but is accepted therefore shows
    // up as "ok" against the expected error text.
    return r ? QStringLiteral("ok") : r.error();
}

// Every endpoint model under a short name, for tables that run one body
// through one of them.
const std::map<QString, std::function<QString(const boost::json::object &)>> &endpointReaders()
{
    // Each lambda hides a different model type behind one signature, so a table can choose the
    // model by name at run time. The map is built on the first call and lives until the program
    // ends, so the returned reference stays valid.
    static const std::map<QString, std::function<QString(const boost::json::object &)>> readers{
        {"account", [](const auto &b) { return outcome(AccountDetailsModel::fromJson(b)); }},
        {"login", [](const auto &b) { return outcome(AuthLoginSuccessModel::fromJson(b)); }},
        {"refused", [](const auto &b) { return outcome(AuthLoginFailedModel::fromJson(b)); }},
        {"servers", [](const auto &b) { return outcome(ServersModel::fromJson(b)); }},
        {"appinfos", [](const auto &b) { return outcome(AppInfosModel::fromJson(b)); }},
    };
    return readers;
}

// Reads one record and writes it back; the error text when the read fails.
template <typename Record> QString roundTrip(const boost::json::object &json)
{
    // An unexpected read failure puts its error text where the JSON was expected, so the failed
    // comparison also says why the read failed.
    const Result<Record> r = Record::fromJson(json);
    return r ? serialized(r->toJson()) : r.error();
}

// The keys are plain text that merely looks like type names. A "record" column must spell them
// exactly, because the lookup uses at(), which throws on an unknown key. A new record type needs
// an entry here before a row can use it.
const std::map<QString, std::function<QString(const boost::json::object &)>> &recordWriters()
{
    static const std::map<QString, std::function<QString(const boost::json::object &)>> writers{
        {"StatusModel", roundTrip<StatusModel>},
        {"accountdetails::AccountDetailsDataModel", roundTrip<accountdetails::AccountDetailsDataModel>},
        {"authloginsuccess::AuthLoginSuccessDataModel",
         roundTrip<authloginsuccess::AuthLoginSuccessDataModel>},
        {"authloginfailed::AuthLoginFailedDataModel", roundTrip<authloginfailed::AuthLoginFailedDataModel>},
        {"authloginfailed::Devices", roundTrip<authloginfailed::Devices>},
        {"servers::Country", roundTrip<servers::Country>},
        {"servers::CountryDetails", roundTrip<servers::CountryDetails>},
        {"servers::City", roundTrip<servers::City>},
    };
    return writers;
}

// Collects the first half of each pair in iteration order, without sorting, so the result can be
// compared with the order in the body. It fits any range whose elements split into two parts.
template <typename Pairs> QStringList keysOf(const Pairs &pairs)
{
    QStringList keys;
    for (const auto &[key, value] : pairs)
        keys << key;
    return keys;
}

} // namespace

class TestModels : public QObject {
    Q_OBJECT

private slots:
    void envelopeWithoutStatusReadsData()
    {
        // No "status" is needed for a successful read, and the unknown member "extra" is passed
        // over instead of failing the body.
        const auto r = AccountDetailsModel::fromJson(object(
            R"({"data":{"account":{"account_number":"4821"},"device":{"name":"Blue Fox"},"extra":1}})"));
        QVERIFY2(r, qPrintable(r.error()));
        QVERIFY(!r->status);
        // The optionals are checked before they are dereferenced below. QVERIFY leaves the test
        // function on failure, so the following lines run only when account and device are
        // present.
        QVERIFY(r->data && r->data->account && r->data->device);
        QCOMPARE(r->data->account->accountNumber, QString("4821"));
        QCOMPARE(r->data->device->name, QString("Blue Fox"));
    }

    void payloadReaderSkippedWithoutData_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("data null") << R"({"status":{"status":"success"},"data":null})";
        QTest::newRow("data missing") << R"({"status":{"status":"success"}})";
    }

    void payloadReaderSkippedWithoutData()
    {
        QFETCH(QString, body);
        // The lambda counts its own calls. Had it run even once, calls would be 1 and data would
        // hold 1, so the two checks below catch both the call and a stored result.
        int calls = 0;
        const auto r = BaseModel<int>::fromJson(object(qPrintable(body)), [&](const boost::json::value &) {
            ++calls;
            return 1;
        });
        QVERIFY2(r, qPrintable(r.error()));
        QCOMPARE(calls, 0);
        QVERIFY(!r->data);
        QCOMPARE(r->status->status, QString("success"));
    }

    void payloadReaderFailureFailsTheRead()
    {
        // The explicit int return type is needed because a body that only throws would otherwise
        // be deduced as void. The exception must not escape fromJson: it becomes a failed result
        // whose error is the exception's text, unchanged and with no path in front.
        const auto r =
            BaseModel<int>::fromJson(object(R"({"data":5})"), [](const boost::json::value &) -> int {
                throw std::runtime_error("no payload here");
            });
        QVERIFY(!r);
        QCOMPARE(r.error(), QString("no payload here"));
    }

    void statusErrors()
    {
        const auto withErrors =
            StatusModel::fromJson(object(R"({"status":"error","errors":["first","second"]})"));
        QVERIFY2(withErrors, qPrintable(withErrors.error()));
        QCOMPARE(withErrors->errors, QStringList({"first", "second"}));
        QVERIFY(!withErrors->message);

        // An empty array is a list that is present and has no entries, which differs from no list.
        // Hence two checks: first that the optional holds a value, then that the value is empty.
        const auto empty = StatusModel::fromJson(object(R"({"errors":[]})"));
        QVERIFY2(empty, qPrintable(empty.error()));
        QVERIFY(empty->errors);
        QVERIFY(empty->errors->isEmpty());
    }

    // Any member of the wrong type fails the whole body, wherever it sits; the
    // error names the member so that the console line says what was wrong.
    void malformedBodiesFail_data()
    {
        // Each row must supply its values in the order of these columns, and QFETCH finds them by
        // the same names and types.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");

        // Error paths start at the root of the body, so a member of the envelope itself appears
        // without a prefix. The valid "data" beside it does not rescue the read.
        QTest::newRow("status not an object") << "account"
                                              << R"({"status":"success","data":{}})"
                                              << R"("status" must be an object, not a string)";
        QTest::newRow("errors not an array") << "login"
                                             << R"({"status":{"errors":"boom"}})"
                                             << R"("status.errors" must be an array, not a string)";
        // Array positions in a path count from zero. Entry 0, "a", is fine and entry 1, the number
        // 2, is the one named.
        QTest::newRow("an error not text") << "login"
                                           << R"({"status":{"errors":["a",2]}})"
                                           << R"("status.errors[1]" must be a string, not a number)";
        QTest::newRow("message not text") << "servers"
                                          << R"({"status":{"message":false}})"
                                          << R"("status.message" must be a string, not a boolean)";
        QTest::newRow("data not an object") << "account"
                                            << R"({"data":[]})"
                                            << R"("data" must be an object, not an array)";
        // A number is not turned into text here, even though 4821 would make a plausible account
        // number. The static policy file is read more leniently, see staticPolicyFile_data.
        QTest::newRow("account number as number")
            << "account"
            << R"({"data":{"account":{"account_number":4821}}})"
            << R"("data.account.account_number" must be a string, not a number)";
        QTest::newRow("device as text") << "account"
                                        << R"({"data":{"account":{},"device":"laptop"}})"
                                        << R"("data.device" must be an object, not a string)";
        QTest::newRow("token as boolean")
            << "login"
            << R"({"data":{"account":{"account_number":"1"},"authorization":{"token":true}}})"
            << R"("data.authorization.token" must be a string, not a boolean)";
        // One bad entry fails the whole list: the device "a1" before it is not handed out as a
        // partial result.
        QTest::newRow("second device id as number")
            << "refused"
            << R"({"data":{"devices":[{"id":"a1"},{"id":7}]}})"
            << R"("data.devices[1].id" must be a string, not a number)";
        QTest::newRow("device not an object") << "refused"
                                              << R"({"data":{"devices":["a1"]}})"
                                              << R"("data.devices[0]" must be an object, not a string)";
        QTest::newRow("devices as object") << "refused"
                                           << R"({"data":{"devices":{}}})"
                                           << R"("data.devices" must be an array, not an object)";
        // The catalogue is an object keyed by country, and an empty array is not taken as an empty
        // catalogue. The type is checked even when there is nothing inside.
        QTest::newRow("catalogue as empty array") << "servers"
                                                  << R"({"data":{"servers":[]}})"
                                                  << R"("data.servers" must be an object, not an array)";
        // Entries of a keyed object appear in the path by their key, not by position. "DE" is an
        // acceptable empty country, so the error names "SE".
        QTest::newRow("country not an object") << "servers"
                                               << R"({"data":{"servers":{"DE":{},"SE":"Sweden"}}})"
                                               << R"("data.servers.SE" must be an object, not a string)";
        QTest::newRow("cities as array") << "servers"
                                         << R"({"data":{"servers":{"DE":{"cities":[]}}}})"
                                         << R"("data.servers.DE.cities" must be an object, not an array)";
        QTest::newRow("city servers as object")
            << "servers"
            << R"({"data":{"servers":{"DE":{"cities":{"BER":{"servers":{}}}}}}})"
            << R"("data.servers.DE.cities.BER.servers" must be an array, not an object)";
        // The path grows through every level, mixing keys and positions: country DE, city BER,
        // then the second server, written as servers[1].
        QTest::newRow("server token deep inside as number")
            << "servers"
            << R"({"data":{"servers":{"DE":{"cities":{"BER":{"servers":[{"server_token":"t"},{"server_token":9}]}}}}}})"
            << R"("data.servers.DE.cities.BER.servers[1].server_token" must be a string, not a number)";
        QTest::newRow("country details as text")
            << "servers"
            << R"({"data":{"servers":{"DE":{"country":"Germany"}}}})"
            << R"("data.servers.DE.country" must be an object, not a string)";
        QTest::newRow("version as number")
            << "appinfos"
            << R"({"data":{"windows_latest_version":3}})"
            << R"("data.windows_latest_version" must be a string, not a number)";
        // The text "true" does not count as the boolean true, and it is an error here. In the
        // static policy file the same value is ignored without an error.
        QTest::newRow("flag as text") << "appinfos"
                                      << R"({"data":{"force_update":"true"}})"
                                      << R"("data.force_update" must be a boolean, not a string)";
    }

    void malformedBodiesFail()
    {
        QFETCH(QString, model);
        QFETCH(QString, body);
        QFETCH(QString, error);
        // A successful read yields "ok", which matches none of the expected errors. A model name
        // missing from the map makes at() throw.
        QCOMPARE(endpointReaders().at(model)(object(qPrintable(body))), error);
    }

    void missingAndNullMembersAreAbsent()
    {
        // Null is treated like a missing member at three depths: the status, the account number
        // and the device. An account whose only member is null is still a present account, with an
        // absent number inside it.
        const auto details = AccountDetailsModel::fromJson(
            object(R"({"status":null,"data":{"account":{"account_number":null},"device":null}})"));
        QVERIFY2(details, qPrintable(details.error()));
        QVERIFY(!details->status);
        QVERIFY(details->data->account);
        QVERIFY(!details->data->account->accountNumber);
        QVERIFY(!details->data->device);

        const auto login = AuthLoginSuccessModel::fromJson(object(R"({"status":{"status":"success"}})"));
        QVERIFY2(login, qPrintable(login.error()));
        QVERIFY(!login->data);
    }

    void deviceList_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("count"); // -1: no list
        QTest::addColumn<QString>("ids");

        // The first three rows keep "empty" apart from "absent": [] gives a count of 0, while a
        // missing or null member gives -1. The ids column is empty in all three, so only the count
        // tells them apart.
        QTest::newRow("empty array is an empty list") << R"({"devices":[]})" << 0 << "";
        QTest::newRow("missing is no list") << R"({})" << -1 << "";
        QTest::newRow("null is no list") << R"({"devices":null})" << -1 << "";
        // The ids are deliberately out of alphabetical order, so a reader that sorted them would
        // give "a,m,z" and fail.
        QTest::newRow("array order kept")
            << R"({"devices":[{"id":"z"},{"id":"a"},{"id":"m"}]})" << 3 << "z,a,m";
    }

    void deviceList()
    {
        QFETCH(QString, data);
        QFETCH(int, count);
        QFETCH(QString, ids);

        // The row holds only the payload and is wrapped here. For {"devices":[]} the body becomes
        // {"status":{"status":"warning"},"data":{"devices":[]}}.
        const auto r = AuthLoginFailedModel::fromJson(
            object(qPrintable(R"({"status":{"status":"warning"},"data":)" + data + "}")));
        QVERIFY2(r, qPrintable(r.error()));
        // A reference into r, so r must outlive it. Even the row {} gives a present data object,
        // which is why data is dereferenced without a check.
        const auto &devices = r->data->devices;
        QCOMPARE(devices ? int(devices->size()) : -1, count);
        QStringList read;
        // An absent list is replaced by an empty one so the loop simply does not run. A device
        // without an id would add "?" and make the joined text differ.
        for (const auto &d : devices.value_or(std::vector<authloginfailed::Devices>{}))
            read << d.id.value_or("?");
        QCOMPARE(read.join(','), ids);
    }

    // What a record writes back, compared as text so that key order counts.
    void toJsonKeyOrderAndNulls_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");

        // Missing text is written as null, but a missing error list is written as []. After a
        // round trip, absent and empty errors can no longer be told apart.
        QTest::newRow("status without errors writes an empty array")
            << "StatusModel"
            << R"({"status":"warning"})"
            << R"({"status":"warning","message":null,"errors":[]})";
        // The output follows the record's own key order, not the input's: created_at comes first
        // in the input and last in the output. The unknown member is dropped.
        QTest::newRow("device with only an id")
            << "authloginfailed::Devices"
            << R"({"created_at":null,"id":"d1","unknown":[1]})"
            << R"({"id":"d1","source":null,"device_name":null,"created_at":null})";
        // Two rules meet here: an absent nested record, the account, gets no key at all, while
        // absent text inside a present record is written as null.
        QTest::newRow("sign-in with only a token")
            << "authloginsuccess::AuthLoginSuccessDataModel"
            << R"({"authorization":{"token":"t0k"}})"
            << R"({"authorization":{"name":null,"token":"t0k","type":null}})";
        // The input has device first and the output has account first. An empty device object
        // counts as present, so it comes back with a null name.
        QTest::newRow("account details keep their own order")
            << "accountdetails::AccountDetailsDataModel"
            << R"({"device":{},"account":{"account_number":"7"}})"
            << R"({"account":{"account_number":"7"},"device":{"name":null}})";
        // This row and the next show that the device list keeps the difference between empty and
        // absent: [] is written as [], and an absent list leaves the key out. The errors of
        // StatusModel do not work this way.
        QTest::newRow("empty device list stays an array") << "authloginfailed::AuthLoginFailedDataModel"
                                                          << R"({"devices":[]})"
                                                          << R"({"devices":[]})";
        QTest::newRow("no device list, no key") << "authloginfailed::AuthLoginFailedDataModel"
                                                << R"({})"
                                                << R"({})";
        QTest::newRow("non-ASCII text survives") << "servers::CountryDetails"
                                                 << R"({"flag":"🇩🇪","country":"Österreich"})"
                                                 << R"({"code":null,"flag":"🇩🇪","country":"Österreich"})";
        // Record members follow the fixed order, so country moves ahead of cities, but the city
        // keys keep the body's order, with zrh before bsl. The city zrh has no "city" member and
        // bsl has no "servers", and neither key is invented in the output.
        QTest::newRow("cities in body order, unknown keys dropped")
            << "servers::Country"
            << R"({"cities":{"zrh":{"servers":[{"code":"ch-1","x":1}]},"bsl":{"city":{"code":"BSL"}}},"country":{"code":"CH"}})"
            << R"({"country":{"code":"CH","flag":null,"country":null},"cities":{"zrh":{"servers":[{"code":"ch-1","protocol":null,"server_token":null}]},"bsl":{"city":{"code":"BSL","city":null}}}})";
        QTest::newRow("city without servers has no servers key")
            << "servers::City"
            << R"({"city":{"city":"Basel"}})"
            << R"({"city":{"code":null,"city":"Basel"}})";
    }

    void toJsonKeyOrderAndNulls()
    {
        QFETCH(QString, record);
        QFETCH(QString, input);
        QFETCH(QString, output);
        // The input goes through toUtf8 because qPrintable uses the local 8-bit encoding, which
        // need not be UTF-8. The row with the flag and the umlaut depends on this, since the JSON
        // parser expects UTF-8.
        QCOMPARE(recordWriters().at(record)(object(input.toUtf8().constData())), output);
    }

    void catalogueKeepsBodyOrder()
    {
        // The countries are not in alphabetical order, and each has a different shape: SE is
        // complete, AT has an empty city object, DE has cities with parts missing, and CH is
        // empty. All four must be kept.
        const auto r = ServersModel::fromJson(object(R"({
            "status": {"status": "success"},
            "data": {"servers": {
                "SE": {"country": {"code": "se", "flag": "🇸🇪", "country": "Sweden"},
                       "cities": {"sto": {"city": {"code": "STO", "city": "Stockholm"},
                                          "servers": [{"code": "se-2", "protocol": "wireguard", "server_token": "b"},
                                                      {"code": "se-1", "protocol": "openvpn", "server_token": "a"}]}}},
                "AT": {"country": {"code": "at"}, "cities": {}},
                "DE": {"cities": {"muc": {"servers": []}, "ber": {}, "ham": {"city": null}}},
                "CH": {}
            }}})"));
        QVERIFY2(r, qPrintable(r.error()));
        const servers::CountryMap &countries = *r->data->countries;
        // This comparison must stay ahead of the indexing below. It leaves the test on a mismatch,
        // so positions 0 to 3 are known to exist and to be SE, AT, DE and CH.
        QCOMPARE(keysOf(countries), QStringList({"SE", "AT", "DE", "CH"}));

        const servers::Country &se = countries[0].second;
        QCOMPARE(se.country->flag, QString("🇸🇪"));
        QCOMPARE(se.country->country, QString("Sweden"));
        const servers::City &sto = se.cities->front().second;
        QCOMPARE(sto.city->city, QString("Stockholm"));
        // QCOMPARE expects both sides to have the same type, hence the explicit std::size_t.
        QCOMPARE(sto.servers->size(), std::size_t(2));
        QCOMPARE(sto.servers->at(0).code, QString("se-2"));
        QCOMPARE(sto.servers->at(1).serverToken, QString("a"));

        // Empty and missing collections stay as they came; leaving such
        // entries out is the selection screen's business.
        QVERIFY(countries[1].second.cities && countries[1].second.cities->empty());
        const servers::CityMap &de = *countries[2].second.cities;
        QCOMPARE(keysOf(de), QStringList({"muc", "ber", "ham"}));
        // Three kinds of gap among the German cities: muc has a server list that is empty, ber has
        // no list, and ham has a null city, which reads as absent.
        QVERIFY(de[0].second.servers && de[0].second.servers->empty());
        QVERIFY(!de[1].second.servers);
        QVERIFY(!de[2].second.city);
        QVERIFY(!countries[3].second.cities && !countries[3].second.country);
    }

    void catalogueAbsent_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("no data") << R"({"status":{"status":"success"}})";
        QTest::newRow("data without servers") << R"({"data":{}})";
        QTest::newRow("servers null") << R"({"data":{"servers":null}})";
    }

    void catalogueAbsent()
    {
        QFETCH(QString, body);
        const auto r = ServersModel::fromJson(object(qPrintable(body)));
        QVERIFY2(r, qPrintable(r.error()));
        // The order matters: the row "no data" has no payload to dereference, and the short
        // circuit stops before countries is reached.
        QVERIFY(!r->data || !r->data->countries);
    }

    void appInfosDefaults()
    {
        // Null in a text member and in a flag leaves the default in place, and the unknown "other"
        // is ignored.
        const auto r =
            AppInfosModel::fromJson(object(R"({"data":{"ios_link":null,"force_update":null,"other":5}})"));
        QVERIFY2(r, qPrintable(r.error()));
        // Comparing with a freshly built record avoids repeating the defaults here, so changing a
        // default does not break this test.
        QCOMPARE(serialized(r->data->toJson()), serialized(appinfos::AppInfosDataModel{}.toJson()));
    }

    // A body with every member, in the model's own order and with no default
    // values, must come back byte for byte: each member is read into its own
    // field and written under its own name.
    void appInfosRoundTrip()
    {
        // The link and version texts all differ, so one that lands in another's field changes the
        // output. A member added to what toJson writes must also be added here, at the same
        // position, or the comparison fails.
        const QByteArray data =
            R"({"ios_link":"i","android_link":"a","windows_link":"w","macos_link":"m",)"
            R"("privacy_policy_is_active_app":true,"terms_of_service_is_active_app":true,)"
            R"("cookie_policy_is_active_app":true,"billing_policy_is_active_app":true,)"
            R"("acceptable_use_policy_is_active_app":true,"disclaimer_is_active_app":true,)"
            R"("refund_policy_is_active_app":true,"force_update":true,)"
            R"("latest_version":"9.0.0","min_supported_version":"8.0.0",)"
            R"("ios_force_update":true,"android_force_update":true,"windows_force_update":true,)"
            R"("macos_force_update":true,"ios_latest_version":"1.1","android_latest_version":"1.2",)"
            R"("windows_latest_version":"1.3","macos_latest_version":"1.4",)"
            R"("ios_min_supported_version":"0.1","android_min_supported_version":"0.2",)"
            R"("windows_min_supported_version":"0.3","macos_min_supported_version":"0.4"})";
        const auto r = AppInfosModel::fromJson(object(("{\"data\":" + data + "}").constData()));
        QVERIFY2(r, qPrintable(r.error()));
        QCOMPARE(serialized(r->data->toJson()), QString::fromUtf8(data));
    }

    void resolveUpdatePolicy_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("newest");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("mustUpdate");
        QTest::addColumn<QString>("downloadUrl");

        // A link of spaces counts as blank, so windows takes the android link, trimmed. The ios
        // link is never the substitute.
        QTest::newRow("blank windows link falls back to android")
            << R"({"windows_link":"  ","android_link":" https://dl/android ","ios_link":"https://dl/ios"})"
            << "windows"
            << ""
            << "" << false << "https://dl/android";
        // Unlike windows, ios gets no substitute: its blank link gives an empty download address
        // although an android link is there.
        QTest::newRow("blank ios link stays with ios")
            << R"({"ios_link":"","android_link":"https://dl/android"})"
            << "ios"
            << ""
            << "" << false << "";
        // "MacOS" selects the macos members whatever the case. " 3.1.0 " is trimmed and beats the
        // general 2.0.0, and 3.0.0 beats the general 1.0.0.
        QTest::newRow("own values win, trimmed, any case")
            << R"({"macos_link":"https://dl/mac","macos_latest_version":" 3.1.0 ","latest_version":"2.0.0",)"
               R"("macos_min_supported_version":"3.0.0","min_supported_version":"1.0.0","macos_force_update":true})"
            << "MacOS"
            << "3.1.0"
            << "3.0.0" << true << "https://dl/mac";
        QTest::newRow("spaces-only version falls back")
            << R"({"windows_latest_version":"   ","latest_version":"2.0.0","min_supported_version":" 1.0.0"})"
            << "windows"
            << "2.0.0"
            << "1.0.0" << false << "";
        // For a known platform only its own flag counts. windows_force_update is absent here, so
        // mustUpdate stays false although force_update is true. The static file has the opposite
        // rule.
        QTest::newRow("general force does not force a known platform")
            << R"({"force_update":true,"latest_version":"2.0.0"})"
            << "windows"
            << "2.0.0"
            << "" << false << "";
        // "linux" has no members of its own, so force_update and latest_version apply and the
        // windows values are ignored. The address is the android link.
        QTest::newRow("unknown platform takes the general values")
            << R"({"force_update":true,"windows_force_update":false,"latest_version":"2.0.0",)"
               R"("windows_latest_version":"5.0.0","android_link":"https://dl/android","windows_link":"https://dl/win"})"
            << "linux"
            << "2.0.0"
            << "" << true << "https://dl/android";
    }

    void resolveUpdatePolicy()
    {
        QFETCH(QString, data);
        QFETCH(QString, platform);
        // The record is read directly, so the row is the content of "data" without the envelope
        // around it.
        const auto r = appinfos::AppInfosDataModel::fromJson(object(qPrintable(data)));
        QVERIFY2(r, qPrintable(r.error()));
        const AppUpdatePolicy policy = r->resolveUpdatePolicy(platform);
        // QTEST compares with the current row's value in the named column, so these expected
        // values need no QFETCH.
        QTEST(policy.newestVersion, "newest");
        QTEST(policy.minimumVersion, "minimum");
        QTEST(policy.mustUpdate, "mustUpdate");
        QTEST(policy.downloadUrl, "downloadUrl");
    }

    void staticPolicyFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("newest");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("mustUpdate");
        QTest::addColumn<QString>("downloadUrl");
        QTest::addColumn<bool>("constrained");

        // Unlike the endpoint models, this reader turns numbers into text: 3 becomes "3" and 1.5
        // becomes "1.5". The platform's own 3 wins over the general 2.0.0.
        QTest::newRow("numbers taken as text")
            << R"({"windows_latest_version":3,"latest_version":"2.0.0","min_supported_version":1.5})"
            << "windows"
            << "3"
            << "1.5" << false << "" << true;
        // Here the general flag does force a known platform. The last column is still false,
        // because hasAnyConstraint looks at the two versions and not at mustUpdate.
        QTest::newRow("general force forces")
            << R"({"force_update":true,"windows_link":" https://dl/win.exe "})"
            << "Windows"
            << ""
            << "" << true << "https://dl/win.exe" << false;
        QTest::newRow("own force forces") << R"({"force_update":false,"macos_force_update":true})"
                                          << "macos"
                                          << ""
                                          << "" << true << "" << false;
        // Text and numbers are not accepted as flags, but they raise no error either: the policy
        // is simply not forced.
        QTest::newRow("only the value true forces") << R"({"force_update":"true","windows_force_update":1})"
                                                    << "windows"
                                                    << ""
                                                    << "" << false << "" << false;
        // An empty own version gives way to the general one, trimmed to "4.0.0". The null minimum
        // has no general value beside it in this row and comes out as an empty string.
        QTest::newRow("empty own value falls back, null is empty")
            << R"({"windows_latest_version":"","latest_version":" 4.0.0 ","windows_min_supported_version":null})"
            << "windows"
            << "4.0.0"
            << "" << false << "" << true;
        // The android link is not a substitute for windows here, in contrast to
        // resolveUpdatePolicy.
        QTest::newRow("other platforms' values ignored")
            << R"({"android_latest_version":"9.9.9","android_link":"https://dl/android"})"
            << "windows"
            << ""
            << "" << false << "" << false;
        // The \t sits in a raw string, so it reaches the JSON parser as an escape and becomes a
        // real tab there.
        QTest::newRow("whitespace is no constraint")
            << R"({"latest_version":"   ","min_supported_version":"\t"})"
            << "windows"
            << ""
            << "" << false << "" << false;
    }

    void staticPolicyFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, platform);
        // fromJson returns the policy itself and not a Result, so there is no error to check:
        // unusable values show up as empty text or false.
        const AppUpdatePolicy policy = AppUpdatePolicy::fromJson(object(qPrintable(file)), platform);
        QTEST(policy.newestVersion, "newest");
        QTEST(policy.minimumVersion, "minimum");
        QTEST(policy.mustUpdate, "mustUpdate");
        QTEST(policy.downloadUrl, "downloadUrl");
        QTEST(policy.hasAnyConstraint(), "constrained");
    }

    void hasAnyConstraintIgnoresSurroundingSpace()
    {
        // The fields are set directly, bypassing the trimming that fromJson does, so
        // hasAnyConstraint has to disregard the spaces itself. One version with real content is
        // enough for it to be true.
        AppUpdatePolicy policy;
        policy.newestVersion = "  ";
        policy.minimumVersion = "\n";
        QVERIFY(!policy.hasAnyConstraint());
        policy.minimumVersion = " 1.0.0 ";
        QVERIFY(policy.hasAnyConstraint());
    }

    // The static file is hand-written; a bare number must still compare as a
    // version.
    void staticNumberVersionCompares()
    {
        // The bare 3 is stored as "3". compareSemver takes the missing parts as zero, so it equals
        // "3.0.0" and gives 0, and against "2.9.9" it gives 1.
        const AppUpdatePolicy policy =
            AppUpdatePolicy::fromJson(object(R"({"windows_latest_version":3})"), "windows");
        QCOMPARE(VersionUtils::compareSemver(policy.newestVersion, "3.0.0"), 0);
        QCOMPARE(VersionUtils::compareSemver(policy.newestVersion, "2.9.9"), 1);
    }
};

// The generated main creates no application object, so a test added here cannot rely on one, for
// example for an event loop. The .moc include must follow the class, because Q_OBJECT is used in a
// source file and not in a header.
QTEST_APPLESS_MAIN(TestModels)
#include "test_models.moc"
