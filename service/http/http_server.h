#pragma once

#include "http/http_request_reader.h"
#include "http/http_types.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class QSslSocket;

// HTTP/1.1 over TLS, written here rather than taken from Qt HttpServer 6.4:
// its responder keeps a raw pointer to the socket, so an answer that comes
// later than its client's departure writes into freed memory; its requests
// do not say which connection they came on, so nothing outside can tell
// whether that connection still lives or keep pipelined answers in order;
// and it has no deadlines, no connection cap, no way to stream a file and no
// say over how ambiguous framing is read. Each of those is a small piece of
// code here.

// Returns the answer to a request, ready or to come. Runs on the thread of
// the server, so the request takes effect before the next one is read.
using HttpHandler = std::function<QFuture<HttpResponse>(const HttpRequest &)>;

class HttpConnection;

class HttpServer : public QTcpServer {
public:
    HttpServer(const HttpLimits &limits, int delayMs, HttpHandler handler, QObject *parent = nullptr);

    void setSslConfiguration(const QSslConfiguration &ssl) { m_ssl = ssl; }
    bool listen(const QHostAddress &address, quint16 port);
    // Stops accepting and reading new requests, sends the answers in flight
    // at once (without the delay), and calls done when every connection has
    // ended or graceMs have passed.
    void shutdown(int graceMs, std::function<void()> done);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void acceptPending();
    void start(qintptr descriptor);
    void connectionEnded(QObject *connection);
    void updateAccepting();
    void finishShutdown();

    HttpLimits m_limits;
    int m_delayMs;
    HttpHandler m_handler;
    QSslConfiguration m_ssl;
    int m_connections = 0;
    QSocketNotifier *m_acceptNotifier = nullptr;
    QSet<QObject *> m_live; // the connections, to drain them on shutdown
    bool m_backingOff = false;
    bool m_shuttingDown = false;
    std::function<void()> m_done;
    QTimer m_grace;
};

class HttpConnection : public QObject {
public:
    HttpConnection(qintptr descriptor, const QSslConfiguration &ssl, const HttpLimits &limits, int delayMs,
                   const HttpHandler &handler, QObject *parent);
    ~HttpConnection() override;

    void drain();

private:
    struct Pending {
        bool head = false;
        bool close = false;
        bool keepAlive10 = false; // an HTTP/1.0 client that asked to keep the connection
        bool due = false;         // the delay has passed
        std::optional<HttpResponse> response;
    };
    enum class Parse { NeedMore, Done, Refused };

    void onReadyRead();
    void readRequests();
    Parse parseOne();
    void refuse(int status);
    void answerLater(const std::shared_ptr<Pending> &pending, QFuture<HttpResponse> future);
    void flush();
    void pumpFile();
    void finishFront();
    void onDeadline();
    void touch();

    QSslSocket *m_socket;
    HttpLimits m_limits;
    int m_delayMs;
    const HttpHandler &m_handler;
    QByteArray m_input;
    // Shared with the timers and watchers of their delays and answers, which
    // may outlive a slot that a closing connection dropped.
    std::deque<std::shared_ptr<Pending>> m_pending;
    bool m_readingDone = false; // no request after the ones queued
    bool m_draining = false;
    std::shared_ptr<QIODevice> m_file; // the front answer's file, while it is sent
    qint64 m_fileLeft = 0;
    QTimer m_deadline;
};
