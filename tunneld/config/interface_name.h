#pragma once

#include <QString>

// Interface names: "<prefix>-<tunnel name>", lower case letters and digits
// only, at most 15 characters (IFNAMSIZ less its terminator). The prefix
// tells the service's interfaces apart from others, and tells two services
// apart: wireguard-go keeps its control sockets in one folder for the whole
// machine (/var/run/wireguard/<name>.sock), so services in different network
// namespaces need different prefixes.
namespace ifname {

inline constexpr qsizetype maxLength = 15;

// A prefix is 1 to 8 lower case letters and digits, starting with a letter.
bool isValidPrefix(const QString &prefix);
// The interface name for a tunnel name; the prefix must be valid.
QString forTunnel(const QString &prefix, const QString &tunnelName);

} // namespace ifname
