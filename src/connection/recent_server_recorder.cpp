/*
 * Listens to the tunnel's status reports and stores the selected server as a recent connection,
 * once for each time the tunnel comes up.
 */
#include "connection/recent_server_recorder.h"

#include "globals/app_globals.h"
#include "globals/saved_servers.h"

#include <QDateTime>

RecentServerRecorder::RecentServerRecorder(TunnelPlugin &tunnel, SavedServers &saved, QObject *parent)
    : QObject(parent), m_saved(saved)
{
    QObject::connect(&tunnel, &TunnelPlugin::statusReported, this, &RecentServerRecorder::onReport);
}

void RecentServerRecorder::onReport(const QString &text)
{
    if (m_lastReport == text)
        return;
    m_lastReport = text;
    const TunnelStatus status = tunnelStatusFromText(text);
    if (status == TunnelStatus::Connected && !m_up && !AppGlobals::selectedServerCode.isEmpty()) {
        SavedServer server;
        server.countryKey = AppGlobals::selectedServerCountryCode;
        server.code = AppGlobals::selectedServerCode;
        server.token = AppGlobals::selectedServerToken;
        server.location = AppGlobals::selectedServerLocation;
        server.flag = AppGlobals::selectedServerFlag;
        m_saved.recordConnection(server, QDateTime::currentDateTimeUtc());
    }
    // Other states leave m_up alone, so connected, some passing state, then connected again
    // records one entry; only a disconnect allows the next. It is set even when no server code was
    // selected.
    if (status == TunnelStatus::Connected || status == TunnelStatus::Disconnected)
        m_up = status == TunnelStatus::Connected;
}
