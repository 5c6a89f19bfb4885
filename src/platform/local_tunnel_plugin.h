#pragma once

#include "platform/tunnel_cgroup.h"
#include "platform/tunnel_plugin.h"
#include "platform/tunnel_wire.h"

#include <QLocalSocket>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

// The tunnel plug-in over two local sockets to the tunnel service
// (docs/tunnel-protocol.md): newline-delimited JSON requests and answers on
// the request channel, status reports on the report channel.
//
// The request channel is opened when a request needs it; when the service is
// absent the waiting requests fail at once, and when it goes away the
// requests it had not answered fail. The next request tries again, so a
// restarted service is picked up without further ado. The report channel,
// once listened to, retries on its own every tunnelReconnect().
class LocalTunnelPlugin final : public TunnelPlugin {
    Q_OBJECT

public:
    LocalTunnelPlugin(QString channelName, TunnelSettings settings, QObject *parent = nullptr);
    ~LocalTunnelPlugin() override;

    // The request channel of this machine: the development override when one
    // is set, else the tunnel service's well-known name.
    static QString defaultChannelName();

    void listen() override;
    bool settle(std::chrono::milliseconds limit) override;

protected:
    QCoro::Task<TunnelAnswer> request(QString method, boost::json::object args) override;

private:
    struct Pending;

    void openRequestChannel();
    void sendWaiting();
    void readAnswers();
    void handleAnswer(const QByteArray &line);
    void failAll(const QString &error);
    void finish(qint64 id, TunnelAnswer answer);
    void resumeAnswered();

    void openReportChannel();
    void readReports();
    void reportChannelLost();

    QString trailOf(const Pending &pending) const;

#ifdef Q_OS_LINUX
    TunnelCgroup m_cgroup;
#endif
    QString m_channel;
    QLocalSocket m_requests;
    tunnelwire::LineReader m_answerLines;
    std::map<qint64, std::shared_ptr<Pending>> m_pending; // by id: the order of sending
    // Answered, their requesters not resumed yet (that waits for the event loop).
    std::vector<std::shared_ptr<Pending>> m_answered;
    qint64 m_nextId = 1;

    QLocalSocket m_reports;
    tunnelwire::LineReader m_reportLines;
    QTimer m_reconnect;
    bool m_listening = false;
    bool m_closing = false; // in the destructor: no new request is taken
};
