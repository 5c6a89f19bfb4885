#pragma once

#include "firewall/rule_set.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QProcess;

// The table in the kernel: written with `nft -f -` (the script on standard
// input, an argument list, never a shell), one transaction per change.
// Remembers the last script it installed so that a change of status that
// changes no rule costs nothing. Not thread-safe; the service's main thread
// drives it.
class Firewall {
public:
    Firewall();
    ~Firewall();

    // Finds nft; empty when found, else what is missing.
    QString detect();
    bool available() const { return !m_nft.isEmpty(); }

    // Installs the blocking table (replacing one that is there); the error
    // of nft when it could not.
    std::optional<QString> block(const firewall::RuleInput &input);
    // Starts installing the blocking table and returns at once, so that a
    // connect brings the tunnel up meanwhile; settle() waits for it. Every
    // other call settles first, so changes stay in the order asked.
    void startBlock(const firewall::RuleInput &input);
    // Waits for a table started with startBlock(); its error, if any.
    std::optional<QString> settle();
    // Removes the table; nothing happens when there is none.
    std::optional<QString> remove();
    // Whether the kernel holds the table now (left by an earlier run, a
    // crash, or the boot unit).
    bool tablePresent();

private:
    std::optional<QString> run(const QByteArray &script);

    QString m_nft;
    QByteArray m_installed;              // the script last installed; empty when removed or unknown
    std::unique_ptr<QProcess> m_running; // a startBlock() not yet settled
    QByteArray m_runningScript;
};
