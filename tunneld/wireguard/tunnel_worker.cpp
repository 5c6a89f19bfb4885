#include "wireguard/tunnel_worker.h"

#include <QElapsedTimer>
#include <QFile>
#include <net/if.h>

TunnelWorker::TunnelWorker(LinuxBackend::Options options) : m_backend(std::move(options))
{
    m_watch.setParent(this); // moves to the worker's thread with it
    m_watch.setInterval(1000);
    connect(&m_watch, &QTimer::timeout, this, &TunnelWorker::watch);
}

void TunnelWorker::watch()
{
    if (!m_backend.isUp()) {
        m_watch.stop();
        return;
    }
    const QString name = m_backend.interfaceName();
    if (::if_nametoindex(QFile::encodeName(name).constData()) != 0)
        return;
    m_watch.stop();
    m_backend.down();
    emit lost(name);
}

void TunnelWorker::bringUp(quint64 operation, const QString &interfaceName, const TunnelConfig &config,
                           const QList<QHostAddress> &endpoints, bool splitRouting)
{
    if (m_stopping)
        return; // the service is stopping: nothing new comes up
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> error = m_backend.up(interfaceName, config, endpoints, splitRouting);
    if (!error)
        m_watch.start(); // the worker's thread runs an event loop for it
    emit finished(operation, !error, error.value_or(QString()), clock.elapsed());
}

void TunnelWorker::bringDown(quint64 operation)
{
    QElapsedTimer clock;
    clock.start();
    m_watch.stop();
    m_backend.down();
    emit finished(operation, false, {}, clock.elapsed());
}
