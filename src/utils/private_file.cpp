/*
 * Writes through a temporary file and returns an error text, empty on success. On Unix the steps
 * are create, write, fsync, close and rename, and an error in one prevents the rename; elsewhere
 * QSaveFile does this work.
 */
#include "utils/private_file.h"

#include <QFile>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace privatefile {

#ifdef Q_OS_UNIX
namespace {
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

QString write(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    int fd = -1;
    // Only a name already taken leads to another try with a new random suffix.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return systemError();
    qsizetype done = 0;
    // One call may take fewer bytes than offered: if 60 of 100 are written, the next offers the
    // other 40.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    QString error;
    // Synced before the rename, so the path does not come to name data still unwritten.
    if (done != bytes.size() || ::fsync(fd) != 0)
        error = systemError();
    if (::close(fd) != 0 && error.isEmpty())
        error = systemError();
    if (error.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
        error = systemError();
    if (!error.isEmpty())
        ::unlink(temporary.constData());
    return error;
}
#else
QString write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return file.errorString();
    // A failed write makes commit() fail, so its result is checked there.
    file.write(bytes);
    return file.commit() ? QString() : file.errorString();
}
#endif

} // namespace privatefile
