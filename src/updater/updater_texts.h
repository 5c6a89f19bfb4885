#pragma once

#include <QString>
#include <QStringList>

// The card's and the restart confirmation's texts, fixed when the root
// creates the updater: the active language's translations at that moment.
struct UpdaterTexts {
    QString updateAvailable;     // title of the card
    QString newVersionAvailable; // line under the title: application name, version
    QString newVersionLong;      // body: total size in MB
    QString restartToUpdate;     // restart button
    QString warningTitle;        // restart confirmation
    QString restartWarning;
    QString warningCancel;
    QString warningConfirm;
    QString viaPackageManager; // body when the system manages the program folder

    static UpdaterTexts fromTranslations();
};

namespace updatertext {

// Each value replaces the first "{}" still left after the previous one, so a
// value that itself contains "{}" is never filled again.
QString fill(const QString &text, const QStringList &values);

// KiB as MB with two decimals ("0.00").
QString megabytes(double kib);

// The busy download button: whole percent (rounded down), "% (", received
// MB, " MB / ", total MB, " MB)".
QString progressLabel(double progress, double downloadedKiB, double totalKiB);

} // namespace updatertext
