#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

class ProtectionCoordinator;
class SocketMarker;
class SplitTunnel;

// Split tunnelling for the tunnel's owner: which cgroup's sockets use the
// tunnel (and the firewall's rules that keep them in it or nowhere), from a
// connect's "apps" until the tunnel ends.
//
// Two ways. A caller that names its own cgroup (a client under a user
// manager) fills it itself: the cgroup must be the caller's, and nothing is
// moved or watched here. Otherwise the service's own cgroup, one per owner,
// which the process watch fills with the owner's processes running a chosen
// program (split/split_tunnel.h): never another user's or the system's.
// A child is placed by "placeInTunnel" only into the owner's split tunnel
// while it is on, and only the caller's own child.
//
// Either way, where the service could load its socket-marking program
// (split/socket_marker.h), each socket an owner's process running a chosen
// program makes is marked the moment it is made, so no start of a chosen
// program has a moment outside the tunnel; the cgroup still takes what a
// chosen program starts (a launcher's real program). Where it could not, the
// cgroup alone does, filled when processes are seen: wayNotice() says which.
class SplitCoordinator : public QObject {
    Q_OBJECT

public:
    SplitCoordinator(SplitTunnel *split, SocketMarker *marker, ProtectionCoordinator &protection,
                     QString cgroupMount, QObject *parent = nullptr);

    // On for these programs (the table's rules follow); why not, when split
    // tunnelling cannot be done here (then it stays off).
    QString start(const QStringList &executables, const QString &callerCgroup, uid_t caller);
    // Off: the service's cgroup empties and the table's rules go.
    void end();
    // At the service's stop: the cgroup empties, the table stays as written.
    void stop();
    // The service's own cgroup is in use.
    bool active() const;
    // After a start with programs: which way they are caught, for the
    // connect's notice (tunnelwire::splitMarkedNotice, or
    // splitMovedWhenSeenNotice and why).
    QString wayNotice() const { return m_wayNotice; }
    // Puts the caller's child pid into the tunnel's cgroup; why not, if not.
    std::optional<QString> place(pid_t pid, uid_t caller, pid_t callerPid);

private:
    void mark(const QStringList &executables, uid_t owner);

    SplitTunnel *m_split;
    SocketMarker *m_marker;
    QString m_wayNotice;
    ProtectionCoordinator &m_protection;
    QString m_cgroupMount;
};
