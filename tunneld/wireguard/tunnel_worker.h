#pragma once

#include "config/config_check.h"
#include "wireguard/linux_backend.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <optional>

// Drives the backend on a thread of its own, so that the service keeps
// answering and reporting while `ip`, `wg` and wireguard-go run. Operations
// run in the order they were asked for; each ends with finished(). A tunnel
// counts as up only once the server has answered: after the interface is up
// the worker reads WireGuard's latest handshake every few milliseconds (the
// handshake itself is started at once, see LinuxBackend::up) and, when none
// has completed within the handshake limit, takes everything down again and
// fails with tunnelwire::serverSilentError. An operation asked for meanwhile ends the
// wait; the one waited for then never finishes. While a tunnel is up, the
// worker looks every second whether its interface is still there; when
// something else took it away (or wireguard-go died), the rest is undone and
// lost() says so.
class TunnelWorker : public QObject {
    Q_OBJECT

public:
    // handshakeLimitMs 0: a tunnel is up as soon as its interface is.
    TunnelWorker(LinuxBackend::Options options, int handshakeLimitMs);

    // From any thread: operations not yet begun are skipped from now on, so
    // that a stop waits for the one under way at most.
    void stop() { m_stopping = true; }

    // On the worker's thread only.
    LinuxBackend &backend() { return m_backend; }
    void bringUp(quint64 operation, const QString &interfaceName, const TunnelConfig &config,
                 const QList<QHostAddress> &endpoints, bool splitRouting);
    void bringDown(quint64 operation);

signals:
    // up: whether the tunnel is up after the operation; error: why an
    // operation failed (names and reasons only).
    void finished(quint64 operation, bool up, const QString &error, qint64 elapsedMs);
    void lost(const QString &interfaceName);

private:
    void watch();
    void pollHandshake();
    void endHandshakeWait();

    struct HandshakeWait {
        quint64 operation = 0;
        QElapsedTimer clock; // since the operation began
    };

    LinuxBackend m_backend;
    QTimer m_watch;
    int m_handshakeLimitMs;
    QTimer m_handshakePoll;
    std::optional<HandshakeWait> m_waiting;
    std::atomic_bool m_stopping = false;
};
