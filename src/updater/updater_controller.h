#pragma once

#include "updater/updater_state.h"
#include "updater/updater_texts.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

class UpdateDownloader;
class UpdaterPlatform;

// The in-app updater: checks the update archive as soon as it is created,
// offers a verified newer build on the splash screen's card (later from the
// sidebar and the tray), downloads the files that differ into the staging
// area and restarts into the new build.
class UpdaterController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateNeeded READ updateNeeded NOTIFY changed)
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(bool mandatory READ mandatory NOTIFY changed)
    Q_PROPERTY(bool managed READ managed NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(bool skipped READ skipped NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(bool downloaded READ downloaded NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(double totalSizeKiB READ totalSizeKiB NOTIFY changed)
    Q_PROPERTY(double downloadedSizeKiB READ downloadedSizeKiB NOTIFY changed)
    Q_PROPERTY(QString appName READ appName NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QStringList releaseNotes READ releaseNotes NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
    Q_PROPERTY(QString restartLabel READ restartLabel CONSTANT)
    Q_PROPERTY(QString warningTitle READ warningTitle CONSTANT)
    Q_PROPERTY(QString restartWarning READ restartWarning CONSTANT)
    Q_PROPERTY(QString warningCancel READ warningCancel CONSTANT)
    Q_PROPERTY(QString warningConfirm READ warningConfirm CONSTANT)

public:
    // Starts the version check at once. Without a platform side (or with one
    // that cannot tell the program folder) the check ends before any request.
    UpdaterController(QUrl archiveUrl, UpdaterTexts texts, UpdaterPlatform *platform,
                      QObject *parent = nullptr);
    ~UpdaterController() override;

    // "https://" + update host + "/updates/app-archive.json".
    static QUrl archiveUrlFromConfig();

    const UpdaterState &state() const { return m_state; }
    // Replaces the whole state and announces it (the check does this; the
    // gallery shows chosen states this way).
    void setState(UpdaterState state);

    // The splash screen, which shows the card by itself, is gone: from now
    // on an update waits to be opened from the sidebar or the tray (waiting).
    void closeOffer();
    bool offerOpen() const { return m_offerOpen; }
    // True once the version check has ended, with or without an offer.
    bool checkEnded() const { return m_checkEnded; }

    // Shows the card over the current screen (cardRequested), for an update
    // that is waiting.
    Q_INVOKABLE void openCard();

    // The card's actions.
    Q_INVOKABLE void downloadUpdate();
    Q_INVOKABLE void skipThisVersion();
    Q_INVOKABLE void restartApp();

    bool updateNeeded() const { return m_state.updateNeeded; }
    bool offered() const { return m_state.updateNeeded && !m_state.skipped; }
    bool mandatory() const { return m_state.mandatory; }
    bool managed() const { return m_state.managed; }
    // A verified update that is neither skipped nor on the splash screen's card.
    bool waiting() const { return offered() && !m_offerOpen; }
    bool skipped() const { return m_state.skipped; }
    bool downloading() const { return m_state.downloading; }
    bool downloaded() const { return m_state.downloaded; }
    double progress() const { return m_state.progress; }
    double totalSizeKiB() const { return m_state.totalSizeKiB; }
    double downloadedSizeKiB() const { return m_state.downloadedSizeKiB; }
    QString appName() const { return m_state.appName; }
    QString versionText() const { return m_state.versionText; }
    QStringList releaseNotes() const { return m_state.releaseNotes; }
    QString failure() const { return m_state.failure; }
    QString title() const { return m_texts.updateAvailable; }
    QString line() const;
    QString body() const;
    QString progressLabel() const;
    QString restartLabel() const { return m_texts.restartToUpdate; }
    QString warningTitle() const { return m_texts.warningTitle; }
    QString restartWarning() const { return m_texts.restartWarning; }
    QString warningCancel() const { return m_texts.warningCancel; }
    QString warningConfirm() const { return m_texts.warningConfirm; }

signals:
    void changed();
    void cardRequested();
    void checkFinished();

private:
    QCoro::Task<> checkForUpdate();
    void downloadEnded(const QString &failure);

    QUrl m_archiveUrl;
    UpdaterTexts m_texts;
    UpdaterPlatform *m_platform;
    QString m_programFolder;
    UpdaterState m_state;
    QPointer<UpdateDownloader> m_downloader;
    bool m_offerOpen = true;
    bool m_checkEnded = false;
};
