#pragma once

#include "desktop/connection_statistics.h"
#include "platform/app_lifecycle.h"
#include "platform/tunnel_plugin.h"
#include "utils/screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <boost/json/object.hpp>
#include <optional>

// The signed-in user's main screen: the selected server, whether the tunnel
// is up, and one button that connects or disconnects. The connected look
// follows only the tunnel service's status reports, never the outcome of the
// screen's own requests. Opening it (being put on the navigation stack)
// prepares the tunnel plug-in, subscribes to its reports and, when no server
// is chosen yet, asks the service for one.
class HomeScreenDesktop : public Screen {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY tunnelStatusChanged)
    Q_PROPERTY(QString tunnelStatus READ tunnelStatusText NOTIFY tunnelStatusChanged)
    Q_PROPERTY(bool connecting READ isConnecting NOTIFY connectingChanged)
    Q_PROPERTY(bool pressLocked READ isPressLocked NOTIFY pressLockedChanged)
    Q_PROPERTY(QString serverFlagUrl READ serverFlagUrl NOTIFY selectionChanged)
    Q_PROPERTY(QString serverFlagText READ serverFlagText NOTIFY selectionChanged)
    Q_PROPERTY(QString serverLocation READ serverLocation NOTIFY selectionChanged)
    Q_PROPERTY(QString serverCode READ serverCode NOTIFY selectionChanged)
    // The tunnel service blocks traffic outside the tunnel while the tunnel
    // is not up (see TunnelPlugin::internetBlocked), and whether that is
    // lockdown mode's doing.
    Q_PROPERTY(bool internetBlocked READ isInternetBlocked NOTIFY protectionChanged)
    Q_PROPERTY(bool lockdown READ isLockdown NOTIFY protectionChanged)
    // The block under the server card while connected.
    Q_PROPERTY(ConnectionStatistics *statistics READ statistics CONSTANT)
    // The server stopped answering and the client is bringing the tunnel
    // back on its own; the button disconnects meanwhile.
    Q_PROPERTY(bool reconnecting READ isReconnecting NOTIFY reconnectingChanged)

public:
    explicit HomeScreenDesktop(QObject *parent = nullptr);
    ~HomeScreenDesktop() override;
    QString viewPath() const override { return QStringLiteral("desktop/HomeScreenDesktopView.qml"); }

    bool isConnected() const { return m_tunnelStatus == TunnelStatus::Connected; }
    TunnelStatus tunnelStatus() const { return m_tunnelStatus; }
    QString tunnelStatusText() const { return tunnelStatusName(m_tunnelStatus); }
    bool isConnecting() const { return m_connecting; }
    bool isPressLocked() const { return m_pressLocked; }
    bool isInternetBlocked() const { return m_tunnel && m_tunnel->internetBlocked(); }
    bool isLockdown() const
    {
        return m_tunnel && m_tunnel->lastProtection() && m_tunnel->lastProtection()->lockdown;
    }
    int pressCount() const { return m_pressCount; }
    ConnectionStatistics *statistics() { return &m_statistics; }
    bool isReconnecting() const;

    // The selected server as the card shows it: a flag image when a country
    // code is known and the application carries its flag, else the flag text.
    QString serverFlagUrl() const;
    QString serverFlagText() const;
    QString serverLocation() const;
    QString serverCode() const;

    // The connect button. While a connection attempt runs it only writes
    // "process is active"; otherwise it counts towards the press lock and
    // connects or disconnects. finished() tells when the press has done all
    // it will do (a fifth press: when its lock has ended).
    Q_INVOKABLE void pressConnect();
    // The server card and the server-code button: server selection on top.
    Q_INVOKABLE void openServerSelection();
    // The blocked banner's way out after a drop the user did not ask for:
    // tells the service that the user is done with the tunnel, so its block
    // goes and traffic flows without the VPN. Does nothing under lockdown
    // (which blocks on purpose) or when nothing is blocked.
    Q_INVOKABLE void unblockInternet();

    // Fills the selection from a service answer's "data", member by member in
    // the order flag, location, country code, (city code, checked only), code,
    // token. Stops at the first member that is missing or not a text and says
    // which; what was filled before it stays.
    static std::optional<QString> adoptServer(const boost::json::object &data);

signals:
    void tunnelStatusChanged();
    void connectingChanged();
    void pressLockedChanged();
    void selectionChanged();
    void pressFinished();
    void protectionChanged();
    void reconnectingChanged();

private:
    void open();
    void close();
    void setTunnelStatus(TunnelStatus status);
    void setConnecting(bool connecting);
    void setPressLocked(bool locked);

    QCoro::Task<> press();
    QCoro::Task<> getEasyConnect();
    // The connect button's connection attempt (a private "connect" would hide
    // QObject::connect in this class).
    QCoro::Task<> doConnect();
    static QCoro::Task<QString> buildConnectEndpoint();
    void didChangeAppLifecycleState(AppLifecycle::State state);

    // The tunnel sequences (home_screen_tunnel.cpp).
    void initWireguard();
    QCoro::Task<> onStatusReport(QString text);
    static QCoro::Task<> startWireguardConnection(QPointer<TunnelPlugin> tunnel, QString cfg);
    // The stored split tunnelling choice as the connect's "apps" argument:
    // empty when split tunnelling is off or nothing chosen resolves.
    static QCoro::Task<QString> splitTunnelApps();
    static QCoro::Task<> disconnectWireguard(QPointer<TunnelPlugin> tunnel);
    static QCoro::Task<> doDisconnect(QPointer<TunnelPlugin> tunnel);

    // The one plug-in of the process; a handle holds nothing else.
    QPointer<TunnelPlugin> m_tunnel;
    TunnelStatus m_tunnelStatus = TunnelStatus::Unknown;
    std::optional<QString> m_lastReport;
    bool m_opened = false;
    bool m_connecting = false;
    int m_pressCount = 0;
    bool m_pressLocked = false;
    // Ends the press lock. A member rather than a wait inside press(): a
    // screen that goes away during the lock takes its timer with it instead
    // of leaving a suspended coroutine behind.
    QTimer m_pressUnlock;
    QString m_protocol = QStringLiteral("wireguard");
    QString m_wireguardConfig;
    QString m_serverAddress;
    ConnectionStatistics m_statistics;
};
