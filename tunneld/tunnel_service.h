#pragma once

#include "config_check.h"
#include "linux_backend.h"

#include <QObject>
#include <QThread>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>

class TunnelWorker;

// The meaning of the six requests (docs/tunnel-protocol.md) and the tunnel's
// status. One tunnel per service, whoever asks: every client sees the same
// status, and reports go to every listener.
//
// The status moves connecting → connected on "connect" (disconnected when
// bringing it up fails, after everything done is undone) and disconnecting →
// disconnected on "disconnect"; a "connect" while up replaces the tunnel
// (connecting → connected). Each change is emitted once. The work itself
// runs on the worker thread in the order asked; only the latest operation's
// outcome sets the status, so reports never go backwards. An interface that
// disappears while connected (deleted by hand, wireguard-go killed) is
// reported as disconnected after the rest has been undone.
class TunnelService : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString interfacePrefix = QStringLiteral("lv");
        LinuxBackend::Options backend;
    };
    struct Answer {
        boost::json::value result;
        std::optional<QString> error;
    };

    explicit TunnelService(Options options, QObject *parent = nullptr);
    ~TunnelService() override;

    // Finds the tools and removes the interfaces an earlier run left behind
    // (their names in *removed). Returns what is missing for tunnels, or empty.
    QString start(QStringList *removed);
    QString implementationName() const { return m_implementation; }

    // Answers one request; unknown methods and bad arguments are errors.
    Answer handle(const QString &method, const boost::json::object &args);
    QString status() const { return m_status; }

    // Brings the tunnel down and waits for it; the service is then done.
    void shutdown();

signals:
    void statusChanged(const QString &status);

private:
    void setStatus(const QString &status);
    void onFinished(quint64 operation, bool up, const QString &error, qint64 elapsedMs);
    void onLost(const QString &interfaceName);
    Answer setupTunnel(const boost::json::object &args);
    Answer connectTunnel(const boost::json::object &args);
    Answer disconnectTunnel();

    Options m_options;
    QThread m_thread;
    TunnelWorker *m_worker = nullptr;
    QString m_missing;
    QString m_implementation;
    QString m_status = QStringLiteral("disconnected");
    QString m_bundleId;
    QString m_tunnelName = QStringLiteral("WireGuard");
    QString m_serviceName;
    QString m_interface;
    bool m_hasConfiguration = false; // a configuration was accepted for the tunnel
    QString m_configuredTunnel;
    quint64 m_lastOperation = 0;
    bool m_shutDown = false;
};
