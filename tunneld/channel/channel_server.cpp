/*
 * Serves requests and status reports over two local sockets, driven by signals from the Qt event
 * loop. A new connection passes check() for who it is and admit() for a place in counts both
 * channels share. Requests then go from readRequests() through handleLine() to the service, and
 * answers return through send(); listeners get a line from broadcast() when the service signals a
 * change. A place taken in admit() is given back by release() when the socket disconnects, or in
 * bulk by close(). An entry in m_sessions marks a request socket whose input still counts.
 */
#include "channel/channel_server.h"

#include "channel/caller_check.h"
#include "channel/request_reader.h"
#include "log.h"
#include "tunnel_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>
#include <boost/json/serialize.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace json = boost::json;

namespace {

// A listener or client that stops reading is let go past this much unsent:
// room for the largest answer (a message is at most 1 MiB) and then some.
constexpr qint64 maxUnsentBytes = 2 * 1024 * 1024;
// How often the listening sockets are checked.
constexpr int listenWatchMs = 1000;
// How long a refused caller has to send the request its refusal answers.
constexpr int refusalGraceMs = 2000;

// An answer carries either "error" or "result", with the error winning, and a notice can accompany
// both. Serializing escapes line breaks inside strings, so the newline added at the end is the
// only one and marks where the message stops.
QByteArray answerLine(qint64 id, const TunnelService::Answer &answer)
{
    json::object o;
    o["id"] = id;
    if (answer.error)
        o["error"] = json::string(answer.error->toStdString());
    else
        o["result"] = answer.result;
    if (!answer.notice.isEmpty())
        o["notice"] = json::string(answer.notice.toStdString());
    return QByteArray::fromStdString(json::serialize(o)) + '\n';
}

QByteArray errorLine(qint64 id, const QString &error)
{
    return answerLine(id, {nullptr, error, {}});
}

// chown() only where the group differs: under the unit the service's own
// group is the socket group already, and its system call filter has no
// chown() to offer.
bool giveToGroup(const QByteArray &path, gid_t group)
{
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && info.st_gid == group)
        return true;
    // An owner of -1 tells chown() to leave the owner as it is, so only the group changes.
    return ::chown(path.constData(), uid_t(-1), group) == 0;
}

} // namespace

