// ApiManager and NetworkManager against a scripted HTTPS server on loopback:
// what the caller gets back, what the user is shown, what goes on the wire.

#include "fixtures/https_fixture.h"
#include "globals/app_globals.h"
#include "api/api_manager.h"
#include "api/network_manager.h"
#include "api/with_timeout.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"
#include "utils/screen.h"
#include "utils/time_limits.h"

#include <QNetworkAccessManager>
#include <QtTest>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

// Alerts need a mounted screen to land on.
class BlankScreen : public Screen {
public:
    QString viewPath() const override { return {}; }
};

// How the tests note an alert: "kind: message".
QString alert(const QString &kind, const QString &message)
{
    return kind + QStringLiteral(": ") + message;
}
QString error(const QString &message)
{
    return alert(QStringLiteral("error"), message);
}

// Routes and lookups on the fixture need the full path, while ApiManager is called with the
// relative part: a call for "account/me" has to arrive as "/api/v1/account/me", so each test that
// uses both also checks the prefix.
QByteArray apiPath(const QByteArray &relative)
{
    return "/api/v1/" + relative;
}

// Throws on malformed text. The answers table has rows with broken bodies, so its test calls this
// just for rows where a body is expected back.
json::value parsed(const QByteArray &text)
{
    return json::parse(json::string_view(text.constData(), size_t(text.size())));
}

} // namespace

// Lets a Reply travel through a data table column and QFETCH. The macro specialises a Qt template,
// so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(HttpsFixture::Reply)

class TestApiManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answersAndFailures_data();
    void answersAndFailures();
    void connectivity_data();
    void connectivity();
    void offlineCallsNeverReachTheHost();
    void untrustedServerIsRefused();
    void standardHeaders_data();
    void standardHeaders();
    void extraHeadersLieOverTheStandardOnes();
    void postSendsTheJsonOfItsMap();
    void connectAnswersStayOffTheConsole_data();
    void connectAnswersStayOffTheConsole();
    void timeLimitStopsWaitingButNotTheRequest();

private:
    void useProbes(const QStringList &urls);
    // Runs an event loop until the coroutine has finished, so network signals and timers are still
    // delivered while the test line appears to block.
    ApiResult run(QCoro::Task<ApiResult> task) { return QCoro::waitFor(std::move(task)); }

    std::unique_ptr<HttpsFixture> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<Navigator> m_navigator;
    std::unique_ptr<NoticeHost> m_notices;
    // Filled by the listener set up in init(), one entry per alert in the order shown, so tests
    // can check the number of alerts as well as their text.
    QStringList m_alerts;
    QStringList m_console;
    // What AppContext held before init() installed the test's own; cleanup() puts it back.
    AppContext m_previousContext;
};

void TestApiManager::initTestCase()
{
    // A failed check here makes Qt Test skip every test in the class, which is better than each
    // one failing on its own TLS handshake.
    QVERIFY2(!TestCertificates::get().caFile.isEmpty(), "test certificates could not be made");
    // Probes wait 600 ms instead of 3 s; loopback TLS answers well within that.
    timelimits::setScaleForTests(0.2);
}

// The order matters. The server must be listening before the configuration can name its host and
// port, and the context needs the navigator, notice host and network manager to exist. A test then
// changes only what it needs, because everything here is built anew each time.
void TestApiManager::init()
{
    m_server = std::make_unique<HttpsFixture>();
    QVERIFY(m_server->start());
    // Gives the connectivity probe something to reach, so API calls pass that check by default.
    // Tests about being offline point the probes elsewhere.
    m_server->route("HEAD", "/probe", HttpsFixture::text(200, "text/plain", {}));

    // A fresh manager per test: no connection or TLS session outlives a test.
    m_network = std::make_unique<QNetworkAccessManager>();
    m_navigator = std::make_unique<Navigator>();
    m_navigator->push(new BlankScreen);
    m_notices = std::make_unique<NoticeHost>();
    m_alerts.clear();
    // The serial, not the text, tells one alert from the next. A change signal with a serial
    // already noted adds nothing, while two alerts with the same words are both recorded, which
    // offlineCallsNeverReachTheHost counts on.
    connect(m_notices.get(), &NoticeHost::changed, this, [this, serial = 0]() mutable {
        if (m_notices->serial() == serial)
            return;
        serial = m_notices->serial();
        m_alerts.append(alert(m_notices->kind(), m_notices->message()));
    });
    // The context gets plain pointers to objects this class owns, so it must be replaced before
    // they are destroyed.
    AppContext context;
    context.navigator = m_navigator.get();
    context.notices = m_notices.get();
    context.network = m_network.get();
    m_previousContext = AppContext::install(context);

    // Starting from the build's values rather than the current ones drops whatever the previous
    // test set, such as another API host or other probes.
    AppConfig config = AppConfig::fromBuild();
    config.apiHost = m_server->hostAndPort();
    config.caFile = m_server->caFile();
    config.probeUrls = {m_server->url(QStringLiteral("/probe"))};
    AppConfig::set(config);

    // Tests write the platform, language and device token straight into these globals, and the
    // standard headers are made from them, so leftovers would show up in the next test's requests.
    AppGlobals::reset();
    m_console.clear();
    console::setSink([this](const QString &line) { m_console.append(line); });
}

