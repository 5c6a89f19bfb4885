#pragma once

#include "accounts.h"
#include "messages.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <boost/json/value.hpp>
#include <optional>

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// One API request as the route handlers see it.
struct ApiRequest {
    const QHttpServerRequest &raw;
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

QByteArray headerOf(const QHttpServerRequest &request, const QByteArray &name);

// The envelope every API answer comes in.
HttpResponse envelope(int httpStatus, const char *statusWord, const QString &message,
                      boost::json::value data);
HttpResponse success(const ApiRequest &request, Msg id, boost::json::value data);
HttpResponse refusal(int httpStatus, const QString &language, Msg id);
inline HttpResponse refusal(int httpStatus, const ApiRequest &request, Msg id)
{
    return refusal(httpStatus, request.language, id);
}
