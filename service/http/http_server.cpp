#include "http/http_server.h"

#include <QFutureWatcher>
#include <QSslSocket>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Sent ahead of the client's reading; more would only sit in our memory.
constexpr qint64 fileChunkBytes = 64 * 1024;
constexpr qint64 maxQueuedOutput = 256 * 1024;
// After an accept error (out of descriptors, mostly), retrying at once only
// fails again; a pause lets connections end and descriptors come back.
constexpr int acceptBackoffMs = 250;

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

HttpResponse plain(int status, const QByteArray &text)
{
    return {status, "text/plain; charset=utf-8", text + '\n', {}, nullptr, 0};
}
} // namespace

HttpServer::HttpServer(const HttpLimits &limits, int delayMs, HttpHandler handler, QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_delayMs(delayMs), m_handler(std::move(handler))
{
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, &HttpServer::finishShutdown);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    if (!QTcpServer::listen(address, port))
        return false;
    // Accepting is ours, not QTcpServer's: Qt 6.4 takes running out of
    // descriptors for a passing error and retries at once, for ever, at
    // 100 % of a core; and it keeps accepting past any cap of ours. Here an
    // accept error pauses, and at the cap new clients wait in the backlog.
    pauseAccepting();
    m_acceptNotifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &HttpServer::acceptPending);
    return true;
}

void HttpServer::incomingConnection(qintptr descriptor)
{
    start(descriptor);
}

void HttpServer::acceptPending()
{
    while (!m_shuttingDown && !m_backingOff && m_connections < m_limits.maxConnections) {
        const int descriptor =
            ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            start(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_backingOff = true;
            QTimer::singleShot(acceptBackoffMs, this, [this] {
                m_backingOff = false;
                updateAccepting();
            });
        }
        break;
    }
    updateAccepting();
}

void HttpServer::start(qintptr descriptor)
{
    ++m_connections;
    auto *connection = new HttpConnection(descriptor, m_ssl, m_limits, m_delayMs, m_handler, this);
    m_live.insert(connection);
    connect(connection, &QObject::destroyed, this, &HttpServer::connectionEnded);
    updateAccepting();
}

void HttpServer::connectionEnded(QObject *connection)
{
    m_live.remove(connection);
    --m_connections;
    updateAccepting();
    if (m_shuttingDown && m_connections == 0)
        finishShutdown();
}

void HttpServer::updateAccepting()
{
    if (m_acceptNotifier)
        m_acceptNotifier->setEnabled(!m_backingOff && !m_shuttingDown &&
                                     m_connections < m_limits.maxConnections);
}

void HttpServer::shutdown(int graceMs, std::function<void()> done)
{
    m_shuttingDown = true;
    m_done = std::move(done);
    delete std::exchange(m_acceptNotifier, nullptr);
    close();
    if (m_connections == 0) {
        finishShutdown();
        return;
    }
    m_grace.start(graceMs);
    for (QObject *connection : std::as_const(m_live))
        static_cast<HttpConnection *>(connection)->drain();
}

void HttpServer::finishShutdown()
{
    m_grace.stop();
    if (auto done = std::exchange(m_done, nullptr))
        done();
}

HttpConnection::HttpConnection(qintptr descriptor, const QSslConfiguration &ssl, const HttpLimits &limits,
                               int delayMs, const HttpHandler &handler, QObject *parent)
    : QObject(parent), m_socket(new QSslSocket(this)), m_limits(limits), m_delayMs(delayMs),
      m_handler(handler)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(m_limits.idleTimeoutMs);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::onDeadline);
    // The deadline runs from the first byte of the handshake.
    m_deadline.start();

    connect(m_socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
    connect(m_socket, &QSslSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            deleteLater();
    });
    connect(m_socket, &QSslSocket::sslErrors, this, [this] { m_socket->abort(); });
    connect(m_socket, &QIODevice::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, [this] {
        touch();
        pumpFile();
    });
    m_socket->setSslConfiguration(ssl);
    if (!m_socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        deleteLater();
        return;
    }
    m_socket->startServerEncryption();
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::touch()
{
    m_deadline.start();
}

void HttpConnection::onDeadline()
{
    // Waiting on ourselves (a delayed or slow answer) is not the client's stall.
    if (!m_pending.empty() && !m_file && !(m_pending.front()->due && m_pending.front()->response)) {
        touch();
        return;
    }
    m_socket->abort();
}

void HttpConnection::onReadyRead()
{
    touch();
    if (m_readingDone) {
        // Whatever follows a refused or last request is not looked at.
        m_socket->skip(m_socket->bytesAvailable());
        return;
    }
    m_input += m_socket->readAll();
    // Bounded by what one request may carry plus the pipelined ones it
    // waits behind; past that the client is not waiting for answers.
    if (m_input.size() > m_limits.maxHeaderBytes + m_limits.maxBodyBytes) {
        m_socket->abort();
        return;
    }
    readRequests();
}

