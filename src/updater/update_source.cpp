#include "updater/update_source.h"

#include <QUrl>

namespace updatesource {

QString refusal(const QString &itemUrl, const QString &updateHost)
{
    const QUrl url(itemUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https")
        return QStringLiteral("the build's address is not https");
    const QUrl host(QStringLiteral("https://") + updateHost, QUrl::StrictMode);
    // Host names compare without case (QUrl lowers them); ports with 443 for none.
    if (!host.isValid() || !url.userInfo().isEmpty() || url.host() != host.host() ||
        url.port(443) != host.port(443))
        return QStringLiteral("the build's address is not on the update host");
    return {};
}

} // namespace updatesource
