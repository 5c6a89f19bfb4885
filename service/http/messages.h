#pragma once

#include <QString>

// The texts the service puts into "status"."message" and "status"."errors".
// Each has an English and a Turkish wording; the request's "activeLang"
// header picks one, English being the fallback for any other language.
enum class Msg {
    Ok,
    Registered,
    LoggedIn,
    LoggedOut,
    DeviceLimit,
    DeviceRemoved,
    AccountDeleted,
    FeedbackSaved,
    MissingSourceToken,
    MissingToken,
    MalformedJson,
    BodyTooLarge,
    InvalidAccountNumber,
    AccountNotFound,
    InvalidDeviceId,
    DeviceNotFound,
    InvalidServerToken,
    ServerNotFound,
    InvalidSplitTunneling,
    InvalidDeleteType,
    InvalidDeleteReason,
    MessageRequired,
    NotFound,
    MethodNotAllowed,
    ServiceError,
    PeerFailed,
};

// Language code from an "activeLang" header value ("tr", "tr-TR", "tr_TR").
QString languageOf(const QByteArray &activeLang);

QString message(Msg id, const QString &language);
