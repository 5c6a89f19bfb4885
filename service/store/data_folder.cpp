/*
 * Creates the folders and starting JSON files a service needs before its first run. The folder
 * tree comes first, then three files from the constants here, and a file that exists is skipped,
 * so the function can run at every start. The first failure ends the work with a message in error.
 */
#include "store/data_folder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {
// Policy pages all on, links pointing back at this service's web site, and
// version policy members empty: nothing blocks until someone edits them.
const char defaultAppInfos[] = R"({
  "ios_link": "{{base_url}}/",
  "android_link": "{{base_url}}/",
  "windows_link": "{{base_url}}/",
  "macos_link": "{{base_url}}/",
  "privacy_policy_is_active_app": true,
  "terms_of_service_is_active_app": true,
  "cookie_policy_is_active_app": true,
  "billing_policy_is_active_app": true,
  "acceptable_use_policy_is_active_app": true,
  "disclaimer_is_active_app": true,
  "refund_policy_is_active_app": true,
  "force_update": false,
  "latest_version": "",
  "min_supported_version": "",
  "windows_force_update": false,
  "windows_latest_version": "",
  "windows_min_supported_version": ""
}
)";

// The {{base_url}} marker is written to disk as it stands; nothing in this code replaces it.
const char versionPolicy[] = R"({
  "latest_version": "",
  "min_supported_version": "",
  "force_update": false,
  "windows_latest_version": "",
  "windows_min_supported_version": "",
  "windows_force_update": false,
  "windows_link": "{{base_url}}/"
}
)";

const char appArchive[] = R"({
  "appName": "Lumaveil VPN",
  "description": "Builds published by the local reference service",
  "items": []
}
)";

bool writeIfMissing(const QString &path, const char *content)
{
    if (QFile::exists(path))
        return true;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no half-finished file that the exists() test would accept on the next start.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) >= 0 && file.commit();
}
} // namespace

bool prepareDataFolder(const QString &dataDir, QString *error)
{
    const QDir dir(dataDir);
    // mkpath() creates the parents too, which gives dataDir and updates the existence the file
    // writes below depend on. It also succeeds when the folders are already there.
    if (!QDir().mkpath(dir.filePath(QStringLiteral("updates/builds")))) {
        *error = QStringLiteral("cannot create ") + dir.filePath(QStringLiteral("updates/builds"));
        return false;
    }
    if (!writeIfMissing(dir.filePath(QStringLiteral("app-infos.json")), defaultAppInfos) ||
        !writeIfMissing(dir.filePath(QStringLiteral("updates/version-policy.json")), versionPolicy) ||
        !writeIfMissing(dir.filePath(QStringLiteral("updates/app-archive.json")), appArchive)) {
        *error = QStringLiteral("cannot write the initial files into ") + dataDir;
        return false;
    }
    return true;
}
