/*
 * Gives out the program's time limits, each a fixed number of milliseconds multiplied by one
 * common factor. The factor comes from the environment in builds that allow it, or from a test,
 * and is kept after its first use.
 */
#include "utils/api/time_limits.h"

#include "build_settings.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>

namespace timelimits {
namespace {

std::optional<double> &overriddenScale()
{
    // A static inside the function is created on first call, so the value is ready even if a limit
    // is asked for during static initialization.
    static std::optional<double> factor;
    return factor;
}

std::optional<milliseconds> &fixedPressLock()
{
    static std::optional<milliseconds> lock;
    return lock;
}

double scaleFromEnvironment()
{
    if constexpr (!buildsettings::devOverrides)
        return 1.0;
    bool ok = false;
    const double factor = qEnvironmentVariable("LUMAVEIL_TIME_SCALE").toDouble(&ok);
    // An unset variable, text that is no number, zero, a negative or an infinite value all give 1,
    // which leaves the limits unchanged.
    return ok && factor > 0 && std::isfinite(factor) ? factor : 1.0;
}

milliseconds scaled(milliseconds shipped)
{
    // Never below 1 ms: a zero limit would make a timer fire before any work
    // had a chance to run.
    const auto ms = static_cast<long long>(std::llround(double(shipped.count()) * scale()));
    // With a factor of 0.0001, 1000 ms rounds to 0 and is raised to 1.
    return milliseconds(std::max(1LL, ms));
}

} // namespace

double scale()
{
    // Read once only: changing the variable later has no effect, and a factor already set by a
    // test keeps the environment from being read.
    if (!overriddenScale())
        overriddenScale() = scaleFromEnvironment();
    return *overriddenScale();
}

void setScaleForTests(double factor)
{
    overriddenScale() = factor > 0 && std::isfinite(factor) ? factor : 1.0;
}

void setPressLockForTests(std::optional<milliseconds> lock)
{
    fixedPressLock() = lock;
}

milliseconds staticPolicyFile()
{
    return scaled(milliseconds(6000));
}
milliseconds appInfos()
{
    return scaled(milliseconds(8000));
}
milliseconds accountCheck()
{
    return scaled(milliseconds(10000));
}
milliseconds probe()
{
    return scaled(milliseconds(3000));
}
milliseconds connectPressLock()
{
    // A fixed lock is returned exactly as given, neither scaled nor raised to 1 ms; setting
    // nullopt brings the scaled limit back.
    if (fixedPressLock())
        return *fixedPressLock();
    return scaled(milliseconds(15000));
}
milliseconds postDeletionPause()
{
    return scaled(milliseconds(2000));
}
milliseconds tunnelRequest()
{
    return scaled(milliseconds(10000));
}
milliseconds tunnelConnect()
{
    return scaled(milliseconds(30000));
}
milliseconds tunnelReconnect()
{
    return scaled(milliseconds(1000));
}
milliseconds tunnelShutdown()
{
    return scaled(milliseconds(3000));
}

} // namespace timelimits
