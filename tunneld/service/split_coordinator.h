#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

class ProtectionCoordinator;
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
class SplitCoordinator : public QObject {
    Q_OBJECT

public:
    SplitCoordinator(SplitTunnel *split, ProtectionCoordinator &protection, QString cgroupMount,
                     QObject *parent = nullptr);

    // On for these programs (the table's rules follow); why not, when split
    // tunnelling cannot be done here (then it stays off).
    QString start(const QStringList &executables, const QString &callerCgroup, uid_t caller);
    // Off: the service's cgroup empties and the table's rules go.
    void end();
    // At the service's stop: the cgroup empties, the table stays as written.
    void stop();
    // The service's own cgroup is in use.
    bool active() const;
    // Puts the caller's child pid into the tunnel's cgroup; why not, if not.
    std::optional<QString> place(pid_t pid, uid_t caller, pid_t callerPid);

private:
    SplitTunnel *m_split;
    ProtectionCoordinator &m_protection;
    QString m_cgroupMount;
};
