/*
 * Signs in with the typed account number or registers a new account, and turns into a device list
 * when a login hits the device limit. submitLogin() validates and hands over to doLogin(); on a
 * refusal showRefusal() fills the rows, and removeDevice() runs doLogin() again after a successful
 * removal. Row keys and m_listGeneration tell a removal that was waiting whether its list is still
 * the one shown. After each wait a QPointer guards the members, while a successful sign-in
 * navigates even if this screen has gone.
 */
#include "desktop/account/welcome_screen_desktop.h"

#include "account/account.h"
#include "constants/theme_constants.h"
#include "desktop/account/created_account_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/account/welcome_screen_detail.h"
#include "globals/app_globals.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/navigator.h"

#include <QPointer>

namespace {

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
        // hasId and hasName keep an absent value apart from an empty one, as both would otherwise
        // reach the view as an empty string.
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
    // Only the text is kept between edits, so the old value goes in with its cursor placed at the
    // end.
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
    m_deviceRemovalMode = false;
    m_rows.clear();
    // A removal still waiting compares this count with the one it started from, and leaves the
    // rows alone when they differ.
    ++m_listGeneration;
    m_numberText.clear();
    m_fieldError.clear();
    emit changed();
}

void WelcomeScreenDesktop::setLoginLoading(bool loading)
{
    // Setting the same value again is silent, so doLogin() can clear the flag on every path
    // without causing an extra rebuild.
    if (m_isLoginLoading == loading)
        return;
    m_isLoginLoading = loading;
    emit changed();
}

QCoro::Task<> WelcomeScreenDesktop::submitLogin()
{
    // The busy check sits here and not in doLogin(), because removeDevice() calls that with the
    // flag already set.
    if (m_isLoginLoading)
        co_return;
    const std::optional<QString> error = welcome_detail::validateAccountNumber(m_numberText);
    m_fieldError = error.value_or(QString());
    emit changed();
    if (!error)
        co_await doLogin();
}

QCoro::Task<bool> WelcomeScreenDesktop::doLogin()
{
    QPointer<WelcomeScreenDesktop> self(this);
    setLoginLoading(true);
    // In removal mode the retry uses the number held in AppGlobals, not the text of the field.
    const QString number =
        welcome_detail::withoutSpaces(m_deviceRemovalMode ? AppGlobals::accountNumber : m_numberText);
    account::LoginOutcome outcome = co_await account::login(number);
    using Kind = account::LoginOutcome::Kind;
    if (outcome.kind == Kind::DeviceLimit) {
        AlertManager::showAlert(QStringLiteral("error"), translations::text("no_device_limit"));
        // Only the device list is moved out; outcome.kind stays valid for the return value below.
        if (self)
            showRefusal(std::move(outcome.devices));
    } else if (outcome.kind == Kind::SignedIn) {
        // Cleared before the stack is replaced, since that may destroy this screen; the second
        // check below covers the other paths.
        if (self)
            setLoginLoading(false);
        if (!outcome.stored)
            alertNotSaved();
        replaceStack(new HomeScreenDesktop);
    }
    if (self)
        setLoginLoading(false);
    // Every outcome except Unreadable gives true, a repeated device limit included, and
    // removeDevice() picks its alert by this.
    co_return outcome.kind != Kind::Unreadable;
}

void WelcomeScreenDesktop::showRefusal(std::vector<authloginfailed::Devices> devices)
{
    // One rebuild: the list, the mode and the cleared busy flag together.
    m_rows.clear();
    // Keys go on counting across lists: if one list took 4 and 5, the next starts at 6, so a key
    // from an old row cannot match a new one.
    for (authloginfailed::Devices &device : devices)
        m_rows.push_back({m_nextRowKey++, std::move(device)});
    ++m_listGeneration;
    m_deviceRemovalMode = true;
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
    const account::RegisterOutcome outcome = co_await account::registerAccount();
    if (outcome.kind == account::RegisterOutcome::Kind::SignedIn) {
        AlertManager::showAlert(QStringLiteral("success"), translations::text("welcome"));
        if (!outcome.stored)
            alertNotSaved(); // after the welcome, which would hide it
        replaceStack(new CreatedAccountScreenDesktop);
    } else if (outcome.kind == account::RegisterOutcome::Kind::Refused) {
        AlertManager::showAlert(QStringLiteral("error"), translations::text("an_error_occured"));
    }
    // Reached after every outcome, so the register button is freed again if the screen still
    // exists.
    if (self) {
        m_isRegisterLoading = false;
        emit changed();
    }
}
