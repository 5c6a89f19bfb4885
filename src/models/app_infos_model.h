#pragma once

#include "models/app_update_policy.h"
#include "models/base_model.h"

#include <QString>
#include <boost/json/object.hpp>

namespace appinfos {

// The "app-infos" payload. Every member has a default (empty text, false), so
// a service that leaves one out changes nothing; a member of the wrong type
// still fails the read.
struct AppInfosDataModel {
    QString iosLink;
    QString androidLink;
    QString windowsLink;
    QString macosLink;

    // Which policy pages the app offers.
    bool privacyPolicyIsActiveApp = false;
    bool termsOfServiceIsActiveApp = false;
    bool cookiePolicyIsActiveApp = false;
    bool billingPolicyIsActiveApp = false;
    bool acceptableUsePolicyIsActiveApp = false;
    bool disclaimerIsActiveApp = false;
    bool refundPolicyIsActiveApp = false;

    // Version policy for platforms the service does not name one by one.
    bool forceUpdate = false;
    QString latestVersion;
    QString minSupportedVersion;

    bool iosForceUpdate = false;
    bool androidForceUpdate = false;
    bool windowsForceUpdate = false;
    bool macosForceUpdate = false;

    QString iosLatestVersion;
    QString androidLatestVersion;
    QString windowsLatestVersion;
    QString macosLatestVersion;

    QString iosMinSupportedVersion;
    QString androidMinSupportedVersion;
    QString windowsMinSupportedVersion;
    QString macosMinSupportedVersion;

    static Result<AppInfosDataModel> fromJson(const boost::json::object &json);
    // Every field under its member name, in the order above.
    boost::json::object toJson() const;

    // The policy for `platform` ("ios", "android", "windows", "macos"; any
    // case). Blank platform values fall back to the general ones; a blank
    // link falls back to the Android link (the iOS one for iOS), since that
    // is the page that always exists.
    AppUpdatePolicy resolveUpdatePolicy(const QString &platform) const;
};

} // namespace appinfos

// The body of "app-infos".
struct AppInfosModel : BaseModel<appinfos::AppInfosDataModel> {
    static Result<AppInfosModel> fromJson(const boost::json::object &body);
};
