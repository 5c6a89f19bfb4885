/*
 * Asks the kernel who holds the other end of a local socket and decides whether that caller may be
 * served. callerOf() gathers the ids, and refusalOf() turns them into a refusal text, or nothing
 * for an accepted caller.
 */
#include "channel/caller_check.h"

#include <cerrno>
#include <sys/socket.h>
#include <vector>

#ifndef SO_PEERGROUPS
#define SO_PEERGROUPS 59
#endif

std::optional<Caller> callerOf(int socketDescriptor)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials))
        return std::nullopt;
    Caller caller{credentials.pid, credentials.uid, credentials.gid, {}};
    std::vector<gid_t> groups(64);
    // When the buffer is too small the kernel fails with ERANGE and leaves the size it needs in
    // bytes: 100 groups give 400, so the second try has room for 101.
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t bytes = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            caller.groups = QList<gid_t>(groups.begin(), groups.begin() + bytes / sizeof(gid_t));
            break;
        }
        if (errno != ERANGE)
            break; // an older kernel: the primary group only
        groups.resize(bytes / sizeof(gid_t) + 1);
    }
    return caller;
}

std::optional<QString> refusalOf(const Caller &caller, gid_t group, const QString &groupName)
{
    if (caller.uid == 0 || caller.gid == group || caller.groups.contains(group))
        return std::nullopt;
    return QStringLiteral("refused: the tunnel service accepts root and members of the group \"%1\" only, "
                          "and this caller (uid %2) is neither")
        .arg(groupName)
        .arg(caller.uid);
}
