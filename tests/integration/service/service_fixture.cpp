/*
 * Starts the service binary, waits until it announces its address, and then sends it HTTPS
 * requests and reads its SQLite file directly. A ServiceProcess has to be started before a
 * ServiceClient is built on it, because the client loads the CA certificate in its constructor,
 * and it has to outlive the client, which keeps a reference. Requests take one of two paths,
 * send() through Qt's network stack or raw() over a bare TLS socket, and both fill the same Reply.
 * The Reply accessors then pick the JSON envelope apart without throwing on a wrong shape, and the
 * database helpers at the end open a short-lived connection of their own for each call.
 */
#include "service_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUuid>
#include <boost/json/parse.hpp>
#include <csignal>
#include <sys/types.h>

namespace {
constexpr int startTimeoutMs = 20000;
constexpr int requestTimeoutMs = 15000;
} // namespace

// Runs before the members are destroyed, so the child has been stopped by the time m_tempDir
// removes the folder it was writing to.
ServiceProcess::~ServiceProcess()
{
    stop();
}

bool ServiceProcess::start(const QStringList &arguments, const QString &dataDir)
{
    m_dataDir = dataDir.isEmpty() ? m_tempDir.path() : dataDir;
    m_output.clear();
    // Keeps stderr out of the lines searched for the start line; it is added to m_output only when
    // the start fails.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(LUMAVEIL_SERVICE_BINARY),
                    QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                QStringLiteral("--data"), m_dataDir} +
                        arguments);
    if (!m_process.waitForStarted(startTimeoutMs))
        return false;
    static const QRegularExpression startLine(QStringLiteral("listening on (https://\\S+) \\(CA: (.+)\\)"));
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // The floor of 1 ms keeps the wait positive if the deadline passes between the loop's
        // check and this call.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_output += line + u'\n';
            const auto match = startLine.match(line);
            if (match.hasMatch()) {
                m_baseUrl = match.captured(1);
                m_caFile = match.captured(2);
                return true;
            }
        }
    }
    m_output += QString::fromUtf8(m_process.readAllStandardError());
    stop();
    return false;
}

void ServiceProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Taken while the process still runs, since QProcess reports 0 once it has ended. The check
    // for a positive number matters: kill() with 0 would signal the test's own process group.
    const qint64 pid = m_process.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (!m_process.waitForFinished(5000) && pid > 0) {
        ::kill(pid_t(pid), SIGKILL);
        m_process.waitForFinished(5000);
    }
    // What the service printed after its start line is collected here, so output() holds it only
    // once the service has been stopped.
    m_output += QString::fromUtf8(m_process.readAllStandardOutput());
}

// Meaningful once start() has set m_dataDir. The path stays the same after stop(), so a test can
// still read the database then.
QString ServiceProcess::databaseFile() const
{
    return QDir(m_dataDir).filePath(QStringLiteral("service.sqlite"));
}

// The word sits two levels deep: {"status":{"status":"success"}} gives "success".
QString Reply::statusWord() const
{
    if (!json || !json->is_object())
        return {};
    const auto *status = json->as_object().if_contains("status");
    if (!status || !status->is_object())
        return {};
    const auto *word = status->as_object().if_contains("status");
    return word && word->is_string() ? QString::fromUtf8(word->as_string().c_str()) : QString();
}

QString Reply::message() const
{
    if (!json || !json->is_object() || !json->as_object().if_contains("status"))
        return {};
    const auto *status = json->as_object().at("status").if_object();
    const auto *m = status ? status->if_contains("message") : nullptr;
    return m && m->is_string() ? QString::fromUtf8(m->as_string().c_str()) : QString();
}

QStringList Reply::errors() const
{
    QStringList out;
    if (!json || !json->is_object() || !json->as_object().if_contains("status"))
        return out;
    const auto *status = json->as_object().at("status").if_object();
    const auto *list = status ? status->if_contains("errors") : nullptr;
    if (list && list->is_array()) {
        // An entry that is not text keeps its place as a marker, so [5,"x"] becomes "<not
        // text>","x" and the list keeps its length.
        for (const auto &e : list->as_array())
            out << (e.is_string() ? QString::fromUtf8(e.as_string().c_str()) : QStringLiteral("<not text>"));
    }
    return out;
}

// Points into this Reply's own json, so the result must not be used after the Reply is gone.
const boost::json::value *Reply::data() const
{
    if (!json || !json->is_object())
        return nullptr;
    return json->as_object().if_contains("data");
}

