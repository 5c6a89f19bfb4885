/*
 * Runs the registration callbacks in list order and counts those that return an error or throw,
 * logging a console line for each.
 */
#include "platform/platform_registration.h"

#include "utils/console.h"

#include <exception>

namespace platformregistration {

int registerAll(const std::vector<Plugin> &plugins)
{
    int failures = 0;
    for (const Plugin &plugin : plugins) {
        std::optional<QString> error;
        // An empty callback throws std::bad_function_call, so it too ends up as a counted failure.
        try {
            error = plugin.registerPlugin();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        if (error) {
            ++failures;
            console::line(QStringLiteral("Failed to register %1: %2. The application may not work as expected.")
                              .arg(plugin.name, *error));
        }
    }
    return failures;
}

} // namespace platformregistration
