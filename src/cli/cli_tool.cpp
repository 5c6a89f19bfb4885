/*
 * Runs one parsed command and turns its outcome into an exit code. The constructor puts the tool's
 * own navigator and notice host into the shared AppContext, so alerts raised during a command
 * collect in m_errors, from which fail() takes the reason to print. run() finds the method by the
 * command's name, and commands call requireSignIn() or requireService() first when they depend on
 * them. The context must already hold the other services when a Tool is made, since it's only
 * amended here.
 */
#include "cli/cli_tool.h"

#include "cli/cli_output.h"
#include "globals/app_globals.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "platform/tunnel_plugin.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/screen.h"

namespace cli {

namespace {
// What the navigator shows while a command runs: nothing is drawn, but the
// features' alerts need a screen to be shown on.
class CommandScreen final : public Screen {
public:
    QString viewPath() const override { return {}; }
};
} // namespace

Tool::Tool(Invocation invocation, QObject *parent) : QObject(parent), m_inv(std::move(invocation))
{
    m_navigator.replaceAll(new CommandScreen);
    QObject::connect(&m_notices, &NoticeHost::changed, this, [this] {
        // Warnings count as reasons too. The host can signal a change while the same message is
        // showing, so a repeat of the last one is dropped: A, A, B, A is kept as A, B, A.
        if (m_notices.isShown() && (m_notices.kind() == u"error" || m_notices.kind() == u"warning") &&
            (m_errors.isEmpty() || m_errors.last() != m_notices.message()))
            m_errors << m_notices.message();
    });
    AppContext context = AppContext::get();
    context.navigator = &m_navigator;
    context.notices = &m_notices;
    AppContext::install(context);
}

Tool::~Tool()
{
    // The context holds plain pointers to members of this object, so they're cleared here, before
    // those members are destroyed. The rest of the context is put back as it was.
    AppContext context = AppContext::get();
    context.navigator = nullptr;
    context.notices = nullptr;
    AppContext::install(context);
}

QCoro::Task<int> Tool::run()
{
    const QString &c = m_inv.command;
    if (c == u"version") {
        out(QStringLiteral("lumaveil ") + AppConfig::get().version);
        co_return 0;
    }
    if (c == u"help") {
        out(helpText(m_inv.words.value(0)));
        co_return 0;
    }
    using Command = QCoro::Task<int> (Tool::*)();
    // Two-word commands are matched as one string with a single space. Where two names share a
    // method, as with "split add" and "split remove", the method reads m_inv.command again to tell
    // them apart.
    static const std::pair<const char *, Command> table[] = {
        {"status", &Tool::status},
        {"connect", &Tool::connect},
        {"disconnect", &Tool::disconnect},
        {"servers", &Tool::servers},
        {"account login", &Tool::accountLogin},
        {"account create", &Tool::accountCreate},
        {"account show", &Tool::accountShow},
        {"account logout", &Tool::accountLogout},
        {"lockdown", &Tool::protection},
        {"allow-lan", &Tool::protection},
        {"split", &Tool::split},
        {"split add", &Tool::splitEdit},
        {"split remove", &Tool::splitEdit},
        {"split run", &Tool::splitRun},
        {"diagnostics export", &Tool::diagnosticsExport},
    };
    for (const auto &[name, command] : table)
        if (c == QLatin1String(name))
            co_return co_await (this->*command)();
    err(QStringLiteral("lumaveil: unknown command \"%1\"").arg(c));
    co_return 2;
}

QCoro::Task<bool> Tool::requireSignIn()
{
    PreferenceStore &store = AppContext::preferenceStore();
    const std::optional<QString> token = co_await store.readText(prefkeys::deviceToken);
    if (!token || token->isEmpty()) {
        err(translations::text("cli_not_signed_in"));
        co_return false;
    }
    // Set only once a token is found, so a failed check leaves the globals untouched. A missing
    // account number doesn't fail the check; it's stored as empty.
    AppGlobals::deviceToken = *token;
    AppGlobals::accountNumber = (co_await store.readText(prefkeys::accountNumber)).value_or(QString());
    co_return true;
}

QCoro::Task<bool> Tool::requireService()
{
    // (No co_await inside a conditional expression: GCC 12 destroys its
    // temporaries twice.)
    if (TunnelPlugin *tunnel = AppContext::get().tunnel) {
        const TunnelAnswer answer = co_await tunnel->status();
        if (answer.ok())
            co_return true;
    }
    // Reached both when the context has no tunnel and when the status request fails, so callers
    // needn't test the pointer themselves after a true result.
    err(translations::text("cli_service_not_running"));
    co_return false;
}

int Tool::fail(const QString &fallback)
{
    err(m_errors.isEmpty() ? fallback : m_errors.first());
    return 1;
}

} // namespace cli