void TestApiManager::cleanup()
{
    // The sink captures this object and is taken away first, so nothing printed during teardown
    // lands in the record. The old context goes back before the objects that the test context
    // points to are destroyed.
    console::setSink({});
    AppContext::install(m_previousContext);
    m_notices.reset();
    m_navigator.reset();
    m_network.reset();
    m_server.reset();
}

// Works on a copy of the current configuration, so the API host and CA file chosen in init() stay
// as they are and only the probes change.
void TestApiManager::useProbes(const QStringList &urls)
{
    AppConfig config = AppConfig::get();
    config.probeUrls = urls;
    AppConfig::set(config);
}

// The alert and the returned body are separate columns because they vary independently: a refusal
// in an envelope gives both, a success gives a body and no alert, and an unreadable answer gives
// an alert and no body.
void TestApiManager::answersAndFailures_data()
{
    QTest::addColumn<HttpsFixture::Reply>("reply");
    QTest::addColumn<QString>("shown"); // empty: no alert
    QTest::addColumn<bool>("returnsBody");

    // Hides the namespace alias of the same name inside this function, so json(200, ...) below
    // builds a scripted reply.
    const auto json = HttpsFixture::json;
    const QString unknown = QStringLiteral("An unknown error occurred.");

    QTest::newRow("200 success envelope")
        << json(200, R"({"status":{"status":"success","message":"ok","errors":[]},"data":{"n":1}})")
        << QString() << true;
    QTest::newRow("200 without status member") << json(200, R"({"data":[1,2]})") << QString() << true;
    QTest::newRow("200 with null status") << json(200, R"({"status":null,"data":{}})") << QString() << true;
    // With several errors only the first is shown, and the caller still gets the whole body, so it
    // can read the rest.
    QTest::newRow("200 refusal with errors")
        << json(200, R"({"status":{"status":"error","errors":["Hesap bulunamadı","second"]}})")
        << QStringLiteral("Hesap bulunamadı") << true;
    // At status 200 a warning is left to the caller and raises no alert. The 403 row below has the
    // same kind of envelope and does alert, so the HTTP status decides here.
    QTest::newRow("200 warning with errors")
        << json(200, R"({"status":{"status":"warning","errors":["Device limit reached"]}})") << QString()
        << true;
    QTest::newRow("401 envelope with one error")
        << json(401, R"({"status":{"status":"error","message":"m","errors":["Invalid token"]}})")
        << QStringLiteral("Invalid token") << true;
    QTest::newRow("403 warning envelope still alerts")
        << json(403, R"({"status":{"status":"warning","errors":["Too many devices"]}})")
        << QStringLiteral("Too many devices") << true;
    // This row and the next pin the fallback order for the text: first error, then message, then
    // the bare status code. An empty errors list counts as having none.
    QTest::newRow("422 envelope with message only")
        << json(422, R"({"status":{"status":"error","message":"Reason required","errors":[]}})")
        << QStringLiteral("Reason required") << true;
    QTest::newRow("404 envelope with neither")
        << json(404, R"({"status":{"status":"error"}})") << QStringLiteral("Server error: 404") << true;
    QTest::newRow("500 HTML page") << HttpsFixture::text(500, "text/html",
                                                         "<html><body>Internal Server Error</body></html>")
                                   << QStringLiteral("Server error: 500") << false;
    // Valid JSON alone is not enough on a failure status. Without the status envelope the body is
    // withheld and the user sees just the code.
    QTest::newRow("503 JSON without envelope")
        << json(503, R"({"detail":"maintenance"})") << QStringLiteral("Server error: 503") << false;
    QTest::newRow("200 HTML page") << HttpsFixture::text(200, "text/html", "<html></html>") << unknown
                                   << false;
    QTest::newRow("200 malformed JSON") << json(200, R"({"status":)") << unknown << false;
    QTest::newRow("200 empty body") << json(200, "") << unknown << false;
    // This parses, but the top level must be a map, so it is treated like an unreadable answer.
    QTest::newRow("200 list instead of map") << json(200, R"([{"status":null}])") << unknown << false;
    QTest::newRow("connection dropped") << HttpsFixture::dropConnection() << unknown << false;
}

