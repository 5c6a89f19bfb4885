#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A source token the service accepts, and the platform that the devices
// registered with it are recorded under.
struct SourceToken {
    QString platform;
    QString token;
};

enum class ReasonsShape { Array, Items };

struct ServiceOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8443;
    QString dataDir;
    int deviceLimit = 5;
    QString catalogueFile; // empty: the catalogue shipped with the service
    int delayMs = 0;
    int idleTimeoutMs = 15000;
    int maxConnections = 128;
    QList<SourceToken> sourceTokens;
    QString certificateFile; // both empty: the development CA in the data folder
    QString keyFile;
    QString wgInterface; // empty: no real peers
    QString wgNetns;
    QString wgEndpoint; // host:port put into issued configurations
    QString wgAllowedIps = QStringLiteral("0.0.0.0/0, ::/0"); // AllowedIPs of issued configurations
    QString wgDns = QStringLiteral("10.64.0.1");             // DNS of issued configurations; empty: none
    ReasonsShape reasonsShape = ReasonsShape::Array;
    bool allowNonLoopback = false;
};

struct OptionsResult {
    std::optional<ServiceOptions> options;
    QString error;
};

OptionsResult parseOptions(const QStringList &arguments);

// The source tokens of the build, one per platform, the same ones the
// client is built with.
QList<SourceToken> buildSourceTokens();
