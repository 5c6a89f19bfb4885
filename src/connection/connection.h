#pragma once

#include "connection/connection_statistics.h"
#include "platform/app_lifecycle.h"
#include "platform/tunnel_plugin.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <boost/json/object.hpp>
#include <optional>

// The connection the signed-in user drives: the tunnel's status as the
// tunnel service reports it, the connect button's sequence (the chosen or
// easy-connect server, the configuration request, the tunnel plug-in's
// check, init and connect), the press lock, disconnecting, and the way out
// of a block after a drop. It owns no window: a screen (or any other front
// end) opens it while it is shown, turns its state into what it draws and
// the user's presses into calls. The status changes only through the tunnel
// service's reports, never through the outcome of its own requests.
//
// While it is not open, a sequence under way gives up at its next step and
// starts no tunnel: nobody who is still shown asked for one.
//
// A disconnect is final. Every disconnect, by whichever path (the button,
// the tray, the blocked banner, quitting, another holder of the plug-in),
// moves the epoch on; a connect sequence takes the epoch when it starts and
// gives up at its next step once it has moved: it sends no "connect", and
// tells the health keeper nothing, for a tunnel the user has since let go.
class Connection : public QObject {
    Q_OBJECT

public:
    // What the user is shown.
    enum class State {
        NotConnected,
        // From the press (or the service's own "connecting") until the first
        // handshake, or until the attempt failed or was cancelled.
        Connecting,
        Connected,
        Disconnecting,
        // Not connected, and the tunnel service blocks traffic outside the
        // tunnel (the kill switch after a drop, or lockdown).
        Blocked,
    };
    Q_ENUM(State)

    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    // Taken by whoever shows it (the signed-in home screen). The first
    // holder prepares the tunnel plug-in and subscribes to its reports,
    // follows the health keeper and the application's lifecycle, and asks the
    // service for an easy-connect server when none is chosen.
    void open();
    // When the last holder lets go: unsubscribes, and what is under way gives
    // up at its next step.
    void close();
    bool isOpen() const { return m_open; }

    TunnelStatus status() const { return m_status; }
    bool isConnected() const { return m_status == TunnelStatus::Connected; }
    State state() const;
    // The tunnel is on its way up: asked for and not up yet (see State).
    bool isConnecting() const { return state() == State::Connecting; }
    // Moves on with every disconnect.
    quint64 epoch() const { return m_epoch; }
    bool isPressLocked() const { return m_pressLocked; }
    int pressCount() const { return m_pressCount; }
    // The tunnel service blocks traffic outside the tunnel while the tunnel
    // is not up (see TunnelPlugin::internetBlocked), and whether that is
    // lockdown mode's doing.
    bool isInternetBlocked() const { return m_tunnel && m_tunnel->internetBlocked(); }
    bool isLockdown() const
    {
        return m_tunnel && m_tunnel->lastProtection() && m_tunnel->lastProtection()->lockdown;
    }
    // The server stopped answering and the health keeper is bringing the
    // tunnel back on its own.
    bool isReconnecting() const;
    ConnectionStatistics *statistics() { return &m_statistics; }

    // The connect button. While connecting it cancels: the attempt gives up
    // and the service is told to disconnect, whatever the press lock says.
    // Otherwise it counts towards the press lock and connects or
    // disconnects. pressFinished() tells when the press has done all it will
    // do (a fifth press: when its lock has ended).
    void press();
    // The way out after a drop the user did not ask for: tells the service
    // that the user is done with the tunnel, so its block goes and traffic
    // flows without the VPN. Does nothing under lockdown (which blocks on
    // purpose) or when nothing is blocked.
    void unblockInternet();

    // Fills the selection from a service answer's "data", member by member in
    // the order flag, location, country code, (city code, checked only), code,
    // token. Stops at the first member that is missing or not a text and says
    // which; what was filled before it stays.
    static std::optional<QString> adoptServer(const boost::json::object &data);

signals:
    void statusChanged();
    void connectingChanged();
    void pressLockedChanged();
    // The chosen server (in AppGlobals) was filled from a service answer.
    void selectionChanged();
    void pressFinished();
    void protectionChanged();
    void reconnectingChanged();
    void openChanged();

private:
    static bool active(const QPointer<Connection> &self) { return self && self->m_open; }
    void setStatus(TunnelStatus status);
    void setRunning(bool running);
    void setAwaitingHandshake(bool awaiting);
    void updateConnecting();
    void setPressLocked(bool locked);
    void didChangeAppLifecycleState(AppLifecycle::State state);
    // A disconnect was asked for: what is under way gives up.
    void disconnected();
    // The connect sequence's guard after each wait: still open, and no
    // disconnect since it started.
    static bool current(const QPointer<Connection> &self, quint64 epoch)
    {
        return active(self) && self->m_epoch == epoch;
    }

    QCoro::Task<> pressed();
    // The service's suggested server (connection_request.cpp).
    QCoro::Task<> getEasyConnect();
    // The connection attempt: configuration request, then the tunnel.
    QCoro::Task<> doConnect();
    static QCoro::Task<QString> buildConnectEndpoint();

    // The tunnel sequences (connection_tunnel.cpp).
    void initWireguard();
    QCoro::Task<> onStatusReport(QString text);
    // True when the service took the connect.
    QCoro::Task<bool> startWireguardConnection(QString cfg);
    // The stored split tunnelling choice as the connect's "apps" argument:
    // empty when split tunnelling is off or nothing chosen resolves.
    static QCoro::Task<QString> splitTunnelApps();
    static QCoro::Task<> disconnectWireguard(QPointer<TunnelPlugin> tunnel);

    // The one plug-in of the process; a handle holds nothing else.
    QPointer<TunnelPlugin> m_tunnel;
    TunnelStatus m_status = TunnelStatus::Unknown;
    std::optional<QString> m_lastReport;
    int m_holders = 0;
    bool m_open = false;
    // What open() subscribed to, undone by the last close().
    QList<QMetaObject::Connection> m_subscriptions;
    // Asked for the tunnel and not up yet: the sequence runs, or it is done
    // and the service's first handshake is awaited.
    bool m_connecting = false;
    bool m_running = false;
    bool m_awaitingHandshake = false;
    quint64 m_epoch = 0;
    int m_pressCount = 0;
    bool m_pressLocked = false;
    // Ends the press lock. A member rather than a wait inside pressed(): a
    // connection that goes away during the lock takes its timer with it
    // instead of leaving a suspended coroutine behind.
    QTimer m_pressUnlock;
    QString m_protocol = QStringLiteral("wireguard");
    QString m_wireguardConfig;
    QString m_serverAddress;
    ConnectionStatistics m_statistics;
};