void TestApiManager::answersAndFailures()
{
    QFETCH(HttpsFixture::Reply, reply);
    QFETCH(QString, shown);
    QFETCH(bool, returnsBody);

    m_server->route("GET", apiPath("account/me"), reply);
    const ApiResult result = run(ApiManager::get(QStringLiteral("account/me")));

    QCOMPARE(result.has_value(), returnsBody);
    // Both sides are parsed and serialised again, so spacing in the scripted text would not
    // matter, but member order does. The comparison above returns on a mismatch, so the result is
    // known to hold a value here.
    if (returnsBody)
        QCOMPARE(json::serialize(*result), json::serialize(parsed(reply.body)));
    QCOMPARE(m_alerts, shown.isEmpty() ? QStringList{} : QStringList{error(shown)});
}

void TestApiManager::connectivity_data()
{
    QTest::addColumn<QStringList>("probes");
    QTest::addColumn<bool>("reachable");

    // Filled in at run time: the fixture's port is only known then.
    QTest::newRow("one answering probe among refused ones")
        << QStringList{"closed", "probe", "closed"} << true;
    // Nothing routes /missing, so the row shows that completing an HTTP exchange is enough,
    // whatever the status says.
    QTest::newRow("any status counts as an answer") << QStringList{"missing"} << true;
    QTest::newRow("every probe refused") << QStringList{"closed", "closed"} << false;
    QTest::newRow("no probe addresses") << QStringList{} << false;
    QTest::newRow("probe slower than its limit") << QStringList{"slow"} << false;
    QTest::newRow("probe host with an untrusted certificate") << QStringList{"untrusted"} << false;
}

void TestApiManager::connectivity()
{
    QFETCH(QStringList, probes);
    QFETCH(bool, reachable);

    // A second server whose certificate the configured CA file does not cover. Its route would
    // answer 200, which leaves the certificate as the one reason for its probe to fail.
    HttpsFixture untrusted(TestCertificates::makeUntrusted());
    QVERIFY(untrusted.start());
    untrusted.route("HEAD", "/probe", HttpsFixture::text(200, "text/plain", {}));
    HttpsFixture::Reply slow = HttpsFixture::text(200, "text/plain", {});
    // Tied to the probe limit rather than a fixed time, so the answer stays too late whatever
    // scale initTestCase() chooses.
    slow.delay = timelimits::probe() * 5;
    m_server->route("HEAD", "/slow", slow);

    const QString closed = QStringLiteral("https://127.0.0.1:%1/probe").arg(HttpsFixture::closedPort());
    QStringList urls;
    // Turns the table's words into addresses. "closed" and "untrusted" are special; any other word
    // becomes a path on the main server, so "slow" ends in /slow and "probe" in /probe.
    for (const QString &probe : probes)
        urls << (probe == "closed"      ? closed
                 : probe == "untrusted" ? untrusted.url(QStringLiteral("/probe"))
                                        : m_server->url(QStringLiteral("/") + probe));
    useProbes(urls);

    QCOMPARE(QCoro::waitFor(NetworkManager::checkInternetConnection()), reachable);
    // The check prints its verdict as its last console line. value() gives an empty string if
    // nothing was printed, so that case fails the comparison instead of reading out of range.
    QCOMPARE(m_console.value(m_console.size() - 1),
             reachable ? QStringLiteral("true") : QStringLiteral("false"));
    QCOMPARE(m_alerts, reachable
                           ? QStringList{}
                           : QStringList{error(QStringLiteral("No active internet connection found!"))});
}

