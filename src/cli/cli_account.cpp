// The tool's account commands: sign in, register, show, sign out, through
// the account feature the window uses. The account number is read from
// standard input only (never from the command line, where every user of the
// machine can read it) and is printed in full only when registration hands
// out a new one, or when asked for with --reveal.

#include "cli/cli_output.h"
#include "cli/cli_tool.h"

#include "account/account.h"
#include "api/api_manager.h"
#include "api/with_timeout.h"
#include "globals/app_globals.h"
#include "models/account_details_model.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "utils/app_context.h"
#include "utils/time_limits.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace json = boost::json;

namespace cli {

namespace {

QString say(const char *key) { return translations::text(key); }

json::value str(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return json::string(bytes.constData(), size_t(bytes.size()));
}

// One line of standard input; on a terminal after a prompt, without echo.
QString readSecretLine(const QString &prompt)
{
    const bool terminal = stdinIsTerminal();
    termios saved{};
    if (terminal) {
        std::fputs(qPrintable(prompt + QStringLiteral(": ")), stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    QByteArray line;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        line += buffer;
        if (line.endsWith('\n'))
            break;
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    const QString text = QString::fromUtf8(line).trimmed();
    line.fill('\0');
    return text;
}

} // namespace

QString normalisedAccountNumber(const QString &typed)
{
    // People copy the number as it is shown, in groups: spaces (no-break
    // and thin ones too), dashes and dots between the digits are dropped;
    // anything else makes it no number at all.
    QString digits;
    for (const QChar c : typed) {
        if (c.isDigit() && c.unicode() < 0x80)
            digits += c;
        else if (!(c.isSpace() || c == u'-' || c == u'.' || c == u'\u2013' || c == u'\u2014'))
            return {};
    }
    return digits.size() == 16 ? digits : QString();
}

QString maskedAccountNumber(const QString &number)
{
    QString masked;
    for (qsizetype i = 0; i < number.size(); ++i) {
        if (i && i % 4 == 0)
            masked += u' ';
        masked += i < number.size() - 4 ? QChar(u'•') : number[i];
    }
    return masked;
}

QString groupedAccountNumber(const QString &number)
{
    QString grouped;
    for (qsizetype i = 0; i < number.size(); ++i) {
        if (i && i % 4 == 0)
            grouped += u' ';
        grouped += number[i];
    }
    return grouped;
}

namespace {
QCoro::Task<bool> signedInAlready()
{
    const std::optional<QString> token = co_await AppContext::preferenceStore().readText(prefkeys::deviceToken);
    co_return token && !token->isEmpty();
}
} // namespace

QCoro::Task<int> Tool::accountLogin()
{
    if (co_await signedInAlready()) {
        err(say("cli_already_signed_in"));
        co_return 1;
    }
    const QString number = normalisedAccountNumber(readSecretLine(say("enter_account_number")));
    if (number.isEmpty()) {
        err(say("your_account_number_numbers"));
        co_return 1;
    }
    progress(say("cli_signing_in"));
    const account::LoginOutcome outcome = co_await account::login(number);
    switch (outcome.kind) {
    case account::LoginOutcome::Kind::SignedIn:
        if (!outcome.stored)
            co_return fail(say("sign_in_not_saved"));
        out(say("cli_signed_in").replace(QStringLiteral("{}"), AppGlobals::thisDeviceName));
        co_return 0;
    case account::LoginOutcome::Kind::DeviceLimit: {
        // The window keeps the number for its device removal; the tool has
        // none, so nothing of this attempt stays on the device.
        co_await account::forgetSignIn();
        QString text = say("no_device_limit");
        for (const authloginfailed::Devices &device : outcome.devices)
            text += QStringLiteral("\n  ") + device.displayName.value_or(say("unknown_device")) + QStringLiteral("  ") +
                    say("creation_date") + u' ' + device.registeredAt.value_or(QString());
        err(text);
        co_return 1;
    }
    case account::LoginOutcome::Kind::Unreadable:
    case account::LoginOutcome::Kind::NoAnswer:
        break;
    }
    co_return fail(say("an_error_occured"));
}

QCoro::Task<int> Tool::accountCreate()
{
    if (co_await signedInAlready()) {
        err(say("cli_already_signed_in"));
        co_return 1;
    }
    progress(say("cli_creating_account"));
    const account::RegisterOutcome outcome = co_await account::registerAccount();
    if (outcome.kind != account::RegisterOutcome::Kind::SignedIn)
        co_return fail(say("an_error_occured"));
    out(say("save_account_number") + u'\n' + u'\n' +
        columns({{say("cli_label_account_number"), groupedAccountNumber(AppGlobals::accountNumber)},
                 {say("device_name"), AppGlobals::thisDeviceName}}));
    if (!outcome.stored)
        co_return fail(say("sign_in_not_saved"));
    co_return 0;
}

QCoro::Task<int> Tool::accountShow()
{
    if (!co_await requireSignIn())
        co_return 1;
    // The device's name is the service's: asked for, but the number shows
    // even when the service does not answer.
    std::optional<QString> deviceName;
    if (const std::optional<ApiResult> result =
            co_await withTimeout(ApiManager::get(QStringLiteral("account/me")), timelimits::accountCheck());
        result && *result && (*result)->is_object())
        if (Result<AccountDetailsModel> model = AccountDetailsModel::fromJson((*result)->get_object());
            model && model->data && model->data->device)
            deviceName = model->data->device->name;
    const QString number =
        m_inv.reveal ? groupedAccountNumber(AppGlobals::accountNumber) : maskedAccountNumber(AppGlobals::accountNumber);
    if (m_inv.json) {
        outJson(json::object{{"accountNumber", str(number)},
                             {"masked", !m_inv.reveal},
                             {"deviceName", deviceName ? str(*deviceName) : json::value(nullptr)}});
        co_return 0;
    }
    out(columns({{say("cli_label_account_number"), number},
                 {say("device_name"), deviceName.value_or(say("unknown_device"))}}));
    co_return 0;
}

QCoro::Task<int> Tool::accountLogout()
{
    if (!co_await requireSignIn())
        co_return 1;
    if (!co_await account::logout())
        co_return fail(say("logout_failed"));
    const account::Forgotten forgotten = co_await account::forgetSignIn();
    if (!forgotten.numberRemoved || !forgotten.tokenRemoved)
        co_return fail(say("logout_failed"));
    out(say("logout_success"));
    co_return 0;
}

} // namespace cli
