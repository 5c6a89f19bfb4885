#pragma once

#include "firewall/firewall.h"
#include "state/protection_settings.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <boost/json/object.hpp>
#include <optional>

class EndpointResolver;

// The kill switch and lockdown: keeps the kernel's table (firewall/) in step
// with the tunnel's status, the drop and the settings.
//
// The table blocks everything outside the tunnel while it is connecting,
// connected or going down, after a drop the user did not ask for (lost,
// failed, or a crash of the service: a table found at start) until the user
// connects or disconnects again, and always with lockdown. A disconnect the
// user asked for removes it otherwise. The settings (lockdown, allow LAN)
// are the service's, kept in its state folder.
//
// While the table should block, it is looked at every watch interval (1 s):
// one gone or changed behind the service (`nft delete table`, a `flush
// ruleset`) is written again and the log says so. A table that cannot be
// written is reported by writeFailed(), so that a connect is never reported
// connected without it (fail closed).
class ProtectionCoordinator : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool firewall = true;
        QString stateDir;     // protection.json; none kept when empty
        QStringList apiHosts; // stay reachable on apiPort while blocking
        quint16 apiPort = 443;
        int resolveLimitMs = 5000;
        int watchMs = 1000;
    };

    explicit ProtectionCoordinator(Options options, QObject *parent = nullptr);

    // Loads the settings and keeps blocking with a table an earlier run left.
    void start();
    // Empty when tables can be written here, else why not.
    QString unavailable() { return m_firewall.detect(); }

    // The tunnel's status; the table follows it.
    void setStatus(const QString &status);
    bool dropped() const { return m_dropped; }
    void setDropped(bool dropped) { m_dropped = dropped; }
    // The tunnel's part of the rules: interface, endpoints, DNS, IPv6, split cgroup.
    firewall::RuleInput &rules() { return m_rules; }

    const ProtectionSettings &settings() const { return m_settings; }
    // Saves and applies them; false with *error when they could not be saved.
    bool setSettings(const ProtectionSettings &next, QString *error);
    // {"lockdown":bool,"allowLan":bool,"blocking":bool}
    boost::json::object object() const;

    // Writes or removes the table as the state asks; settleNow waits for a
    // table still being written at a connect.
    void update(bool settingsChanged = false, bool settleNow = false);
    // Whether the latest table that should block could not be written.
    bool writeFailed() const { return m_writeFailed; }
    // Looks up the API hosts once (again after a failure).
    void resolveApiHosts();
    // Nothing is written any more; the table stays as it is.
    void shutdown();

signals:
    // What protection() answers changed.
    void changed();

private:
    void watch();

    Options m_options;
    Firewall m_firewall;
    std::optional<ProtectionStore> m_store;
    ProtectionSettings m_settings;
    QString m_status = QStringLiteral("disconnected");
    bool m_dropped = false;  // down without the user asking; blocks until they act
    bool m_blocking = false; // what the kernel's table does now, as far as we know
    bool m_tableMaybePresent = false;
    bool m_writeFailed = false;
    bool m_shutDown = false;
    firewall::RuleInput m_rules;
    EndpointResolver *m_apiResolver = nullptr;
    QList<QHostAddress> m_apiAddresses;
    QTimer m_watch;
};
