/*
 * Times start-up steps against one static clock that the first traced call starts, so that step
 * reads about 0.0; the environment is looked up once, at the first call.
 */
#include "utils/start_trace.h"

#include "build_settings.h"
#include "utils/console.h"

#include <QElapsedTimer>

namespace starttrace {

void step(const char *name)
{
    if constexpr (!buildsettings::devOverrides)
        return;
    static const bool enabled = qEnvironmentVariableIsSet("LUMAVEIL_TRACE_START");
    if (!enabled)
        return;
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    console::line(QStringLiteral("start step: %1 %2").arg(QLatin1String(name)).arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1));
}

} // namespace starttrace
