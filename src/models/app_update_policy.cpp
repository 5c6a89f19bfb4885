/*
 * Builds an update policy from a loosely typed JSON object. AppUpdatePolicy::fromJson looks up
 * names prefixed with the platform and, for the versions, falls back to the bare names; textForm
 * turns whatever it finds into text instead of throwing.
 */
#include "models/app_update_policy.h"

#include "models/json_read.h"

#include <QLocale>
#include <boost/json/serialize.hpp>
#include <string>

namespace {

QString textForm(const boost::json::object &json, const std::string &key)
{
    const boost::json::value *v = modeljson::present(json, key);
    if (!v)
        return {};
    switch (v->kind()) {
    case boost::json::kind::string:
        return modeljson::toQString(v->get_string()).trimmed();
    case boost::json::kind::int64:
        return QString::number(v->get_int64());
    case boost::json::kind::uint64:
        return QString::number(v->get_uint64());
    case boost::json::kind::double_:
        // Shortest form that reads back the same: 3.5 stays "3.5", not
        // "3.5000000000000000".
        return QString::number(v->get_double(), 'g', QLocale::FloatingPointShortest);
    // Booleans, arrays and objects become their JSON text, so true gives "true".
    default:
        return QString::fromStdString(boost::json::serialize(*v));
    }
}

// Only a JSON true counts; the text "true" or the number 1 reads as false.
bool isTrue(const boost::json::object &json, const std::string &key)
{
    const boost::json::value *v = json.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

} // namespace

bool AppUpdatePolicy::hasAnyConstraint() const
{
    return !newestVersion.trimmed().isEmpty() || !minimumVersion.trimmed().isEmpty();
}

AppUpdatePolicy AppUpdatePolicy::fromJson(const boost::json::object &json, const QString &platform)
{
    const std::string p = platform.toLower().toStdString();
    const auto specificOrGeneral = [&](const std::string &suffix) {
        // For "Windows" and "_latest_version" this tries "windows_latest_version", then drops the
        // underscore and tries "latest_version". Null or blank text also leads to the general
        // name.
        const QString specific = textForm(json, p + suffix);
        return specific.isEmpty() ? textForm(json, suffix.substr(1)) : specific;
    };

    AppUpdatePolicy policy;
    policy.newestVersion = specificOrGeneral("_latest_version");
    policy.minimumVersion = specificOrGeneral("_min_supported_version");
    // Either flag is enough, so a platform's false does not cancel a general true.
    policy.mustUpdate = isTrue(json, p + "_force_update") || isTrue(json, "force_update");
    policy.downloadUrl = textForm(json, p + "_link");
    return policy;
}
