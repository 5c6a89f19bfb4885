#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

// What a call to the service hands back: the decoded JSON body, also when the
// service refused with an envelope body, or nothing (std::nullopt), which is
// the "false" of the callers. By the time a caller sees nothing, the failure
// has already been shown to the user as an error alert; callers only test
// for nothing and otherwise tell success from refusal by the envelope's
// "status"."status".
using ApiResult = std::optional<boost::json::value>;

// Request headers in the order they are sent.
using ApiHeaders = QList<QPair<QString, QString>>;

// Every call to the service's HTTPS JSON API goes through here:
// "https://" + API host + "/api/v1/" + path, after a connectivity check, with
// the standard headers, through the shared network access manager.
class ApiManager {
public:
    // GET path (which may carry a query). `headers` is laid over the standard
    // ones: a header of the same name (compared without regard to case, as on
    // the wire) replaces the standard value in place; others are added after.
    static QCoro::Task<ApiResult> get(QString path, ApiHeaders headers = {});

    // POST path with `body` as JSON text: members in insertion order, text
    // as UTF-8 (non-ASCII is not escaped). Standard headers only.
    static QCoro::Task<ApiResult> post(QString path, boost::json::object body);

    // "Content-Type", "Accept", "sourceToken", "activeLang", "token", in that
    // order, read from AppGlobals and AppConfig each time: a sign-in or
    // sign-out takes effect on the next request.
    static ApiHeaders defaultHeaders();
};
