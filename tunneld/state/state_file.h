#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// What the service has changed on the system, written down before each
// change, so that a run that died can be cleaned up by the next one. Holds
// names and routes only, never keys or configurations.
struct AppliedTunnel {
    QString interfaceName;
    QList<QStringList> routesToDelete; // `ip` arguments that delete each route outside the interface
    QString dnsTool;                   // "resolvectl", "resolvconf" or empty
};

// The record is acted on with CAP_NET_ADMIN at the next start, so it is only
// trusted when it is the service's own: its folder and the file belong to the
// service's uid and nobody else may write them (no group or other write
// bit; the file no symbolic link). An untrusted record is neither read nor
// written.
class StateFile {
public:
    explicit StateFile(QString path) : m_path(std::move(path)) {}

    struct Loaded {
        QList<AppliedTunnel> tunnels;
        QString refusal; // why the file was not read, for the log; empty when it was (or is absent)
    };

    QString path() const { return m_path; }
    // What the file lists when owner's own; nothing when there is no file or
    // it is unreadable.
    Loaded load(uid_t owner) const;
    // Replaces the file's contents (written aside, then renamed into place);
    // false when it cannot, or when its folder is not the service's own.
    bool save(const QList<AppliedTunnel> &tunnels) const;

private:
    QString m_path;
};

// Why a recorded entry must not be replayed, or nothing when it has exactly
// the shape this service writes: an interface "<prefix>-<letters, digits>"
// and route deletions "-4|-6 route del <host>/32|/128 [via <address>] [dev
// <name>]" of the entry's own address family. Anything else was not written
// by this service.
std::optional<QString> replayRefusal(const AppliedTunnel &entry, const QString &interfacePrefix);

// Writes bytes to path, 0600, aside and then renamed into place, making its
// folder (0700) when there is none.
bool writePrivately(const QString &path, const QByteArray &bytes);
