/*
 * Carries out the account requests and keeps the sign-in in two places: the AppGlobals fields for
 * the running program and the preference store for the next start. Login and registration both
 * read the reply with readSignedIn and save it with keepSignIn; restoreSignIn brings a stored
 * token back and checks it with the service, and forgetSignIn clears both places. Each function is
 * a coroutine except readSignedIn, so other code can run at every co_await and see the globals as
 * they are at that moment.
 */
#include "account/account.h"

#include "api/api_manager.h"
#include "api/envelope.h"
#include "api/with_timeout.h"
#include "globals/app_globals.h"
#include "models/account_details_model.h"
#include "models/auth_login_success.h"
#include "platform/preference_store.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/time_limits.h"

#include <QDateTime>
#include <QUrl>

namespace account {

// Succeeds only when the account number, device name and token are all present. Each optional is
// tested before it is dereferenced, so a partial reply gives nullopt instead of half a sign-in.
std::optional<SignedIn> readSignedIn(const boost::json::value &body)
{
    if (!body.is_object())
        return std::nullopt;
    const Result<AuthLoginSuccessModel> model = AuthLoginSuccessModel::fromJson(body.get_object());
    if (!model || !model->data || !model->data->account || !model->data->authorization)
        return std::nullopt;
    const auto &account = *model->data->account;
    const auto &authorization = *model->data->authorization;
    if (!account.accountNumber || !authorization.name || !authorization.token)
        return std::nullopt;
    return SignedIn{*account.accountNumber, *authorization.name, *authorization.token};
}

namespace {
// Tells another process of this user that watches the settings file (see
// SignInWatch) that the sign-in changed; the secrets may live where no
// file changes.
QCoro::Task<> markSignInChange(PreferenceStore &store)
{
    // The time in milliseconds serves as a value that differs from the previous mark, so the
    // settings file really changes.
    co_await store.writeText(prefkeys::signInMark, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
}
} // namespace

// The globals are set before anything is stored, so this session is signed in even when false is
// returned; false only says that the sign-in was not fully saved.
QCoro::Task<bool> keepSignIn(SignedIn signedIn)
{
    AppGlobals::accountNumber = signedIn.accountNumber;
    AppGlobals::thisDeviceName = signedIn.deviceName;
    AppGlobals::deviceToken = signedIn.deviceToken;
    PreferenceStore &store = AppContext::preferenceStore();
    const bool numberStored = co_await store.writeText(prefkeys::accountNumber, AppGlobals::accountNumber);
    // The token is not written when the number could not be. The mark follows last, so a process
    // reacting to it finds both values in place.
    const bool tokenStored = numberStored && co_await store.writeText(prefkeys::deviceToken, AppGlobals::deviceToken);
    if (tokenStored)
        co_await markSignInChange(store);
    co_return tokenStored;
}

// Maps the reply's status word to an outcome. Without a usable reply, or with a word other than
// "warning" or "success", the outcome is returned as it was constructed.
QCoro::Task<LoginOutcome> login(QString accountNumber)
{
    boost::json::object body;
    body["account_number"] = accountNumber.toStdString();
    const ApiResult result = co_await ApiManager::post(QStringLiteral("auth/login"), std::move(body));
    LoginOutcome outcome;
    if (!result || !envelope::hasStatus(*result))
        co_return outcome;
    const QString word = envelope::statusWord(*result);
    if (word == u"warning") {
        const Result<AuthLoginFailedModel> refusal =
            result->is_object() ? AuthLoginFailedModel::fromJson(result->get_object())
                                : Result<AuthLoginFailedModel>::failure(QStringLiteral("not an object"));
        if (!refusal) {
            outcome.kind = LoginOutcome::Kind::Unreadable;
            co_return outcome;
        }
        // The number is kept although no sign-in took place: removeDevice sends it as a header,
        // which lets the user free a place on the device list.
        AppGlobals::accountNumber = accountNumber;
        co_await AppContext::preferenceStore().writeText(prefkeys::accountNumber, accountNumber);
        outcome.kind = LoginOutcome::Kind::DeviceLimit;
        if (refusal->data && refusal->data->devices)
            outcome.devices = *refusal->data->devices;
    } else if (word == u"success") {
        const std::optional<SignedIn> signedIn = readSignedIn(*result);
        if (!signedIn) {
            outcome.kind = LoginOutcome::Kind::Unreadable;
            co_return outcome;
        }
        // Failing to store does not undo the login: the kind is still SignedIn, and stored tells
        // the caller whether it was saved.
        outcome.stored = co_await keepSignIn(*signedIn);
        outcome.kind = LoginOutcome::Kind::SignedIn;
    }
    co_return outcome;
}

QCoro::Task<RegisterOutcome> registerAccount()
{
    const ApiResult result = co_await ApiManager::get(QStringLiteral("auth/register"));
    RegisterOutcome outcome;
    if (!result)
        co_return outcome;
    // Another status word and a success reply that lacks a field both give an empty value here,
    // and so both end as Refused.
    const std::optional<SignedIn> signedIn =
        envelope::statusWord(*result) == u"success" ? readSignedIn(*result) : std::nullopt;
    if (!signedIn) {
        outcome.kind = RegisterOutcome::Kind::Refused;
        co_return outcome;
    }
    outcome.stored = co_await keepSignIn(*signedIn);
    outcome.kind = RegisterOutcome::Kind::SignedIn;
    co_return outcome;
}

QCoro::Task<bool> removeDevice(QString id)
{
    // The id is the service's, but it must stay one path segment: encoded,
    // a "/" or ".." in it cannot turn the request into another endpoint's.
    const QString path = QStringLiteral("devices/delete/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    ApiHeaders headers;
    headers.append({QStringLiteral("accountNumber"), AppGlobals::accountNumber});
    const ApiResult result = co_await ApiManager::get(path, std::move(headers));
    co_return result && envelope::statusWord(*result) == u"success";
}

QCoro::Task<std::optional<boost::json::value>> deleteReasons()
{
    const ApiResult result = co_await ApiManager::get(QStringLiteral("account/delete-reasons"));
    if (!result || envelope::statusWord(*result) != u"success")
        co_return std::nullopt;
    const boost::json::value *data = result->get_object().if_contains("data");
    // nullopt means that the request failed, while a JSON null means that it succeeded without a
    // "data" member.
    co_return data ? *data : boost::json::value();
}

// The result is inverted compared with the other calls: nullopt is success, and a text is the
// error. It falls back to "error" when the reply offers no message of its own.
QCoro::Task<std::optional<QString>> deleteAccount(QString type, QString reason, QString message)
{
    boost::json::object body;
    body["type"] = type.toStdString();
    body["reason"] = reason.toStdString();
    body["message"] = message.toStdString();
    const ApiResult result = co_await ApiManager::post(QStringLiteral("account/delete"), std::move(body));
    if (result && envelope::statusWord(*result) == u"success")
        co_return std::nullopt;
    co_return result ? envelope::firstError(*result).value_or(QStringLiteral("error")) : QStringLiteral("error");
}

// Tells the service only; the local sign-in stays until forgetSignIn is called.
QCoro::Task<bool> logout()
{
    const ApiResult result = co_await ApiManager::get(QStringLiteral("auth/logout"));
    co_return bool(result);
}

// Memory is cleared before the first co_await, so code running in between already sees a
// signed-out state. Both removals are tried even if the first fails, and each is reported on its
// own.
QCoro::Task<Forgotten> forgetSignIn()
{
    AppGlobals::accountNumber.clear();
    AppGlobals::thisDeviceName.clear();
    AppGlobals::deviceToken.clear();
    PreferenceStore &store = AppContext::preferenceStore();
    Forgotten forgotten;
    forgotten.numberRemoved = co_await store.remove(prefkeys::accountNumber);
    forgotten.tokenRemoved = co_await store.remove(prefkeys::deviceToken);
    co_await markSignInChange(store);
    co_return forgotten;
}

// Returns true only when the service confirmed the stored token with a complete account. Every
// other path ends without a token in memory, and a token that was found but not confirmed is also
// removed from the store.
QCoro::Task<bool> restoreSignIn()
{
    PreferenceStore &store = AppContext::preferenceStore();
    const std::optional<QString> token = co_await store.readText(prefkeys::deviceToken);
    // Read before the token is tested, so this display choice is restored for signed-out users
    // too.
    if (const std::optional<bool> show = co_await store.readFlag(prefkeys::showAccountNumber))
        AppGlobals::showAccountNumber = *show;
    if (!token)
        co_return false;
    AppGlobals::deviceToken = *token;

    const std::optional<ApiResult> result =
        co_await withTimeout(ApiManager::get(QStringLiteral("account/me")), timelimits::accountCheck());
    // Two layers are tested: the optional added by the time limit, and the request's own result
    // inside it. The stored account number is kept here, unlike after an unreadable reply below.
    if (!result || !*result) {
        co_await store.remove(prefkeys::deviceToken);
        // The token is gone for good: later requests and the "signed in?"
        // checks of screens must not keep using it.
        AppGlobals::deviceToken.clear();
        co_return false;
    }

    QString error;
    std::optional<accountdetails::AccountDetailsDataModel> data;
    if (!(*result)->is_object()) {
        error = QStringLiteral("the body is not a JSON object");
    } else if (Result<AccountDetailsModel> model = AccountDetailsModel::fromJson((*result)->get_object());
               !model) {
        error = model.error();
    } else if (!model->data) {
        error = QStringLiteral("the body has no \"data\"");
    } else if (!model->data->account || !model->data->account->accountNumber) {
        error = QStringLiteral("the account number is missing");
    } else if (!model->data->device || !model->data->device->name) {
        error = QStringLiteral("the device name is missing");
    } else {
        data = model->data;
    }

    // data is set only when every check passed, so the dereferences below need no further tests.
    if (data) {
        AppGlobals::accountNumber = *data->account->accountNumber;
        AppGlobals::thisDeviceName = *data->device->name;
        co_await store.writeText(prefkeys::deviceToken, AppGlobals::deviceToken);
        co_return true;
    }
    console::line(QStringLiteral("Error fetching user info: ") + error);
    co_await store.remove(prefkeys::accountNumber);
    co_await store.remove(prefkeys::deviceToken);
    AppGlobals::deviceToken.clear();
    AppGlobals::accountNumber.clear();
    co_return false;
}

} // namespace account
