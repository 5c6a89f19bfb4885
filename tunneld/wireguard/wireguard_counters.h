#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What WireGuard counts for a tunnel: bytes received and sent over all its
// peers, the latest completed handshake of any of them (unix seconds, 0 when
// none yet) and the first peer's endpoint as WireGuard sees it now.
struct WireGuardCounters {
    quint64 rxBytes = 0;
    quint64 txBytes = 0;
    qint64 lastHandshake = 0;
    QString endpoint;
};

namespace wgcounters {

// wireguard-go's control socket of an interface; one folder for every network
// namespace of the machine.
QString controlSocket(const QString &interfaceName);

// The answer of wireguard-go's control socket to "get=1" (key=value lines,
// ended by "errno=0"); nothing when it is not a complete, successful one.
std::optional<WireGuardCounters> fromUapi(const QByteArray &reply);
// `wg show NAME dump`: the interface's line, then one tab-separated line per
// peer; nothing when a peer line is malformed.
std::optional<WireGuardCounters> fromDump(const QByteArray &dump);

// Reads the interface's counters: over wireguard-go's control socket (a
// fraction of a millisecond), or by `wg show … dump` for the kernel's
// WireGuard (a process, tens of milliseconds on a busy machine). Both
// answers hold the private key; it is dropped while parsing and goes nowhere.
std::optional<WireGuardCounters> read(const QString &interfaceName, bool kernel, const QString &wgTool);

} // namespace wgcounters
