/*
 * Reads and writes the two protection switches as one small JSON object. Loading starts from both
 * off and sets them only after the file has been opened, checked for type, owner and mode, and
 * parsed, so a failure at an earlier step leaves both off. Saving hands the serialized object to
 * writePrivately.
 */
#include "state/protection_settings.h"

#include "state/state_file.h"

#include <QFile>
#include <boost/json.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace json = boost::json;

ProtectionSettings ProtectionStore::load(QString *refusal) const
{
    ProtectionSettings settings;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return settings;
    // Asked of the open descriptor, not the path, so the answer describes the very file that is
    // read below.
    struct stat info {};
    // As for the state file: a plain file of the service's own uid (or
    // root's), which nobody else may write.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) ||
        (info.st_uid != ::geteuid() && info.st_uid != 0)) {
        ::close(fd);
        if (refusal)
            *refusal = QStringLiteral("%1 is not a plain file of the service's uid that only it may write; "
                                      "protection stays off")
                           .arg(m_path);
        return settings;
    }
    // Once open() succeeds the QFile owns fd and closes it; before that, each return has to close
    // it.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return settings;
    }
    const QByteArray bytes = file.read(4096);
    boost::system::error_code ec;
    const json::value root = json::parse(json::string_view(bytes.constData(), size_t(bytes.size())), ec);
    if (ec || !root.is_object())
        return settings;
    // A missing key or a value that is no JSON boolean counts as off: lockdown true with allowLan
    // 1 gives lockdown on, allowLan off.
    const auto flag = [&](const char *name) {
        const json::value *v = root.get_object().if_contains(name);
        return v && v->is_bool() && v->get_bool();
    };
    settings.lockdown = flag("lockdown");
    settings.allowLan = flag("allowLan");
    return settings;
}

bool ProtectionStore::save(const ProtectionSettings &settings) const
{
    return writePrivately(m_path, QByteArray::fromStdString(json::serialize(json::object{
                                      {"lockdown", settings.lockdown}, {"allowLan", settings.allowLan}})));
}
