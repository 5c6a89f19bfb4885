/*
 * Fills the flat app information record from JSON, writes it back, and picks the update policy of
 * one platform out of it. Two constant tables of member pointers drive this: kMembers pairs JSON
 * names with fields for readData and toJson, and kPlatforms groups one platform's fields for
 * resolveUpdatePolicy. Missing members keep their defaults, so the filled record cannot tell an
 * absent value from an empty text or a false.
 */
#include "models/app_infos_model.h"

#include <array>
#include <string_view>

using namespace modeljson;

namespace appinfos {
namespace {

using Model = AppInfosDataModel;

// One row per member: its name and the field it fills (a text or a flag).
// Reading and writing both walk this table, so they cannot drift apart.
struct Member {
    std::string_view key;
    // Exactly one of text and flag is set in a row. Both loops test text first and otherwise use
    // flag unchecked, so a row with neither would go through a null member pointer.
    QString Model::*text;
    bool Model::*flag;
};

// The order of the rows is the order in which toJson writes. A new field needs a row and a higher
// count; a count above the number of rows would add rows with both pointers null.
constexpr std::array<Member, 26> kMembers{{
    {"ios_link", &Model::iosLink, nullptr},
    {"android_link", &Model::androidLink, nullptr},
    {"windows_link", &Model::windowsLink, nullptr},
    {"macos_link", &Model::macosLink, nullptr},
    {"privacy_policy_is_active_app", nullptr, &Model::privacyPolicyIsActiveApp},
    {"terms_of_service_is_active_app", nullptr, &Model::termsOfServiceIsActiveApp},
    {"cookie_policy_is_active_app", nullptr, &Model::cookiePolicyIsActiveApp},
    {"billing_policy_is_active_app", nullptr, &Model::billingPolicyIsActiveApp},
    {"acceptable_use_policy_is_active_app", nullptr, &Model::acceptableUsePolicyIsActiveApp},
    {"disclaimer_is_active_app", nullptr, &Model::disclaimerIsActiveApp},
    {"refund_policy_is_active_app", nullptr, &Model::refundPolicyIsActiveApp},
    {"force_update", nullptr, &Model::forceUpdate},
    {"latest_version", &Model::latestVersion, nullptr},
    {"min_supported_version", &Model::minSupportedVersion, nullptr},
    {"ios_force_update", nullptr, &Model::iosForceUpdate},
    {"android_force_update", nullptr, &Model::androidForceUpdate},
    {"windows_force_update", nullptr, &Model::windowsForceUpdate},
    {"macos_force_update", nullptr, &Model::macosForceUpdate},
    {"ios_latest_version", &Model::iosLatestVersion, nullptr},
    {"android_latest_version", &Model::androidLatestVersion, nullptr},
    {"windows_latest_version", &Model::windowsLatestVersion, nullptr},
    {"macos_latest_version", &Model::macosLatestVersion, nullptr},
    {"ios_min_supported_version", &Model::iosMinSupportedVersion, nullptr},
    {"android_min_supported_version", &Model::androidMinSupportedVersion, nullptr},
    {"windows_min_supported_version", &Model::windowsMinSupportedVersion, nullptr},
    {"macos_min_supported_version", &Model::macosMinSupportedVersion, nullptr},
}};

// The platforms that have values of their own.
struct Platform {
    // Must be lower case, since resolveUpdatePolicy lowers its argument before comparing.
    QLatin1String name;
    QString Model::*link;
    QString Model::*latestVersion;
    QString Model::*minSupportedVersion;
    bool Model::*forceUpdate;
};

constexpr std::array<Platform, 4> kPlatforms{{
    {QLatin1String("ios"), &Model::iosLink, &Model::iosLatestVersion, &Model::iosMinSupportedVersion,
     &Model::iosForceUpdate},
    {QLatin1String("android"), &Model::androidLink, &Model::androidLatestVersion,
     &Model::androidMinSupportedVersion, &Model::androidForceUpdate},
    {QLatin1String("windows"), &Model::windowsLink, &Model::windowsLatestVersion,
     &Model::windowsMinSupportedVersion, &Model::windowsForceUpdate},
    {QLatin1String("macos"), &Model::macosLink, &Model::macosLatestVersion, &Model::macosMinSupportedVersion,
     &Model::macosForceUpdate},
}};

AppInfosDataModel readData(const boost::json::object &json)
{
    AppInfosDataModel data;
    for (const Member &m : kMembers) {
        // A null counts as missing, so the field keeps its default. The type checks below must
        // come before get_string and get_bool, which expect a value of that kind.
        const boost::json::value *v = present(json, m.key);
        if (!v)
            continue;
        if (m.text) {
            if (!v->is_string())
                throwWrongType(m.key, "a string", *v);
            data.*m.text = toQString(v->get_string());
        } else {
            if (!v->is_bool())
                throwWrongType(m.key, "a boolean", *v);
            data.*m.flag = v->get_bool();
        }
    }
    return data;
}

// Text made only of spaces counts as blank too, so it cannot hide a general value.
bool isBlank(const QString &s)
{
    return s.trimmed().isEmpty();
}

} // namespace

Result<AppInfosDataModel> AppInfosDataModel::fromJson(const boost::json::object &json)
{
    return guarded<AppInfosDataModel>([&] { return readData(json); });
}

boost::json::object AppInfosDataModel::toJson() const
{
    boost::json::object o;
    o.reserve(kMembers.size());
    for (const Member &m : kMembers) {
        if (m.text)
            o.emplace(m.key, toJsonString(this->*m.text));
        else
            o.emplace(m.key, this->*m.flag);
    }
    return o;
}

AppUpdatePolicy AppInfosDataModel::resolveUpdatePolicy(const QString &platform) const
{
    const QString p = platform.toLower();
    // Stays null for a name outside the table, such as "linux"; ownOr then returns the general
    // value and the general flag decides.
    const Platform *own = nullptr;
    for (const Platform &candidate : kPlatforms) {
        if (p == candidate.name)
            own = &candidate;
    }
    // The platform's own value unless it is blank, then the general one.
    const auto ownOr = [&](QString Model::*Platform::*field, const QString &general) {
        // Two steps: own->*field picks which record field the platform's row points to, and
        // this->* reads that field. For "macOS" with a blank macosLatestVersion and a
        // latestVersion of " 2.1 ", the general text is taken and trimmed to "2.1".
        const QString *value = own ? &(this->*(own->*field)) : nullptr;
        return (value && !isBlank(*value) ? *value : general).trimmed();
    };

    AppUpdatePolicy policy;
    // On iOS the fallback is the same field as the platform's own, so a blank iOS link gives an
    // empty URL and never the Android page.
    policy.downloadUrl = ownOr(&Platform::link, p == QLatin1String("ios") ? iosLink : androidLink);
    policy.newestVersion = ownOr(&Platform::latestVersion, latestVersion);
    policy.minimumVersion = ownOr(&Platform::minSupportedVersion, minSupportedVersion);
    // A flag has no blank state to fall back from: for a known platform its own flag decides
    // alone, even when it is false only by default.
    policy.mustUpdate = own ? this->*own->forceUpdate : forceUpdate;
    return policy;
}

} // namespace appinfos

Result<AppInfosModel> AppInfosModel::fromJson(const boost::json::object &body)
{
    return readAs<AppInfosModel>(
        body, [](const boost::json::value &data) { return appinfos::readData(asObject(data, {})); });
}