// Wires the signals once, but nothing is accepted and the watch timer does not run until listen()
// is called.
ChannelServer::ChannelServer(Options options, TunnelService &service, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_service(service)
{
    connect(&m_requestServer, &QLocalServer::newConnection, this, &ChannelServer::acceptRequests);
    connect(&m_reportServer, &QLocalServer::newConnection, this, &ChannelServer::acceptListeners);
    connect(&m_service, &TunnelService::statusChanged, this,
            [this](const QString &status) { broadcast(statusLine(status, m_service.statusReason())); });
    connect(&m_service, &TunnelService::protectionChanged, this, [this] { broadcast(protectionLine()); });
    m_listenWatch = new QTimer(this);
    m_listenWatch->setInterval(listenWatchMs);
    connect(m_listenWatch, &QTimer::timeout, this, &ChannelServer::checkListening);
}

QByteArray ChannelServer::statusLine(const QString &status, const QString &reason)
{
    json::object line{{"status", status.toStdString()}};
    if (!reason.isEmpty())
        line["reason"] = reason.toStdString();
    return QByteArray::fromStdString(json::serialize(line)) + '\n';
}

QByteArray ChannelServer::protectionLine() const
{
    return QByteArray::fromStdString(json::serialize(json::object{{"protection", m_service.protection()}})) +
           '\n';
}

ChannelServer::~ChannelServer()
{
    close();
}

QString ChannelServer::requestSocketPath() const
{
    return tunnelwire::socketPathFor(m_options.channel);
}

QString ChannelServer::reportSocketPath() const
{
    return tunnelwire::socketPathFor(tunnelwire::reportChannelName(m_options.channel));
}

// With always false, a folder that was there before keeps its mode and group; only one created
// here is adjusted. With always true the mode and group are set on each start, which also repairs
// a folder left over with other rights.
bool ChannelServer::prepareFolder(const QString &path, bool always, QString *error)
{
    const bool existed = QFileInfo(path).isDir();
    if (!existed && !QDir().mkpath(path)) {
        *error = QStringLiteral("cannot create the folder %1").arg(path);
        return false;
    }
    if (existed && !always)
        return true;
    // Only the group (and root) may reach the sockets.
    const QByteArray native = QFile::encodeName(path);
    // mkpath() creates folders under the process's umask, so the exact mode has to be set
    // afterwards.
    if (::chmod(native.constData(), 0750) != 0 || !giveToGroup(native, m_options.group)) {
        *error = QStringLiteral("cannot give the folder %1 to the group %2").arg(path, m_options.groupName);
        return false;
    }
    return true;
}

bool ChannelServer::listenOn(QLocalServer &server, const QString &path, QString *error)
{
    // A socket file left by a service that ended abruptly would make listen() fail with the
    // address in use. Removing it is right only because listen() has first probed for a running
    // service.
    QLocalServer::removeServer(path);
    // The options take effect when the socket is created, so they must be set before listening.
    server.setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
    if (!server.listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, server.errorString());
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    if (!giveToGroup(native, m_options.group) || ::chmod(native.constData(), 0660) != 0) {
        *error = QStringLiteral("cannot give %1 mode 0660 and the group %2").arg(path, m_options.groupName);
        server.close();
        return false;
    }
    return true;
}

bool ChannelServer::listen(QString *error)
{
    const QString requestPath = requestSocketPath();
    {
        // A socket someone answers on belongs to a running service.
        QLocalSocket probe;
        // The probe must come before listenOn(), which deletes whatever file is at the path and
        // would cut a running service off from new clients. It blocks for at most 500 ms.
        probe.connectToServer(requestPath);
        if (probe.waitForConnected(500)) {
            *error = QStringLiteral("another tunnel service already listens on %1").arg(requestPath);
            return false;
        }
    }
    if (!prepareFolder(QFileInfo(requestPath).absolutePath(), false, error) ||
        !prepareFolder(m_options.channel, true, error))
        return false;
    if (!listenOn(m_requestServer, requestPath, error) || !listenOn(m_reportServer, reportSocketPath(), error))
        return false;
    m_listenWatch->start();
    return true;
}

void ChannelServer::checkListening()
{
    if (m_requestServer.isListening() && m_reportServer.isListening())
        return;
    // Stopped before the signal goes out, so that the loss is logged and reported once and not
    // again on each tick.
    m_listenWatch->stop();
    logLine(QStringLiteral("a listening socket was lost (%1); the service stops so that it is started again")
                .arg(m_requestServer.isListening() ? m_reportServer.errorString() : m_requestServer.errorString()));
    emit listeningLost();
}

// Takes a place for the connection or turns it away. After true, the caller must see to it that
// release() runs once for this uid; after false, the socket is already closed and scheduled for
// deletion and must not be used.
bool ChannelServer::admit(QLocalSocket *socket, uid_t uid, const char *channel)
{
    int total = maxTotal;
    // A limit of 256 descriptors gives 64 connections, and 1024 gives 256, which is cut to
    // maxTotal. The minimum is taken in rlim_t, so a huge limit cannot overflow the int.
    if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        total = int(std::min<rlim_t>(rlim_t(maxTotal), limit.rlim_cur / 4));
    const int mine = m_perUid.value(uid);
    if (mine < maxPerUid && m_total < total) {
        m_perUid[uid] = mine + 1;
        ++m_total;
        m_refusedLogged.remove(uid);
        return true;
    }
    // Once per uid until one of its connections is let in again: a flood
    // must not flood the journal too.
    if (!m_refusedLogged.contains(uid)) {
        m_refusedLogged.insert(uid);
        logLine(QStringLiteral("closed a connection of uid %1 on the %2 channel: %3")
                    .arg(uid)
                    .arg(QLatin1String(channel))
                    .arg(mine >= maxPerUid ? QStringLiteral("it has %1 open already").arg(mine)
                                           : QStringLiteral("the service has %1 open").arg(m_total)));
    }
    // Only the request channel has answers; a listener expects status lines and is closed without
    // a word. The flush is needed because abort() throws away what is still in the socket's write
    // buffer.
    if (qstrcmp(channel, "request") == 0) {
        socket->write(errorLine(0, QStringLiteral("refused: too many open connections")));
        socket->flush();
    }
    socket->abort();
    socket->deleteLater();
    return false;
}

void ChannelServer::release(uid_t uid)
{
    --m_total;
    // The entry goes when the last connection does, so the table holds only uids that are
    // connected now.
    if (const int left = m_perUid.value(uid) - 1; left > 0)
        m_perUid[uid] = left;
    else
        m_perUid.remove(uid);
}

void ChannelServer::close()
{
    m_listenWatch->stop();
    // Remembered before the servers are closed. When listen() gave up because another service
    // answered, this object never listened, and removing the files would take away that other
    // service's sockets.
    const bool wasListening = m_requestServer.isListening() || m_reportServer.isListening();
    m_requestServer.close();
    m_reportServer.close();
    if (wasListening) {
        QFile::remove(requestSocketPath());
        QFile::remove(reportSocketPath());
    }
    for (QLocalSocket *socket : m_sessions.keys()) {
        // Detached first, because the disconnected handler would otherwise change m_sessions and
        // the counts during this clean-up; the counts are reset together at the end.
        socket->disconnect(this);
        socket->flush();
        // Unlike abort(), this lets data still waiting be written before the socket closes.
        socket->disconnectFromServer();
    }
    m_sessions.clear();
    // The list is moved out first, so the loop walks a list nothing else can reach.
    for (const QPointer<QLocalSocket> &listener : std::exchange(m_listeners, {})) {
        if (listener) {
            listener->disconnect(this);
            listener->flush();
            listener->disconnectFromServer();
        }
    }
    m_perUid.clear();
    m_total = 0;
}

// Returns the refusal text, or nothing when the caller is accepted. The uid and pid are filled in
// for a refused caller too, so that acceptRequests() can count it under its own uid; when the
// credentials cannot be read they keep the values passed in.
std::optional<QString> ChannelServer::check(QLocalSocket *socket, const char *channel, uid_t *uid, pid_t *pid)
{
    const std::optional<Caller> caller = callerOf(int(socket->socketDescriptor()));
    if (caller && uid)
        *uid = caller->uid;
    if (caller && pid)
        *pid = caller->pid;
    // Unknown credentials count as a refusal, never as a default identity: a Caller left at its
    // defaults has uid 0 and would pass as root.
    if (!caller) {
        logLine(QStringLiteral("refused a caller on the %1 channel: its credentials cannot be read")
                    .arg(QLatin1String(channel)));
        return QStringLiteral("refused: the caller's credentials cannot be read");
    }
    std::optional<QString> refusal = refusalOf(*caller, m_options.group, m_options.groupName);
    if (refusal)
        logLine(QStringLiteral("refused pid %1 (uid %2) on the %3 channel: not root and not in group %4")
                    .arg(caller->pid)
                    .arg(caller->uid)
                    .arg(QLatin1String(channel), m_options.groupName));
    return refusal;
}

// May abort the socket, which runs its disconnected handler and removes its session. A caller must
// therefore not use a Session reference or iterator after this without looking it up again.
void ChannelServer::send(QLocalSocket *socket, const QByteArray &line)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(line);
    // Checked after the write, so the line just queued counts as well.
    if (socket->bytesToWrite() > maxUnsentBytes) {
        logLine(QStringLiteral("dropped a connection that does not read what it is sent"));
        socket->abort();
    }
}

