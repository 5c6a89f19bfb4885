/*
 * Small helpers over the shared context; a tunnel change is only marked here, and the server syncs
 * the interface after the handler returns.
 */
#include "server/service_context.h"

#include <QDir>

QString ServiceContext::updatesDir() const
{
    return QDir(options.dataDir).filePath(QStringLiteral("updates"));
}

QByteArray ServiceContext::expandBaseUrl(QByteArray content) const
{
    return content.replace("{{base_url}}", baseUrl.toUtf8());
}

// A later call without failedAnswer keeps the one stored earlier.
void ServiceContext::tunnelChanged(std::optional<HttpResponse> failedAnswer)
{
    if (!peerSync)
        return;
    peerSync->markChanged();
    if (failedAnswer)
        m_tunnelFailedAnswer = std::move(failedAnswer);
}
