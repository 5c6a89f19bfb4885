#pragma once

#include "firewall/rule_set.h"

#include <QByteArray>
#include <QString>
#include <future>
#include <optional>

struct nft_ctx;

// The table in the kernel, written through libnftables (the library the nft
// command is made of) inside this process: the rule set as one buffer, one
// transaction per change, no command line and no shell. One context lives
// as long as this object, so a change costs neither starting a program nor
// reading nft's start-up files again. Remembers the last script it
// installed so that a change of status that changes no rule costs nothing.
// Not thread-safe; the service's main thread drives it, and only a
// startBlock() not yet settled runs on a thread of its own.
class Firewall {
public:
    // Off: the service runs without any table (--no-firewall).
    explicit Firewall(bool enabled = true);
    ~Firewall();
    Firewall(const Firewall &) = delete;
    Firewall &operator=(const Firewall &) = delete;

    // Makes the context; empty when it is there, else why not.
    QString detect();
    bool available() const { return m_context != nullptr; }

    // Installs the blocking table (replacing one that is there); the error
    // of nftables when it could not.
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
    // Whether the table installed last is still in the kernel as it was
    // written; false (and forgotten, so that the next block() writes it
    // again) when it was deleted or changed behind this object. True when
    // nothing is installed.
    bool intact();

private:
    std::optional<QString> run(const QByteArray &script);
    // The table as nft lists it, or nothing when it is not there.
    std::optional<QByteArray> listing();
    void installed(const QByteArray &script);

    const bool m_enabled;
    QString m_unavailable;
    nft_ctx *m_context = nullptr;
    QByteArray m_installed;                          // the script last installed; empty when removed or unknown
    QByteArray m_listing;                            // the kernel's listing of it right after
    std::future<std::optional<QString>> m_running;   // a startBlock() not yet settled
    QByteArray m_runningScript;
};
