#pragma once

#include "platform/tunnel_plugin.h"

#include <QObject>
#include <optional>

class SavedServers;

// Keeps the recently connected servers: each time the tunnel service reports
// the tunnel up after it was not, the selected server (the one the connect
// button asked for) goes to the front of the recents. Follows the reports
// directly, like the notifications, so a home screen being replaced is not
// taken for a new connection.
class RecentServerRecorder : public QObject {
    Q_OBJECT

public:
    RecentServerRecorder(TunnelPlugin &tunnel, SavedServers &saved, QObject *parent = nullptr);

private:
    void onReport(const QString &text);

    SavedServers &m_saved;
    std::optional<QString> m_lastReport;
    bool m_up = false;
};
