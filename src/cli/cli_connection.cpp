// The tool's connection commands: status, connect, disconnect and the two
// protection settings, through the connection feature and the tunnel
// plug-in the window uses.

#include "cli/cli_output.h"
#include "cli/cli_servers.h"
#include "cli/cli_tool.h"

#include "connection/connection.h"
#include "connection/protection.h"
#include "connection/recent_server_recorder.h"
#include "globals/app_globals.h"
#include "globals/saved_servers.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "platform/tunnel_plugin.h"
#include "platform/tunnel_wire.h"
#include "servers/server_catalogue.h"
#include "utils/app_context.h"
#include "utils/time_limits.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

namespace json = boost::json;

namespace cli {

namespace {

// The length is passed along, so the text is copied whole even if it contains a null character.
json::value str(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return json::string(bytes.constData(), size_t(bytes.size()));
}

QString say(const char *key) { return translations::text(key); }
// Puts the value in place of each "{}" of the translated text.
QString say(const char *key, const QString &value) { return say(key).replace(QStringLiteral("{}"), value); }

QString onOff(bool on) { return say(on ? "cli_on" : "cli_off"); }

// The state's name in --json, and its words for people.
const char *stateName(TunnelStatus status, bool blocking)
{
    switch (status) {
    case TunnelStatus::Connected:
        return "connected";
    case TunnelStatus::Connecting:
        return "connecting";
    case TunnelStatus::Disconnecting:
        return "disconnecting";
    case TunnelStatus::Disconnected:
        // Only a disconnected tunnel can be reported as blocked; in the other states the blocking
        // flag does not change the name.
        return blocking ? "blocked" : "disconnected";
    case TunnelStatus::Unknown:
        break;
    }
    // Reached for Unknown through the break. The switch has no default, which lets a compiler warn
    // when a new status is not handled.
    return "unknown";
}

// Works from the name stateName() returned, so the table and the JSON output cannot disagree about
// the state. A name not listed here, "unknown" included, reads as the service not running.
QString stateWords(const QString &name)
{
    if (name == u"connected")
        return say("connected");
    if (name == u"connecting")
        return say("connecting");
    if (name == u"disconnecting")
        return say("cli_state_disconnecting");
    if (name == u"blocked")
        return say("internet_blocked");
    if (name == u"disconnected")
        return say("disconnected");
    return say("cli_service_not_running");
}

// Runs the event loop until done() holds or limit has passed (zero: no
// limit); true when done() held.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit, Connection &connection)
{
    // Asked before the loop starts: if the condition already holds, there may be no further signal
    // to end the wait.
    if (done())
        return true;
    // A nested loop: the caller stays on the stack instead of suspending, while timers, signals
    // and other coroutines go on running. Objects the caller uses can therefore change during the
    // wait.
    QEventLoop loop;
    // The signals are only a reason to ask done() again; what they carry is not looked at. Since
    // loop is the context object of these connections, they end with it on return, and the
    // references captured here are not used afterwards.
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(&connection, &Connection::statusChanged, &loop, check);
    QObject::connect(&connection, &Connection::connectingChanged, &loop, check);
    QObject::connect(&connection, &Connection::pressFinished, &loop, check);
    QObject::connect(&connection, &Connection::selectionChanged, &loop, check);
    // Queued, so done() is asked only after the emission is over and the directly connected
    // handlers, such as the one in connect() that fills in the failure text, have run.
    if (TunnelPlugin *tunnel = AppContext::get().tunnel)
        QObject::connect(tunnel, &TunnelPlugin::connectFailed, &loop, check, Qt::QueuedConnection);
    // Started only for a limit above zero; otherwise the loop ends through done() alone.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (limit.count() > 0)
        deadline.start(limit);
    loop.exec();
    // Asked once more because the deadline ends the loop as well. A condition that came true just
    // as the time ran out still counts as met.
    return done();
}

} // namespace

// Gathers what the tunnel service, the preference store and the saved servers know, then writes it
// as JSON or as a table. A service that does not answer is a result to report and not a failure:
// the command still returns 0 and still shows whether an account is signed in.
QCoro::Task<int> Tool::status()
{
    TunnelPlugin *tunnel = AppContext::get().tunnel;
    PreferenceStore &store = AppContext::preferenceStore();
    const TunnelAnswer answer = co_await tunnel->status();
    const bool running = answer.ok();
    // An answer that failed, or whose result is not a string, becomes Unknown rather than being
    // read as disconnected.
    const TunnelStatus status =
        running && answer.result.is_string()
            ? tunnelStatusFromText(QString::fromUtf8(answer.result.get_string().data(),
                                                     qsizetype(answer.result.get_string().size())))
            : TunnelStatus::Unknown;
    std::optional<TunnelProtection> protection;
    std::optional<TunnelStatistics> statistics;
    // Without a running service both optionals stay empty, and the output below leaves their
    // values out or writes null. Statistics are asked for only while the tunnel is connected.
    if (running) {
        const TunnelAnswer protectionAnswer = co_await tunnel->protection();
        protection = TunnelProtection::fromJson(protectionAnswer.result);
        if (status == TunnelStatus::Connected) {
            const TunnelAnswer statisticsAnswer = co_await tunnel->statistics();
            statistics = TunnelStatistics::fromJson(statisticsAnswer.result);
        }
    }
    // An empty stored token counts as signed out, the same as none at all.
    const std::optional<QString> token = co_await store.readText(prefkeys::deviceToken);
    const bool signedIn = token && !token->isEmpty();
    // The server is the one last recorded as connected, by the window or by
    // this tool: the tunnel service knows the endpoint, not the catalogue's name.
    std::optional<SavedServer> server;
    if (status == TunnelStatus::Connected || status == TunnelStatus::Connecting) {
        SavedServers saved(store);
        co_await saved.load();
        if (!saved.recents().isEmpty())
            server = saved.recents().first();
    }
    // If the protection settings could not be read, blocking is taken as false, so a disconnected
    // tunnel is then named "disconnected" and not "blocked".
    const QString state = QString::fromLatin1(stateName(status, protection && protection->blocking));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // lastHandshake is in seconds since the epoch, and zero or less means there is no handshake to
    // report. With now at 1000, a handshake at 970 gives an age of 30; one at 1005, possible when
    // the clock was set back, gives 0 instead of -5.
    const std::optional<qint64> handshakeAge = statistics && statistics->lastHandshake > 0
                                                   ? std::optional(std::max<qint64>(0, now - statistics->lastHandshake))
                                                   : std::nullopt;
    // Given only when connected. While connecting, the server is shown, but its recorded time
    // would belong to an earlier connection.
    const std::optional<QDateTime> since =
        status == TunnelStatus::Connected && server && server->connectedAt.isValid() ? std::optional(server->connectedAt)
                                                                                     : std::nullopt;

    // Each key is written whatever the state, with null for an unknown value, so a script can rely
    // on the same set of keys. The time is in UTC in ISO format here, while the table below shows
    // local time in the user's short format.
    if (m_inv.json) {
        json::object connection{{"state", str(state)}, {"serviceRunning", running}};
        connection["server"] = server ? json::value(json::object{{"location", str(server->location)},
                                                                 {"code", str(server->code)},
                                                                 {"countryCode", str(server->countryKey)}})
                                      : json::value(nullptr);
        connection["since"] = since ? str(since->toUTC().toString(Qt::ISODate)) : json::value(nullptr);
        connection["handshakeAgeSeconds"] = handshakeAge ? json::value(*handshakeAge) : json::value(nullptr);
        connection["rxBytes"] = statistics ? json::value(statistics->rxBytes) : json::value(nullptr);
        connection["txBytes"] = statistics ? json::value(statistics->txBytes) : json::value(nullptr);
        json::value protectionValue = nullptr;
        if (protection)
            protectionValue = json::object{{"lockdown", protection->lockdown},
                                           {"allowLan", protection->allowLan},
                                           {"blocking", protection->blocking}};
        outJson(json::object{{"connection", std::move(connection)},
                             {"protection", std::move(protectionValue)},
                             {"account", json::object{{"signedIn", signedIn}}}});
        co_return 0;
    }
    // In the table, a value that is not known has its row left out instead of being shown as
    // empty.
    QList<QStringList> rows;
    rows << QStringList{say("cli_label_connection"), stateWords(state)};
    if (server)
        rows << QStringList{say("cli_label_server"),
                            server->code.isEmpty() ? server->location
                                                   : server->location + QStringLiteral(" (") + server->code + u')'};
    if (since)
        rows << QStringList{say("cli_label_since"), QLocale().toString(since->toLocalTime(), QLocale::ShortFormat)};
    // The label stays even before the first handshake, with the word for none, since the byte
    // counts are known by then.
    if (statistics) {
        rows << QStringList{say("cli_label_handshake"),
                            handshakeAge ? say("cli_seconds_ago", QString::number(*handshakeAge)) : say("cli_none")};
        rows << QStringList{say("statistics_download"), byteCount(statistics->rxBytes)};
        rows << QStringList{say("statistics_upload"), byteCount(statistics->txBytes)};
    }
    if (protection) {
        rows << QStringList{say("lockdown_mode"), onOff(protection->lockdown)};
        rows << QStringList{say("allow_lan"), onOff(protection->allowLan)};
        rows << QStringList{say("cli_label_blocking"), onOff(protection->blocking)};
    }
    rows << QStringList{say("cli_label_account"), say(signedIn ? "cli_signed_in_state" : "cli_signed_out_state")};
    out(columns(rows));
    co_return 0;
}

// Selects a server, takes down a tunnel that is already up if a query asks for another server,
// then drives a Connection with press() as a user would. It returns 0 once the attempt is under
// way, or with --wait once the tunnel is connected; otherwise it returns 1 or goes through fail().
QCoro::Task<int> Tool::connect()
{
    // Checked from left to right: without a sign-in, the service is not asked at all.
    if (!co_await requireSignIn() || !co_await requireService())
        co_return 1;
    PreferenceStore &store = AppContext::preferenceStore();
    TunnelPlugin *tunnel = AppContext::get().tunnel;
    SavedServers saved(store);
    // Must finish before recents() is read below and before the recorder is handed the list.
    co_await saved.load();

    // value(0) gives an empty string when no word was typed; the parser lets at most one through.
    const QString query = m_inv.words.value(0);
    if (!query.isEmpty()) {
        progress(say("cli_loading_servers"));
        const std::optional<ServersModel> catalogue = co_await servercatalogue::fetch();
        if (!catalogue || !catalogue->data || !catalogue->data->countries)
            co_return fail(say("cli_servers_unavailable"));
        const std::vector<ServerRow> rows = flatten(*catalogue);
        // Comes before the pick, so the full list is passed on even when the query matches
        // nothing.
        keepForCompletion(rows);
        const Pick chosen = pick(rows, query);
        // Without a server, the countries tell the two cases apart: none means nothing matched,
        // some mean the query fits several places, which are then listed for the user to narrow it
        // down.
        if (!chosen.server) {
            err(chosen.countries.isEmpty()
                    ? say("cli_no_server_matches", query)
                    : say("cli_query_ambiguous", query) + u' ' + chosen.countries.join(QStringLiteral(", ")));
            co_return 1;
        }
        SavedServer server;
        server.countryKey = chosen.server->countryKey;
        server.code = chosen.server->code;
        server.token = chosen.server->token;
        server.location = chosen.server->location;
        server.flag = chosen.server->flag;
        selectSavedServer(server);
    } else if (!saved.recents().isEmpty()) {
        // No query: the first of the recent servers is used. With no recent one either, the
        // selection stays as it was, and an empty one is waited for further down.
        selectSavedServer(saved.recents().first());
    }

    // Already up: a query names where to go instead, else there is nothing to do.
    const TunnelAnswer now = co_await tunnel->status();
    // Only "connected" counts as up. A tunnel that is still connecting goes through the normal
    // path below, even without a query.
    const bool up = now.ok() && now.result.is_string() && now.result.get_string() == "connected";
    if (up && query.isEmpty()) {
        out(say("connected"));
        co_return 0;
    }
    // Awaited, so the request to disconnect is over before the new attempt starts.
    if (up)
        co_await tunnel->disconnectTunnel();

    // Created before press(), so it is already there when the tunnel comes up. Locals are
    // destroyed in reverse order: the connection goes first, then the recorder, and the saved
    // servers it was given last.
    RecentServerRecorder recorder(*tunnel, saved);
    Connection connection;
    connection.open();
    // Without a server of its own choosing, the service suggests one.
    if (AppGlobals::selectedServerToken.isEmpty())
        waitUntil([] { return !AppGlobals::selectedServerToken.isEmpty(); }, timelimits::tunnelRequest() * 4,
                  connection);
    // Read only after the wait above, which may have filled in the selection. The code stands in
    // when the server has no location text.
    const QString where = AppGlobals::selectedServerLocation.isEmpty() ? AppGlobals::selectedServerCode
                                                                       : AppGlobals::selectedServerLocation;
    progress(say("cli_connecting_to", where));

    // Serves as both message and flag: as long as it is empty, the service has reported no
    // failure. The handler is connected before press(), so an early failure is not missed.
    QString failure;
    QObject::connect(tunnel, &TunnelPlugin::connectFailed, &connection, [&failure](const QString &reason) {
        failure = say(reason == QLatin1String(tunnelwire::serverSilentError) ? "connection_server_no_answer"
                                                                             : "connection_failed");
    });
    // Connected before press() as well, since the signal may come while press() is still running;
    // waitUntil() then finds the flag set and returns at once.
    bool pressDone = false;
    QObject::connect(&connection, &Connection::pressFinished, &connection, [&pressDone] { pressDone = true; });
    connection.press();
    // The empty limit is zero, that is no deadline: this wait ends only with pressFinished.
    waitUntil([&] { return pressDone; }, {}, connection);
    // A press that was accepted leaves the state at Connecting or already at Connected. Any other
    // state means the attempt ended here, with the service's reason if one came in.
    if (connection.state() != Connection::State::Connecting && connection.state() != Connection::State::Connected) {
        connection.close();
        co_return fail(failure.isEmpty() ? say("connection_failed") : failure);
    }
    // Without --wait, success only means that the attempt was started: the message says
    // connecting, not connected, and a later failure does not show in the exit code.
    if (!m_inv.wait) {
        out(say("cli_connecting_to", where));
        connection.close();
        co_return 0;
    }
    // The first handshake, a failure the service reports, or the limit: a
    // tunnel that never shakes hands is given up rather than waited for.
    const bool settled = waitUntil(
        [&] { return connection.state() == Connection::State::Connected || !failure.isEmpty() ||
                     connection.state() == Connection::State::NotConnected ||
                     connection.state() == Connection::State::Blocked; },
        timelimits::firstHandshake(), connection);
    // Tested before settled and failure, so a tunnel that is up counts as success whatever else
    // was reported on the way.
    if (connection.state() == Connection::State::Connected) {
        out(say("cli_connected_to", where));
        connection.close();
        co_return 0;
    }
    // Not settled means that none of the end states held at the deadline, so the attempt is still
    // open and has to be called off before leaving.
    if (!settled) {
        connection.press(); // cancels: the service is told to disconnect
        failure = say("connection_server_no_answer");
    }
    connection.close();
    // The text is empty when the attempt ended as not connected or blocked without a reason from
    // the service; the general message is used then.
    co_return fail(failure.isEmpty() ? say("connection_failed") : failure);
}

// Asks for the service but not for a sign-in, so a tunnel can still be taken down after signing
// out.
QCoro::Task<int> Tool::disconnect()
{
    if (!co_await requireService())
        co_return 1;
    const TunnelAnswer answer = co_await AppContext::get().tunnel->disconnectTunnel();
    if (!answer.ok())
        co_return fail(say("cli_disconnect_failed") + QStringLiteral(" (") + *answer.error + u')');
    out(say("disconnected"));
    co_return 0;
}

// Serves both "lockdown" and "allow-lan"; the command name decides which of the two settings is
// changed.
QCoro::Task<int> Tool::protection()
{
    const bool lockdown = m_inv.command == u"lockdown";
    if (!co_await requireService())
        co_return 1;
    // Whatever is not "on" would count as off; this relies on the parser having let only "on" or
    // "off" through.
    const bool on = m_inv.words.value(0) == u"on";
    Protection protection;
    protection.listen();
    // Only the setting named by the command gets a value, the other is passed as nullopt.
    // "lockdown on" calls change(true, nullopt), and "allow-lan off" calls change(nullopt, false).
    const bool taken = co_await protection.change(lockdown ? std::optional(on) : std::nullopt,
                                                  lockdown ? std::nullopt : std::optional(on));
    if (!taken)
        co_return fail(say("protection_change_failed"));
    // Prints the value the Protection object holds after the change, not the word that was typed.
    out(columns({{say(lockdown ? "lockdown_mode" : "allow_lan"), onOff(lockdown ? protection.lockdown()
                                                                                : protection.allowLan())}}));
    co_return 0;
}

} // namespace cli
