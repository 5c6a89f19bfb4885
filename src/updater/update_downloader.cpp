/*
 * Downloads the listed files in parallel into a folder and hashes the bytes as they arrive.
 * start() opens a file and sends a request per entry, receive() stores incoming data, and
 * complete() checks length and hash once a reply finishes. The first failure or the last completed
 * file leads to end(), where m_ended makes sure that finished() is emitted once.
 */
#include "updater/update_downloader.h"

#include "updater/file_hasher.h"
#include "updater/progress_throttle.h"
#include "updater/update_paths.h"
#include "updater/update_request.h"
#include "api/network_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

// Each one is held by its own unique_ptr, so the references captured in the signal handlers stay
// valid when the list grows.
struct UpdateDownloader::Transfer {
    HashEntry entry;
    QUrl url;
    QFile file;
    Blake2b digest;
    std::unique_ptr<QNetworkReply> reply;
    qint64 received = 0;
};

UpdateDownloader::UpdateDownloader(QString baseUrl, QList<HashEntry> files, QString folder, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_files(std::move(files)), m_folder(std::move(folder)),
      m_throttle(new ProgressThrottle([this] { emit progressed(m_received); },
                                      ProgressThrottle::defaultInterval, this))
{
}

UpdateDownloader::~UpdateDownloader()
{
    for (auto &transfer : m_transfers) {
        if (transfer->reply) {
            // Disconnected first, because abort() emits finished(), which would call complete() on
            // an object being destroyed.
            transfer->reply->disconnect(this);
            transfer->reply->abort();
        }
    }
}

void UpdateDownloader::start()
{
    if (m_files.isEmpty()) {
        // Nothing differs: done, but only once the caller has returned.
        QTimer::singleShot(0, this, [this] { end({}); });
        return;
    }
    // The list is filled before the first request goes out, so complete() compares m_done with the
    // full number of files.
    for (const HashEntry &entry : std::as_const(m_files)) {
        auto transfer = std::make_unique<Transfer>();
        transfer->entry = entry;
        transfer->url = updatepaths::fileUrl(m_baseUrl, entry.path);
        m_transfers.push_back(std::move(transfer));
    }
    for (auto &owned : m_transfers) {
        Transfer &transfer = *owned;
        const QString target = updatepaths::localPath(m_folder, transfer.entry.path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        transfer.file.setFileName(target);
        if (!transfer.file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Ends the requests already started as well, and finished() is emitted before start()
            // returns.
            fail(transfer);
            return;
        }
        transfer.reply.reset(networkaccess::manager()->get(updateRequest(transfer.url)));
        connect(transfer.reply.get(), &QNetworkReply::readyRead, this,
                [this, &transfer] { receive(transfer); });
        connect(transfer.reply.get(), &QNetworkReply::finished, this,
                [this, &transfer] { complete(transfer); });
    }
}

void UpdateDownloader::receive(Transfer &transfer)
{
    const QByteArray data = transfer.reply->readAll();
    if (data.isEmpty() || m_ended)
        return;
    // More than listed can only fail; stop at once rather than fill the disk.
    if (transfer.received + data.size() > transfer.entry.length || transfer.file.write(data) != data.size()) {
        fail(transfer);
        return;
    }
    // Only bytes that were written in full are hashed and counted.
    transfer.digest.add(data);
    transfer.received += data.size();
    m_received += data.size();
    m_throttle->poke();
}

void UpdateDownloader::complete(Transfer &transfer)
{
    if (m_ended)
        return;
    const int status = transfer.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (transfer.reply->error() != QNetworkReply::NoError || status != 200) {
        fail(transfer);
        return;
    }
    // Picks up data still unread at the end. This can itself fail and end the download, hence the
    // second look at m_ended.
    receive(transfer);
    if (m_ended)
        return;
    // Closing writes out buffered data, so it comes before the file's error is read.
    transfer.file.close();
    if (transfer.received != transfer.entry.length || transfer.file.error() != QFileDevice::NoError ||
        transfer.digest.base64() != transfer.entry.calculatedHash) {
        fail(transfer);
        return;
    }
    // This runs inside the reply's own signal, so deletion has to wait; the emptied pointer also
    // tells end() and the destructor to skip this transfer.
    transfer.reply.release()->deleteLater();
    if (++m_done == qsizetype(m_transfers.size()))
        end({});
}

void UpdateDownloader::fail(const Transfer &transfer)
{
    end(QStringLiteral("Failed to download file: ") + transfer.url.toString());
}

void UpdateDownloader::end(const QString &failure)
{
    if (m_ended)
        return;
    // Set before the cleanup, so a handler that still runs returns early.
    m_ended = true;
    for (auto &transfer : m_transfers) {
        if (transfer->reply) {
            transfer->reply->disconnect(this);
            transfer->reply->abort();
            transfer->reply.release()->deleteLater();
        }
        transfer->file.close();
    }
    // Sends a progress report still waiting on the timer, so that it arrives before finished().
    m_throttle->flushNow();
    emit finished(failure);
}
