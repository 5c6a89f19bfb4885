/*
 * Runs the backend's blocking up and down calls, timing each and emitting its outcome under the
 * caller's operation number.
 */
#include "tunnel_worker.h"

#include <QElapsedTimer>

void TunnelWorker::bringUp(quint64 operation, const QString &interfaceName, const TunnelConfig &config)
{
    QElapsedTimer clock;
    clock.start();
    // Replacing a tunnel takes the earlier one down in here, so the time includes that.
    const std::optional<QString> error = m_backend.up(interfaceName, config);
    emit finished(operation, !error, error.value_or(QString()), clock.elapsed());
}

void TunnelWorker::bringDown(quint64 operation)
{
    QElapsedTimer clock;
    clock.start();
    m_backend.down();
    // down() returns no result, so the error stays empty.
    emit finished(operation, false, {}, clock.elapsed());
}
