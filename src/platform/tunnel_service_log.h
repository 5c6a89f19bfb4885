#pragma once

#include <QCoroTask>
#include <QStringList>

#include <optional>

// The tunnel service's recent log lines about this user's tunnel, for the
// diagnostics archive. The service decides which lines a caller may see.
class TunnelServiceLog {
public:
    virtual ~TunnelServiceLog() = default;

    // The lines, oldest first, or nothing when the service cannot give them
    // (not running, or a service that keeps its lines to the system journal).
    // Always completes; never waits longer than a request to the service does.
    virtual QCoro::Task<std::optional<QStringList>> recentLines() = 0;
};
