/*
 * Turns the stored grants into a list of wanted peers and has Peers::reconcile apply it, either on
 * the worker or blocking. Failures of the queued path arm a timer that calls sync() again, with
 * fresh rows each time.
 */
#include "wireguard/peer_sync.h"

#include "store/tunnel_grants.h"

#include <QTextStream>
#include <QtConcurrent/QtConcurrent>

namespace {
constexpr int firstRetryMs = 1000;
constexpr int lastRetryMs = 30000;
} // namespace

PeerSync::PeerSync(const Peers &peers, TunnelGrants &grants, QObject *parent)
    : QObject(parent), m_peers(peers), m_grants(grants)
{
    // With a single thread, runs cannot overlap and are applied in the order they were queued.
    m_worker.setMaxThreadCount(1);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { sync(); });
}

QFuture<bool> PeerSync::sync()
{
    QList<QPair<QByteArray, TunnelAddress>> wanted;
    const auto rows = m_grants.allPeers();
    if (!rows) {
        QTextStream(stderr) << "peers: cannot read the stored peers" << Qt::endl;
        scheduleRetry();
        return QtFuture::makeReadyFuture(false);
    }
    for (const auto &peer : *rows)
        wanted.append({peer.publicKey, peer.address});
    // This run replaces any retry still waiting.
    m_retry.stop();
    // The list is copied into the task, but the Peers object is only referenced and must outlive
    // it. An empty string means success, so a failure without text becomes "failed".
    QFuture<QString> applied = QtConcurrent::run(&m_worker, [&peers = m_peers, wanted] {
        QString error;
        return peers.reconcile(wanted, &error) ? QString()
                                               : (error.isEmpty() ? QStringLiteral("failed") : error);
    });
    // Passing this brings the continuation back to this object's thread, where the timer must be
    // used.
    return applied.then(this, [this](const QString &error) {
        if (error.isEmpty()) {
            m_retryMs = 0;
            return true;
        }
        QTextStream(stderr) << "peers: the interface does not match the database yet: " << error << Qt::endl;
        scheduleRetry();
        return false;
    });
}

bool PeerSync::syncNow(QString *error)
{
    const auto rows = m_grants.allPeers();
    if (!rows) {
        *error = QStringLiteral("cannot read the stored peers");
        return false;
    }
    QList<QPair<QByteArray, TunnelAddress>> wanted;
    for (const auto &peer : *rows)
        wanted.append({peer.publicKey, peer.address});
    return m_peers.reconcile(wanted, error);
}

void PeerSync::scheduleRetry()
{
    // Waits run 1, 2, 4, 8, 16 and then 30 seconds; a success resets them.
    m_retryMs = m_retryMs == 0 ? firstRetryMs : qMin(m_retryMs * 2, lastRetryMs);
    m_retry.start(m_retryMs);
}
