#pragma once

#include "split/process_watch.h"
#include "split/split_cgroup.h"

#include <QObject>
#include <QSet>
#include <optional>
#include <sys/types.h>

// Puts the chosen applications' processes into the tunnel's cgroup: those
// running when split tunnelling starts (one look through /proc), and each
// process that starts one of the chosen programs afterwards (ProcessWatch).
// A child forked by a chosen process just before the process was moved in is
// moved after it (the connector's fork events). A process moved in stays there: leaving split tunnelling removes the
// rules that give the cgroup its meaning and moves nothing back, so the
// next split connection finds it where it was. Only the main thread uses it.
class SplitTunnel : public QObject {
    Q_OBJECT

public:
    SplitTunnel(QString cgroupMount, QString cgroupName, QString eventsNamespace, QObject *parent = nullptr);

    // Starts split tunnelling for these programs (real paths): the cgroup
    // made, the running ones moved, new ones watched. Empty when it works,
    // else why not (and nothing is watched).
    QString activate(const QStringList &executables);
    // Stops watching; the rules are the firewall's to remove.
    void deactivate();
    bool active() const { return m_active; }
    // The cgroup as nft names it (after a successful activate or place).
    QString nftCgroup() const { return m_cgroup.nftPath(); }

    // "Open" in the client: the caller's own child (started by the caller,
    // of the caller's uid) moved into the cgroup before it runs the program.
    std::optional<QString> placeChild(pid_t pid, uid_t callerUid, pid_t callerPid);

    // How many processes this run has moved in (for the log and tests).
    int moved() const { return m_moved; }

private:
    void consider(pid_t pid);
    void considerChild(pid_t parent, pid_t child);

    SplitCgroup m_cgroup;
    ProcessWatch m_watch;
    QSet<QString> m_executables;
    bool m_active = false;
    int m_moved = 0;
};
