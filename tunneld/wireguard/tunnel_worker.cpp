/*
 * Turns requests to raise or drop the tunnel into blocking backend calls and follows the result
 * with two timers. bringUp() either reports at once or leaves a HandshakeWait behind, which
 * pollHandshake() resolves on later ticks into success or into a teardown and a failure. After
 * success the one-second watch takes over until the interface vanishes or bringDown() stops it.
 * The timers only fire while the worker's thread runs its event loop.
 */
#include "wireguard/tunnel_worker.h"

#include "platform/tunnel_wire.h"

#include <QFile>
#include <net/if.h>

TunnelWorker::TunnelWorker(LinuxBackend::Options options, int handshakeLimitMs)
    : m_backend(std::move(options)), m_handshakeLimitMs(handshakeLimitMs)
{
    m_watch.setParent(this); // moves to the worker's thread with it
    m_watch.setInterval(1000);
    connect(&m_watch, &QTimer::timeout, this, &TunnelWorker::watch);
    m_handshakePoll.setParent(this);
    connect(&m_handshakePoll, &QTimer::timeout, this, &TunnelWorker::pollHandshake);
}

void TunnelWorker::watch()
{
    if (!m_backend.isUp()) {
        m_watch.stop();
        return;
    }
    // Copied before down(), after which the backend has no applied tunnel to name in lost().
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
    // Drops the wait of an earlier bringUp() first, so that its poll cannot report the old
    // operation against the new tunnel.
    endHandshakeWait();
    if (m_stopping)
        return; // the service is stopping: nothing new comes up
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> error = m_backend.up(interfaceName, config, endpoints, splitRouting);
    if (error || m_handshakeLimitMs <= 0) {
        if (!error)
            m_watch.start(); // the worker's thread runs an event loop for it
        emit finished(operation, !error, error.value_or(QString()), clock.elapsed());
        return;
    }
    m_waiting = HandshakeWait{operation, clock};
    // The control socket answers in well under a millisecond; `wg show` for
    // the kernel's WireGuard is a process each time.
    m_handshakePoll.start(m_backend.isKernel() ? 100 : 20);
    pollHandshake();
}

void TunnelWorker::pollHandshake()
{
    if (!m_waiting)
        return;
    if (!m_backend.isUp()) { // taken down behind the wait (the service stopping)
        endHandshakeWait();
        return;
    }
    const std::optional<WireGuardCounters> counters = m_backend.counters();
    // Taken out of m_waiting now, because endHandshakeWait() resets it before finished() is
    // emitted.
    const quint64 operation = m_waiting->operation;
    const qint64 elapsed = m_waiting->clock.elapsed();
    if (counters && counters->lastHandshake > 0) {
        endHandshakeWait();
        m_backend.endProvokedKeepalives();
        m_watch.start();
        emit finished(operation, true, {}, elapsed);
        return;
    }
    const bool gone = ::if_nametoindex(QFile::encodeName(m_backend.interfaceName()).constData()) == 0;
    // The clock started before up(), so the limit covers the setup too: with a limit of 5000, a
    // setup of 1200 ms leaves 3800 ms for the handshake.
    if (!gone && elapsed < m_handshakeLimitMs)
        return;
    endHandshakeWait();
    m_backend.down();
    emit finished(operation, false,
                  gone ? QStringLiteral("the interface disappeared before the server answered")
                       : QString::fromLatin1(tunnelwire::serverSilentError),
                  elapsed);
}

void TunnelWorker::endHandshakeWait()
{
    m_handshakePoll.stop();
    m_waiting.reset();
}

void TunnelWorker::bringDown(quint64 operation)
{
    endHandshakeWait();
    QElapsedTimer clock;
    clock.start();
    m_watch.stop();
    m_backend.down();
    // Down with an empty error means the stop was asked for, not that something failed.
    emit finished(operation, false, {}, clock.elapsed());
}
