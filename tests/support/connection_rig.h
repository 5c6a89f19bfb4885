#pragma once

// The rig of the connection tests: a scripted HTTPS service, the tunnel
// service double, a preference store, the navigator and the notice host,
// all installed in the application context; and the console and the alerts
// recorded.

#include "connection/connection.h"
#include "fixtures/https_fixture.h"
#include "fixtures/tunnel_double.h"
#include "globals/app_globals.h"
#include "globals/saved_servers.h"
#include "platform/app_lifecycle.h"
#include "platform/local_tunnel_plugin.h"
#include "support/test_support.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QTest>
#include <memory>

namespace testsupport {

// Kept on single lines: moc's lexer loses its way in multi-line raw strings.
// An easy-connect answer, and a refusal that alerts nothing.
inline const QByteArray kEasy =
    R"({"status":{"status":"success"},"data":{"flag":"DE-FLAG","location":"Frankfurt, Germany",)"
    R"("country_code":"DE","city_code":"FRA","code":"de-fra-1","server_token":"tokDE1"}})";
inline const QByteArray kRefused = R"({"status":{"status":"error","message":"no","errors":[]}})";

struct ConnectionRig {
    HttpsFixture server;
    TunnelServiceDouble tunnelService;
    TempPreferences prefs;
    // The process's one connection, as main makes it (before the screens
    // that hold it, so that it outlives them).
    std::unique_ptr<Connection> connection;
    Navigator navigator;
    NoticeHost notices;
    AppLifecycle lifecycle;
    std::unique_ptr<LocalTunnelPlugin> tunnel;
    std::unique_ptr<SavedServers> saved;
    ConsoleCapture console;
    QStringList alerts;

    // False when a socket or the server could not be set up.
    bool start()
    {
        if (!server.start() || !tunnelService.start())
            return false;
        server.route("HEAD", "/probe", HttpsFixture::text(204, "text/plain", {}));
        AppConfig config = AppConfig::fromBuild();
        config.apiHost = config.updateHost = server.hostAndPort();
        config.caFile = server.caFile();
        config.probeUrls = {server.url("/probe")};
        config.tunnelSocket = tunnelService.channelName();
        AppConfig::set(config);
        AppGlobals::reset();
        tunnel = std::make_unique<LocalTunnelPlugin>(LocalTunnelPlugin::defaultChannelName(),
                                                     TunnelSettings::fromBuild());
        QObject::connect(&notices, &NoticeHost::changed, [this] {
            if (notices.isShown() && notices.serial() > alerts.size())
                alerts << notices.message();
        });
        saved = std::make_unique<SavedServers>(*prefs.store);
        AppContext ctx;
        ctx.savedServers = saved.get();
        ctx.navigator = &navigator;
        ctx.notices = &notices;
        ctx.preferences = prefs.store.get();
        ctx.tunnel = tunnel.get();
        ctx.lifecycle = &lifecycle;
        AppContext::install(ctx);
        connection = std::make_unique<Connection>();
        ctx.connection = connection.get();
        AppContext::install(ctx);
        return true;
    }

    ~ConnectionRig()
    {
        settleNetwork();
        AppContext::install({});
    }

    // The console without the connectivity check's own lines.
    QStringList lines() const
    {
        QStringList out;
        for (const QString &l : console.lines)
            if (l != u"true" || (!out.isEmpty() && out.last() == u"Tunnel Kontrol"))
                out << l;
        return out;
    }
};

} // namespace testsupport
