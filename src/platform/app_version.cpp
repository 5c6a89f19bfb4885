/*
 * Builds the version text from the AppConfig settings and cuts any recorded text down to the part
 * before the build number.
 */
#include "platform/app_version.h"

#include "utils/app_config.h"

std::optional<QString> BuildAppVersion::version() const
{
    const AppConfig &config = AppConfig::get();
    if (config.version.isEmpty())
        return std::nullopt;
    // Version 1.2.0 with build 34 gives "1.2.0+34".
    return config.buildNumber.isEmpty() ? config.version : config.version + u'+' + config.buildNumber;
}

std::optional<QString> BuildAppVersion::buildNumber() const
{
    const QString build = AppConfig::get().buildNumber;
    return build.isEmpty() ? std::nullopt : std::optional(build);
}

namespace appversion {
QString runningVersion(const AppVersionQuery &query)
{
    const std::optional<QString> recorded = query.version();
    if (!recorded || recorded->trimmed().isEmpty())
        return QStringLiteral("0.0.0");
    // Cuts at the first plus: "1.2.0+34" becomes "1.2.0", and text without one stays whole.
    return recorded->section(u'+', 0, 0).trimmed();
}
} // namespace appversion
