#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

// Who may act on the tunnel. The uid whose "connect" was accepted owns the
// tunnel from then until the block it leaves ends: through connecting,
// connected and, after a drop the user did not ask for, the block that keeps
// the user's programs from going out unprotected, until that user (or root)
// disconnects or connects again. Another member's "connect", "disconnect",
// "setProtection", "statistics" and a renaming "setupTunnel" are refused with
// the protocol's sentence; root may always act (and its connect makes it the
// owner). "placeInTunnel" also needs split tunnelling in the service's own
// cgroup to be on. With no owner (disconnected, or lockdown's table alone)
// every member may act.
class Ownership {
public:
    enum class Action { Connect, Disconnect, SetProtection, Rename, Statistics, PlaceInTunnel };

    std::optional<uid_t> owner() const { return m_owner; }
    void take(uid_t uid) { m_owner = uid; }
    void release() { m_owner.reset(); }

    // Why the caller may not do it (the text it is answered with), or
    // nothing; a refusal is logged under both uids.
    std::optional<QString> refusal(Action action, uid_t caller, bool splitActive = false) const;

private:
    std::optional<uid_t> m_owner;
};
