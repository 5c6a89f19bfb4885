/*
 * Tells how the process's tunnel plug-in catches the chosen applications and passes on its change
 * signal.
 */
#include "split/split_way.h"

#include "platform/tunnel_plugin.h"
#include "utils/app_context.h"

namespace splitway {

bool movedWhenSeen()
{
    const TunnelPlugin *tunnel = AppContext::get().tunnel;
    return tunnel && tunnel->splitMovedWhenSeen();
}

QMetaObject::Connection watch(QObject *context, std::function<void()> onChange)
{
    TunnelPlugin *tunnel = AppContext::get().tunnel;
    // Without a plug-in the caller gets an empty connection, which tests as false.
    if (!tunnel)
        return {};
    return QObject::connect(tunnel, &TunnelPlugin::splitWayChanged, context, std::move(onChange));
}

} // namespace splitway
