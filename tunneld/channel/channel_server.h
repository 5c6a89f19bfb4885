#pragma once

#include "platform/tunnel_wire.h"

#include <QHash>
#include <QSet>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <sys/types.h>

class QLocalSocket;
class QTimer;
class TunnelService;

// The two channels of the tunnel protocol as Unix sockets (mode 0660, owned
// by the caller group; their folders 0750): requests and answers on
// "<channel>.sock", status reports on "<channel>/status.sock".
//
// Every connection is checked before anything it sends is acted on: root
// and the group's members are served; anyone else gets the refusal as the
// answer to its first request (or alone when it sends none within a moment)
// and is disconnected. A line that is not a JSON object with a positive
// integer "id", or one over the size limit, is answered with an error under
// id 0 and ends that connection (the protocol's rule for a peer that does not
// speak it); a request with a bad method or bad arguments is answered with an
// error under its id and the connection stays. Other connections never notice.
// Each request goes to the service with the caller's uid, which decides who
// owns the tunnel. A listener hears the status, then the protection object,
// at once; then every change of either, one kind per line.
//
// Connections are bounded, so that no caller can use up the descriptors the
// listening sockets need to accept: at most maxPerUid open connections (both
// channels together) per uid, and at most maxTotal in all (fewer when the
// process's descriptor limit is low: a quarter of it). One past either is
// answered with an error under id 0 and closed right after accept(). One
// connection holds at most one unparsed message (the protocol's 1 MiB) and
// maxUnsentBytes not yet sent. Should a listening socket be lost all the same
// (Qt closes it when accept() fails), listeningLost() is emitted: the
// service cannot be reached any more and must end.
class ChannelServer : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString channel;
        gid_t group = 0;
        QString groupName;
    };

    ChannelServer(Options options, TunnelService &service, QObject *parent = nullptr);
    ~ChannelServer() override;

    // Makes the folders and both sockets; false with *error when it cannot,
    // or when another service already listens on the channel.
    bool listen(QString *error);
    // Stops listening, removes the socket files and lets every connection go
    // once what was written to it has been sent.
    void close();

    QString requestSocketPath() const;
    QString reportSocketPath() const;

    static constexpr int maxPerUid = 8;
    static constexpr int maxTotal = 128;

signals:
    void listeningLost();

private:
    struct Session {
        tunnelwire::LineReader lines;
        QString refusal;       // set for a caller that is not served
        uid_t uid = uid_t(-1); // the caller's, as the kernel saw it when it connected
        pid_t pid = 0;         // likewise
    };

    // Counts a new connection of uid, or answers and closes it when it is
    // one too many; false then.
    bool admit(QLocalSocket *socket, uid_t uid, const char *channel);
    void release(uid_t uid);
    void checkListening();
    void acceptRequests();
    void acceptListeners();
    void readRequests(QLocalSocket *socket);
    // Handles one line; false when the connection must end.
    bool handleLine(QLocalSocket *socket, const QByteArray &line, uid_t caller, pid_t callerPid);
    void refuseLines(QLocalSocket *socket, Session &session);
    void send(QLocalSocket *socket, const QByteArray &line);
    void broadcast(const QByteArray &line);
    static QByteArray statusLine(const QString &status, const QString &reason = {});
    QByteArray protectionLine() const;
    std::optional<QString> check(QLocalSocket *socket, const char *channel, uid_t *uid = nullptr,
                                 pid_t *pid = nullptr);
    bool prepareFolder(const QString &path, bool always, QString *error);
    bool listenOn(QLocalServer &server, const QString &path, QString *error);

    Options m_options;
    TunnelService &m_service;
    QLocalServer m_requestServer;
    QLocalServer m_reportServer;
    QHash<QLocalSocket *, Session> m_sessions;
    QList<QPointer<QLocalSocket>> m_listeners;
    QHash<uid_t, int> m_perUid; // open connections of each uid, both channels
    int m_total = 0;
    QSet<uid_t> m_refusedLogged; // uids whose refusal was logged since their last admitted connection
    QTimer *m_listenWatch = nullptr;
};
