#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <optional>

class AppVersionQuery;
class PreferenceStore;
class TunnelPlugin;

// The texts of the diagnostics archive, before scrubbing. Each reads what
// the client already knows or asks the tunnel service once; none writes or
// sends anything.
namespace diagnosticsreport {

// Versions (the client's, Qt's, the TLS library's) and the platform.
QByteArray summary(const AppVersionQuery *version, const QDateTime &now);

// Every stored preference but the secrets, which are named only: their
// values stay in the secret store and are never read for this.
QCoro::Task<QByteArray> settings(PreferenceStore *store);

// What the tunnel service says of the tunnel now, and the chosen server.
QCoro::Task<QByteArray> connection(TunnelPlugin *tunnel);

// The tunnel service's lines, or why there are none.
QByteArray serviceLog(const std::optional<QStringList> &lines);

} // namespace diagnosticsreport
