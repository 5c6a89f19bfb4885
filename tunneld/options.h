#pragma once

#include "wireguard/linux_backend.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// The command line of lumaveil-tunneld.
struct TunneldOptions {
    QString channel = QStringLiteral("/run/lumaveil-tunneld/tunnel");
    gid_t group = 0;
    QString groupName;
    QString stateDir; // default: "state" beside the request socket
    QString interfacePrefix = QStringLiteral("lv");
    LinuxBackend::Kind backend = LinuxBackend::Kind::Auto;
    QStringList apiHosts; // default: the build's API host
    quint16 apiPort = 443;
    // How long a connect waits for the server's first handshake; 0: not at all.
    int handshakeLimitMs = 10000;
    QString cgroupMount = QStringLiteral("/sys/fs/cgroup"); // the cgroup v2 hierarchy
    QString eventsNamespace = QStringLiteral("/proc/1/ns/net"); // where process starts are reported
    bool firewall = true; // off: no kill switch (measuring what it costs)
    // off: split tunnelling never loads its socket-marking program and moves
    // chosen programs when it sees them (what a kernel without BTF gets).
    bool socketMarking = true;
    // One-shot runs instead of the service (the boot unit, the package's
    // removal): apply or remove the firewall table and exit.
    enum class Run { Service, ApplyBootProtection, RemoveProtection };
    Run run = Run::Service;
};

struct TunneldOptionsResult {
    std::optional<TunneldOptions> options;
    QString error;    // when options is empty and the run should fail
    QString helpText; // when options is empty and help was asked for
};

TunneldOptionsResult parseTunneldOptions(const QStringList &arguments);