void HttpConnection::readRequests()
{
    while (!m_readingDone && !m_draining && qsizetype(m_pending.size()) < m_limits.maxPipelined) {
        if (parseOne() != Parse::Done)
            break;
    }
    flush();
}

void HttpConnection::refuse(int status)
{
    auto pending = std::make_shared<Pending>();
    pending->close = true;
    pending->due = true;
    pending->response = plain(status, reasonPhrase(status));
    m_pending.push_back(std::move(pending));
    m_readingDone = true;
    m_input.clear();
}

HttpConnection::Parse HttpConnection::parseOne()
{
    httprequest::Outcome read = httprequest::readOne(m_input, m_limits);
    if (read.kind == httprequest::Outcome::Kind::NeedMore)
        return Parse::NeedMore;
    if (read.kind == httprequest::Outcome::Kind::Refused) {
        refuse(read.status);
        return Parse::Refused;
    }

    auto pending = std::make_shared<Pending>();
    pending->head = read.request.method == HttpMethod::Head;
    pending->close = read.close;
    pending->keepAlive10 = read.keepAlive10;
    pending->due = m_delayMs <= 0;
    if (pending->close)
        m_readingDone = true;
    m_pending.push_back(pending);
    if (!pending->due) {
        QTimer::singleShot(m_delayMs, this, [this, slot = std::weak_ptr(pending)] {
            if (const auto live = slot.lock()) {
                live->due = true;
                flush();
            }
        });
    }
    answerLater(pending, m_handler(read.request));
    return Parse::Done;
}

void HttpConnection::answerLater(const std::shared_ptr<Pending> &pending, QFuture<HttpResponse> future)
{
    if (future.isFinished()) {
        pending->response = future.result();
        return;
    }
    // The watcher belongs to the connection: when the client leaves first,
    // the watcher goes with it and the answer is dropped unseen. The
    // QPointer says the same for anything queued behind the deletion.
    auto *watcher = new QFutureWatcher<HttpResponse>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [self = QPointer(this), slot = std::weak_ptr(pending), watcher] {
                watcher->deleteLater();
                const auto pending = slot.lock();
                if (!self || !pending)
                    return;
                pending->response = watcher->future().isValid() && watcher->future().resultCount() > 0
                                        ? watcher->result()
                                        : plain(500, "Internal Server Error");
                self->flush();
            });
    watcher->setFuture(future);
}

void HttpConnection::drain()
{
    m_draining = true;
    m_readingDone = true;
    m_input.clear();
    for (auto &pending : m_pending)
        pending->due = true;
    if (m_pending.empty())
        m_socket->disconnectFromHost();
    else
        flush();
}

void HttpConnection::flush()
{
    while (!m_file && !m_pending.empty() && m_pending.front()->due && m_pending.front()->response) {
        Pending &front = *m_pending.front();
        const HttpResponse &response = *front.response;
        const bool close = front.close || (m_draining && m_pending.size() == 1);
        const qint64 length = response.file ? response.fileSize : response.body.size();
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                         reasonPhrase(response.status) + "\r\nContent-Type: " + response.contentType +
                         "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += close               ? "Connection: close\r\n\r\n"
               : front.keepAlive10 ? "Connection: keep-alive\r\n\r\n"
                                   : "\r\n";
        // A HEAD answer says how long the GET answer is, and sends none of it.
        if (!front.head && !response.file)
            out += response.body;
        m_socket->write(out);
        if (!front.head && response.file && length > 0) {
            m_file = response.file;
            m_fileLeft = length;
            pumpFile();
            return;
        }
        finishFront();
    }
}

void HttpConnection::pumpFile()
{
    // Encrypted bytes move on to the TCP socket's own buffer at once, which
    // has no bound: both buffers count.
    while (m_file && m_fileLeft > 0 &&
           m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < maxQueuedOutput) {
        const QByteArray chunk = m_file->read(qMin(fileChunkBytes, m_fileLeft));
        if (chunk.isEmpty()) {
            // Shorter than it was when the answer was made: the length we
            // promised cannot be kept, so the client must see a cut.
            m_socket->abort();
            return;
        }
        m_socket->write(chunk);
        m_fileLeft -= chunk.size();
    }
    if (m_file && m_fileLeft == 0) {
        m_file.reset();
        finishFront();
        flush();
    }
}

void HttpConnection::finishFront()
{
    const bool close = m_pending.front()->close || (m_draining && m_pending.size() == 1);
    m_pending.pop_front();
    if (close) {
        m_pending.clear();
        m_readingDone = true;
        m_socket->disconnectFromHost();
        return;
    }
    // Room again for requests that were read ahead and waited for a slot.
    if (!m_input.isEmpty() && !m_readingDone)
        QTimer::singleShot(0, this, &HttpConnection::readRequests);
}
