/*
 * Turns the tunnel's status texts into notifications by remembering whether it was last known to
 * be up and whether a disconnect was requested since. The request signal only sets a flag; the
 * next Disconnected report reads and clears it.
 */
#include "connection/tunnel_notifier.h"

#include "constants/product.h"
#include "globals/app_globals.h"
#include "platform/translations.h"

TunnelNotifier::TunnelNotifier(TunnelPlugin &tunnel, DesktopNotifier &notifier, QObject *parent)
    : QObject(parent), m_notifier(notifier)
{
    QObject::connect(&tunnel, &TunnelPlugin::statusReported, this, &TunnelNotifier::onReport);
    QObject::connect(&tunnel, &TunnelPlugin::disconnectRequested, this, [this] { m_downRequested = true; });
}

void TunnelNotifier::onReport(const QString &text)
{
    // The home screen drops repeated reports too; a repeat is no news.
    if (m_lastReport == text)
        return;
    m_lastReport = text;
    switch (tunnelStatusFromText(text)) {
    case TunnelStatus::Connected:
        if (!m_up) {
            m_up = true;
            // A request left over from before the tunnel came up must not mute a later drop.
            m_downRequested = false;
            QString body = translations::text("notification_connected");
            if (const qsizetype at = body.indexOf(QStringLiteral("{}")); at >= 0)
                body.replace(at, 2, AppGlobals::selectedServerLocation);
            m_notifier.notify(QLatin1String(productName), body);
        }
        break;
    case TunnelStatus::Disconnected:
        if (m_up && !m_downRequested)
            m_notifier.notify(QLatin1String(productName), translations::text("notification_connection_lost"));
        m_up = false;
        m_downRequested = false;
        break;
    // These leave m_up alone: connected, connecting, connected notifies once, while connected,
    // connecting, disconnected still counts as a lost connection.
    case TunnelStatus::Connecting:
    case TunnelStatus::Disconnecting:
    case TunnelStatus::Unknown:
        break;
    }
}
