#pragma once

#include "wireguard/peers.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <functional>

class TunnelGrants;

// Keeps the interface's peers equal to the database's tunnel keys: the
// database is the truth, the interface follows after every change. `wg`
// runs on a worker thread of its own, one call after another, so the API
// never waits on it; a sync that fails is retried until one succeeds.
class PeerSync : public QObject {
public:
    PeerSync(const Peers &peers, TunnelGrants &grants, QObject *parent = nullptr);

    // Reads the wanted peers now (on this thread, from the database) and
    // applies them on the worker; true when the interface matches.
    QFuture<bool> sync();
    // The same, blocking, for the start before anything listens.
    bool syncNow(QString *error);

    // Route handlers call this after a commit that changed tunnel keys.
    void markChanged() { m_changed = true; }
    bool takeChanged() { return std::exchange(m_changed, false); }

private:
    void scheduleRetry();

    const Peers &m_peers;
    TunnelGrants &m_grants;
    QThreadPool m_worker;
    QTimer m_retry;
    int m_retryMs = 0;
    bool m_changed = false;
};
