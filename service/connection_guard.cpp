#include "connection_guard.h"

#include <memory>

QTcpSocket *GuardedSslServer::nextPendingConnection()
{
    QTcpSocket *socket = QSslServer::nextPendingConnection();
    if (!socket)
        return nullptr;
    // Connected before the HTTP server's own reader, so this sees each chunk
    // of decrypted data before it is taken; every answer starts a new count.
    auto unanswered = std::make_shared<qint64>(0);
    connect(socket, &QIODevice::readyRead, socket, [socket, unanswered] {
        *unanswered += socket->bytesAvailable();
        if (*unanswered > maxUnansweredBytes)
            socket->abort();
    });
    connect(socket, &QIODevice::bytesWritten, socket, [unanswered] { *unanswered = 0; });
    return socket;
}
