#pragma once

#include "updater/hash_list.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the updater knows and does, as one value: the controller replaces it
// whole and announces every change.
struct UpdaterState {
    bool updateNeeded = false;
    bool mandatory = false;
    QString baseUrl; // the build's files are fetched from here
    QList<HashEntry> changedFiles;
    double totalSizeKiB = 0;
    QStringList releaseNotes;
    QString appName;
    QString versionText;
    bool downloading = false;
    bool downloaded = false;
    double progress = 0; // 0 to 1
    double downloadedSizeKiB = 0;
    bool skipped = false;
    // The program folder belongs to the system: nothing is downloaded, the
    // card says the package manager brings the update.
    bool managed = false;
    // The build's "hashes.json" and "release.json" as the host sent them and
    // their signature verified; staged with the files for the installer.
    QByteArray hashesJson;
    QByteArray releaseManifest;
    // Why the last download or restart did not go through; empty otherwise.
    QString failure;
};
