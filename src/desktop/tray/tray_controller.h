#pragma once

#include "platform/tray_icon.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class HomeScreenDesktop;
class Navigator;
class SavedServers;
class UpdaterController;
struct SavedServer;

// Keeps the tray in step with the home screen: the icon and tooltip follow
// the status the home screen shows (which follows the tunnel service's
// reports; connected, the tooltip also says to which server and for how
// long), and the menu's connect item presses the home screen's own
// connect button, so the press lock applies unchanged; while connecting it
// offers Disconnect, which cancels the attempt as the window's Cancel does.
// Without a home screen on the navigation stack (not signed in, start-up,
// forced update) the tray shows "disconnected" and cannot connect. While an
// update waits (followUpdater, splash screen gone) the menu offers it; the
// choice brings the window up with the update card over it.
//
// Beneath "Connect to" it lists the favourite servers. Choosing one selects
// it as server selection would (a new home screen shows it) and connects to
// it; a tunnel that is up is taken down first, and the new one brought up
// once the tunnel service reports it down.
class TrayController : public QObject {
    Q_OBJECT

public:
    TrayController(Navigator &navigator, TrayIcon &tray, SavedServers *saved = nullptr,
                   QObject *parent = nullptr);

    // The root's updater, once it exists.
    void followUpdater(UpdaterController *updater);

    TrayState state() const { return m_state; }

signals:
    void showWindowRequested();
    void quitRequested();

private:
    void followStack();
    void refresh();
    void pressConnect();
    void openUpdate();
    QList<SavedServer> favouriteServers() const;
    void switchTo(int favourite);
    void connectWhenDown();

    Navigator &m_navigator;
    TrayIcon &m_tray;
    QPointer<UpdaterController> m_updater;
    QPointer<HomeScreenDesktop> m_home;
    QPointer<SavedServers> m_saved;
    // The home screen that is to connect once the tunnel is reported down.
    QPointer<HomeScreenDesktop> m_connectWhenDown;
    TrayState m_state = TrayState::Disconnected;
    QTimer m_minute; // rewrites the tooltip's connection time while connected
};