void TestApiManager::offlineCallsNeverReachTheHost()
{
    // The API host itself stays up and has a good route for the GET, so an empty request list at
    // the end can only mean that the calls stopped at the connectivity check.
    useProbes({QStringLiteral("https://127.0.0.1:%1/").arg(HttpsFixture::closedPort())});
    m_server->route("GET", apiPath("servers/list"), HttpsFixture::json(200, R"({"status":null})"));

    QVERIFY(!run(ApiManager::get(QStringLiteral("servers/list"))));
    QVERIFY(!run(ApiManager::post(QStringLiteral("auth/login"), {{"accountNumber", "1234"}})));

    const QString offline = error(QStringLiteral("No active internet connection found!"));
    QCOMPARE(m_alerts, (QStringList{offline, offline}));
    QVERIFY(m_server->requests().isEmpty());
}

void TestApiManager::untrustedServerIsRefused()
{
    HttpsFixture untrusted(TestCertificates::makeUntrusted());
    QVERIFY(untrusted.start());
    untrusted.route("GET", apiPath("account/me"), HttpsFixture::json(200, R"({"status":null})"));
    // Only the API host moves to the untrusted server. The probes still reach the main one, so the
    // call gets past the connectivity check and fails at the TLS handshake, before any HTTP
    // request is sent.
    AppConfig config = AppConfig::get();
    config.apiHost = untrusted.hostAndPort();
    AppConfig::set(config);

    QVERIFY(!run(ApiManager::get(QStringLiteral("account/me"))));
    QCOMPARE(m_alerts, QStringList{error(QStringLiteral("An unknown error occurred."))});
    QVERIFY(untrusted.requests().isEmpty());
}

void TestApiManager::standardHeaders_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("deviceToken");

    QTest::newRow("signed in on windows") << QString("windows") << QString("tr") << QString("d3v1c3-t0k3n");
    QTest::newRow("before sign-in") << QString("windows") << QString("en-US") << QString();
    // The header is expected even when the platform has no entry: value() then yields an empty
    // string, and the header goes out with an empty value instead of being left out. The row above
    // does the same for the device token.
    QTest::newRow("platform without a source token") << QString("linux") << QString("de") << QString("abc");
}

void TestApiManager::standardHeaders()
{
    QFETCH(QString, platform);
    QFETCH(QString, language);
    QFETCH(QString, deviceToken);

    AppGlobals::platformName = platform;
    AppGlobals::activeLang = language;
    AppGlobals::deviceToken = deviceToken;
    m_server->route("GET", apiPath("app-infos"), HttpsFixture::json(200, R"({"status":null})"));
    QVERIFY(run(ApiManager::get(QStringLiteral("app-infos"))));

    const QList<HttpsFixture::Request> received = m_server->requestsTo(apiPath("app-infos"));
    QCOMPARE(received.size(), 1);
    const QByteArray sourceToken = AppConfig::get().sourceTokens.value(platform).toUtf8();
    const HttpsFixture::Headers expected = {
        {"Content-Type", "application/json"}, {"Accept", "application/json"},  {"sourceToken", sourceToken},
        {"activeLang", language.toUtf8()},    {"token", deviceToken.toUtf8()},
    };
    // Our five, in order, as they arrived; the client library's own headers
    // may sit around them.
    HttpsFixture::Headers ours;
    // The outer loop follows the order of arrival, so the comparison below also checks the order.
    // A header sent twice would be collected twice and fail it.
    for (const auto &header : received[0].headers)
        for (const auto &wanted : expected)
            if (header.first.compare(wanted.first, Qt::CaseInsensitive) == 0)
                ours.append(header);
    QCOMPARE(ours, expected);
    QCOMPARE(ApiManager::defaultHeaders().size(), qsizetype(5));
}

void TestApiManager::extraHeadersLieOverTheStandardOnes()
{
    AppGlobals::platformName = QStringLiteral("windows");
    AppGlobals::deviceToken = QStringLiteral("stored-token");
    m_server->route("GET", apiPath("devices/delete/42"), HttpsFixture::json(200, R"({"status":null})"));

    // One extra header is new and one shares its name with a standard header, to show adding and
    // replacing in a single call.
    QVERIFY(run(ApiManager::get(QStringLiteral("devices/delete/42"),
                                {{QStringLiteral("accountNumber"), QStringLiteral("1234567812345678")},
                                 {QStringLiteral("token"), QStringLiteral("other-token")}})));

    const HttpsFixture::Request request = m_server->requestsTo(apiPath("devices/delete/42")).value(0);
    QCOMPARE(request.header("accountNumber"), QByteArray("1234567812345678"));
    QCOMPARE(request.header("token"), QByteArray("other-token"));
    // Counted by hand because a lookup by name returns one value and could not reveal that the
    // standard token was sent beside the replacement.
    qsizetype tokens = 0;
    for (const auto &header : request.headers)
        tokens += header.first.compare("token", Qt::CaseInsensitive) == 0;
    QCOMPARE(tokens, qsizetype(1));
    QCOMPARE(request.header("sourceToken"), AppConfig::get().sourceTokens.value("windows").toUtf8());
}

