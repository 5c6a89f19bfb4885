#pragma once

#include <QString>
#include <boost/json/object.hpp>

// The version policy that applies to this platform, whichever source it came
// from (the service's app information or the static file on the update host).
struct AppUpdatePolicy {
    QString newestVersion;  // empty when the source gives none
    QString minimumVersion; // empty when the source gives none
    // Running anything older than newestVersion is not allowed.
    bool mustUpdate = false;
    QString downloadUrl; // empty when the source gives none

    bool hasAnyConstraint() const;

    // Reads the static policy file for `platform` ("windows", "macos", ...):
    // the platform's own members win over the general ones. The file is
    // maintained by hand, so every value is taken in its text form (a version
    // written as the number 3 is "3") and nothing about it fails the read.
    static AppUpdatePolicy fromJson(const boost::json::object &json, const QString &platform);
};
