/*
 * Answers each limit by handing its name and shipped value to limit(), which returns the value a
 * test has fixed or else the shipped one times the scale. Both overrides live in function-local
 * statics and are read on each call, so a change reaches later calls but not values already handed
 * out.
 */
#include "utils/time_limits.h"

#include "build_settings.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace timelimits {
namespace {

std::optional<double> &overriddenScale()
{
    static std::optional<double> factor;
    return factor;
}

// Counts the entries from the last one, so FirstHandshake must stay last in Limit: an entry added
// after it would index past the array.
constexpr std::size_t kLimits = std::size_t(Limit::FirstHandshake) + 1;

std::array<std::optional<milliseconds>, kLimits> &fixedLimits()
{
    static std::array<std::optional<milliseconds>, kLimits> fixed;
    return fixed;
}

double scaleFromEnvironment()
{
    if constexpr (!buildsettings::devOverrides)
        return 1.0;
    bool ok = false;
    const double factor = qEnvironmentVariable("LUMAVEIL_TIME_SCALE").toDouble(&ok);
    return ok && factor > 0 && std::isfinite(factor) ? factor : 1.0;
}

milliseconds scaled(milliseconds shipped)
{
    // Never below 1 ms: a zero limit would make a timer fire before any work
    // had a chance to run.
    const auto ms = static_cast<long long>(std::llround(double(shipped.count()) * scale()));
    // At a scale of 0.05, 6000 ms becomes 300; at 0.0001, 3000 ms gives 0.3, which rounds to 0 and
    // is raised to 1.
    return milliseconds(std::max(1LL, ms));
}

milliseconds limit(Limit which, milliseconds shipped)
{
    const std::optional<milliseconds> &fixed = fixedLimits()[std::size_t(which)];
    // A fixed value skips both the scale and the 1 ms floor.
    return fixed ? *fixed : scaled(shipped);
}

} // namespace

double scale()
{
    // The environment is read only while no factor is stored, so one set earlier by a test wins
    // and later changes to the variable go unseen.
    if (!overriddenScale())
        overriddenScale() = scaleFromEnvironment();
    return *overriddenScale();
}

void setScaleForTests(double factor)
{
    overriddenScale() = factor > 0 && std::isfinite(factor) ? factor : 1.0;
}

void setForTests(Limit which, std::optional<milliseconds> value)
{
    fixedLimits()[std::size_t(which)] = value;
}

milliseconds staticPolicyFile()
{
    return limit(Limit::StaticPolicyFile, milliseconds(6000));
}
milliseconds appInfos()
{
    return limit(Limit::AppInfos, milliseconds(8000));
}
milliseconds accountCheck()
{
    return limit(Limit::AccountCheck, milliseconds(10000));
}
milliseconds probe()
{
    return limit(Limit::Probe, milliseconds(3000));
}
milliseconds connectPressLock()
{
    return limit(Limit::ConnectPressLock, milliseconds(15000));
}
milliseconds postDeletionPause()
{
    return limit(Limit::PostDeletionPause, milliseconds(2000));
}
milliseconds tunnelRequest()
{
    return limit(Limit::TunnelRequest, milliseconds(10000));
}
milliseconds tunnelConnect()
{
    return limit(Limit::TunnelConnect, milliseconds(30000));
}
milliseconds tunnelReconnect()
{
    return limit(Limit::TunnelReconnect, milliseconds(1000));
}
milliseconds tunnelShutdown()
{
    return limit(Limit::TunnelShutdown, milliseconds(3000));
}

milliseconds firstHandshake()
{
    return limit(Limit::FirstHandshake, milliseconds(60000));
}

} // namespace timelimits
