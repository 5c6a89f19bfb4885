/*
 * Signs in with an account number or registers a new account, and shows the device list when the
 * service refuses a login with one. Both ways end alike: readSignedIn() checks the answer,
 * keepSignIn() fills the globals and the store, and the navigation stack is replaced. The number,
 * its error, the busy flags and the device rows are the view's state, announced through the one
 * changed() signal. The requests can outlast the screen, so after a wait members are touched only
 * behind a guard, while globals, alerts and navigation go ahead without it.
 */
#include "desktop/welcome_screen_desktop.h"

#include "constants/theme_constants.h"
#include "desktop/created_account_screen_desktop.h"
#include "desktop/home_screen_desktop.h"
#include "desktop/welcome_screen_detail.h"
#include "globals/app_globals.h"
#include "models/auth_login_success.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/api/api_manager.h"
#include "utils/api/envelope.h"
#include "utils/app_context.h"
#include "utils/navigator.h"

#include <QPointer>

namespace {

// The three values a sign-in or registration must carry.
struct SignedIn {
    QString accountNumber, deviceName, deviceToken;
};

// Gives a value only when the whole chain is there: a JSON object, a readable model, its account
// and authorization, and the three fields. One missing piece gives nothing, so callers do not meet
// a half-filled sign-in. Only presence is tested, so an empty text passes.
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

// Fills the globals and stores the number, then the token, each write
// finished before the next. False when the store refused: the sign-in holds
// for this session, but the next start would find nothing, so the user must
// be told.
QCoro::Task<bool> keepSignIn(SignedIn signedIn)
{
    // Set before the first wait, so code that runs during the writes already sees the new sign-in.
    AppGlobals::accountNumber = signedIn.accountNumber;
    AppGlobals::thisDeviceName = signedIn.deviceName;
    AppGlobals::deviceToken = signedIn.deviceToken;
    const bool numberStored = co_await AppContext::preferenceStore().writeText(prefkeys::accountNumber, AppGlobals::accountNumber);
    // The && skips this write when the number was refused, so a new token is not stored beside an
    // older number.
    const bool tokenStored =
        numberStored && co_await AppContext::preferenceStore().writeText(prefkeys::deviceToken, AppGlobals::deviceToken);
    co_return tokenStored;
}

void alertNotSaved()
{
    AlertManager::showAlert(QStringLiteral("error"), translations::text("sign_in_not_saved"));
}

// A new sign-in decides the screen even when another screen (the language
// screen, say) replaced this one meanwhile: the created-account screen is the
// only place a new account's number is shown.
void replaceStack(Screen *next)
{
    AppContext::get().navigator->replaceAll(next);
}
} // namespace

QVariantList WelcomeScreenDesktop::devices() const
{
    QVariantList list;
    for (const DeviceRow &row : m_rows) {
        const welcome_detail::DeviceIcon icon = welcome_detail::deviceIconFor(row.device.source);
        // The key is the row's own number because a device may come without an id. hasId and
        // hasName tell a missing value from an empty one, a difference that value_or() drops.
        list << QVariantMap{{QStringLiteral("key"), row.key},
                            {QStringLiteral("hasId"), row.device.id.has_value()},
                            {QStringLiteral("name"), row.device.displayName.value_or(QString())},
                            {QStringLiteral("hasName"), row.device.displayName.has_value()},
                            {QStringLiteral("registeredAt"), row.device.registeredAt.value_or(QString())},
                            {QStringLiteral("icon"), QString::fromLatin1(icon.icon)},
                            {QStringLiteral("iconColor"), ThemeConstants::colorName(icon.color)}};
    }
    return list;
}

QString WelcomeScreenDesktop::editNumber(const QString &text, int cursor)
{
    // The filter gets the text before the edit, with its cursor at the end, and the text after it
    // with the real cursor. What it accepts is returned to the view, so the field can show that
    // instead of what was typed.
    const welcome_detail::EditValue edited =
        welcome_detail::filterAccountNumberEdit({m_numberText, int(m_numberText.size())}, {text, cursor});
    m_numberText = edited.text;
    m_fieldError = welcome_detail::validateAccountNumber(m_numberText).value_or(QString());
    emit changed();
    return m_numberText;
}

void WelcomeScreenDesktop::toggleObscure()
{
    m_obscureNumber = !m_obscureNumber;
    emit changed();
}

void WelcomeScreenDesktop::tryAnotherAccount()
{
    // With this mode off, doLogin() takes the number from the field again; the one in the globals
    // is left alone.
    m_deviceRemovalMode = false;
    m_rows.clear();
    // Counts up when the whole list goes, as in showRefusal(), so the number differs from that of
    // the list before.
    ++m_listGeneration;
    m_numberText.clear();
    m_fieldError.clear();
    emit changed();
}

void WelcomeScreenDesktop::setLoginLoading(bool loading)
{
    // doLogin() can clear the flag twice on one path; the second call then causes no needless
    // signal.
    if (m_isLoginLoading == loading)
        return;
    m_isLoginLoading = loading;
    emit changed();
}

