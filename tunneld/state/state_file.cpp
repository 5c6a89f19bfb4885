/*
 * Keeps the record of applied tunnels as a JSON array and decides whether an entry may be acted
 * on. Loading checks the folder, opens the file without following a link, checks type, owner and
 * mode on the open descriptor, and only then parses. Parsing is lenient and keeps odd entries as
 * they are; replayRefusal is the strict check that turns them down. Saving makes the same folder
 * check, then replaces the file through writePrivately, or removes it when no tunnel is left.
 */
#include "state/state_file.h"

#include "config/config_check.h"
#include "config/interface_name.h"
#include "log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace json = boost::json;

namespace {

// Anything but a JSON string becomes an empty string, so a wrong type inside a route still holds
// its place among the arguments.
QString text(const json::value &v)
{
    return v.is_string() ? QString::fromStdString(std::string(v.get_string())) : QString();
}

// Why what stat() found is not the service's own, or nothing.
std::optional<QString> notOwn(const struct stat &info, uid_t owner)
{
    if (info.st_uid != owner)
        return QStringLiteral("it belongs to uid %1, not the service's uid %2").arg(info.st_uid).arg(owner);
    // Mode 0664 has the group write bit 0020 set and is reported as "0664"; 0644 passes, since
    // reading is not restricted here.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("others may write it (mode %1)").arg(info.st_mode & 07777, 4, 8, QChar(u'0'));
    return std::nullopt;
}

std::optional<QString> folderRefusal(const QString &folder, uid_t owner)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt; // made by the service when it first records something
    // lstat() does not follow links, so a symbolic link to a folder is refused here as well.
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("the state folder %1 is not a folder").arg(folder);
    if (const auto why = notOwn(info, owner))
        return QStringLiteral("the state folder %1 is not the service's own: %2").arg(folder, *why);
    return std::nullopt;
}

// One host of the wanted family, at full prefix length. Comparing prefix->text() with the input
// also refuses a spelling the parser accepts but would itself write differently.
bool isFamilyHost(const QString &text, bool v6)
{
    const auto prefix = parsePrefix(text, true);
    return prefix && prefix->isV6() == v6 && prefix->length == prefix->maxLength() && prefix->text() == text;
}

bool isFamilyAddress(const QString &text, bool v6)
{
    const auto address = parseIpAddress(text);
    return address && (address->protocol() == QAbstractSocket::IPv6Protocol) == v6;
}

// Walks the arguments by index: four fixed ones, then "via" and "dev" pairs that each move the
// index on by two. With both pairs there are 8 arguments and the index goes 4, 6, 8. With "dev"
// before "via" it stops at 6 of 8, so the route is refused, as is one with anything left over.
bool isRouteDeletion(const QStringList &route)
{
    static const QRegularExpression linkName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]{0,14}$"));
    if (route.size() < 4 || (route[0] != u"-4" && route[0] != u"-6") || route[1] != u"route" ||
        route[2] != u"del")
        return false;
    const bool v6 = route[0] == u"-6";
    if (!isFamilyHost(route[3], v6))
        return false;
    qsizetype at = 4;
    if (at + 1 < route.size() && route[at] == u"via") {
        if (!isFamilyAddress(route[at + 1], v6))
            return false;
        at += 2;
    }
    if (at + 1 < route.size() && route[at] == u"dev") {
        if (!linkName.match(route[at + 1]).hasMatch())
            return false;
        at += 2;
    }
    // The bare four arguments are refused too: a deletion has to name a gateway, a link or both.
    return at == route.size() && route.size() > 4;
}

} // namespace

