#pragma once

#include "platform/tunnel_service_log.h"

#include <QPointer>
#include <boost/json/value.hpp>

class TunnelPlugin;

// The tunnel service's recent lines through the tunnel plug-in's "log"
// request. A service that fails the request (absent, or one that does not
// know it yet) or answers with anything but {"lines":[texts…]} gives none.
class PluginServiceLog final : public TunnelServiceLog {
public:
    explicit PluginServiceLog(TunnelPlugin *tunnel) : m_tunnel(tunnel) {}

    QCoro::Task<std::optional<QStringList>> recentLines() override;

    // The lines of an answer's result; nothing unless every one is a text.
    static std::optional<QStringList> linesFrom(const boost::json::value &result);

private:
    QPointer<TunnelPlugin> m_tunnel;
};
