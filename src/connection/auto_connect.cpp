#include "connection/auto_connect.h"

#include "connection/connection.h"
#include "globals/app_globals.h"
#include "globals/saved_servers.h"
#include "platform/preference_store.h"
#include "utils/console.h"
#include "utils/app_context.h"

AutoConnect::AutoConnect(PreferenceStore &store, SavedServers *saved, QObject *parent)
    : QObject(parent), m_store(store), m_saved(saved)
{
}

QCoro::Task<> AutoConnect::start()
{
    QPointer<AutoConnect> self(this);
    const bool on = (co_await m_store.readFlag(prefkeys::connectOnStart)).value_or(false);
    if (!self || m_done)
        co_return;
    Connection *connection = AppContext::get().connection;
    if (!on || !connection) {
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
    m_connection = connection;
    m_wasOpen = connection->isOpen();
    connect(connection, &Connection::openChanged, this, &AutoConnect::onOpenChanged);
    connect(connection, &Connection::statusChanged, this, &AutoConnect::onStatus);
    onStatus();
}

void AutoConnect::onOpenChanged()
{
    // Let go before the service said whether the tunnel is down (signed
    // out, or the window went): the start's chance is over.
    if (m_connection && m_wasOpen && !m_connection->isOpen())
        finish(false);
    m_wasOpen = m_connection && m_connection->isOpen();
    onStatus();
}

void AutoConnect::onStatus()
{
    if (m_done || !m_connection || !m_connection->isOpen())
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
    emit done(connected);
}
