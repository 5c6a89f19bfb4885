/*
 * Mirrors the home screen's tunnel status in the tray and turns menu choices into presses of that
 * screen's connect button. Signals from the navigator, home screen, tunnel, favourites, updater
 * and language service lead to refresh(), which works out state, tooltip and menu afresh instead
 * of patching them. followStack() decides which home screen is followed, and the others reach it
 * through m_home. Choosing a favourite while the tunnel is up takes two steps, with
 * m_connectWhenDown holding the screen that connects once the old tunnel is down.
 */
#include "desktop/tray/tray_controller.h"

#include "constants/product.h"
#include "connection/connection_statistics.h"
#include "desktop/home/home_screen_desktop.h"
#include "globals/app_globals.h"
#include "globals/saved_servers.h"
#include "platform/localization.h"
#include "platform/translations.h"
#include "platform/tunnel_plugin.h"
#include "updater/updater_controller.h"
#include "utils/app_context.h"
#include "utils/navigator.h"

TrayController::TrayController(Navigator &navigator, TrayIcon &tray, SavedServers *saved, QObject *parent)
    : QObject(parent), m_navigator(navigator), m_tray(tray), m_saved(saved)
{
    if (saved)
        QObject::connect(saved, &SavedServers::changed, this, &TrayController::refresh);
    QObject::connect(&m_tray, &TrayIcon::favouriteChosen, this, &TrayController::switchTo);
    QObject::connect(&m_navigator, &Navigator::changed, this, &TrayController::followStack);
    QObject::connect(&m_tray, &TrayIcon::showWindowChosen, this, &TrayController::showWindowRequested);
    QObject::connect(&m_tray, &TrayIcon::quitChosen, this, &TrayController::quitRequested);
    QObject::connect(&m_tray, &TrayIcon::connectChosen, this, &TrayController::pressConnect);
    QObject::connect(&m_tray, &TrayIcon::updateChosen, this, &TrayController::openUpdate);
    // Only the interval is set here, 60,000 ms; refresh() starts and stops the timer.
    m_minute.setInterval(60 * 1000);
    QObject::connect(&m_minute, &QTimer::timeout, this, &TrayController::refresh);
    if (LocalizationService *l10n = AppContext::get().localization)
        QObject::connect(l10n, &LocalizationService::localeChanged, this, &TrayController::refresh);
    // The firewall blocks whether or not a home screen is shown.
    if (TunnelPlugin *tunnel = AppContext::get().tunnel)
        QObject::connect(tunnel, &TunnelPlugin::protectionChanged, this, &TrayController::refresh);
    // The navigator's signal tells only of later changes, so the first picture is drawn by hand.
    followStack();
}

void TrayController::followStack()
{
    // The home screen may sit below a pushed screen (server selection); it
    // still owns the button then.
    HomeScreenDesktop *home = nullptr;
    // The loop runs on after a match, so with several mounted home screens the last in the stack's
    // order is taken.
    for (Screen *screen : m_navigator.stack())
        if (auto *h = qobject_cast<HomeScreenDesktop *>(screen); h && h->isMounted())
            home = h;
    // Connections move only when the home screen differs. Connecting the same one again on each
    // stack change would pile up duplicates and run refresh() several times for one signal.
    if (home != m_home) {
        if (m_home)
            QObject::disconnect(m_home, nullptr, this, nullptr);
        m_home = home;
        if (home) {
            for (auto signal : {&HomeScreenDesktop::tunnelStatusChanged,
                                &HomeScreenDesktop::connectingChanged, &HomeScreenDesktop::selectionChanged})
                QObject::connect(home, signal, this, &TrayController::refresh);
            // A home screen that loses its mount fails the test above, so searching again makes
            // the tray let go of it.
            QObject::connect(home, &Screen::mountedChanged, this, &TrayController::followStack);
        }
    }
    refresh();
}

