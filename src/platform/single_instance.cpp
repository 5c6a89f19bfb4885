#include "platform/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kAcknowledged = "ok\n";
constexpr int kWaitMs = 1500;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder))
{
    // Only this user's processes may ask for the window.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine())
                    return;
                if (peer->readLine(64) == kActivate) {
                    peer->write(kAcknowledged);
                    peer->flush();
                    emit activationRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("lumaveil-vpn.instance"));
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

SingleInstance::Role SingleInstance::claim()
{
    if (!QDir().mkpath(m_folder))
        return Role::Failed;
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("lumaveil-vpn.lock")));
    // Never stale by age: a client may run for weeks. A lock whose process is
    // gone is stale at once (QLockFile checks the recorded process id).
    m_lock->setStaleLockTime(std::chrono::milliseconds::zero());
    // Two launches at the same moment: the loser retries the hand-over until
    // the winner listens. Bounded, so a hung owner cannot hold us for ever.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (m_lock->tryLock(std::chrono::milliseconds::zero()))
            return listen() ? Role::Primary : Role::Failed;
        if (handOver())
            return Role::Secondary;
        if (m_lock->error() == QLockFile::PermissionError)
            return Role::Failed;
        QThread::msleep(100);
    }
    return Role::Failed;
}

bool SingleInstance::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kWaitMs))
            return false;
    return socket.readLine(64) == kAcknowledged;
}

bool SingleInstance::listen()
{
    // We hold the lock, so a socket file left here belongs to a dead client.
    QLocalServer::removeServer(socketPath());
    return m_server.listen(socketPath());
}
