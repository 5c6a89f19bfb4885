#include "platform/install_kind.h"

#include "build_settings.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace installkind {

bool managedBySystem(const QString &programFolder)
{
    if constexpr (buildsettings::packageManaged)
        return true;
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(programFolder);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return true;
    // access() asks with the real ids, which is what the files are swapped in with.
    return info.st_uid != ::getuid() || ::access(path.constData(), W_OK) != 0;
#else
    // Windows: see docs/updater.md for the elevated install from an
    // administrators-only folder; until it exists a folder the user cannot
    // write is left to the installer that put it there.
    return !QFileInfo(programFolder).isWritable();
#endif
}

} // namespace installkind
