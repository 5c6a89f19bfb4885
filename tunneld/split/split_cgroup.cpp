#include "split/split_cgroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr long cgroup2Magic = 0x63677270; // CGROUP2_SUPER_MAGIC
constexpr char nftRoot[] = "/sys/fs/cgroup";

} // namespace

SplitCgroup::SplitCgroup(QString mountPoint, QString name) : m_mount(std::move(mountPoint)), m_name(std::move(name))
{
    while (m_mount.size() > 1 && m_mount.endsWith(u'/'))
        m_mount.chop(1);
}

QString SplitCgroup::prepare()
{
    if (m_ready)
        return {};
    struct statfs fs {};
    if (::statfs(QFile::encodeName(m_mount).constData(), &fs) != 0 || fs.f_type != cgroup2Magic)
        return QStringLiteral("%1 is not a cgroup v2 hierarchy (give the service --cgroup2 with the "
                              "mount point of one)")
            .arg(m_mount);
    const QString real = QFileInfo(m_mount).canonicalFilePath();
    const QString root = QLatin1String(nftRoot);
    if (real != root && !real.startsWith(root + u'/'))
        return QStringLiteral("the cgroup v2 hierarchy at %1 is not below %2, where nft looks for it")
            .arg(m_mount, root);
    const QString dir = path();
    if (!QFileInfo(dir).isDir() && ::mkdir(QFile::encodeName(dir).constData(), 0755) != 0 && errno != EEXIST)
        return QStringLiteral("the cgroup %1 cannot be made: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    m_nftPath = (real == root ? QString() : real.mid(root.size() + 1) + u'/') + m_name;
    m_ready = true;
    return {};
}

bool SplitCgroup::contains(pid_t pid) const
{
    QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The unified hierarchy's line is "0::/path".
    const QByteArray mine = '/' + QFile::encodeName(m_name);
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QByteArray at = line.mid(3);
        return at == mine || at.startsWith(mine + '/');
    }
    return false;
}

std::optional<QString> SplitCgroup::place(pid_t pid) const
{
    if (!m_ready)
        return QStringLiteral("the split tunnelling cgroup is not ready");
    const QByteArray file = QFile::encodeName(path() + QStringLiteral("/cgroup.procs"));
    const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1 cannot be opened: %2").arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray text = QByteArray::number(pid);
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const int error = errno;
    ::close(fd);
    if (!written)
        return QStringLiteral("process %1 cannot be moved into %2: %3")
            .arg(pid)
            .arg(path(), QString::fromLocal8Bit(std::strerror(error)));
    return std::nullopt;
}
