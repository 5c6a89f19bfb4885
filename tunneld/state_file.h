#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the service has changed on the system, written down before each
// change, so that a run that died can be cleaned up by the next one. Holds
// names and routes only, never keys or configurations.
struct AppliedTunnel {
    QString interfaceName;
    QList<QStringList> routesToDelete; // `ip` arguments that delete each route outside the interface
    QString dnsTool;                   // "resolvectl", "resolvconf" or empty
};

class StateFile {
public:
    explicit StateFile(QString path) : m_path(std::move(path)) {}

    QString path() const { return m_path; }
    // What the file lists; empty when there is no file or it is unreadable.
    QList<AppliedTunnel> load() const;
    // Replaces the file's contents (written aside, then renamed into place).
    bool save(const QList<AppliedTunnel> &tunnels) const;

private:
    QString m_path;
};
