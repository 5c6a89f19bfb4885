#pragma once

#include "platform/tunnel_wire.h"

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <sys/types.h>

class QLocalSocket;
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

private:
    struct Session {
        tunnelwire::LineReader lines;
        QString refusal;       // set for a caller that is not served
        uid_t uid = uid_t(-1); // the caller's, as the kernel saw it when it connected
        pid_t pid = 0;         // likewise
    };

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
};
