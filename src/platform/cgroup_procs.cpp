/*
 * Checks and changes a process's cgroup through the files under /proc and the cgroup folder.
 * Neither function keeps state, so each call sees the kernel's current answer.
 */
#include "platform/cgroup_procs.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cgroupprocs {

bool contains(pid_t pid, const QString &path)
{
    QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
    // An empty path is refused because the prefix test below would become "/" and match every
    // cgroup.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // The unified hierarchy's line is "0::/path".
    const QByteArray mine = QFile::encodeName(path);
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QByteArray at = line.mid(3);
        // The added slash keeps the match on whole names: "/a/b" covers "/a/b/c" but not "/a/bc".
        return at == mine || at.startsWith(mine + '/');
    }
    return false;
}

std::optional<QString> move(const QString &dir, pid_t pid)
{
    const QByteArray file = QFile::encodeName(dir + QStringLiteral("/cgroup.procs"));
    const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1 cannot be opened: %2")
            .arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray text = QByteArray::number(pid);
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    // Saved at once, since close may overwrite errno before the message is built.
    const int error = errno;
    ::close(fd);
    if (!written)
        return QStringLiteral("process %1 cannot be moved into %2: %3")
            .arg(pid)
            .arg(dir, QString::fromLocal8Bit(std::strerror(error)));
    return std::nullopt;
}

} // namespace cgroupprocs
