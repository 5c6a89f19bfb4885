#pragma once

#include "platform/tray_icon.h"
#include "platform/tunnel_plugin.h"

#include <QObject>
#include <QPointer>

// Tells the user, by a desktop notification, when the tunnel comes up and
// when it goes down without being asked to: the tunnel service reported
// "disconnected" after "connected" and the client sent no "disconnect" in
// between (a dropped link, the service stopped, the interface removed).
// Follows the tunnel service's reports directly, so a home screen being
// replaced (a new one starts as "unknown") is not mistaken for a drop.
class TunnelNotifier : public QObject {
    Q_OBJECT

public:
    TunnelNotifier(TunnelPlugin &tunnel, DesktopNotifier &notifier, QObject *parent = nullptr);

private:
    void onReport(const QString &text);

    DesktopNotifier &m_notifier;
    std::optional<QString> m_lastReport;
    bool m_up = false;
    bool m_downRequested = false;
};
