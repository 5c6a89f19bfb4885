// The app information ("app-infos") and the static version-policy file: both
// decide whether the client may run, so neither may fail in a way that lets
// a malformed body pass as "no constraint" by accident.
#include "fuzz_support.h"
#include "models/app_infos_model.h"
#include "models/app_update_policy.h"
#include "api/json_body.h"
#include "utils/version_utils.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<boost::json::value> body = jsonbody::parse(fuzz::bytes(data, size));
    if (!body || !body->is_object())
        return 0;
    static const std::array<QString, 5> platforms = {QStringLiteral("windows"), QStringLiteral("macos"),
                                                     QStringLiteral("ios"), QStringLiteral("android"),
                                                     QStringLiteral("Windows")};

    // The static file is read whatever it holds; the platform's own member
    // wins over the general one, and values come out trimmed.
    for (const QString &platform : platforms) {
        const AppUpdatePolicy policy = AppUpdatePolicy::fromJson(body->get_object(), platform);
        FUZZ_CHECK(policy.newestVersion == policy.newestVersion.trimmed());
        FUZZ_CHECK(policy.minimumVersion == policy.minimumVersion.trimmed());
        FUZZ_CHECK(policy.hasAnyConstraint() ==
                   (!policy.newestVersion.isEmpty() || !policy.minimumVersion.isEmpty()));
        FUZZ_CHECK(VersionUtils::compareSemver(policy.newestVersion, policy.newestVersion) == 0);
    }

    const auto model = AppInfosModel::fromJson(body->get_object());
    FUZZ_CHECK(model.ok() == model.error().isEmpty());
    if (!model || !model->data)
        return 0;
    const appinfos::AppInfosDataModel &infos = *model->data;
    const boost::json::object written = infos.toJson();
    const auto again = appinfos::AppInfosDataModel::fromJson(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->toJson() == written);
    for (const QString &platform : platforms) {
        const AppUpdatePolicy policy = infos.resolveUpdatePolicy(platform);
        FUZZ_CHECK(policy.downloadUrl == infos.resolveUpdatePolicy(platform.toUpper()).downloadUrl);
    }
    return 0;
}
