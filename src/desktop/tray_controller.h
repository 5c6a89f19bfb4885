#pragma once

#include "platform/tray_icon.h"

#include <QObject>
#include <QPointer>

class HomeScreenDesktop;
class Navigator;
class UpdaterController;

// Keeps the tray in step with the home screen: the icon and tooltip follow
// the status the home screen shows (which follows the tunnel service's
// reports), and the menu's connect item presses the home screen's own
// connect button, so the press lock and the busy state apply unchanged.
// Without a home screen on the navigation stack (not signed in, start-up,
// forced update) the tray shows "disconnected" and cannot connect. While an
// update waits (followUpdater, splash screen gone) the menu offers it; the
// choice brings the window up with the update card over it.
class TrayController : public QObject {
    Q_OBJECT

public:
    TrayController(Navigator &navigator, TrayIcon &tray, QObject *parent = nullptr);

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

    Navigator &m_navigator;
    TrayIcon &m_tray;
    QPointer<UpdaterController> m_updater;
    QPointer<HomeScreenDesktop> m_home;
    TrayState m_state = TrayState::Disconnected;
};
