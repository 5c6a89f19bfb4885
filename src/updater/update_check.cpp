// The version check the updater runs as soon as it exists: archive, newest
// Windows build, running build number, the build's hash list against the
// installed program's. Every failure ends it quietly; the program carries on.
#include "platform/updater_platform.h"
#include "updater/file_hasher.h"
#include "updater/update_archive.h"
#include "updater/update_staging.h"
#include "updater/updater_controller.h"
#include "utils/api/network_access.h"
#include "utils/console.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// The body of a 200 answer, kept as fileName in a new temporary folder on the
// way; nothing for any other outcome.
QCoro::Task<std::optional<QByteArray>> download(QUrl url, QString fileName)
{
    std::unique_ptr<QNetworkReply> reply(networkaccess::manager()->get(networkaccess::request(url)));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    const QByteArray body = reply->readAll();
    QTemporaryDir folder;
    if (folder.isValid()) {
        QFile file(folder.filePath(fileName));
        if (file.open(QIODevice::WriteOnly))
            file.write(body);
    }
    co_return body;
}

std::optional<qint64> decimal(const std::optional<QString> &text)
{
    bool ok = false;
    const qint64 value = text ? text->trimmed().toLongLong(&ok, 10) : 0;
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

QCoro::Task<> UpdaterController::checkForUpdate()
{
    QPointer<UpdaterController> self(this);
    const auto ended = qScopeGuard([self] {
        if (self) {
            self->m_checkEnded = true;
            emit self->checkFinished();
        }
    });
    const QString folder = m_platform ? m_platform->programFolder() : QString();
    if (folder.isEmpty() || !QDir(folder).exists())
        co_return;

    const std::optional<QByteArray> archiveBody =
        co_await download(m_archiveUrl, QStringLiteral("app-archive.json"));
    if (!self || !archiveBody)
        co_return;
    const std::optional<UpdateArchive> archive = updatearchive::parse(*archiveBody);
    if (!archive)
        co_return;
    const std::optional<UpdateItem> item = updatearchive::chooseItem(archive->items);
    if (!item)
        co_return;
    const std::optional<qint64> running = decimal(m_platform->getCurrentVersion());
    if (!running || *running >= item->shortVersion)
        co_return;

    const QUrl hashesUrl(item->url + QStringLiteral("/hashes.json"));
    const std::optional<QByteArray> hashesBody = co_await download(hashesUrl, QStringLiteral("hashes.json"));
    if (!self)
        co_return;
    if (!hashesBody) {
        console::line(QStringLiteral("Failed to download hashes.json"));
        co_return;
    }
    const std::optional<QList<HashEntry>> listed = hashlist::parse(*hashesBody);
    if (!listed)
        co_return;
    // A list that points outside the program folder is not installed in part:
    // the whole build is refused.
    if (!hashlist::allPathsSafe(*listed)) {
        console::line(QStringLiteral("Refused hashes.json: a path leaves the program folder"));
        co_return;
    }

    const QList<HashEntry> installed =
        co_await filehasher::hashFolderInBackground(folder, UpdateStaging::folderNames());
    if (!self || !m_offerOpen)
        co_return;

    UpdaterState next = m_state;
    next.updateNeeded = true;
    next.baseUrl = item->url;
    next.mandatory = item->mandatory;
    next.changedFiles = hashlist::changedFiles(*listed, installed);
    next.totalSizeKiB = double(hashlist::totalLength(next.changedFiles)) / 1024.0;
    next.releaseNotes = item->changes;
    next.appName = archive->appName;
    next.versionText = item->version;
    m_programFolder = folder;
    setState(std::move(next));
}
