/*
 * Checks and makes the cgroups used for split tunnelling and gives their paths in the form nft
 * expects. There are two ways in: callerCgroup() checks a cgroup that the caller has already made,
 * while a SplitCgroup object makes its own, and prepare() must succeed before place() will move a
 * process into it. Both rely on nftPrefix(), which accepts only a cgroup v2 mount at or below
 * nftRoot.
 */
#include "split/split_cgroup.h"

#include "platform/cgroup_procs.h"
#include "platform/tunnel_wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr long cgroup2Magic = 0x63677270; // CGROUP2_SUPER_MAGIC
constexpr char nftRoot[] = "/sys/fs/cgroup";

// The mount point of a cgroup v2 hierarchy, as nft names a path in it (the
// part below /sys/fs/cgroup, "" for /sys/fs/cgroup itself); or why it is
// no use.
std::optional<QString> nftPrefix(const QString &mount, QString *why)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(mount).constData(), &fs) != 0 || fs.f_type != cgroup2Magic) {
        *why = QStringLiteral("%1 is not a cgroup v2 hierarchy (give the service --cgroup2 with the "
                              "mount point of one)")
                   .arg(mount);
        return std::nullopt;
    }
    const QString real = QFileInfo(mount).canonicalFilePath();
    const QString root = QLatin1String(nftRoot);
    // The slash is part of the comparison so that a sibling such as /sys/fs/cgroup2 does not pass
    // for a folder below /sys/fs/cgroup.
    if (real != root && !real.startsWith(root + u'/')) {
        *why = QStringLiteral("the cgroup v2 hierarchy at %1 is not below %2, where nft looks for it").arg(mount, root);
        return std::nullopt;
    }
    // The slash at the end lets callers append a path directly: /sys/fs/cgroup/unified gives
    // "unified/".
    return real == root ? QString() : real.mid(root.size() + 1) + u'/';
}

} // namespace

QString SplitCgroup::defaultMount()
{
    const QString unified = QLatin1String(nftRoot) + QStringLiteral("/unified");
    struct statfs fs {};
    const bool top = ::statfs(nftRoot, &fs) == 0 && fs.f_type == cgroup2Magic;
    // When neither place is cgroup v2 the answer is still nftRoot, which nftPrefix() then refuses
    // with a reason.
    return !top && ::statfs(QFile::encodeName(unified).constData(), &fs) == 0 && fs.f_type == cgroup2Magic
               ? unified
               : QLatin1String(nftRoot);
}

SplitCgroup::CallerCgroup SplitCgroup::callerCgroup(const QString &mountPoint, const QString &path, uid_t caller)
{
    // Names as systemd makes them, and nothing that could leave the quotes
    // of the rule it goes into.
    static const QRegularExpression form(QStringLiteral("^(/[A-Za-z0-9@._:-]+)+$"));
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    const QString manager = QStringLiteral("user@%1.service").arg(caller);
    CallerCgroup result;
    // The pattern allows dots in names, so "." and ".." match it and need their own test. The size
    // is tested before parts[parts.size() - 2] is read, which needs two parts.
    if (!form.match(path).hasMatch() || parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral("..")) ||
        parts.size() < 2 || parts.last() != QLatin1String(tunnelwire::splitCgroupName) || parts[parts.size() - 2] != manager) {
        result.error = QStringLiteral("the cgroup %1 is not %2/%3 of the caller's own user manager")
                           .arg(path, manager, QLatin1String(tunnelwire::splitCgroupName));
        return result;
    }
    const std::optional<QString> prefix = nftPrefix(mountPoint, &result.error);
    if (!prefix)
        return result;
    // Made by the caller in the part systemd gave the caller: both its
    // and its user manager's folders are the caller's.
    QString mount = mountPoint;
    while (mount.size() > 1 && mount.endsWith(u'/'))
        mount.chop(1);
    // section() with -2 drops the last name, giving the user manager's folder. lstat() does not
    // follow a link in the last place, so a link standing in for either folder is refused.
    for (const QString &dir : {mount + path, mount + path.section(u'/', 0, -2)}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != caller) {
            result.error = QStringLiteral("the cgroup %1 is not a folder of uid %2").arg(dir).arg(caller);
            return result;
        }
    }
    result.nftPath = *prefix + parts.join(u'/');
    // The level counts names below the mount point, without the prefix: three parts under
    // "unified/" give an nftPath of four names and a level of 3.
    result.level = int(parts.size());
    return result;
}

SplitCgroup::SplitCgroup(QString mountPoint, QString name) : m_mount(std::move(mountPoint)), m_name(std::move(name))
{
    while (m_mount.size() > 1 && m_mount.endsWith(u'/'))
        m_mount.chop(1);
}

QString SplitCgroup::prepare()
{
    // Success is remembered, so later calls do not touch the file system; after a failure m_ready
    // stays false and the next call tries again.
    if (m_ready)
        return {};
    QString why;
    const std::optional<QString> prefix = nftPrefix(m_mount, &why);
    if (!prefix)
        return why;
    // Each level in turn: an owner's cgroup sits below the service's.
    QString dir = m_mount;
    // mkdir() makes one level at a time, so "a/b" needs "a" first.
    for (const QString &part : m_name.split(u'/')) {
        dir += u'/' + part;
        // EEXIST counts as success because another process may make the folder between the two
        // calls.
        if (!QFileInfo(dir).isDir() && ::mkdir(QFile::encodeName(dir).constData(), 0755) != 0 && errno != EEXIST)
            return QStringLiteral("the cgroup %1 cannot be made: %2")
                .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    }
    m_nftPath = *prefix + m_name;
    m_ready = true;
    return {};
}

bool SplitCgroup::contains(pid_t pid) const
{
    // The name is given from the root of the hierarchy, without the mount point, whereas place()
    // passes the full path().
    return cgroupprocs::contains(pid, u'/' + m_name);
}

std::optional<QString> SplitCgroup::place(pid_t pid) const
{
    // Until prepare() has succeeded, nothing here has made sure that the folder exists.
    if (!m_ready)
        return QStringLiteral("the split tunnelling cgroup is not ready");
    return cgroupprocs::move(path(), pid);
}
