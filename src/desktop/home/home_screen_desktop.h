#pragma once

#include "connection/connection.h"
#include "utils/screen.h"

#include <QCoroTask>
#include <QPointer>
#include <boost/json/object.hpp>
#include <optional>

// The signed-in user's main screen: the selected server, whether the tunnel
// is up, and one button that connects or disconnects. It draws the state of
// the process's Connection (connection/connection.h), which it holds open
// while it is on the navigation stack, and turns the user's presses into the
// connection's calls. The connected look follows only the tunnel service's status
// reports, never the outcome of the screen's own requests.
class HomeScreenDesktop : public Screen {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY tunnelStatusChanged)
    Q_PROPERTY(QString tunnelStatus READ tunnelStatusText NOTIFY tunnelStatusChanged)
    // From the press until the first handshake (or a failure): the button
    // cancels meanwhile.
    Q_PROPERTY(bool connecting READ isConnecting NOTIFY connectingChanged)
    Q_PROPERTY(bool pressLocked READ isPressLocked NOTIFY pressLockedChanged)
    Q_PROPERTY(QString serverFlagUrl READ serverFlagUrl NOTIFY selectionChanged)
    Q_PROPERTY(QString serverFlagText READ serverFlagText NOTIFY selectionChanged)
    Q_PROPERTY(QString serverLocation READ serverLocation NOTIFY selectionChanged)
    Q_PROPERTY(QString serverCode READ serverCode NOTIFY selectionChanged)
    // The tunnel service blocks traffic outside the tunnel while the tunnel
    // is not up, and whether that is lockdown mode's doing.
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
    static QString viewFile() { return QStringLiteral("desktop/home/HomeScreenDesktopView.qml"); }
    QString viewPath() const override { return viewFile(); }

    Connection &connection() { return *m_connection; }
    bool isConnected() const { return m_connection->isConnected(); }
    TunnelStatus tunnelStatus() const { return m_connection->status(); }
    QString tunnelStatusText() const { return tunnelStatusName(m_connection->status()); }
    bool isConnecting() const { return m_connection->isConnecting(); }
    bool isPressLocked() const { return m_connection->isPressLocked(); }
    bool isInternetBlocked() const { return m_connection->isInternetBlocked(); }
    bool isLockdown() const { return m_connection->isLockdown(); }
    int pressCount() const { return m_connection->pressCount(); }
    ConnectionStatistics *statistics() { return m_connection->statistics(); }
    bool isReconnecting() const { return m_connection->isReconnecting(); }

    // The selected server as the card shows it: a flag image when a country
    // code is known and the application carries its flag, else the flag text.
    QString serverFlagUrl() const;
    QString serverFlagText() const;
    QString serverLocation() const;
    QString serverCode() const;

    // The connect button (see Connection::press): connects, disconnects, or
    // while connecting cancels.
    Q_INVOKABLE void pressConnect() { m_connection->press(); }
    // The server card and the server-code button: server selection on top.
    Q_INVOKABLE void openServerSelection();
    // The blocked banner's way out (see Connection::unblockInternet).
    Q_INVOKABLE void unblockInternet() { m_connection->unblockInternet(); }

    static std::optional<QString> adoptServer(const boost::json::object &data)
    {
        return Connection::adoptServer(data);
    }

signals:
    void tunnelStatusChanged();
    void connectingChanged();
    void pressLockedChanged();
    void selectionChanged();
    void pressFinished();
    void protectionChanged();
    void reconnectingChanged();

private:
    // The process's connection (AppContext), or where there is none one of
    // the screen's own, a child it takes with it.
    QPointer<Connection> m_connection;
};
