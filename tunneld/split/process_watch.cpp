/*
 * Reports program starts through signals, from one of two sources that start() chooses between:
 * the kernel's process connector, or a timer that compares /proc with a snapshot. With the
 * connector, a notifier on m_fd calls readEvents(), which turns netlink messages into executed and
 * forked. Without it, poll() compares each process's program with m_known and emits executed
 * alone. m_fd and the timer's state tell which source is in use; stop() resets both, so start()
 * can choose again.
 */
#include "split/process_watch.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Opens the connector socket in the current network namespace.
int connectorSocket()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_CONNECTOR);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // nl_groups is a bit mask, not a group number. CN_IDX_PROC is 1, and bit 0 stands for group 1,
    // so the value serves as both.
    address.nl_groups = CN_IDX_PROC;
    address.nl_pid = 0; // the kernel picks a port
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // nlmsghdr, cn_msg, then the operation (cn_msg ends in its data).
    constexpr size_t length = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
    alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(cn_msg) + sizeof(proc_cn_mcast_op))] = {};
    auto *header = reinterpret_cast<nlmsghdr *>(request);
    header->nlmsg_len = length;
    header->nlmsg_type = NLMSG_DONE;
    auto *message = static_cast<cn_msg *>(NLMSG_DATA(header));
    message->id = {CN_IDX_PROC, CN_VAL_PROC};
    message->len = sizeof(proc_cn_mcast_op);
    const proc_cn_mcast_op op = PROC_CN_MCAST_LISTEN;
    std::memcpy(message->data, &op, sizeof(op));
    if (::send(fd, request, length, 0) != ssize_t(length)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The connector socket made in the machine's first network namespace (the
// only one the process connector speaks in), then back to our own.
int connectorSocketInFirstNamespace(const QString &firstNamespace)
{
    // Opened before the switch, as it is the way back. setns() moves only the calling thread,
    // while /proc/self stands for the main one, so this belongs on the main thread.
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int first = ::open(QFile::encodeName(firstNamespace).constData(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && first >= 0 && ::setns(first, CLONE_NEWNET) == 0) {
        // A socket stays in the namespace it was made in, so it goes on receiving there after the
        // thread has returned.
        fd = connectorSocket();
        if (::setns(own, CLONE_NEWNET) != 0) {
            // Stuck in the wrong namespace would be worse than no events.
            ::abort();
        }
    }
    if (own >= 0)
        ::close(own);
    if (first >= 0)
        ::close(first);
    return fd;
}

} // namespace

ProcessWatch::ProcessWatch(QString firstNamespace, QObject *parent)
    : QObject(parent), m_firstNamespace(std::move(firstNamespace))
{
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &ProcessWatch::poll);
}

ProcessWatch::~ProcessWatch()
{
    stop();
}

QList<pid_t> ProcessWatch::runningProcesses()
{
    QList<pid_t> pids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // Names such as "sys" and "self" fail toInt() and are left out; "1234" gives pid 1234.
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (number && pid > 0)
            pids << pid;
    }
    return pids;
}

bool ProcessWatch::openConnector(QString *why)
{
    m_fd = connectorSocket();
    if (m_fd < 0)
        m_fd = connectorSocketInFirstNamespace(m_firstNamespace);
    if (m_fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // This asks for 1,048,576 bytes, which the kernel may cap at net.core.rmem_max. The result is
    // not checked: a smaller buffer still works, but readEvents() meets ENOBUFS sooner.
    int size = 1 << 20; // bursts of starts (a build) must not overflow it
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProcessWatch::readEvents);
    return true;
}

QString ProcessWatch::start()
{
    if (m_fd >= 0)
        return QStringLiteral("process connector");
    if (m_poll.isActive())
        return QStringLiteral("a look through /proc every %1 ms").arg(pollMs);
    QString why;
    if (openConnector(&why))
        return QStringLiteral("process connector");
    // What already runs becomes the baseline, so the first poll() reports only what differs from
    // it.
    m_known.clear();
    for (const pid_t pid : runningProcesses())
        m_known.insert(pid, executableOf(pid));
    m_poll.start();
    return QStringLiteral("a look through /proc every %1 ms (no process connector: %2)").arg(pollMs).arg(why);
}

void ProcessWatch::stop()
{
    m_poll.stop();
    m_known.clear();
    // The notifier goes before its descriptor is closed, so it never watches a number that is
    // closed or already used for something else.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void ProcessWatch::readEvents()
{
    alignas(nlmsghdr) char buffer[16384];
    // Reads until the non-blocking socket is drained, when recvfrom() fails with EAGAIN and the
    // loop returns.
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderSize = sizeof(sender);
        ssize_t got = ::recvfrom(m_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&sender), &senderSize);
        if (got <= 0) {
            // After an overflow every running process is reported, so whoever receives executed
            // must accept a pid it has already heard of. Lost forks are not reported again.
            if (got < 0 && errno == ENOBUFS) {
                // Events were lost: look at what runs now instead.
                for (const pid_t pid : runningProcesses())
                    emit executed(pid);
                continue;
            }
            return;
        }
        // Only the kernel (netlink port 0) reports process events.
        if (senderSize < sizeof(sender) || sender.nl_family != AF_NETLINK || sender.nl_pid != 0)
            continue;
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, size_t(got));
             header = NLMSG_NEXT(header, got)) {
            // NLMSG_OK has made sure that the length covers the netlink header, so this
            // subtraction cannot wrap.
            const size_t payload = NLMSG_PAYLOAD(header, 0);
            if (payload < sizeof(cn_msg))
                continue;
            const auto *message = static_cast<const cn_msg *>(NLMSG_DATA(header));
            // Both bounds on len guard the memcpy below: the data must hold a whole proc_event and
            // must end inside this message. With a payload of 60 bytes, 40 remain after the
            // 20-byte cn_msg, so a len of 44 is skipped.
            if (message->id.idx != CN_IDX_PROC || message->len < sizeof(proc_event) ||
                message->len > payload - sizeof(cn_msg))
                continue;
            // The event follows the 20-byte connector header, so it is not
            // aligned as its 64-bit timestamp needs: read it by copying.
            proc_event event;
            std::memcpy(&event, message->data, sizeof(event));
            if (event.what == proc_event::PROC_EVENT_EXEC) {
                // The thread group id is what /proc lists and executableOf() takes, whichever
                // thread made the call.
                emit executed(pid_t(event.event_data.exec.process_tgid));
            } else if (event.what == proc_event::PROC_EVENT_FORK) {
                const auto &fork = event.event_data.fork;
                // A new process leads its own thread group, so its two ids are equal. A child_pid
                // of 501 with a child_tgid of 500 is a new thread of process 500 and is skipped.
                if (fork.child_pid == fork.child_tgid)
                    emit forked(pid_t(fork.parent_tgid), pid_t(fork.child_tgid));
            }
        }
    }
}

QString ProcessWatch::executableOf(pid_t pid)
{
    // The kernel adds " (deleted)" to the link's text once the file is gone, so the result need
    // not lead to a file, and poll() takes it for a change.
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

void ProcessWatch::poll()
{
    // A process that is new, or runs another program than last time.
    QHash<pid_t, QString> now;
    for (const pid_t pid : runningProcesses()) {
        const QString exe = executableOf(pid);
        now.insert(pid, exe);
        // Only pid and path are compared: a process that starts and ends between two looks, or
        // runs the same path again, is not reported.
        const auto known = m_known.constFind(pid);
        if (known == m_known.cend() || *known != exe)
            emit executed(pid);
    }
    // Processes that have ended drop out here, so a pid reused later counts as new.
    m_known = std::move(now);
}