void ChannelServer::acceptRequests()
{
    while (QLocalSocket *socket = m_requestServer.nextPendingConnection()) {
        uid_t uid = uid_t(-1);
        pid_t pid = 0;
        const auto refusal = check(socket, "request", &uid, &pid);
        // A refused caller is admitted and counted too, since it holds a descriptor until its
        // refusal has been delivered.
        if (!admit(socket, uid, "request"))
            continue;
        Session &session = m_sessions[socket];
        session.uid = uid;
        session.pid = pid;
        // An empty text stands for a caller that is served; the texts check() returns are not
        // empty.
        session.refusal = refusal.value_or(QString());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(socket); });
        // The uid is captured by value because the session may be gone by the time the socket
        // disconnects, as after refuseLines().
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, uid] {
            // A client that leaves mid-request leaves nothing behind.
            m_sessions.remove(socket);
            release(uid);
            socket->deleteLater();
        });
        if (!session.refusal.isEmpty()) {
            QPointer<QLocalSocket> guard(socket);
            // Covers a refused caller that sends no complete line. If refuseLines() has answered
            // in the meantime the session is gone and the timer does nothing; the guard covers a
            // socket already deleted.
            QTimer::singleShot(refusalGraceMs, this, [this, guard] {
                if (!guard || !m_sessions.contains(guard.data()))
                    return;
                send(guard, errorLine(0, m_sessions[guard.data()].refusal));
                guard->disconnectFromServer();
            });
        }
        // Bytes that arrived before readyRead was connected would otherwise wait until the client
        // sent more.
        if (socket->bytesAvailable() > 0)
            readRequests(socket);
    }
}

