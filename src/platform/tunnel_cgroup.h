#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSocketNotifier>
#include <QTimer>
#include <optional>
#include <sys/types.h>

// Split tunnelling's cgroup on the client's side (Linux). The client makes
// it as its own user directly below its user manager's cgroup
// (…/user@UID.service/lumaveil-tunnel), the part of the cgroup v2 hierarchy
// that systemd delegates to the user, and fills it: a program started with
// "Open" is moved in before it runs, and, while split tunnelling is on, any
// process of this user running a chosen program is moved in when a look
// through /proc finds it. A look runs as soon as the kernel says a chosen
// program's file was opened (inotify; running a program opens its file),
// again a moment later (the new program may not have replaced the old one
// yet), and once a second whatever happens. The tunnel service only
// matches the cgroup's sockets, so it needs no right over anyone's
// processes. A child inherits its parent's cgroup, so a browser's helpers
// follow the browser.
class TunnelCgroup : public QObject {
    Q_OBJECT

public:
    static constexpr int lookEveryMs = 1000;
    // After a chosen program's file was opened: looks this long after.
    static constexpr int lookAgainMs[] = {1, 3, 10, 30, 100, 300};

    explicit TunnelCgroup(QObject *parent = nullptr);
    ~TunnelCgroup() override;

    // From /proc/self/mountinfo: where the cgroup v2 hierarchy is mounted,
    // in the order of mounting (a later one may hide an earlier one).
    static QStringList cgroup2Mounts(const QByteArray &mountinfo);
    // From /proc/self/cgroup: the user manager's cgroup of uid above this
    // process ("/user.slice/user-1000.slice/user@1000.service"), empty when
    // the process does not run below one.
    static QString managerCgroup(const QByteArray &procCgroup, uid_t uid);

    // Makes the cgroup when it is not there yet; empty when it is ready,
    // else why split tunnelling cannot use it.
    QString prepare();
    bool ready() const { return !m_path.isEmpty(); }
    // The cgroup as /proc/PID/cgroup names it: what "connect" sends.
    QString path() const { return m_path; }

    // Whether the process is in the cgroup.
    bool contains(pid_t pid) const;
    // Moves the whole process (every thread) into the cgroup.
    std::optional<QString> move(pid_t pid) const;

    // From now until stop(): every process of this user running one of
    // these programs (real paths) is moved in, those running now at once.
    void follow(const QStringList &executables);
    void stop();
    bool following() const { return m_look.isActive(); }

private:
    QString locate();
    // Every process of this user, or only those started since the last
    // full look (process ids grow; the full look once a second catches a
    // wrap-around).
    void look(bool newOnly = false);
    void watchFiles();
    void fileOpened();

    QString m_unavailable; // why not, once found: it does not change while the client runs
    QString m_dir;  // the cgroup's folder
    QString m_path; // below the hierarchy's root
    QSet<QString> m_executables;
    QTimer m_look;
    int m_inotify = -1;
    pid_t m_newest = 0; // the highest process id the last full look saw
    QSocketNotifier *m_opened = nullptr;
};
