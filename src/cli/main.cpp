// `lumaveil`: the command-line front end. It wires the same platform pieces
// as the window (preferences and secrets, translations, the tunnel plug-in)
// without a display, runs one command and exits with its code. It takes no
// single-instance lock: it drives the tunnel service beside a running window,
// which learns of every change from the service's reports.

#include "cli/cli_args.h"
#include "cli/cli_output.h"
#include "cli/cli_servers.h"
#include "cli/cli_tool.h"

#include "globals/app_globals.h"
#include "platform/app_version.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/localization.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "api/network_access.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/time_limits.h"

#include <QCoreApplication>
#include <QCoroTask>

namespace {

QCoro::Task<int> runCommand(cli::Invocation invocation, LocalizationService &localization, PreferenceStore &store)
{
    const std::optional<QString> selected = co_await store.readText(prefkeys::selectedLocale);
    co_await localization.init(LocalizationService::resolveStartTag(selected, QLocale::system()));
    AppGlobals::activeLang = QLocale::system().name().section(u'_', 0, 0).toUpper();
    AppGlobals::platformName = QStringLiteral("windows"); // as the window announces itself
    cli::Tool tool(std::move(invocation));
    co_return co_await tool.run();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The window's names: the same configuration folder and secret store.
    QCoreApplication::setApplicationName(QStringLiteral("Lumaveil VPN"));
    QCoreApplication::setOrganizationName(QStringLiteral("Lumaveil"));
    QCoreApplication::setApplicationVersion(AppConfig::get().version);

    const QStringList arguments = app.arguments().mid(1);
    // For the shell completions: the server codes of the last catalogue
    // fetched, without touching the network or the tunnel service.
    if (arguments.value(0) == u"__complete-servers") {
        for (const QString &line : cli::cachedCompletions())
            cli::out(line);
        return 0;
    }
    const cli::Parsed parsed = cli::parse(arguments);
    if (!parsed.invocation) {
        cli::err(QStringLiteral("lumaveil: ") + parsed.usageError);
        cli::err(QStringLiteral("Try \"lumaveil help\"."));
        return 2;
    }

    // The features' console lines are the window's diagnostics; here they
    // would only mix with the output, so they go nowhere unless asked for.
    const bool verbose = qEnvironmentVariableIsSet("LUMAVEIL_CLI_DEBUG");
    // Only where the credentials are kept is said, on a terminal, as the
    // window says it on its console.
    console::setSink([verbose](const QString &line) {
        if (verbose)
            cli::err(QStringLiteral("· ") + line);
        else if (line.startsWith(QLatin1String("No system secret store available")))
            cli::progress(line);
    });

    std::unique_ptr<PreferenceStore> store = PreferenceStore::createDefault();
    LocalizationService localization(*store);
    BuildAppVersion appVersion;
    LocalTunnelPlugin tunnel(LocalTunnelPlugin::defaultChannelName(), TunnelSettings::fromBuild());
    AppContext context;
    context.preferences = store.get();
    context.localization = &localization;
    context.appVersion = &appVersion;
    context.tunnel = &tunnel;
    AppContext::install(context);

    const int status = QCoro::waitFor(runCommand(*parsed.invocation, localization, *store));
    // A "disconnect" a command started (a cancelled connect) must reach the
    // service before the process ends.
    tunnel.settle(timelimits::tunnelShutdown());
    networkaccess::settleShared();
    AppContext::install({});
    return status;
}
