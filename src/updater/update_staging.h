#pragma once

#include <QString>

// Where a download waits for the restart. Files arrive in "update.partial"
// beside the program; only a download whose every file was verified is
// renamed to "update", the folder the installer takes, so a half-downloaded
// update is never installed.
class UpdateStaging {
public:
    explicit UpdateStaging(QString programFolder);

    // "update" and "update.partial": not part of the installed program.
    static QStringList folderNames();

    QString updateFolder() const;
    QString partialFolder() const;

    // An empty "update.partial" (what a failed attempt left is removed).
    bool prepare() const;
    // Puts the build's "hashes.json" and "release.json" beside the staged
    // files, for the installer to verify them again.
    bool keepRelease(const QByteArray &hashesJson, const QByteArray &releaseManifest) const;
    // Replaces "update" with "update.partial". False when that failed; then
    // neither folder holds a staged update.
    bool commit() const;
    // Removes "update.partial".
    void discard() const;

private:
    QString m_programFolder;
};
