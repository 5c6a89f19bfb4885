#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Brings up the platform services in order before the interface starts. Each
// one is attempted on its own: a failure leaves a console line and the next
// one is still tried, so a missing facility degrades one feature, not start-up.
namespace platformregistration {

struct Plugin {
    QString name;
    // Nothing on success, otherwise what went wrong. May also throw.
    std::function<std::optional<QString>()> registerPlugin;
};

// Returns how many registrations failed.
int registerAll(const std::vector<Plugin> &plugins);

} // namespace platformregistration
