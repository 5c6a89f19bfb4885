#include "split/split_tunnel.h"

#include "log.h"

#include <QFile>
#include <algorithm>

namespace {

struct ProcessIds {
    pid_t parent = -1;
    uid_t uids[4] = {uid_t(-1), uid_t(-1), uid_t(-1), uid_t(-1)}; // real, effective, saved, file system
};

// The parent and the four uids from /proc/<pid>/status.
std::optional<ProcessIds> idsOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ProcessIds ids;
    bool parent = false, uid = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("PPid:")) {
            ids.parent = pid_t(line.mid(5).trimmed().toInt(&parent));
        } else if (line.startsWith("Uid:")) {
            const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
            uid = fields.size() == 4;
            for (int i = 0; uid && i < 4; ++i)
                ids.uids[i] = uid_t(fields[i].toUInt(&uid));
        }
    }
    if (!parent || !uid)
        return std::nullopt;
    return ids;
}

bool allUidsAre(const ProcessIds &ids, uid_t uid)
{
    return std::all_of(std::begin(ids.uids), std::end(ids.uids), [uid](uid_t u) { return u == uid; });
}

} // namespace

SplitTunnel::SplitTunnel(QString cgroupMount, QString cgroupName, QString eventsNamespace, QObject *parent)
    : QObject(parent), m_mount(cgroupMount), m_name(cgroupName), m_cgroup(std::move(cgroupMount), std::move(cgroupName)),
      m_watch(std::move(eventsNamespace))
{
    connect(&m_watch, &ProcessWatch::executed, this, &SplitTunnel::consider);
    connect(&m_watch, &ProcessWatch::forked, this, &SplitTunnel::considerChild);
}

QString SplitTunnel::activate(const QStringList &executables, uid_t owner)
{
    m_owner = owner;
    m_cgroup = SplitCgroup(m_mount, m_name + QStringLiteral("/uid-%1").arg(owner));
    if (const QString why = m_cgroup.prepare(); !why.isEmpty())
        return why;
    m_executables = QSet<QString>(executables.begin(), executables.end());
    m_active = true;
    // Watching first: a program started during the look is seen either way.
    const QString how = m_watch.start();
    const int before = m_moved;
    for (const pid_t pid : ProcessWatch::runningProcesses())
        consider(pid);
    logLine(QStringLiteral("split tunnelling: %1 program(s) of uid %5 through the tunnel (cgroup %2), %3 running "
                           "process(es) moved in, new ones seen by %4")
                .arg(m_executables.size())
                .arg(m_cgroup.path())
                .arg(m_moved - before)
                .arg(how)
                .arg(owner));
    return {};
}

void SplitTunnel::deactivate()
{
    if (!m_active)
        return;
    m_active = false;
    m_watch.stop();
    m_executables.clear();
    logLine(QStringLiteral("split tunnelling ended (%1 process(es) moved in; left where they are)").arg(m_moved));
}

void SplitTunnel::consider(pid_t pid)
{
    if (!m_active)
        return;
    const QString exe = ProcessWatch::executableOf(pid);
    if (exe.isEmpty() || !m_executables.contains(exe) || m_cgroup.contains(pid) || !ownersProcess(pid))
        return;
    if (const auto error = m_cgroup.place(pid)) {
        logLine(QStringLiteral("split tunnelling: ") + *error);
        return;
    }
    ++m_moved;
}

void SplitTunnel::considerChild(pid_t parent, pid_t child)
{
    // Most forks happen long after the parent was moved and inherit its
    // cgroup; only one that came first is left behind.
    if (!m_active || !m_cgroup.contains(parent) || m_cgroup.contains(child))
        return;
    // The event may be late: the child's pid may belong to another process
    // by now, which is moved only if it is still the parent's own.
    const std::optional<ProcessIds> ids = idsOf(child);
    if (!ids || ids->parent != parent || !allUidsAre(*ids, m_owner))
        return;
    if (!m_cgroup.place(child))
        ++m_moved;
}

std::optional<QString> SplitTunnel::placeChild(pid_t pid, uid_t callerUid, pid_t callerPid)
{
    const std::optional<ProcessIds> ids = idsOf(pid);
    // The parent check makes the pid the caller's to hand over: a process of
    // the same uid started by someone else is not.
    if (pid <= 1 || !ids || ids->parent != callerPid || ids->uids[0] != callerUid)
        return QStringLiteral("process %1 is not a child of the caller").arg(pid);
    if (!m_active)
        return QStringLiteral("split tunnelling is not on");
    if (!allUidsAre(*ids, m_owner))
        return QStringLiteral("process %1 is not of the tunnel owner's uid").arg(pid);
    return m_cgroup.place(pid);
}

bool SplitTunnel::ownersProcess(pid_t pid) const
{
    const std::optional<ProcessIds> ids = idsOf(pid);
    return ids && allUidsAre(*ids, m_owner);
}
