#pragma once

#include "config_check.h"
#include "linux_backend.h"

#include <QObject>

// Drives the backend on a thread of its own, so that the service keeps
// answering and reporting while `ip`, `wg` and wireguard-go run. Operations
// run in the order they were asked for; each ends with finished().
class TunnelWorker : public QObject {
    Q_OBJECT

public:
    explicit TunnelWorker(LinuxBackend::Options options) : m_backend(std::move(options)) {}

    // On the worker's thread only.
    LinuxBackend &backend() { return m_backend; }
    void bringUp(quint64 operation, const QString &interfaceName, const TunnelConfig &config);
    void bringDown(quint64 operation);

signals:
    // up: whether the tunnel is up after the operation; error: why an
    // operation failed (names and reasons only).
    void finished(quint64 operation, bool up, const QString &error, qint64 elapsedMs);

private:
    LinuxBackend m_backend;
};