bool Reply::isErrorEnvelope() const
{
    const QStringList errs = errors();
    return statusWord() == u"error" && !message().isEmpty() && !errs.isEmpty() && errs.first() == message() &&
           contentType.startsWith("application/json");
}

ServiceClient::ServiceClient(const ServiceProcess &service, const QString &caFile) : m_service(service)
{
    m_ca = QSslCertificate::fromPath(caFile.isEmpty() ? service.caFile() : caFile);
    headers = {{"Content-Type", "application/json"},
               {"Accept", "application/json"},
               {"sourceToken", testSourceToken},
               {"activeLang", "en"},
               {"token", ""}};
}

// An extra header replaces a standard one for this call only, and headers itself is untouched.
// Keys are compared byte for byte, so an override needs the same spelling as in the constructor.
Reply ServiceClient::get(const QString &path, const QMap<QByteArray, QByteArray> &extra)
{
    QMap<QByteArray, QByteArray> all = headers;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        all[it.key()] = it.value();
    return send("GET", m_service.baseUrl() + QStringLiteral("/api/v1/") + path, all, {});
}

// Clears the stored token and does not store the new one: a caller who wants to go on as this
// account passes it to setToken() or connect(). A refused registration gives a SignedIn with empty
// fields.
SignedIn ServiceClient::registerAccount()
{
    setToken({});
    const Reply reply = get(QStringLiteral("auth/register"));
    if (reply.status != 200 || reply.statusWord() != u"success")
        return {};
    return signedInFrom(reply);
}

Reply ServiceClient::login(const QString &accountNumber)
{
    setToken({});
    // The number goes into the JSON text unescaped.
    return post(QStringLiteral("auth/login"), "{\"account_number\":\"" + accountNumber.toLatin1() + "\"}");
}

// The token stays in headers for the calls that follow.
Reply ServiceClient::connect(const QString &token, const QString &serverToken, const QString &query)
{
    setToken(token);
    return get(QStringLiteral("servers/connect/") + serverToken + u'?' + query);
}

QString jsonText(const boost::json::value *object, const char *key)
{
    const boost::json::value *value = jsonMember(object, key);
    return value && value->is_string() ? QString::fromUtf8(value->as_string().c_str()) : QString();
}

// Accepts a null object and returns null for it, so lookups can be chained without a check at each
// level, as signedInFrom() does.
const boost::json::value *jsonMember(const boost::json::value *object, const char *key)
{
    return object && object->is_object() ? object->as_object().if_contains(key) : nullptr;
}

SignedIn signedInFrom(const Reply &reply)
{
    const boost::json::value *data = reply.data();
    const boost::json::value *authorization = jsonMember(data, "authorization");
    return {jsonText(jsonMember(data, "account"), "account_number"), jsonText(authorization, "token"),
            jsonText(authorization, "name")};
}

Reply ServiceClient::post(const QString &path, const QByteArray &body)
{
    return send("POST", m_service.baseUrl() + QStringLiteral("/api/v1/") + path, headers, body);
}

Reply ServiceClient::fetch(const QString &absolutePath, const QByteArray &method)
{
    return send(method, m_service.baseUrl() + absolutePath, {}, {});
}

Reply ServiceClient::send(const QByteArray &method, const QString &url,
                          const QMap<QByteArray, QByteArray> &requestHeaders, const QByteArray &body)
{
    // Paths with tricks in them must reach the service exactly as written.
    QNetworkRequest request(QUrl::fromEncoded(url.toLatin1(), QUrl::StrictMode));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(m_ca);
    request.setSslConfiguration(ssl);
    for (auto it = requestHeaders.begin(); it != requestHeaders.end(); ++it)
        request.setRawHeader(it.key(), it.value());
    // Sending is asynchronous, so the local event loop below runs until the reply finishes or the
    // timer fires, whichever comes first.
    QNetworkReply *reply = m_manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timeout.start(requestTimeoutMs);
    // A reply that has already finished will not emit its signal again, and waiting would then
    // last until the timeout.
    if (!reply->isFinished())
        loop.exec();
    Reply out;
    if (!reply->isFinished()) {
        reply->abort();
        // Set by hand, because abort() makes the reply itself report a cancelled operation.
        out.networkError = QNetworkReply::TimeoutError;
    } else {
        out.networkError = reply->error();
    }
    // Stays 0 when no HTTP response arrived. An answer such as 404 has its status and body here as
    // well as a non-zero networkError.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply->deleteLater();
    boost::system::error_code ec;
    auto parsed =
        boost::json::parse(boost::json::string_view(out.body.constData(), std::size_t(out.body.size())), ec);
    // A body that does not parse, an empty one included, leaves json unset, and the accessors then
    // return empty values or null.
    if (!ec)
        out.json = std::move(parsed);
    return out;
}

