#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

class Connection;
class Screen;
class Navigator;
class PreferenceStore;
class SavedServers;

// "Connect when the app starts": with the setting on, the first connection
// a screen on the navigation stack holds (the home screen's) connects once
// the tunnel service has said the tunnel is down — to the server the tunnel
// last came up on (the newest recent), or by easy connect when there is
// none. It presses that connection's own button, so the press lock and the
// busy state apply. A tunnel already up or on its way, or a screen that goes
// before the service answers, ends it: it never acts twice in one run.
class AutoConnect : public QObject {
    Q_OBJECT

public:
    AutoConnect(Navigator &navigator, PreferenceStore &store, SavedServers *saved, QObject *parent = nullptr);

    // Reads the setting and, when it is on, chooses the server and waits for
    // the first home screen.
    QCoro::Task<> start();
    // Whether it has pressed connect, or has given up.
    bool isDone() const { return m_done; }

signals:
    void done(bool connected);

private:
    void followStack();
    void onStatus();
    void finish(bool connected);

    Navigator &m_navigator;
    PreferenceStore &m_store;
    QPointer<SavedServers> m_saved;
    QPointer<Screen> m_screen;
    QPointer<Connection> m_connection;
    bool m_done = false;
};
