#include "connection/auto_connect.h"

#include "connection/connection.h"
#include "globals/app_globals.h"
#include "globals/saved_servers.h"
#include "platform/preference_store.h"
#include "utils/console.h"
#include "utils/navigator.h"
#include "utils/screen.h"

AutoConnect::AutoConnect(Navigator &navigator, PreferenceStore &store, SavedServers *saved, QObject *parent)
    : QObject(parent), m_navigator(navigator), m_store(store), m_saved(saved)
{
}

QCoro::Task<> AutoConnect::start()
{
    QPointer<AutoConnect> self(this);
    const bool on = (co_await m_store.readFlag(prefkeys::connectOnStart)).value_or(false);
    if (!self || m_done)
        co_return;
    if (!on) {
        finish(false);
        co_return;
    }
    // Chosen before the home screen opens, so that it shows the server and
    // does not ask for an easy-connect one meanwhile.
    if (AppGlobals::selectedServerToken.isEmpty() && m_saved && !m_saved->recents().isEmpty()) {
        const SavedServer &last = m_saved->recents().first();
        if (last.kind == SavedServer::Kind::Server && !last.token.isEmpty())
            selectSavedServer(last);
    }
    connect(&m_navigator, &Navigator::changed, this, &AutoConnect::followStack);
    followStack();
}

void AutoConnect::followStack()
{
    if (m_done || m_connection)
        return;
    for (Screen *screen : m_navigator.stack()) {
        auto *connection = screen->findChild<Connection *>(QString(), Qt::FindDirectChildrenOnly);
        if (!connection || !screen->isMounted())
            continue;
        m_screen = screen;
        m_connection = connection;
        disconnect(&m_navigator, &Navigator::changed, this, &AutoConnect::followStack);
        connect(connection, &Connection::statusChanged, this, &AutoConnect::onStatus);
        connect(screen, &Screen::mountedChanged, this, [this] {
            if (m_screen && !m_screen->isMounted())
                finish(false);
        });
        onStatus();
        return;
    }
}

void AutoConnect::onStatus()
{
    if (m_done || !m_connection)
        return;
    switch (m_connection->status()) {
    case TunnelStatus::Unknown:
        return; // the service has not said yet
    case TunnelStatus::Disconnected:
        console::line(QStringLiteral("Connecting as the app starts"));
        m_connection->press();
        finish(true);
        return;
    default:
        finish(false); // up already, or on its way up or down
        return;
    }
}

void AutoConnect::finish(bool connected)
{
    if (m_done)
        return;
    m_done = true;
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    disconnect(&m_navigator, nullptr, this, nullptr);
    emit done(connected);
}
