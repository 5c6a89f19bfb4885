/*
 * Builds a connect notice from the reason marking was refused: empty gives the plain text,
 * otherwise the reason follows in brackets.
 */
#include "split/split_way.h"

#include "platform/tunnel_wire.h"

namespace splitway {

QString notice(const QString &markingRefused)
{
    if (markingRefused.isEmpty())
        return QLatin1String(tunnelwire::splitMarkedNotice);
    return QLatin1String(tunnelwire::splitMovedWhenSeenNotice) + QStringLiteral(" (") + markingRefused + u')';
}

} // namespace splitway
