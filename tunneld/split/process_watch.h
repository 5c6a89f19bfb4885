#pragma once

#include <QObject>
#include <QHash>
#include <QTimer>
#include <sys/types.h>

class QSocketNotifier;

// Tells when a process starts a program: the kernel's process connector
// (netlink, exec events), which needs CAP_NET_ADMIN and lives in the
// machine's first network namespace only; a service running in another one
// opens its socket there when it may (CAP_SYS_ADMIN and the namespace's
// file: /proc/1/ns/net, or the one given), else it falls back to looking
// through /proc for new processes every pollMs.
class ProcessWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int pollMs = 100;

    explicit ProcessWatch(QString firstNamespace = QStringLiteral("/proc/1/ns/net"), QObject *parent = nullptr);
    ~ProcessWatch() override;

    // Starts watching; how (for the log). Calling it again changes nothing.
    QString start();
    void stop();
    bool watching() const { return m_fd >= 0 || m_poll.isActive(); }

    // The processes running now (their ids, from /proc).
    static QList<pid_t> runningProcesses();
    // The program a process runs (its real path), or empty when it is gone
    // or not ours to see.
    static QString executableOf(pid_t pid);

signals:
    // A process (its thread group) started a program.
    void executed(pid_t pid);
    // A process started another (not a thread); from the connector only.
    void forked(pid_t parent, pid_t child);

private:
    bool openConnector(QString *why);
    void readEvents();
    void poll();

    QString m_firstNamespace;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_poll;
    QHash<pid_t, QString> m_known; // while polling: each process and its program
};