void ChannelServer::refuseLines(QLocalSocket *socket, Session &session)
{
    // The refusal answers the first request, under its id when it has one.
    std::optional<QByteArray> line = session.lines.next();
    // Nothing to answer yet: the line is still incomplete, and a later readyRead or the grace
    // timer goes on from here.
    if (!line && !session.lines.overflowed())
        return;
    const qint64 id = line ? requestreader::read(*line).id : 0;
    // Copied because session is a reference into m_sessions and dies with the entry removed next.
    // Without that entry, whatever the client still sends is dropped and the grace timer stays
    // quiet.
    const QString refusal = session.refusal;
    m_sessions.remove(socket);
    send(socket, errorLine(id, refusal));
    socket->disconnectFromServer();
}

void ChannelServer::readRequests(QLocalSocket *socket)
{
    auto it = m_sessions.find(socket);
    // The connection is already ending, but the socket can still deliver data; it is read and
    // thrown away, not handled as requests.
    if (it == m_sessions.end()) {
        socket->readAll();
        return;
    }
    it->lines.append(socket->readAll());
    if (!it->refusal.isEmpty()) {
        refuseLines(socket, *it);
        return;
    }
    // One read can bring several requests, and they are answered in the order they came. A line
    // still incomplete stays in the reader for the next call.
    while (const std::optional<QByteArray> line = it->lines.next()) {
        if (!handleLine(socket, *line, it->uid, it->pid)) {
            m_sessions.remove(socket);
            socket->disconnectFromServer();
            return;
        }
        // handleLine() may have let the socket go (a client that stopped reading).
        it = m_sessions.find(socket);
        if (it == m_sessions.end())
            return;
    }
    // Tested after the loop, so complete requests ahead of the oversized message still get their
    // answers.
    if (it->lines.overflowed()) {
        logLine(QStringLiteral("a message over the size limit: answered with an error, connection closed"));
        m_sessions.remove(socket);
        send(socket, errorLine(0, QStringLiteral("malformed message: a message is at most %1 bytes")
                                      .arg(tunnelwire::maxMessageBytes)));
        socket->disconnectFromServer();
    }
}

// The service is called directly and its answer sent before the next line is taken. False asks
// readRequests() to close the connection, which happens only for a line that is not the protocol
// at all.
bool ChannelServer::handleLine(QLocalSocket *socket, const QByteArray &line, uid_t caller, pid_t callerPid)
{
    const requestreader::Reading request = requestreader::read(line);
    if (request.ok()) {
        send(socket,
             answerLine(request.id, m_service.handle(request.method, request.args, caller, callerPid)));
        return true;
    }
    if (request.endsConnection)
        logLine(request.error + QStringLiteral(": answered with an error, connection closed"));
    send(socket, errorLine(request.id, request.error));
    return !request.endsConnection;
}

void ChannelServer::acceptListeners()
{
    while (QLocalSocket *listener = m_reportServer.nextPendingConnection()) {
        uid_t uid = uid_t(-1);
        if (check(listener, "report", &uid)) {
            // A refused listener is closed at once and never reaches admit(), so there is no place
            // to release.
            listener->abort();
            listener->deleteLater();
            continue;
        }
        if (!admit(listener, uid, "report"))
            continue;
        m_listeners << listener;
        // Nothing is read from a listener; what it sends is dropped.
        connect(listener, &QLocalSocket::readyRead, listener, [listener] { listener->readAll(); });
        // Connected before the first send(), which may abort the socket; the handler then still
        // gives the place back.
        connect(listener, &QLocalSocket::disconnected, this, [this, listener, uid] {
            m_listeners.removeAll(listener);
            release(uid);
            listener->deleteLater();
        });
        // The current status first, then protection.
        send(listener, statusLine(m_service.status()));
        send(listener, protectionLine());
    }
}

void ChannelServer::broadcast(const QByteArray &line)
{
    for (const QPointer<QLocalSocket> &listener : std::as_const(m_listeners))
        if (listener)
            send(listener, line);
}
