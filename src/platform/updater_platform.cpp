/*
 * Tells the running program's folder and build number, and restarts the program by starting a
 * helper from that folder and then quitting.
 */
#include "platform/updater_platform.h"

#include "utils/app_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

QString HelperUpdaterPlatform::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}

std::optional<QString> HelperUpdaterPlatform::getCurrentVersion() const
{
    // A build number made only of spaces counts as unknown.
    const QString build = AppConfig::get().buildNumber.trimmed();
    return build.isEmpty() ? std::nullopt : std::optional(build);
}

QString HelperUpdaterPlatform::helperName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("lumaveil-update-helper.exe");
#else
    return QStringLiteral("lumaveil-update-helper");
#endif
}

bool HelperUpdaterPlatform::restartApp()
{
    const QString folder = programFolder();
    // The installer starts again exactly the executable that runs now.
    const QStringList arguments{
        QStringLiteral("--wait-pid"),    QString::number(QCoreApplication::applicationPid()),
        QStringLiteral("--program-dir"), folder,
        QStringLiteral("--executable"),  QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
    };
    // Detached, so that the helper outlives this process, whose id it is given. Quitting comes
    // only after a successful start; otherwise the program would end with nothing to start it
    // again.
    if (!QProcess::startDetached(QDir(folder).filePath(helperName()), arguments, folder))
        return false;
    // quit() only asks the event loop to end, so the caller still receives the result.
    QCoreApplication::quit();
    return true;
}
