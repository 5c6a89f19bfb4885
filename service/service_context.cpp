/*
 * Helpers over the shared context: the updates folder, the base URL in served content, and peer
 * removal, which does nothing unless peers are enabled.
 */
#include "service_context.h"

#include <QDir>
#include <QTextStream>

QString ServiceContext::updatesDir() const
{
    return QDir(options.dataDir).filePath(QStringLiteral("updates"));
}

QByteArray ServiceContext::expandBaseUrl(QByteArray content) const
{
    return content.replace("{{base_url}}", baseUrl.toUtf8());
}

void ServiceContext::removePeers(const QList<TunnelGrants::PeerEntry> &entries)
{
    if (!peers || !peers->enabled())
        return;
    // One failed removal does not keep the remaining entries from being tried.
    for (const auto &entry : entries) {
        QString error;
        if (!peers->remove(entry.publicKey, &error))
            QTextStream(stderr) << "peers: cannot remove a peer: " << error << Qt::endl;
    }
}
