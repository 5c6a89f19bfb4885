#pragma once

#include <QString>
#include <QStringList>

// The one-shot runs of lumaveil-tunneld that touch the table without a
// service: the boot unit's (before the network is up, so the API host
// counts only when given as an address) and the package's removal. Each
// returns the process's exit code and logs what it did.
namespace bootprotection {

// Lockdown recorded in stateDir: the blocking table (no tunnel, the API
// allowance); otherwise no table.
int apply(const QString &stateDir, const QStringList &apiHosts, quint16 apiPort);
// No table, whatever the settings say.
int remove();

} // namespace bootprotection
