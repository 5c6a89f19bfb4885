/*
 * Brings the kernel's table in line with the stored lockdown setting in a single run. apply()
 * writes the blocking table when lockdown is on and hands over to remove() when it is off and a
 * table is present; both use a Firewall of their own and turn its errors into a log line and exit
 * code 1.
 */
#include "firewall/boot_protection.h"

#include "config/config_check.h"
#include "firewall/firewall.h"
#include "log.h"
#include "state/protection_settings.h"

namespace bootprotection {

int apply(const QString &stateDir, const QStringList &apiHosts, quint16 apiPort)
{
    Firewall table;
    if (const QString why = table.detect(); !why.isEmpty()) {
        logLine(QStringLiteral("protection cannot be applied: ") + why);
        return 1;
    }
    QString refusal;
    const ProtectionSettings settings = ProtectionStore(stateDir).load(&refusal);
    // A refusal is logged but does not end the run; the settings load() returned still decide.
    if (!refusal.isEmpty())
        logLine(refusal);
    if (!settings.lockdown) {
        if (table.tablePresent())
            return remove();
        logLine(QStringLiteral("lockdown is off: nothing blocked"));
        return 0;
    }
    firewall::RuleInput input;
    input.allowLan = settings.allowLan;
    input.apiPort = apiPort;
    for (const QString &host : apiHosts)
        if (const auto address = parseIpAddress(host))
            input.apiAddresses << *address;
    if (const auto error = table.block(input)) {
        logLine(QStringLiteral("the firewall table could not be written: ") + *error);
        return 1;
    }
    logLine(QStringLiteral("lockdown: traffic outside the tunnel is blocked"));
    return 0;
}

int remove()
{
    Firewall table;
    // An unavailable nftables counts as nothing to remove and gives 0, whereas apply() gives 1 for
    // it.
    if (!table.detect().isEmpty() || !table.tablePresent()) {
        logLine(QStringLiteral("no firewall table to remove"));
        return 0;
    }
    if (const auto error = table.remove()) {
        logLine(QStringLiteral("the firewall table could not be removed: ") + *error);
        return 1;
    }
    logLine(QStringLiteral("the firewall table is removed; traffic flows as without the service"));
    return 0;
}

} // namespace bootprotection
