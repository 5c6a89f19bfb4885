#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <sys/types.h>

// Who is on the other end of a local socket, from the kernel (SO_PEERCRED,
// and SO_PEERGROUPS for the supplementary groups), as it was when the peer
// connected.
struct Caller {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    QList<gid_t> groups;
};

std::optional<Caller> callerOf(int socketDescriptor);

// A caller is accepted when it is root or a member of the group (its
// primary group or one of its supplementary groups). The refusal text, for
// the caller and the log, or nothing when accepted.
std::optional<QString> refusalOf(const Caller &caller, gid_t group, const QString &groupName);
