#pragma once

#include <QString>

#include <optional>

// The running program's version as the platform records it (on Windows the
// product version of the executable, which may carry "+build").
class AppVersionQuery {
public:
    virtual ~AppVersionQuery() = default;

    // The recorded version text, or nothing when it cannot be read.
    virtual std::optional<QString> version() const = 0;
    // The running build number, or nothing when it cannot be read.
    virtual std::optional<QString> buildNumber() const = 0;
};

// Reads both from the settings this program was built with.
class BuildAppVersion final : public AppVersionQuery {
public:
    std::optional<QString> version() const override;
    std::optional<QString> buildNumber() const override;
};

namespace appversion {
// The running version for policy checks: the recorded text without any "+"
// suffix, or "0.0.0" when the query fails.
QString runningVersion(const AppVersionQuery &query);
} // namespace appversion
