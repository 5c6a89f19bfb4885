/*
 * Ties the home screen to a Connection and passes its state on to the view. The connection's
 * signals are re-emitted as the screen's own, and mounting opens the connection while unmounting
 * closes it. The server card's texts are read from AppGlobals at each call, so the view relies on
 * selectionChanged to read them again.
 */
#include "desktop/home/home_screen_desktop.h"

#include "desktop/servers/change_server_screen_desktop.h"
#include "globals/app_globals.h"
#include "utils/app_context.h"
#include "utils/flag_assets.h"
#include "utils/navigator.h"

// Uses the process's connection if AppContext has one; otherwise the screen creates its own, with
// itself as parent so that Qt deletes it along with the screen.
HomeScreenDesktop::HomeScreenDesktop(QObject *parent)
    : Screen(parent),
      m_connection(AppContext::get().connection ? AppContext::get().connection : new Connection(this))
{
    QObject::connect(m_connection, &Connection::statusChanged, this, &HomeScreenDesktop::tunnelStatusChanged);
    QObject::connect(m_connection, &Connection::connectingChanged, this, &HomeScreenDesktop::connectingChanged);
    // The service's own "connecting" counts as connecting too.
    QObject::connect(m_connection, &Connection::statusChanged, this, &HomeScreenDesktop::connectingChanged);
    QObject::connect(m_connection, &Connection::pressLockedChanged, this, &HomeScreenDesktop::pressLockedChanged);
    QObject::connect(m_connection, &Connection::selectionChanged, this, &HomeScreenDesktop::selectionChanged);
    QObject::connect(m_connection, &Connection::pressFinished, this, &HomeScreenDesktop::pressFinished);
    QObject::connect(m_connection, &Connection::protectionChanged, this, &HomeScreenDesktop::protectionChanged);
    QObject::connect(m_connection, &Connection::reconnectingChanged, this, &HomeScreenDesktop::reconnectingChanged);
    QObject::connect(this, &Screen::mountedChanged, this, [this] {
        if (isMounted())
            m_connection->open();
        else
            m_connection->close();
    });
}

// A screen that was unmounted first has closed the connection through mountedChanged, so only one
// still mounted does it here. The QPointer is null if the shared connection was destroyed earlier.
HomeScreenDesktop::~HomeScreenDesktop()
{
    // Gone without leaving the stack first (the window closing): its hold
    // on the process's connection goes with it.
    if (isMounted() && m_connection)
        m_connection->close();
}

// An empty country code gives an empty address without asking flagassets.
QString HomeScreenDesktop::serverFlagUrl() const
{
    return AppGlobals::selectedServerCountryCode.isEmpty()
               ? QString()
               : flagassets::urlFor(AppGlobals::selectedServerCountryCode);
}
QString HomeScreenDesktop::serverFlagText() const
{
    return AppGlobals::selectedServerFlag;
}
QString HomeScreenDesktop::serverLocation() const
{
    return AppGlobals::selectedServerLocation;
}
QString HomeScreenDesktop::serverCode() const
{
    return AppGlobals::selectedServerCode;
}

// A call that comes after the screen has left the stack pushes nothing.
void HomeScreenDesktop::openServerSelection()
{
    if (isMounted())
        AppContext::get().navigator->push(new ChangeServerScreenDesktop);
}
