#pragma once

#include "platform/tray_icon.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

// The tray through Qt's platform tray (StatusNotifierItem over D-Bus, or the
// X11 tray protocol); notifications go through the same icon. Lives apart
// from the core because it needs Qt Widgets.
class SystemTray : public TrayIcon, public DesktopNotifier {
    Q_OBJECT

public:
    explicit SystemTray(QObject *parent = nullptr);

    // False where the desktop has no tray: the client then runs without one.
    static bool available();
    // The icon of a state, for the tray and for pictures of it.
    static QIcon iconFor(TrayState state);

    void setState(TrayState state) override;
    void setToolTip(const QString &text) override;
    void setMenu(const TrayMenu &menu) override;
    void notify(const QString &title, const QString &text) override;

    // What the desktop shows: where the icon sits, its tooltip and its menu.
    QRect geometry() const { return m_icon.geometry(); }
    QString toolTip() const { return m_icon.toolTip(); }
    const QMenu &menu() const { return m_menu; }

private:
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QAction *m_show = nullptr;
    QAction *m_update = nullptr;
    QAction *m_connect = nullptr;
    QMenu m_connectTo;
    QAction *m_connectToAction = nullptr;
    QStringList m_favourites;
    QAction *m_quit = nullptr;
};
