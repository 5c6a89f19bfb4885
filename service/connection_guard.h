#pragma once

#include <QSslServer>

// A TLS server whose connections are dropped when a client sends more than
// a bound without getting an answer. Qt HttpServer 6.4 reads a whole request
// into memory before any handler sees it, so a refusal by size alone would
// come too late for a body of gigabytes.
class GuardedSslServer : public QSslServer {
public:
    static constexpr qint64 maxUnansweredBytes = 1024 * 1024;

    using QSslServer::QSslServer;
    QTcpSocket *nextPendingConnection() override;
};
