#pragma once

#include "models/app_update_policy.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class PreferenceStore;
class UrlLauncher;

// The start-up's version checks: the policy cache, the update host's static
// policy file, the check itself and the update page.
namespace versionpolicy {

// "/updates/version-policy.json" of the update host, through a client of its
// own (no connectivity check, no API headers, no alert). Only a 200 whose body
// is a JSON object yields a policy; a slow answer counts as status 408.
QCoro::Task<std::optional<AppUpdatePolicy>> fetchStatic(QString platformName);

// The cache: latest version, minimum version, force flag, download link,
// written in that order. A key never written loads as empty text or false.
QCoro::Task<> save(PreferenceStore &store, AppUpdatePolicy policy);
QCoro::Task<AppUpdatePolicy> load(PreferenceStore &store);

// The version the policy demands of the running one, if any: the newest
// version when updating is forced and one is named, else the minimum.
std::optional<QString> requiredVersion(const AppUpdatePolicy &policy);
// The required version when running is older than it; nothing otherwise.
std::optional<QString> blockingVersion(const QString &running, const AppUpdatePolicy &policy);

// Where the update page is: the platform's download link from AppGlobals (the
// web site's home page where a Windows build has none), replaced by
// downloadLink when that is not blank.
QString updatePageLink(const QString &platformName, const QString &downloadLink, const QString &webHome);
// Opens it when it parses and a handler can open it; otherwise nothing.
void openUpdatePage(UrlLauncher &launcher, const QString &link);

} // namespace versionpolicy
