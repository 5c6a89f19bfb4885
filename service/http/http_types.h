#pragma once

#include "http/messages.h"
#include "store/accounts.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

enum class HttpMethod { Get, Head, Post, Put, Delete, Other };

// One request as read off a connection.
struct HttpRequest {
    HttpMethod method = HttpMethod::Other;
    QByteArray methodName;
    QUrl url; // path and query only, as sent
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name (any case), or empty.
    QByteArray header(const QByteArray &name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    HttpHeaders headers;
    // Sent in chunks instead of body, so that a large file never sits in
    // memory whole; opened by whoever made the answer, so what was checked
    // is what is sent.
    std::shared_ptr<QIODevice> file = nullptr;
    qint64 fileSize = 0;
};

// One API request as the route handlers see it.
struct ApiRequest {
    const HttpRequest &raw;
    QStringList segments;           // the path after "/api/v1/", split and percent-decoded
    QString language;               // from "activeLang"
    QString platform;               // of the accepted source token
    std::optional<Session> session; // set for routes that need a device token

    QByteArray header(const QByteArray &name) const;
    // The query's parameters in order, decoded as HTML forms encode them
    // ("+" is a space); nullopt when a value is not valid percent-encoded UTF-8.
    std::optional<QList<QPair<QString, QString>>> formQuery() const;

    QString text(Msg id) const { return message(id, language); }
};

// The envelope every API answer comes in.
HttpResponse envelope(int httpStatus, const char *statusWord, const QString &message,
                      boost::json::value data);
HttpResponse success(const ApiRequest &request, Msg id, boost::json::value data);
HttpResponse refusal(int httpStatus, const QString &language, Msg id);
// For answers that carry a device token or a tunnel configuration: no cache
// on the way or on disk may keep a copy.
HttpResponse notStored(HttpResponse response);
inline HttpResponse refusal(int httpStatus, const ApiRequest &request, Msg id)
{
    return refusal(httpStatus, request.language, id);
}