QCoro::Task<> WelcomeScreenDesktop::submitLogin()
{
    // A second press during a login is stopped here; doLogin() does not check by itself.
    if (m_isLoginLoading)
        co_return;
    // Checked again on submit, since a field never edited has not been through editNumber() and
    // shows no error yet.
    const std::optional<QString> error = welcome_detail::validateAccountNumber(m_numberText);
    m_fieldError = error.value_or(QString());
    emit changed();
    if (!error)
        co_await doLogin();
}

// The result tells whether the answer could be read, not whether the sign-in worked. A failed
// request, an unknown status word and a refusal with its device list give true; false comes only
// from a "warning" or "success" whose content cannot be read.
QCoro::Task<bool> WelcomeScreenDesktop::doLogin()
{
    QPointer<WelcomeScreenDesktop> self(this);
    setLoginLoading(true);
    // In removal mode the number is the one the refusal below put in the globals, so a retry does
    // not depend on the field.
    const QString number =
        welcome_detail::withoutSpaces(m_deviceRemovalMode ? AppGlobals::accountNumber : m_numberText);
    boost::json::object body;
    body["account_number"] = number.toStdString();
    const ApiResult result = co_await ApiManager::post(QStringLiteral("auth/login"), std::move(body));

    bool readable = true;
    if (result && envelope::hasStatus(*result)) {
        const QString word = envelope::statusWord(*result);
        if (word == u"warning") {
            const Result<AuthLoginFailedModel> refusal =
                result->is_object() ? AuthLoginFailedModel::fromJson(result->get_object())
                                    : Result<AuthLoginFailedModel>::failure(QStringLiteral("not an object"));
            if (refusal) {
                // Kept although the login was refused, because the retry reads it from here.
                AppGlobals::accountNumber = number;
                co_await AppContext::preferenceStore().writeText(prefkeys::accountNumber, number);
                AlertManager::showAlert(QStringLiteral("error"), translations::text("no_device_limit"));
                if (self) {
                    std::vector<authloginfailed::Devices> devices;
                    // A refusal without a list still switches to removal mode, with no rows.
                    if (refusal->data && refusal->data->devices)
                        devices = *refusal->data->devices;
                    showRefusal(std::move(devices));
                }
            } else {
                readable = false;
            }
        } else if (word == u"success") {
            if (const std::optional<SignedIn> signedIn = readSignedIn(*result)) {
                const bool kept = co_await keepSignIn(*signedIn);
                // Cleared before the stack is replaced, as this screen may be gone afterwards.
                if (self)
                    setLoginLoading(false);
                if (!kept)
                    alertNotSaved();
                replaceStack(new HomeScreenDesktop);
            } else {
                readable = false;
            }
        }
    }
    // Serves failed requests, other status words and unreadable answers. After a success or a
    // shown refusal the flag is already clear and this does nothing.
    if (self)
        setLoginLoading(false);
    co_return readable;
}

void WelcomeScreenDesktop::showRefusal(std::vector<authloginfailed::Devices> devices)
{
    // One rebuild: the list, the mode and the cleared busy flag together.
    m_rows.clear();
    // Keys count on across lists, so a row of a new list is not taken for an old one. With
    // m_nextRowKey at 3, two devices get 3 and 4, and the next list starts at 5.
    for (authloginfailed::Devices &device : devices)
        m_rows.push_back({m_nextRowKey++, std::move(device)});
    ++m_listGeneration;
    m_deviceRemovalMode = true;
    // Set directly, as setLoginLoading() would emit changed() a second time.
    m_isLoginLoading = false;
    emit changed();
}

QCoro::Task<> WelcomeScreenDesktop::doRegister()
{
    if (m_isRegisterLoading)
        co_return;
    QPointer<WelcomeScreenDesktop> self(this);
    m_isRegisterLoading = true;
    emit changed();
    const ApiResult result = co_await ApiManager::get(QStringLiteral("auth/register"));
    if (result) {
        // A success with incomplete values counts as no sign-in and ends in the same error alert
        // as another status word.
        const std::optional<SignedIn> signedIn =
            envelope::statusWord(*result) == u"success" ? readSignedIn(*result) : std::nullopt;
        if (signedIn) {
            const bool kept = co_await keepSignIn(*signedIn);
            AlertManager::showAlert(QStringLiteral("success"), translations::text("welcome"));
            if (!kept)
                alertNotSaved(); // after the welcome, which would hide it
            replaceStack(new CreatedAccountScreenDesktop);
        } else {
            AlertManager::showAlert(QStringLiteral("error"), translations::text("an_error_occured"));
        }
    }
    // The busy flag falls only after the writes, so this screen cannot start a second registration
    // while the first is being stored.
    if (self) {
        m_isRegisterLoading = false;
        emit changed();
    }
}
