/*
 * Finds where the cgroup v2 hierarchy is mounted and which systemd user manager the client runs
 * under, makes one cgroup below that manager and puts processes into it. Everything rests on
 * prepare(), which through locate() sets m_dir, the folder on disk used for moving, and m_path,
 * the same cgroup seen from the hierarchy's root, used for checking membership. Until then move()
 * answers with an error and contains() with false. follow() prepares by itself and hands both to a
 * watch that lives until stop().
 */
#include "platform/tunnel_cgroup.h"

#include "platform/cgroup_procs.h"
#include "platform/chosen_program_watch.h"
#include "platform/tunnel_wire.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr long cgroup2Magic = 0x63677270; // CGROUP2_SUPER_MAGIC

} // namespace

TunnelCgroup::TunnelCgroup(QObject *parent) : QObject(parent) {}

TunnelCgroup::~TunnelCgroup()
{
    stop();
}

QStringList TunnelCgroup::cgroup2Mounts(const QByteArray &mountinfo)
{
    QStringList mounts;
    // "36 25 0:31 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw": the
    // mount point is the fifth field, the type the first after " - ".
    for (const QByteArray &line : mountinfo.split('\n')) {
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> after = line.mid(dash + 3).split(' ');
        const QList<QByteArray> before = line.left(dash).split(' ');
        // The fourth field is the mount's root within the hierarchy. It has to be "/" because
        // locate() appends a path counted from the hierarchy's root to the mount point. mountinfo
        // writes a space in a path as \040.
        if (after.value(0) == "cgroup2" && before.size() >= 5 && before[3] == "/")
            mounts << QFile::decodeName(before[4]).replace(QStringLiteral("\\040"), QStringLiteral(" "));
    }
    return mounts;
}

QString TunnelCgroup::managerCgroup(const QByteArray &procCgroup, uid_t uid)
{
    const QByteArray manager = "user@" + QByteArray::number(uid) + ".service";
    for (const QByteArray &line : procCgroup.split('\n')) {
        if (!line.startsWith("0::/"))
            continue;
        const QList<QByteArray> parts = line.mid(4).split('/');
        const qsizetype at = parts.indexOf(manager);
        if (at < 0)
            return {};
        return QFile::decodeName('/' + parts.mid(0, at + 1).join('/'));
    }
    return {};
}

QString TunnelCgroup::prepare()
{
    // The first outcome stands: a reason once found is returned again without another look at the
    // system.
    if (ready() || !m_unavailable.isEmpty())
        return m_unavailable;
    m_unavailable = locate();
    return m_unavailable;
}

QString TunnelCgroup::locate()
{
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo")), own(QStringLiteral("/proc/self/cgroup"));
    if (!mountinfo.open(QIODevice::ReadOnly) || !own.open(QIODevice::ReadOnly))
        return QStringLiteral("/proc cannot be read");
    // The last one still reachable (a mount over an earlier one hides it).
    QString mount;
    for (const QString &candidate : cgroup2Mounts(mountinfo.readAll())) {
        struct statfs fs {};
        // The path of a hidden mount leads to whatever lies over it, so the file system type found
        // there decides, not the line in mountinfo.
        if (::statfs(QFile::encodeName(candidate).constData(), &fs) == 0 && fs.f_type == cgroup2Magic)
            mount = candidate;
    }
    if (mount.isEmpty())
        return QStringLiteral("this machine has no cgroup v2 hierarchy");
    const QString manager = managerCgroup(own.readAll(), ::getuid());
    if (manager.isEmpty())
        return QStringLiteral("this client does not run under its user's systemd manager (user@%1.service)")
            .arg(::getuid());
    const QString path = manager + u'/' + QLatin1String(tunnelwire::splitCgroupName);
    const QString dir = mount + path;
    if (::mkdir(QFile::encodeName(dir).constData(), 0755) != 0 && errno != EEXIST)
        return QStringLiteral("the cgroup %1 cannot be made: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    // Set only once the folder exists, whether made now or left from an earlier run (EEXIST),
    // because ready() goes by m_path.
    m_dir = dir;
    m_path = path;
    return {};
}

bool TunnelCgroup::contains(pid_t pid) const
{
    return ready() && cgroupprocs::contains(pid, m_path);
}

std::optional<QString> TunnelCgroup::move(pid_t pid) const
{
    if (!ready())
        return QStringLiteral("the split tunnelling cgroup is not ready");
    return cgroupprocs::move(m_dir, pid);
}

void TunnelCgroup::follow(const QStringList &executables)
{
    // The old watch ends first, so an empty list or a failed prepare() leaves nothing being
    // followed.
    stop();
    const QSet<QString> programs(executables.begin(), executables.end());
    if (programs.isEmpty() || !prepare().isEmpty())
        return;
    m_watch = std::make_unique<ChosenProgramWatch>(programs, m_dir, m_path);
}

void TunnelCgroup::stop()
{
    m_watch.reset();
}
