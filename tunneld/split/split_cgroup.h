#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

// The cgroup (v2) whose processes use the tunnel while split tunnelling is
// on: "<mount point>/lumaveil-tunnel", one level below the root, so that
// nftables can match a socket's owner with `socket cgroupv2 level 1`. A
// process's children inherit it, so a browser's helpers follow the browser.
//
// nft names a cgroup by its path below /sys/fs/cgroup (it looks the path up
// itself), so the hierarchy must be mounted there or below it (a hybrid
// layout's /sys/fs/cgroup/unified).
class SplitCgroup {
public:
    explicit SplitCgroup(QString mountPoint, QString name = QStringLiteral("lumaveil-tunnel"));

    // Makes the cgroup when it is not there yet; empty when it is ready,
    // else why split tunnelling cannot be done here.
    QString prepare();
    bool ready() const { return m_ready; }
    QString path() const { return m_mount + u'/' + m_name; }
    // The cgroup as nft's `socket cgroupv2 level 1 "…"` names it.
    QString nftPath() const { return m_nftPath; }

    // Whether the process is in the cgroup (or one below it).
    bool contains(pid_t pid) const;
    // Moves the whole process (all its threads) into the cgroup.
    std::optional<QString> place(pid_t pid) const;

private:
    QString m_mount;
    QString m_name;
    QString m_nftPath;
    bool m_ready = false;
};
