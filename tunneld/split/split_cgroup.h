#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

// The cgroup (v2) whose processes use the tunnel while split tunnelling is
// on: "<mount point>/<name>", where name may have several levels
// ("lumaveil-tunnel/uid-1000"), matched by nftables with `socket cgroupv2
// level N`. A
// process's children inherit it, so a browser's helpers follow the browser.
//
// nft names a cgroup by its path below /sys/fs/cgroup (it looks the path up
// itself), so the hierarchy must be mounted there or below it (a hybrid
// layout's /sys/fs/cgroup/unified).
class SplitCgroup {
public:
    // A cgroup the caller made for split tunnelling and fills itself, in the
    // part of the hierarchy systemd delegates to the caller's own user
    // manager (…/user@UID.service/lumaveil-tunnel): the service then moves
    // nobody's processes and needs no write access to any cgroup.
    struct CallerCgroup {
        QString nftPath; // as `socket cgroupv2 level N "…"` names it
        int level = 0;
        QString error;   // why it is refused; the rest is empty then
    };
    // path as /proc/PID/cgroup names it ("/user.slice/…/lumaveil-tunnel"),
    // checked against the caller's uid and looked up below mountPoint.
    static CallerCgroup callerCgroup(const QString &mountPoint, const QString &path, uid_t caller);
    // /sys/fs/cgroup, or /sys/fs/cgroup/unified where only that is cgroup v2
    // (systemd's hybrid layout).
    static QString defaultMount();

    explicit SplitCgroup(QString mountPoint, QString name = QStringLiteral("lumaveil-tunnel"));

    // Makes the cgroup when it is not there yet; empty when it is ready,
    // else why split tunnelling cannot be done here.
    QString prepare();
    bool ready() const { return m_ready; }
    QString path() const { return m_mount + u'/' + m_name; }
    // The cgroup as nft's `socket cgroupv2 level N "…"` names it.
    QString nftPath() const { return m_nftPath; }
    int level() const { return int(m_name.count(u'/')) + 1; }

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