void TestApiManager::postSendsTheJsonOfItsMap()
{
    m_server->route("POST", apiPath("account/delete"), HttpsFixture::json(200, R"({"status":null})"));

    json::object body;
    body["reason_id"] = 3;
    body["comment"] = "Çok yavaş — 遅すぎる";
    body["accountNumber"] = "1234567812345678";
    body["confirm"] = true;
    QVERIFY(run(ApiManager::post(QStringLiteral("account/delete"), body)));

    const HttpsFixture::Request request = m_server->requestsTo(apiPath("account/delete")).value(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.body, QByteArray(R"({"reason_id":3,"comment":"Çok yavaş — 遅すぎる",)"
                                      R"("accountNumber":"1234567812345678","confirm":true})"));
}

void TestApiManager::connectAnswersStayOffTheConsole_data()
{
    QTest::addColumn<int>("status");

    QTest::newRow("accepted") << 200;
    QTest::newRow("refused") << 409;
    QTest::newRow("server failure") << 500;
}

void TestApiManager::connectAnswersStayOffTheConsole()
{
    QFETCH(int, status);

    const QByteArray secret = "PrivateKey = c2MmpvB9JNoreA6rNQFrqsipfO==";
    m_server->route(
        "GET", apiPath("servers/connect/srv-token"),
        HttpsFixture::json(status, R"({"status":{"status":"error","errors":[]},"data":{"config":")" + secret +
                                       R"("}})"));

    // The result is ignored, since only the console matters. The query travels inside the relative
    // path, and its commas must arrive unescaped.
    run(ApiManager::get(QStringLiteral("servers/connect/srv-token?apps=a.exe,b.exe&mode=exclude")));

    const HttpsFixture::Request request = m_server->requestsTo(apiPath("servers/connect/srv-token")).value(0);
    QCOMPARE(request.query, QByteArray("apps=a.exe,b.exe&mode=exclude"));
    // Checks the whole line and also a piece of the key, so a shortened or split print of the
    // configuration would be caught too.
    for (const QString &line : std::as_const(m_console)) {
        QVERIFY2(!line.contains(QString::fromUtf8(secret)), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("c2VjcmV0")), qPrintable(line));
    }
}

void TestApiManager::timeLimitStopsWaitingButNotTheRequest()
{
    HttpsFixture::Reply late = HttpsFixture::text(500, "text/html", "<html>late</html>");
    late.delay = 800ms;
    m_server->route("GET", apiPath("app-infos"), late);
    m_server->route("GET", apiPath("account/me"), HttpsFixture::json(200, R"({"status":null,"data":7})"));

    // In time: the result passes through untouched.
    const std::optional<ApiResult> inTime =
        QCoro::waitFor(withTimeout(ApiManager::get(QStringLiteral("account/me")), 5000ms));
    // There are two layers: the outer optional is empty when the limit ran out, the inner result
    // when the request failed. Reaching the JSON therefore takes two dereferences.
    QVERIFY(inTime && *inTime);
    QCOMPARE(json::serialize(**inTime), std::string(R"({"status":null,"data":7})"));

    // Too late: nothing, at the limit, while the request carries on and its
    // failure is still shown when the answer arrives.
    QElapsedTimer clock;
    clock.start();
    const std::optional<ApiResult> gaveUp =
        QCoro::waitFor(withTimeout(ApiManager::get(QStringLiteral("app-infos")), 200ms));
    QVERIFY(!gaveUp.has_value());
    // The answer is due after 800 ms, so returning within 700 proves that the wait ended at the
    // 200 ms limit and not with the reply.
    QVERIFY2(clock.elapsed() < 700, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_alerts.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(m_alerts, QStringList{error(QStringLiteral("Server error: 500"))}, 5000);
    // One request in total: giving up neither repeated the call nor replaced it with a new one.
    QCOMPARE(m_server->requestsTo(apiPath("app-infos")).size(), qsizetype(1));
}

QTEST_GUILESS_MAIN(TestApiManager)
#include "test_api_manager.moc"