void TrayController::refresh()
{
    // Without a mounted home screen the status is Unknown and busy is false, so the state below
    // can only come out as Blocked or Disconnected.
    const HomeScreenDesktop *home = m_home && m_home->isMounted() ? m_home.data() : nullptr;
    const TunnelStatus status = home ? home->tunnelStatus() : TunnelStatus::Unknown;
    const bool busy = home && home->isConnecting();
    const TunnelPlugin *tunnel = AppContext::get().tunnel;
    const bool blocked = tunnel && tunnel->internetBlocked();
    // The order settles overlaps: with the tunnel connected and the internet blocked, the icon
    // shows Connected and only the tooltip's extra line tells of the block.
    m_state = status == TunnelStatus::Connected            ? TrayState::Connected
              : busy || status == TunnelStatus::Connecting ? TrayState::Connecting
              : blocked                                    ? TrayState::Blocked
                                                           : TrayState::Disconnected;

    // The same words as the home screen's status line and button.
    const QString stateText = translations::text(m_state == TrayState::Connected    ? "connected"
                                                 : m_state == TrayState::Connecting ? "connecting"
                                                                                    : "disconnected");
    QString tip = QLatin1String(productName) + u'\n' + stateText;
    if (home && !AppGlobals::selectedServerLocation.isEmpty())
        tip += QStringLiteral(" · ") + AppGlobals::selectedServerLocation;
    // How long it has been up, to the minute: the tooltip is rewritten once
    // a minute while connected, and never otherwise.
    const std::optional<qint64> upFor = tunnel ? tunnel->connectedForSeconds() : std::nullopt;
    if (m_state == TrayState::Connected && upFor) {
        // The time takes the place of "{}"; a translation without that mark is shown as it stands.
        QString line = translations::text("tray_connected_for");
        if (const qsizetype at = line.indexOf(QStringLiteral("{}")); at >= 0)
            line.replace(at, 2, ConnectionStatistics::formatHoursMinutes(*upFor));
        tip += u'\n' + line;
        // Starting a running QTimer begins its interval anew, so frequent refreshes could
        // otherwise keep the minute from ever running out.
        if (!m_minute.isActive())
            m_minute.start();
    } else {
        m_minute.stop();
    }
    if (blocked)
        tip += u'\n' + translations::text("internet_blocked");
    m_tray.setState(m_state);
    m_tray.setToolTip(tip);

    TrayMenu menu;
    menu.showWindow = translations::text("tray_show_window");
    if (m_updater && m_updater->waiting())
        menu.update = translations::text("update_available");
    // While connecting the item stops the attempt, as the window's Cancel.
    menu.connect = translations::text(home && (home->isConnected() || busy) ? "disconnect" : "connect");
    // Without a home screen the item reads "connect" but is disabled, as there is no button to
    // press.
    menu.connectEnabled = home != nullptr;
    menu.connectTo = translations::text("tray_connect_to");
    // The position in this list is the index that switchTo() receives, so both must take the
    // servers from favouriteServers().
    for (const SavedServer &server : favouriteServers())
        menu.favourites << (server.location.isEmpty()
                                ? server.code
                                : server.code + QStringLiteral(" — ") + server.location);
    // switchTo() refuses in the same cases by itself, for a menu that was opened earlier.
    menu.favouritesEnabled = home && !busy;
    menu.quit = translations::text("tray_quit");
    m_tray.setMenu(menu);
}

void TrayController::pressConnect()
{
    // A stale menu (opened before the home screen went away) must not reach
    // the tunnel: only a home screen that is shown may be pressed.
    if (m_home && m_home->isMounted())
        m_home->pressConnect();
}

void TrayController::followUpdater(UpdaterController *updater)
{
    // The former updater is let go first, so its signals no longer reach the tray. A null updater
    // is accepted and ends the offer of an update.
    if (m_updater)
        QObject::disconnect(m_updater, nullptr, this, nullptr);
    m_updater = updater;
    if (m_updater)
        QObject::connect(m_updater, &UpdaterController::changed, this, &TrayController::refresh);
    refresh();
}

void TrayController::openUpdate()
{
    // Asked again because the menu may have been opened while an update was still waiting.
    if (!m_updater || !m_updater->waiting())
        return;
    emit showWindowRequested();
    m_updater->openCard();
}

QList<SavedServer> TrayController::favouriteServers() const
{
    // Starred cities stay in the window: the tray has no catalogue to pick
    // one of their servers from.
    QList<SavedServer> out;
    // A server without a token is left out too: switchTo() compares tokens to tell whether it is
    // already the selected one.
    if (m_saved)
        for (const SavedServer &item : m_saved->favourites())
            if (item.kind == SavedServer::Kind::Server && !item.token.isEmpty())
                out << item;
    return out;
}

void TrayController::switchTo(int favourite)
{
    // A fresh list is checked because favourites can go after the menu was opened: with three
    // servers left, index 3 is out of range and ignored.
    const QList<SavedServer> servers = favouriteServers();
    if (!m_home || !m_home->isMounted() || m_home->isConnecting() || favourite < 0 ||
        favourite >= int(servers.size()))
        return;
    const SavedServer &server = servers[favourite];
    // Read before the press below, which can change the answer, and used again to choose between
    // connecting at once and waiting.
    const bool up = m_home->isConnected();
    if (up && server.token == AppGlobals::selectedServerToken)
        return; // already there
    if (up)
        m_home->pressConnect(); // takes the tunnel down

    // The selection comes before the new screen is made, so the screen starts out with the chosen
    // server.
    selectSavedServer(server);
    auto *home = new HomeScreenDesktop;
    m_navigator.replaceAll(home);
    if (!up) {
        home->pressConnect();
        return;
    }
    // The old tunnel is still going down, so the press waits for the new screen's status reports.
    // A further choice overwrites the pointer, and only the latest screen is left to connect.
    m_connectWhenDown = home;
    QObject::connect(home, &HomeScreenDesktop::tunnelStatusChanged, this, &TrayController::connectWhenDown);
}

void TrayController::connectWhenDown()
{
    HomeScreenDesktop *home = m_connectWhenDown;
    // Other statuses are passed over, and the connection stays in place for the next report.
    if (!home || home->tunnelStatus() != TunnelStatus::Disconnected)
        return;
    // The wait is ended before the press. Left in place, a later Disconnected, such as after the
    // user stops the tunnel, would connect it again.
    m_connectWhenDown = nullptr;
    QObject::disconnect(home, &HomeScreenDesktop::tunnelStatusChanged, this,
                        &TrayController::connectWhenDown);
    if (home->isMounted())
        home->pressConnect();
}
