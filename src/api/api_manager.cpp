#include "api/api_manager.h"

#include "globals/app_globals.h"
#include "utils/alert_manager.h"
#include "api/json_body.h"
#include "api/network_access.h"
#include "api/network_manager.h"
#include "utils/app_config.h"
#include "utils/console.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <coroutine>
#include <qcoro/qcoronetworkreply.h>

namespace json = boost::json;

namespace {

const QString unknownError = QStringLiteral("An unknown error occurred.");

void showError(const QString &message)
{
    AlertManager::showAlert(QStringLiteral("error"), message);
}

// The console names a call by method and path only: the query may be long
// and is of no use when reading a failure.
QString describe(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + u' ' + path.section(u'?', 0, 0);
}

void logFailure(const QString &call, const QString &what)
{
    console::line(QStringLiteral("API request failed (") + call + QStringLiteral("): ") + what);
}

std::optional<QString> textOf(const json::value *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const json::string &s = value->get_string();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

const json::array *nonEmptyErrors(const json::object &status)
{
    const json::value *errors = status.if_contains("errors");
    if (!errors || !errors->is_array() || errors->get_array().empty())
        return nullptr;
    return &errors->get_array();
}

// Only bodies sent as JSON are decoded; anything else stays text, and text is
// not a map, whatever it looks like.
bool isJsonContentType(const QByteArray &contentType)
{
    static const QRegularExpression jsonMime(QStringLiteral("^(application|text)/([\\w.-]+\\+)?json$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString mime = QString::fromLatin1(contentType).section(u';', 0, 0).trimmed();
    return jsonMime.match(mime).hasMatch();
}

std::optional<json::value> decode(const QByteArray &contentType, const QByteArray &bytes)
{
    if (!isJsonContentType(contentType))
        return std::nullopt;
    return jsonbody::parse(bytes);
}

// A failure of the exchange itself rather than an answer of the service: no
// connection, refused, interrupted, TLS not verified, timed out, a reply that
// is not HTTP. A status may have arrived before the exchange broke, but then
// the body is incomplete and not to be trusted.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code <= 199) || (code >= 301 && code <= 399);
}

// A response with a status of 200 to 401. send() only hands over that range;
// the guard keeps this function correct on its own should that change.
ApiResult handleResponse(const QString &call, int status, std::optional<json::value> body)
{
    if (status < 200 || status > 401) {
        showError(QStringLiteral("HTTP Error: ") + QString::number(status));
        return std::nullopt;
    }
    // Reading "status" needs a map; a body that is not one is unreadable.
    const auto unreadable = [&call] {
        logFailure(call, QStringLiteral("unreadable response body"));
        showError(unknownError);
        return ApiResult{};
    };
    if (!body || !body->is_object())
        return unreadable();
    const json::value *envelope = body->get_object().if_contains("status");
    if (!envelope || envelope->is_null())
        return body;
    if (!envelope->is_object())
        return unreadable();
    if (const json::array *errors = nonEmptyErrors(envelope->get_object())) {
        // A "warning" is a refusal the caller turns into its own flow (the
        // device list being full, for one); it is not an error to show here.
        if (textOf(envelope->get_object().if_contains("status")) != QStringLiteral("warning")) {
            const std::optional<QString> first = textOf(&errors->front());
            if (!first)
                return unreadable();
            showError(*first);
        }
    }
    return body;
}

// A response with any other status. Unlike response handling, a "warning"
// envelope is alerted too.
ApiResult handleError(const QString &call, int status, const QByteArray &contentType, const QByteArray &bytes)
{
    logFailure(call, QStringLiteral("HTTP ") + QString::number(status));
    // Status and size only: bodies may carry account data or, for
    // "servers/connect/", a tunnel configuration.
    console::line(QStringLiteral("API response: ") + QString::number(status) + QStringLiteral(", ") +
                  QString::fromLatin1(contentType.isEmpty() ? QByteArray("no content type") : contentType) +
                  QStringLiteral(", ") + QString::number(bytes.size()) + QStringLiteral(" bytes"));

    const QString serverError = QStringLiteral("Server error: ") + QString::number(status);
    std::optional<json::value> body = decode(contentType, bytes);
    const json::value *envelope =
        body && body->is_object() ? body->get_object().if_contains("status") : nullptr;
    if (!envelope || envelope->is_null()) {
        showError(serverError);
        return std::nullopt;
    }
    std::optional<QString> message;
    if (envelope->is_object()) {
        const json::object &fields = envelope->get_object();
        if (const json::array *errors = nonEmptyErrors(fields))
            message = textOf(&errors->front());
        if (!message)
            message = textOf(fields.if_contains("message"));
    }
    showError(message.value_or(serverError));
    return body;
}

// The standard headers with `extra` laid over them: a header of the same name
// replaces the standard value in place, others follow.
ApiHeaders withExtra(ApiHeaders headers, const ApiHeaders &extra)
{
    for (const auto &[name, value] : extra) {
        const auto same = std::find_if(headers.begin(), headers.end(), [&name](const auto &header) {
            return header.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != headers.end())
            same->second = value;
        else
            headers.append({name, value});
    }
    return headers;
}

QCoro::Task<ApiResult> send(QByteArray method, QString path, ApiHeaders extraHeaders, QByteArray body)
{
    if (!co_await NetworkManager::checkInternetConnection())
        co_return std::nullopt;

    // Read only now, after the wait: a sign-in or sign-out that happened
    // meanwhile applies to this request.
    const ApiHeaders headers = withExtra(ApiManager::defaultHeaders(), extraHeaders);
    const QUrl url(QStringLiteral("https://") + AppConfig::get().apiHost + QStringLiteral("/api/v1/") + path);
    QNetworkRequest request = networkaccess::request(url);
    for (const auto &[name, value] : std::as_const(headers)) {
        // A null value would remove the header; an empty one is still sent
        // ("token" before sign-in).
        QByteArray bytes = value.toUtf8();
        if (bytes.isNull())
            bytes = QByteArray("");
        request.setRawHeader(name.toUtf8(), bytes);
    }

    QNetworkAccessManager *nam = networkaccess::manager();
    const QPointer<QNetworkReply> reply(method == "POST" ? nam->post(request, body) : nam->get(request));
    networkaccess::ReplyDone done{reply, {}, {}};
    co_await done;
    // The manager went away with the request unanswered: the process is
    // shutting down, or a test tore its manager down. Nobody is left to tell.
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();

    const QString call = describe(method, path);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportFailure(reply->error())) {
        logFailure(call, reply->errorString());
        showError(unknownError);
        co_return std::nullopt;
    }
    const int code = status.toInt();
    const QByteArray contentType = reply->rawHeader("Content-Type");
    const QByteArray bytes = reply->readAll();
    if (code >= 200 && code <= 401)
        co_return handleResponse(call, code, decode(contentType, bytes));
    co_return handleError(call, code, contentType, bytes);
}

} // namespace

ApiHeaders ApiManager::defaultHeaders()
{
    const AppConfig &config = AppConfig::get();
    return {
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("sourceToken"), config.sourceTokens.value(AppGlobals::platformName)},
        {QStringLiteral("activeLang"), AppGlobals::activeLang},
        {QStringLiteral("token"), AppGlobals::deviceToken},
    };
}

QCoro::Task<ApiResult> ApiManager::get(QString path, ApiHeaders headers)
{
    return send("GET", std::move(path), std::move(headers), {});
}

QCoro::Task<ApiResult> ApiManager::post(QString path, json::object body)
{
    const std::string text = json::serialize(body);
    return send("POST", std::move(path), {}, QByteArray::fromStdString(text));
}
