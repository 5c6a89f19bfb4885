/*
 * Builds the settings from constants compiled into the program, lays environment values over them
 * where the build allows it, and keeps one copy for the whole process. The first get() makes that
 * copy; a set() that comes earlier takes its place, and the environment is then not read by get().
 */
#include "utils/app_config.h"

#include "build_settings.h"

#include <optional>

namespace {
// Built on first use, so it is ready even if another file's static initialiser asks for the
// settings.
std::optional<AppConfig> &current()
{
    static std::optional<AppConfig> config;
    return config;
}

// Turns " a, ,b," into "a" and "b": the split drops the empty piece after the last comma, and the
// check after trimming drops the blank one in the middle.
QStringList splitList(const QString &text)
{
    QStringList out;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}
} // namespace

AppConfig AppConfig::fromBuild()
{
    AppConfig c;
    c.apiHost = QString::fromUtf8(buildsettings::apiHost);
    c.updateHost = QString::fromUtf8(buildsettings::updateHost);
    c.webBaseUrl = QString::fromUtf8(buildsettings::webBaseUrl);
    c.tunnelBundleId = QString::fromUtf8(buildsettings::tunnelBundleId);
    c.version = QString::fromUtf8(buildsettings::version);
    c.buildNumber = QString::fromUtf8(buildsettings::buildNumber);
    c.updatePublicKey = QString::fromLatin1(buildsettings::updatePublicKey);
    c.probeUrls = splitList(QString::fromUtf8(buildsettings::probeUrls));
    c.sourceTokens = {
        {QStringLiteral("windows"), QString::fromLatin1(buildsettings::sourceTokenWindows)},
        {QStringLiteral("macos"), QString::fromLatin1(buildsettings::sourceTokenMacos)},
        {QStringLiteral("android"), QString::fromLatin1(buildsettings::sourceTokenAndroid)},
        {QStringLiteral("ios"), QString::fromLatin1(buildsettings::sourceTokenIos)},
    };
    return c;
}

AppConfig AppConfig::fromBuildAndEnvironment()
{
    AppConfig c = fromBuild();
    // When this returns, caFile, configDir and tunnelSocket stay empty and reportShownScreens
    // stays false.
    if constexpr (!buildsettings::devOverrides)
        return c;

    const auto env = [](const char *name) { return qEnvironmentVariable(name); };
    // An empty variable counts as unset here, so it cannot blank the build's host.
    if (const QString v = env("LUMAVEIL_API_HOST"); !v.isEmpty())
        c.apiHost = v;
    if (const QString v = env("LUMAVEIL_UPDATE_HOST"); !v.isEmpty())
        c.updateHost = v;
    if (const QString v = env("LUMAVEIL_UPDATE_PUBLIC_KEY"); !v.isEmpty())
        c.updatePublicKey = v;
    if (const QString v = env("LUMAVEIL_WEB_BASE_URL"); !v.isEmpty())
        c.webBaseUrl = v;
    // Checks presence instead of content: a variable set to nothing clears the build's list.
    if (qEnvironmentVariableIsSet("LUMAVEIL_PROBE_URLS"))
        c.probeUrls = splitList(env("LUMAVEIL_PROBE_URLS"));
    // A service that accepts other tokens than the build's (a test's own).
    if (const QString v = env("LUMAVEIL_SOURCE_TOKEN"); !v.isEmpty())
        c.sourceTokens[QStringLiteral("windows")] = v;
    c.caFile = env("LUMAVEIL_CA_FILE");
    c.configDir = env("LUMAVEIL_CONFIG_DIR");
    c.tunnelSocket = env("LUMAVEIL_TUNNEL_SOCKET");
    // Being set is enough, so even a value of "0" turns it on.
    c.reportShownScreens = qEnvironmentVariableIsSet("LUMAVEIL_REPORT_SCREENS");
    return c;
}

const AppConfig &AppConfig::get()
{
    if (!current())
        current() = fromBuildAndEnvironment();
    return *current();
}

void AppConfig::set(const AppConfig &config) { current() = config; }
