#pragma once

#include "firewall/rule_set.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The table in the kernel: written with `nft -f -` (the script on standard
// input, an argument list, never a shell), one transaction per change.
// Remembers the last script it installed so that a change of status that
// changes no rule costs nothing. Not thread-safe; the service's main thread
// drives it.
class Firewall {
public:
    // Finds nft; empty when found, else what is missing.
    QString detect();
    bool available() const { return !m_nft.isEmpty(); }

    // Installs the blocking table (replacing one that is there); the error
    // of nft when it could not.
    std::optional<QString> block(const firewall::RuleInput &input);
    // Removes the table; nothing happens when there is none.
    std::optional<QString> remove();
    // Whether the kernel holds the table now (left by an earlier run, a
    // crash, or the boot unit).
    bool tablePresent() const;

private:
    std::optional<QString> run(const QByteArray &script);

    QString m_nft;
    QByteArray m_installed; // the script last installed; empty when removed or unknown
};