// The target goes into the request line untouched, and only the given headers are added to Host
// and Connection; the client's standard headers are not sent.
Reply ServiceClient::raw(const QByteArray &target, const QMap<QByteArray, QByteArray> &requestHeaders)
{
    const QUrl base(m_service.baseUrl());
    QSslSocket socket;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(m_ca);
    socket.setSslConfiguration(ssl);
    socket.setPeerVerifyName(base.host());
    socket.connectToHostEncrypted(base.host(), quint16(base.port()));
    Reply out;
    if (!socket.waitForEncrypted(requestTimeoutMs)) {
        out.networkError = QNetworkReply::SslHandshakeFailedError;
        return out;
    }
    QByteArray request =
        "GET " + target + " HTTP/1.1\r\nHost: " + base.host().toLatin1() + "\r\nConnection: close\r\n";
    for (auto it = requestHeaders.begin(); it != requestHeaders.end(); ++it)
        request += it.key() + ": " + it.value() + "\r\n";
    socket.write(request + "\r\n");
    QByteArray response;
    const QDeadlineTimer deadline(requestTimeoutMs);
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        response += socket.readAll();
        const qsizetype headerEnd = response.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            continue;
        static const QRegularExpression lengthHeader(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
        const auto length = lengthHeader.match(QString::fromLatin1(response.left(headerEnd)));
        // Stops as soon as the announced body is there: with the blank line at offset 100 and a
        // length of 20, that is at 124 bytes, the 4 being the separator. Without a Content-Length
        // the loop goes on until the service closes the connection, as "Connection: close" asks.
        if (length.hasMatch() && response.size() >= headerEnd + 4 + length.captured(1).toLongLong())
            break;
    }
    response += socket.readAll();
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        out.networkError = QNetworkReply::UnknownNetworkError;
        return out;
    }
    const QByteArray head = response.left(headerEnd);
    // "HTTP/1.1 404 Not Found" splits into "HTTP/1.1", "404" and so on; value(1) gives an empty
    // array, hence status 0, if there is no second word.
    out.status = head.split(' ').value(1).toInt();
    // The capture ends at the first space, so "application/json; charset=utf-8" is kept as
    // "application/json;", which still passes the prefix test in isErrorEnvelope().
    static const QRegularExpression typeHeader(QStringLiteral("(?im)^content-type:\\s*(\\S+)"));
    out.contentType = typeHeader.match(QString::fromLatin1(head)).captured(1).toLatin1();
    out.body = response.mid(headerEnd + 4);
    boost::system::error_code ec;
    auto parsed =
        boost::json::parse(boost::json::string_view(out.body.constData(), std::size_t(out.body.size())), ec);
    if (!ec)
        out.json = std::move(parsed);
    return out;
}

namespace {
// Each call gets a connection under a unique name. The inner block destroys db before
// removeDatabase(), which Qt requires to be called with no handle or query still open, so f must
// not keep either. If the file cannot be opened, f is not run and the callers return an empty
// result.
template <typename F> void withDatabase(const QString &file, F &&f)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // The service may hold a lock on the same file, so a query waits up to 5 seconds for it
        // instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open())
            f(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
} // namespace

QString databaseSnapshot(const QString &file)
{
    QString out;
    withDatabase(file, [&out](QSqlDatabase &db) {
        QStringList tables = db.tables();
        // A fixed table order, together with the ORDER BY below, makes two snapshots comparable as
        // plain text. A table t with the row (1, a) appears as "#t" and then "1|a".
        tables.sort();
        for (const QString &table : tables) {
            out += u'#' + table + u'\n';
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1, 2").arg(table));
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i).toString();
                out += row.join(u'|') + u'\n';
            }
        }
    });
    return out;
}

// Values are bound to the placeholders in list order. A query that fails gives an empty list, just
// like one that matches no rows.
QStringList databaseColumn(const QString &file, const QString &sql, const QVariantList &values)
{
    QStringList out;
    withDatabase(file, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (q.exec()) {
            while (q.next())
                out << q.value(0).toString();
        }
    });
    return out;
}
