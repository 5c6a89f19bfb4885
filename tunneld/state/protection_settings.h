#pragma once

#include <QString>

// The protection settings the service keeps for every user of the machine:
// "protection.json" (0600) in its state folder, which outlives a restart of
// the service and, where the folder is persistent (the unit's
// /var/lib/lumaveil-tunneld), of the machine. The boot unit reads it as root.
struct ProtectionSettings {
    bool lockdown = false;
    bool allowLan = false;

    bool operator==(const ProtectionSettings &) const = default;
};

class ProtectionStore {
public:
    explicit ProtectionStore(QString folder) : m_path(folder + QStringLiteral("/protection.json")) {}

    QString path() const { return m_path; }
    // The recorded settings; the defaults (both off) when there is no file,
    // and when it is not a plain file or others may write it (with *refusal
    // saying why, for the log).
    ProtectionSettings load(QString *refusal = nullptr) const;
    // Written aside and renamed into place; false when it cannot be.
    bool save(const ProtectionSettings &settings) const;

private:
    QString m_path;
};
