/*
 * Drives an update by replacing one state value: a step copies m_state, changes the copy and
 * passes it to setState(), which stores it and emits changed(). downloadUpdate() empties the
 * partial folder and starts a downloader, whose progress reports become new sizes and whose end
 * runs downloadEnded(), where the files are either staged or discarded. Only then is downloaded
 * set, which restartApp() requires. Whether the offer is still open is kept outside the state, so
 * closeOffer() announces that change itself.
 */
#include "updater/updater_controller.h"

#include "platform/updater_platform.h"
#include "updater/update_downloader.h"
#include "updater/update_staging.h"
#include "utils/app_config.h"
#include "utils/console.h"

UpdaterController::UpdaterController(QUrl archiveUrl, UpdaterTexts texts, UpdaterPlatform *platform,
                                     QObject *parent)
    : QObject(parent), m_archiveUrl(std::move(archiveUrl)), m_texts(std::move(texts)), m_platform(platform)
{
    checkForUpdate(); // runs on by itself; checkFinished() tells when it ended
}

UpdaterController::~UpdaterController()
{
    // A download cut short by the end of the program leaves nothing staged.
    if (m_downloader && !m_programFolder.isEmpty()) {
        // Deleted here instead of by the QObject parent later, so that the downloader is gone
        // before the folder it writes to is removed.
        delete m_downloader;
        UpdateStaging(m_programFolder).discard();
    }
}

QUrl UpdaterController::archiveUrlFromConfig()
{
    return QUrl(QStringLiteral("https://") + AppConfig::get().updateHost +
                QStringLiteral("/updates/app-archive.json"));
}

void UpdaterController::setState(UpdaterState state)
{
    m_state = std::move(state);
    emit changed();
}

QString UpdaterController::line() const
{
    return updatertext::fill(m_texts.newVersionAvailable, {m_state.appName, m_state.versionText});
}

void UpdaterController::closeOffer()
{
    if (!m_offerOpen)
        return;
    // waiting() depends on this flag, so the change must be announced although m_state stays as it
    // is.
    m_offerOpen = false;
    emit changed();
}

QString UpdaterController::body() const
{
    if (m_state.managed)
        return m_texts.viaPackageManager;
    return updatertext::fill(m_texts.newVersionLong, {updatertext::megabytes(m_state.totalSizeKiB)});
}

QString UpdaterController::progressLabel() const
{
    return updatertext::progressLabel(m_state.progress, m_state.downloadedSizeKiB, m_state.totalSizeKiB);
}

void UpdaterController::downloadUpdate()
{
    // Refusing a second call while downloading matters because prepare() would delete the files of
    // the running download. A failed attempt leaves both downloading and downloaded false, so it
    // can be repeated.
    if (!m_state.updateNeeded || m_state.skipped || m_state.downloading || m_state.downloaded ||
        m_state.managed || m_programFolder.isEmpty())
        return;
    UpdaterState next = m_state;
    next.failure.clear();
    next.progress = 0;
    next.downloadedSizeKiB = 0;
    const UpdateStaging staging(m_programFolder);
    if (!staging.prepare()) {
        next.failure = QStringLiteral("Failed to prepare the update folder");
        console::line(next.failure);
        setState(std::move(next));
        return;
    }
    next.downloading = true;
    auto *downloader =
        new UpdateDownloader(m_state.baseUrl, m_state.changedFiles, staging.partialFolder(), this);
    m_downloader = downloader;
    connect(downloader, &UpdateDownloader::progressed, this, [this](qint64 bytes) {
        UpdaterState s = m_state;
        s.downloadedSizeKiB = double(bytes) / 1024.0;
        // 524288 bytes are 512 KiB, which of 2048 KiB gives 0.25. The cap holds when more arrives
        // than the total says, and a total of 0 gives 0 instead of a division by zero.
        s.progress = s.totalSizeKiB > 0 ? std::min(1.0, s.downloadedSizeKiB / s.totalSizeKiB) : 0.0;
        setState(std::move(s));
    });
    connect(downloader, &UpdateDownloader::finished, this, &UpdaterController::downloadEnded);
    // Must come before start(): with nothing to fetch, finished() arrives during that call, and
    // setting this state afterwards would overwrite the result with downloading still true.
    setState(std::move(next));
    downloader->start();
}

void UpdaterController::downloadEnded(const QString &failure)
{
    // This runs inside the downloader's own signal, so deleting it directly would destroy the
    // sender while it is still emitting.
    if (m_downloader)
        m_downloader->deleteLater();
    const UpdateStaging staging(m_programFolder);
    UpdaterState next = m_state;
    next.downloading = false;
    // The installer verifies the signed list again before it replaces anything.
    if (failure.isEmpty() &&
        !(staging.keepRelease(m_state.hashesJson, m_state.releaseManifest) && staging.commit()))
        next.failure = QStringLiteral("Failed to stage the update");
    else
        next.failure = failure;
    // Covers a failed download and a failed staging alike; calling discard() again after commit()
    // has done so is harmless, as it first checks that the folder exists.
    if (!next.failure.isEmpty()) {
        staging.discard();
        console::line(next.failure);
        next.progress = 0;
        next.downloadedSizeKiB = 0;
    } else {
        next.downloaded = true;
        next.progress = 1;
        next.downloadedSizeKiB = next.totalSizeKiB;
    }
    setState(std::move(next));
}

void UpdaterController::openCard()
{
    if (waiting())
        emit cardRequested();
}

void UpdaterController::skipThisVersion()
{
    // A finished download can still be skipped, a running one cannot. Once skipped is set,
    // offered() and waiting() turn false.
    if (m_state.mandatory || m_state.skipped || m_state.downloading)
        return;
    UpdaterState next = m_state;
    next.skipped = true; // for this run only: nothing is stored
    setState(std::move(next));
}

void UpdaterController::restartApp()
{
    if (!m_state.downloaded || !m_platform)
        return;
    if (m_platform->restartApp())
        return;
    // downloaded stays true, so the restart can be tried again without another download.
    UpdaterState next = m_state;
    next.failure = QStringLiteral("Failed to start the installer");
    console::line(next.failure);
    setState(std::move(next));
}
