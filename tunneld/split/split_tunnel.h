#pragma once

#include "split/process_watch.h"
#include "split/split_cgroup.h"

#include <QObject>
#include <QSet>
#include <optional>
#include <sys/types.h>

// Puts the owner's processes running the chosen applications into the
// owner's cgroup ("<name>/uid-N"): those running when split tunnelling starts
// (one look through /proc), and each process that starts one of the chosen
// programs afterwards (ProcessWatch). Only a process whose four uids (real,
// effective, saved, file system) are all the owner's is moved: never root's,
// another user's or a setuid program's. A child forked by a chosen process
// just before the process was moved in is moved after it (the connector's
// fork events), once its parent is checked again, so a pid reused since is
// left alone. A process moved in stays there: leaving split tunnelling
// removes the rules that give the cgroup its meaning and moves nothing back,
// so the next split connection of the same owner finds it where it was, and
// another owner's rules never match it. Only the main thread uses it.
class SplitTunnel : public QObject {
    Q_OBJECT

public:
    SplitTunnel(QString cgroupMount, QString cgroupName, QString eventsNamespace, QObject *parent = nullptr);

    // Starts split tunnelling for these programs (real paths): the cgroup
    // made, the running ones moved, new ones watched. Empty when it works,
    // else why not (and nothing is watched).
    QString activate(const QStringList &executables, uid_t owner);
    // Stops watching; the rules are the firewall's to remove.
    void deactivate();
    bool active() const { return m_active; }
    // The cgroup as nft names it, and its level (after a successful activate).
    QString nftCgroup() const { return m_cgroup.nftPath(); }
    int nftLevel() const { return m_cgroup.level(); }

    // "Open" in the client: the caller's own child (started by the caller,
    // of the caller's uid) moved into the cgroup before it runs the program.
    // Only while active; the caller is the owner (or root, whose child then
    // still has to be of the owner's uids).
    std::optional<QString> placeChild(pid_t pid, uid_t callerUid, pid_t callerPid);

    // How many processes this run has moved in (for the log and tests).
    int moved() const { return m_moved; }

private:
    void consider(pid_t pid);
    void considerChild(pid_t parent, pid_t child);

    bool ownersProcess(pid_t pid) const;

    QString m_mount;
    QString m_name;
    uid_t m_owner = uid_t(-1);
    SplitCgroup m_cgroup;
    ProcessWatch m_watch;
    QSet<QString> m_executables;
    bool m_active = false;
    int m_moved = 0;
};
