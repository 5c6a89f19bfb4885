#include "http_server.h"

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

HttpMethod methodOf(const QByteArray &name)
{
    static const QList<QPair<QByteArray, HttpMethod>> known = {{"GET", HttpMethod::Get},
                                                               {"HEAD", HttpMethod::Head},
                                                               {"POST", HttpMethod::Post},
                                                               {"PUT", HttpMethod::Put},
                                                               {"DELETE", HttpMethod::Delete}};
    for (const auto &[text, method] : known) {
        if (text == name)
            return method;
    }
    return HttpMethod::Other;
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

bool hasToken(const QByteArray &list, const char *token)
{
    for (const QByteArray &part : list.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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
    // Empty lines ahead of a request are tolerated, as clients send them after a body.
    while (m_input.startsWith("\r\n"))
        m_input.remove(0, 2);
    const qsizetype headerEnd = m_input.indexOf("\r\n\r\n");
    if (headerEnd < 0 && m_input.size() <= m_limits.maxHeaderBytes)
        return Parse::NeedMore;
    if (headerEnd < 0 || headerEnd > m_limits.maxHeaderBytes) {
        refuse(431);
        return Parse::Refused;
    }
    const QByteArray head = m_input.left(headerEnd);
    // A NUL or a lone CR or LF is read differently by different parsers;
    // whichever way we read it, some proxy in front may read it the other.
    if (head.contains('\0') || head.count('\n') != head.count("\r\n") ||
        head.count('\r') != head.count('\n')) {
        refuse(400);
        return Parse::Refused;
    }
    const QList<QByteArray> lines = head.split('\n');
    const auto withoutCr = [](const QByteArray &line) {
        return line.endsWith('\r') ? line.chopped(1) : line;
    };
    const QList<QByteArray> requestLine = withoutCr(lines.first()).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/')) {
        refuse(400);
        return Parse::Refused;
    }
    const QByteArray &version = requestLine[2];
    const bool http11 = version == "HTTP/1.1";
    if (!http11 && version != "HTTP/1.0") {
        refuse(version.startsWith("HTTP/") ? 505 : 400);
        return Parse::Refused;
    }

    HttpRequest request;
    request.methodName = requestLine[0];
    request.method = methodOf(request.methodName);
    const QByteArray &target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.url.setPath(QString::fromLatin1(target.left(question < 0 ? target.size() : question)),
                        QUrl::TolerantMode);
    if (question >= 0)
        request.url.setQuery(QString::fromLatin1(target.mid(question + 1)), QUrl::TolerantMode);

    if (lines.size() - 1 > m_limits.maxHeaderCount) {
        refuse(431);
        return Parse::Refused;
    }
    std::optional<qint64> contentLength;
    bool transferEncoding = false;
    QByteArray connectionTokens;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCr(lines[i]);
        const qsizetype colon = line.indexOf(':');
        // A leading space would fold the line into the one before, which
        // no one agrees on any more.
        if (colon <= 0 || !isToken(line.left(colon))) {
            refuse(400);
            return Parse::Refused;
        }
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Every length given, also as a list, must be the same number:
            // two that differ would let a proxy and us cut the stream apart
            // at different places.
            for (const QByteArray &part : value.split(',')) {
                const QByteArray digits = part.trimmed();
                bool ok = !digits.isEmpty() && digits.size() <= 18;
                for (const char c : digits)
                    ok = ok && c >= '0' && c <= '9';
                const qint64 length = ok ? digits.toLongLong() : -1;
                if (!ok || (contentLength && *contentLength != length)) {
                    refuse(400);
                    return Parse::Refused;
                }
                contentLength = length;
            }
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            transferEncoding = true;
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            connectionTokens += value + ',';
        }
        request.headers.append({name, value});
    }
    if (transferEncoding) {
        // With a length as well it is the classic smuggling shape; alone it
        // is chunked upload, which no client of ours sends.
        refuse(contentLength ? 400 : 501);
        return Parse::Refused;
    }
    const qint64 bodyLength = contentLength.value_or(0);
    if (bodyLength > m_limits.maxBodyBytes) {
        refuse(413);
        return Parse::Refused;
    }
    if (m_input.size() < headerEnd + 4 + bodyLength)
        return Parse::NeedMore;
    request.body = m_input.mid(headerEnd + 4, bodyLength);
    m_input.remove(0, headerEnd + 4 + bodyLength);

    auto pending = std::make_shared<Pending>();
    pending->head = request.method == HttpMethod::Head;
    pending->close = http11 ? hasToken(connectionTokens, "close") : !hasToken(connectionTokens, "keep-alive");
    pending->keepAlive10 = !http11 && !pending->close;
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
    answerLater(pending, m_handler(request));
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