StateFile::Loaded StateFile::load(uid_t owner) const
{
    Loaded out;
    if (const auto why = folderRefusal(QFileInfo(m_path).absolutePath(), owner)) {
        out.refusal = *why + QStringLiteral("; nothing recorded there is undone");
        return out;
    }
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No file is an ordinary state, as save() removes it when no tunnel is left, so it gives
        // no refusal. A symbolic link does: O_NOFOLLOW makes open() fail with another error.
        if (errno != ENOENT)
            out.refusal =
                QStringLiteral("the state file %1 cannot be read (%2); nothing recorded there is undone")
                    .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return out;
    }
    struct stat info {};
    QFile file;
    // Checked on the descriptor, so the path cannot be pointed at another file between the check
    // and the read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        out.refusal =
            QStringLiteral("the state file %1 is not a plain file; nothing recorded there is undone")
                .arg(m_path);
        return out;
    }
    if (const auto why = notOwn(info, owner)) {
        ::close(fd);
        out.refusal =
            QStringLiteral("the state file %1 is not the service's own: %2; nothing recorded there is "
                           "undone")
                .arg(m_path, *why);
        return out;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return out;
    }
    boost::system::error_code ec;
    // At most 1 MiB is read; an array cut off by that limit does not parse and gives an empty
    // list.
    const QByteArray bytes = file.read(1024 * 1024);
    const json::value root = json::parse(json::string_view(bytes.constData(), size_t(bytes.size())), ec);
    if (ec || !root.is_array())
        return out;
    for (const json::value &item : root.get_array()) {
        if (!item.is_object())
            continue;
        const json::object &o = item.get_object();
        AppliedTunnel tunnel;
        if (const json::value *name = o.if_contains("interface"))
            tunnel.interfaceName = text(*name);
        if (const json::value *dns = o.if_contains("dns"))
            tunnel.dnsTool = text(*dns);
        if (const json::value *routes = o.if_contains("routes"); routes && routes->is_array()) {
            for (const json::value &route : routes->get_array()) {
                QStringList arguments;
                if (route.is_array())
                    for (const json::value &argument : route.get_array())
                        arguments << text(argument);
                // A route that is not an array is kept as an empty list, not skipped:
                // isRouteDeletion then fails on its size, and replayRefusal turns down the whole
                // entry.
                tunnel.routesToDelete << arguments;
            }
        }
        out.tunnels << tunnel;
    }
    return out;
}

bool StateFile::save(const QList<AppliedTunnel> &tunnels) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (folderRefusal(folder, ::geteuid()))
        return false;
    if (tunnels.isEmpty()) {
        QFile::remove(m_path);
        // Success means the file is gone, so removing one that never existed counts as saved.
        return !QFileInfo::exists(m_path);
    }
    json::array root;
    for (const AppliedTunnel &tunnel : tunnels) {
        json::array routes;
        for (const QStringList &route : tunnel.routesToDelete) {
            json::array arguments;
            for (const QString &argument : route)
                arguments.emplace_back(argument.toStdString());
            routes.push_back(std::move(arguments));
        }
        // These key names must stay the ones load() looks up; a key it does not find leaves that
        // field empty without an error.
        root.push_back(json::object{{"interface", tunnel.interfaceName.toStdString()},
                                    {"dns", tunnel.dnsTool.toStdString()},
                                    {"routes", std::move(routes)}});
    }
    return writePrivately(m_path, QByteArray::fromStdString(json::serialize(root)));
}

bool writePrivately(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Only a folder made here gets mode 0700; an existing one keeps the mode it has.
    if (!QFileInfo(folder).isDir() &&
        (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed before the first byte is written, so the contents are never in a file with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    // QSaveFile remembers a failed write, so commit() then returns false and the old file stays;
    // this is why write() is not checked by itself.
    return file.commit();
}

// Checks interface, resolver tool and routes in that order and gives the first reason found; one
// bad route refuses the whole entry. With prefix "lv" the name must start with "lv-": "lv-home1"
// passes if within the length limit, while "lv-" and "lv-Home" fail on the tail.
std::optional<QString> replayRefusal(const AppliedTunnel &entry, const QString &interfacePrefix)
{
    static const QRegularExpression tail(QStringLiteral("^[a-z0-9]+$"));
    const QString &name = entry.interfaceName;
    const QString start = interfacePrefix + u'-';
    if (!name.startsWith(start) || name.size() > ifname::maxLength ||
        !tail.match(name.mid(start.size())).hasMatch())
        return QStringLiteral("the interface \"%1\", not one of this service's (%2*)")
            .arg(logValue(name), start);
    if (!entry.dnsTool.isEmpty() && entry.dnsTool != u"resolvectl" && entry.dnsTool != u"resolvconf")
        return QStringLiteral("the resolver tool \"%1\", not one the service uses")
            .arg(logValue(entry.dnsTool));
    for (const QStringList &route : entry.routesToDelete)
        if (!isRouteDeletion(route))
            return QStringLiteral("the command \"ip %1\" for %2, not a route deletion this service writes")
                .arg(logValue(route.join(u' ')), name);
    return std::nullopt;
}
