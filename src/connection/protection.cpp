/*
 * Links the protection settings to the tunnel plug-in and keeps no copy of them. The getters read
 * the plug-in's last known values, while refresh() and change() send a request and wait for its
 * answer. The plug-in's own change signal is passed on as changed(), which is when the getters are
 * worth reading again.
 */
#include "connection/protection.h"

#include "platform/translations.h"
#include "platform/tunnel_plugin.h"
#include "platform/tunnel_wire.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/console.h"

Protection::Protection(QObject *parent) : QObject(parent), m_tunnel(AppContext::get().tunnel)
{
    if (m_tunnel)
        connect(m_tunnel, &TunnelPlugin::protectionChanged, this, &Protection::changed);
}

bool Protection::hasService() const
{
    return !m_tunnel.isNull();
}

bool Protection::isAvailable() const
{
    return m_tunnel && m_tunnel->protectionReachable();
}

bool Protection::lockdown() const
{
    // False also covers a missing plug-in and settings not yet known, not just a lockdown that is
    // off.
    return m_tunnel && m_tunnel->lastProtection() && m_tunnel->lastProtection()->lockdown;
}

bool Protection::allowLan() const
{
    return m_tunnel && m_tunnel->lastProtection() && m_tunnel->lastProtection()->allowLan;
}

void Protection::listen()
{
    if (m_tunnel)
        m_tunnel->listen();
}

QCoro::Task<bool> Protection::refresh()
{
    if (!m_tunnel)
        co_return false;
    const TunnelAnswer answer = co_await m_tunnel->protection();
    // A failed answer is only logged; the result still becomes true, since it tells that a plug-in
    // was there to ask.
    if (!answer.ok())
        console::line(QStringLiteral("Protection error: ") + *answer.error);
    co_return true;
}

QCoro::Task<bool> Protection::change(std::optional<bool> lockdown, std::optional<bool> allowLan)
{
    if (!m_tunnel)
        co_return false;
    // The answer is not shown here: the switch draws what the service says,
    // by its report or this answer, through the plug-in.
    const TunnelAnswer answer = co_await m_tunnel->setProtection(lockdown, allowLan);
    // From here on only the answer is used. A member read after the wait would need a guard, as
    // this object may be gone by then.
    if (answer.ok())
        co_return true;
    console::line(QStringLiteral("Protection error: ") + *answer.error);
    AlertManager::showAlert(QStringLiteral("error"),
                            translations::text(answer.error == QLatin1String(tunnelwire::notOwnerError)
                                                   ? "tunnel_owned_by_another_user"
                                                   : "protection_change_failed"));
    co_return false;
}
