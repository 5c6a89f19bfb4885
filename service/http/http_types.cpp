/*
 * Turns request bytes into values for route handlers and builds the JSON envelope of their
 * answers. Both success and refusal look up the wording in the request's language and then go
 * through envelope, so their answers share one shape. No state is kept between calls.
 */
#include "http/http_types.h"

#include "http/json_util.h"

#include <QStringDecoder>
#include <QUrl>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // Headers are scanned in the order received, so the first of a repeated name wins. An absent
    // header and an empty one look the same to the caller.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray ApiRequest::header(const QByteArray &name) const
{
    return raw.header(name);
}

std::optional<QList<QPair<QString, QString>>> ApiRequest::formQuery() const
{
    const QByteArray query = raw.url.query(QUrl::FullyEncoded).toLatin1();
    QList<QPair<QString, QString>> out;
    const auto decode = [](QByteArray part) -> std::optional<QString> {
        // Has to come before percent-decoding, or an encoded plus would turn into a space too:
        // "a+b%2Bc" becomes "a b+c".
        part.replace('+', ' ');
        const QByteArray bytes = QByteArray::fromPercentEncoding(part);
        // Stateless makes a sequence cut off at the end, such as a lone "%C3", count as an error.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (utf8.hasError())
            return std::nullopt;
        return text;
    };
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' separates: "a=b=c" gives "a" and "b=c", while "flag" gives an empty
        // value.
        const qsizetype eq = pair.indexOf('=');
        const auto key = decode(eq < 0 ? pair : pair.left(eq));
        const auto value = decode(eq < 0 ? QByteArray() : pair.mid(eq + 1));
        if (!key || !value)
            return std::nullopt;
        out.append({*key, *value});
    }
    return out;
}

HttpResponse envelope(int httpStatus, const char *statusWord, const QString &message, boost::json::value data)
{
    boost::json::array errors;
    if (qstrcmp(statusWord, "error") == 0)
        errors.push_back(toJsonString(message));
    boost::json::object status;
    status["status"] = statusWord;
    status["message"] = toJsonString(message);
    status["errors"] = std::move(errors);
    boost::json::object body;
    body["status"] = std::move(status);
    body["data"] = std::move(data);
    HttpResponse response;
    response.status = httpStatus;
    // The leading :: keeps argument-dependent lookup from picking boost::json::serialize, which
    // returns a std::string.
    response.body = ::serialize(body);
    return response;
}

HttpResponse success(const ApiRequest &request, Msg id, boost::json::value data)
{
    return envelope(200, "success", request.text(id), std::move(data));
}

HttpResponse refusal(int httpStatus, const QString &language, Msg id)
{
    return envelope(httpStatus, "error", message(id, language), nullptr);
}

HttpResponse notStored(HttpResponse response)
{
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return response;
}
