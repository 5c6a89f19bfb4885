#pragma once

#include "platform/chosen_program_watch.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <sys/types.h>

// Split tunnelling's cgroup on the client's side (Linux). The client makes
// it as its own user directly below its user manager's cgroup
// (…/user@UID.service/lumaveil-tunnel), the part of the cgroup v2 hierarchy
// that systemd delegates to the user, and fills it: a program started with
// "Open" is moved in before it runs, and, while split tunnelling is on, any
// process of this user running a chosen program is moved in when a look
// through /proc finds it (ChosenProgramWatch: a thread of its own that looks
// as soon as inotify says a chosen program's file was opened, every 0.1 ms
// for a moment after, and once a second whatever happens). The tunnel service only
// matches the cgroup's sockets, so it needs no right over anyone's
// processes. A child inherits its parent's cgroup, so a browser's helpers
// follow the browser.
class TunnelCgroup : public QObject {
    Q_OBJECT

public:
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
    bool following() const { return m_watch != nullptr; }

private:
    QString locate();

    QString m_unavailable; // why not, once found: it does not change while the client runs
    QString m_dir;  // the cgroup's folder
    QString m_path; // below the hierarchy's root
    std::unique_ptr<ChosenProgramWatch> m_watch; // while following
};
