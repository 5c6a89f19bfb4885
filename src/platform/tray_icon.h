#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The tunnel's look in the system tray. Blocked: the tunnel is not up and
// the tunnel service blocks the internet (a dropped tunnel, lockdown).
enum class TrayState { Disconnected, Connecting, Connected, Blocked };

// What the tray menu offers; the connect item mirrors the home screen's
// button (its label, and disabled while the button is busy or absent).
struct TrayMenu {
    QString showWindow;
    // "Update available" while an update waits (after the splash screen);
    // empty: no such item.
    QString update;
    QString connect;
    bool connectEnabled = false;
    // "Connect to": the favourite servers, one label each in starring order;
    // the submenu is left out when there are none.
    QString connectTo;
    QStringList favourites;
    bool favouritesEnabled = false;
    QString quit;
    bool operator==(const TrayMenu &) const = default;
};

// The system tray as the client uses it: one icon with a tooltip and a menu
// of three items (four while an update waits), with the favourites beneath
// "Connect to". The desktop implementation draws it with the platform's tray;
// tests drive a recording stand-in. An implementation only shows what it is
// given and reports the user's choices; it decides nothing.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setState(TrayState state) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setMenu(const TrayMenu &menu) = 0;

signals:
    void showWindowChosen();
    void updateChosen();
    void connectChosen();
    // The favourite at index of the last menu given.
    void favouriteChosen(int index);
    void quitChosen();
};

// A desktop notification: a short title and text, shown by the desktop and
// gone by itself. Implementations that have no way to notify do nothing.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const QString &title, const QString &text) = 0;
};
