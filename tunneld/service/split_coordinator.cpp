/*
 * Switches split tunnelling on and off by setting three things together: the cgroup path and level
 * in the firewall's rule input, the service's own cgroup, and the socket marker. start() clears
 * the last run through end(), then takes the caller's cgroup or activates the service's, and marks
 * last. The rule input belongs to ProtectionCoordinator and nothing here calls its update(), so a
 * change reaches the table with the next update() there.
 */
#include "service/split_coordinator.h"

#include "log.h"
#include "service/protection_coordinator.h"
#include "split/socket_marker.h"
#include "split/split_cgroup.h"
#include "split/split_way.h"
#include "split/split_tunnel.h"

SplitCoordinator::SplitCoordinator(SplitTunnel *split, SocketMarker *marker, ProtectionCoordinator &protection,
                                   QString cgroupMount, QObject *parent)
    : QObject(parent), m_split(split), m_marker(marker), m_protection(protection),
      m_cgroupMount(std::move(cgroupMount))
{
}

QString SplitCoordinator::start(const QStringList &executables, const QString &callerCgroup, uid_t caller)
{
    // Runs first so that each early return below leaves split tunnelling off; an empty program
    // list is therefore a plain switch-off.
    end();
    if (executables.isEmpty())
        return {};
    if (const QString why = m_protection.unavailable(); !why.isEmpty())
        return why;
    firewall::RuleInput &rules = m_protection.rules();
    if (!callerCgroup.isEmpty()) {
        // The caller's own cgroup, which it fills: nothing to move or watch here.
        const SplitCgroup::CallerCgroup cgroup = SplitCgroup::callerCgroup(m_cgroupMount, callerCgroup, caller);
        if (!cgroup.error.isEmpty())
            return cgroup.error;
        rules.splitCgroup = cgroup.nftPath;
        rules.splitCgroupLevel = cgroup.level;
        mark(executables, caller);
        logLine(QStringLiteral("split tunnelling: %1 program(s) through the tunnel, in the cgroup %2 of uid %3, "
                               "which the client fills")
                    .arg(executables.size())
                    .arg(callerCgroup)
                    .arg(caller));
        return {};
    }
    if (const QString why = m_split->activate(executables, caller); !why.isEmpty()) {
        end();
        return why;
    }
    rules.splitCgroup = m_split->nftCgroup();
    rules.splitCgroupLevel = m_split->nftLevel();
    mark(executables, caller);
    return {};
}

void SplitCoordinator::mark(const QStringList &executables, uid_t owner)
{
    // A reason from the marker does not fail the start: it goes into the notice and the log, and
    // the cgroup works alone.
    const QString why = m_marker->start(m_cgroupMount, executables, owner);
    m_wayNotice = splitway::notice(why);
    logLine(QStringLiteral("split tunnelling: ") +
            (why.isEmpty() ? QStringLiteral("sockets of the chosen programs are marked as they are made (%1 file(s))")
                                 .arg(m_marker->keys().size())
                           : QStringLiteral("chosen programs are moved when seen, not marked: ") + why));
}

void SplitCoordinator::end()
{
    m_marker->stop();
    m_wayNotice.clear();
    m_split->deactivate();
    // The rule input outlives the run, so a path left here could go into the next table written.
    m_protection.rules().splitCgroup.clear();
    m_protection.rules().splitCgroupLevel = 1;
}

void SplitCoordinator::stop()
{
    // The rule input is left as it is, unlike in end().
    m_marker->stop();
    m_split->deactivate();
}

bool SplitCoordinator::active() const
{
    // m_split is activated only when the caller names no cgroup, so this does not tell whether a
    // caller's own cgroup is in use.
    return m_split->active();
}

std::optional<QString> SplitCoordinator::place(pid_t pid, uid_t caller, pid_t callerPid)
{
    if (auto error = m_split->placeChild(pid, caller, callerPid)) {
        logLine(QStringLiteral("placeInTunnel from uid %1 refused: %2").arg(caller).arg(*error));
        return error;
    }
    logLine(QStringLiteral("process %1 of uid %2 placed in the tunnel's cgroup").arg(pid).arg(caller));
    return std::nullopt;
}
