/*
 * Decides whether a uid may act on the tunnel: an empty result lets the action through, a text is
 * the refusal sent back, and each refusal is logged here first.
 */
#include "service/ownership.h"

#include "log.h"
#include "platform/tunnel_wire.h"

namespace {

const char *nameOf(Ownership::Action action)
{
    switch (action) {
    case Ownership::Action::Connect:
        return "connect";
    case Ownership::Action::Disconnect:
        return "disconnect";
    case Ownership::Action::SetProtection:
        return "setProtection";
    case Ownership::Action::Rename:
        return "setupTunnel";
    case Ownership::Action::Statistics:
        return "statistics";
    case Ownership::Action::PlaceInTunnel:
        return "placeInTunnel";
    }
    return "request";
}

} // namespace

std::optional<QString> Ownership::refusal(Action action, uid_t caller, bool splitActive) const
{
    // Tested before the owner, so this refusal holds for root and for a tunnel without an owner
    // too.
    if (action == Action::PlaceInTunnel && !splitActive) {
        logLine(QStringLiteral("placeInTunnel from uid %1 refused: split tunnelling is not on").arg(caller));
        return QStringLiteral("placeInTunnel: split tunnelling in the service's own cgroup is not on");
    }
    // With owner 1000, callers 1000 and 0 pass and 1001 is refused; without an owner anyone
    // passes.
    if (!m_owner || *m_owner == caller || caller == 0)
        return std::nullopt;
    logLine(QStringLiteral("%1 from uid %2 refused: the tunnel belongs to uid %3")
                .arg(QLatin1String(nameOf(action)))
                .arg(caller)
                .arg(*m_owner));
    return QString::fromLatin1(tunnelwire::notOwnerError);
}
