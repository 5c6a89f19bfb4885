// The version check the updater runs as soon as it exists: archive, newest
// Windows build, running build number, the build's signed hash list against
// the installed program's. Every failure ends it without an offer; the
// program carries on. What is refused for safety says why on the console.
#include "platform/install_kind.h"
#include "platform/updater_platform.h"
#include "updater/file_hasher.h"
#include "updater/release_manifest.h"
#include "updater/update_archive.h"
#include "updater/update_request.h"
#include "updater/update_source.h"
#include "updater/update_staging.h"
#include "updater/updater_controller.h"
#include "api/network_access.h"
#include "utils/app_config.h"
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
// way; nothing for any other outcome, or when the body runs past limit bytes
// (the transfer is then cut off at once).
QCoro::Task<std::optional<QByteArray>> download(QUrl url, QString fileName, qint64 limit)
{
    // Deleted later: the coroutine may end inside one of the reply's own
    // signals, which must not find it gone when it returns.
    const auto later = [](QNetworkReply *r) { r->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(later)> reply(networkaccess::manager()->get(updateRequest(url)), later);
    QByteArray body;
    bool tooLong = false;
    const auto take = [&] {
        if (tooLong)
            return;
        body += reply->readAll();
        if (body.size() > limit) {
            tooLong = true;
            body.clear();
            // Not from inside readyRead: the abort finishes the reply, which
            // would resume this coroutine within the signal.
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    co_await reply.get();
    take();
    if (tooLong) {
        console::line(QStringLiteral("Refused the update: %1 is larger than %2 bytes").arg(fileName).arg(limit));
        co_return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    QTemporaryDir folder;
    if (folder.isValid()) {
        QFile file(folder.filePath(fileName));
        if (file.open(QIODevice::WriteOnly))
            file.write(body);
    }
    co_return body;
}

void refuse(const QString &reason)
{
    console::line(QStringLiteral("Refused the update: ") + reason);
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
        co_await download(m_archiveUrl, QStringLiteral("app-archive.json"), updatelimits::archiveBytes);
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

    // Nothing is fetched from an address the update host does not serve.
    if (const QString refusal = updatesource::refusal(item->url, AppConfig::get().updateHost);
        !refusal.isEmpty()) {
        refuse(refusal);
        co_return;
    }

    const QUrl hashesUrl(item->url + QStringLiteral("/hashes.json"));
    const std::optional<QByteArray> hashesBody = co_await download(hashesUrl, QStringLiteral("hashes.json"), updatelimits::hashListBytes);
    if (!self)
        co_return;
    if (!hashesBody) {
        console::line(QStringLiteral("Failed to download hashes.json"));
        co_return;
    }
    const QString manifestName = QString::fromLatin1(releasemanifest::fileName);
    const std::optional<QByteArray> manifest =
        co_await download(QUrl(item->url + u'/' + manifestName), manifestName, updatelimits::manifestBytes);
    if (!self)
        co_return;
    const releasemanifest::Verified verified = releasemanifest::verify(
        manifest, *hashesBody, releasekey::publicKeyFromText(AppConfig::get().updatePublicKey));
    if (!verified.release) {
        refuse(verified.refusal);
        co_return;
    }
    if (const QString refusal = releasemanifest::refusalAgainst(
            *verified.release, *running,
            SignedRelease{item->version, item->shortVersion, item->platform, item->mandatory});
        !refusal.isEmpty()) {
        refuse(refusal);
        co_return;
    }
    const std::optional<QList<HashEntry>> listed = hashlist::parse(*hashesBody);
    if (!listed)
        co_return;
    // A list with one path that cannot be installed safely is not installed
    // in part: the whole build is refused.
    if (const QString refusal = hashlist::refusal(*listed); !refusal.isEmpty()) {
        console::line(QStringLiteral("Refused hashes.json: ") + refusal);
        co_return;
    }

    // A program folder the system manages is neither hashed nor written:
    // the card only says where the update comes from.
    const bool managed = installkind::managedBySystem(folder);
    QList<HashEntry> changed;
    if (!managed) {
        changed = hashlist::changedFiles(
            *listed, co_await filehasher::hashFolderInBackground(folder, UpdateStaging::folderNames()));
        if (!self)
            co_return;
        m_programFolder = folder;
    }
    UpdaterState next = m_state;
    next.managed = managed;
    next.changedFiles = std::move(changed);
    next.updateNeeded = true;
    next.baseUrl = item->url;
    next.mandatory = item->mandatory;
    next.totalSizeKiB = double(hashlist::totalLength(next.changedFiles)) / 1024.0;
    next.releaseNotes = item->changes;
    next.appName = archive->appName;
    next.versionText = item->version;
    next.hashesJson = *hashesBody;
    next.releaseManifest = *manifest;
    setState(std::move(next));
}
