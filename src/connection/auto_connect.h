#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

class Connection;
class PreferenceStore;
class SavedServers;

// "Connect when the app starts": with the setting on, the process's
// connection (AppContext) connects once it is open (the signed-in home
// screen holds it) and the tunnel service has said the tunnel is down — to
// the server the tunnel last came up on (the newest recent), or by easy
// connect when there is none. It presses the connection's own button, so the
// press lock and the connecting state apply. A tunnel already up or on its
// way, or a connection let go before the service answers, ends it: it never
// acts twice in one run.
class AutoConnect : public QObject {
    Q_OBJECT

public:
    AutoConnect(PreferenceStore &store, SavedServers *saved, QObject *parent = nullptr);

    // Reads the setting and, when it is on, chooses the server and waits for
    // the connection to be opened (the first home screen).
    QCoro::Task<> start();
    // Whether it has pressed connect, or has given up.
    bool isDone() const { return m_done; }

signals:
    void done(bool connected);

private:
    void onOpenChanged();
    void onStatus();
    void finish(bool connected);

    PreferenceStore &m_store;
    QPointer<SavedServers> m_saved;
    QPointer<Connection> m_connection;
    bool m_wasOpen = false;
    bool m_done = false;
};
