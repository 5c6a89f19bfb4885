#pragma once

#include "config/config_check.h"

#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <optional>
#include <sys/types.h>
#include <variant>

// Turns one request (method and arguments, docs/tunnel-protocol.md) into a
// complete, typed command, or into the error its caller gets. Everything a
// request carries is checked here: each argument's type and value, the
// configuration read, the split tunnelling list and the cgroup path's
// presence. Nothing here touches the service's state, and the service acts
// only on a parsed command, so a refused request can change nothing.
//
// The checks that depend on the service's state (who owns the tunnel,
// whether it is stopping, whether WireGuard is available) are the
// service's, after parsing.
namespace request {

struct NativeInit {};
struct Status {};
struct Disconnect {};
struct Protection {};
struct Statistics {};
struct Log {};
struct SetupTunnel {
    QString bundleId;
    QString tunnelName;
    QString serviceName;
};
struct CheckTunnelConfiguration {
    QString bundleId;
    QString tunnelName;
};
struct Connect {
    TunnelConfig config;
    QStringList executables; // split tunnelling's programs, each once; empty: everything
    QString cgroup;          // the caller's own cgroup for them; empty: the service's
};
struct SetProtection {
    std::optional<bool> lockdown;
    std::optional<bool> allowLan;
};
struct PlaceInTunnel {
    pid_t pid = 0;
};

using Command = std::variant<NativeInit, Status, Disconnect, Protection, Statistics, Log, SetupTunnel,
                             CheckTunnelConfiguration, Connect, SetProtection, PlaceInTunnel>;

struct Parsed {
    std::optional<Command> command;
    QString error; // for the caller, when command is empty
    // Set when the refusal is worth a log line of its own (a configuration
    // or a list refused), written by the caller under the caller's uid.
    QString logged;
};

Parsed parse(const QString &method, const boost::json::object &args);

} // namespace request
