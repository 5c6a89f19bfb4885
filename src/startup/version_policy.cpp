/*
 * Fetches the version policy, keeps it in the preference store and decides whether the running
 * version may go on. fetchStatic downloads it through getOnce; save and load use the same four
 * preference keys, so a change to one needs the other. blockingVersion compares the running
 * version with what requiredVersion picks from the policy. updatePageLink and openUpdatePage then
 * lead the user to the download.
 */
#include "startup/version_policy.h"

#include "globals/app_globals.h"
#include "platform/preference_store.h"
#include "platform/url_launcher.h"
#include "api/network_access.h"
#include "api/with_timeout.h"
#include "utils/app_config.h"
#include "utils/time_limits.h"
#include "utils/version_utils.h"

#include <QCoroNetworkReply>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <boost/json/parse.hpp>

namespace versionpolicy {
namespace {

// A status of 0 means no usable answer; the body is filled for 2xx statuses alone.
struct Answer {
    int status = 0;
    QByteArray body;
};

// One GET through the shared client, so that it reuses the connection the
// start-up's other requests go over instead of a handshake of its own. This
// coroutine runs on past the caller's time limit, so a late answer is still
// read and its reply freed.
QCoro::Task<Answer> getOnce(QUrl url)
{
    // The reply belongs to the network manager and can be deleted with it during the wait, so it
    // is held by a QPointer and tested afterwards.
    const QPointer<QNetworkReply> reply(networkaccess::manager()->get(networkaccess::request(url)));
    networkaccess::ReplyDone done{reply, {}, {}};
    co_await done;
    Answer answer;
    if (!reply) // gone with its manager: the client is quitting
        co_return answer;
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only 2xx statuses count as answers; anything else is a failure.
    if (reply->error() == QNetworkReply::NoError && answer.status >= 200 && answer.status < 300)
        answer.body = reply->readAll();
    else
        answer.status = 0;
    co_return answer;
}

} // namespace

// The time in the query makes the address differ between requests, so a cache does not hand back
// an older policy.
QCoro::Task<std::optional<AppUpdatePolicy>> fetchStatic(QString platformName)
{
    QUrl url(QStringLiteral("https://") + AppConfig::get().updateHost +
             QStringLiteral("/updates/version-policy.json"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), platformName);
    query.addQueryItem(QStringLiteral("t"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    url.setQuery(query);

    const std::optional<Answer> answer = co_await withTimeout(getOnce(url), timelimits::staticPolicyFile());
    // 408 stands for no answer in time; it just has to differ from 200. Other 2xx statuses that
    // getOnce lets through, such as 204, are refused here.
    const int status = answer ? answer->status : 408;
    if (status != 200)
        co_return std::nullopt;
    // With an error code, parse reports malformed text through ec instead of throwing.
    boost::system::error_code ec;
    const boost::json::value body =
        boost::json::parse(std::string_view(answer->body.constData(), size_t(answer->body.size())), ec);
    if (ec || !body.is_object())
        co_return std::nullopt;
    co_return AppUpdatePolicy::fromJson(body.get_object(), platformName);
}

// policy is taken by value so that it outlives the caller's copy across the wait; store is a
// reference and has to live until the write is done.
QCoro::Task<> save(PreferenceStore &store, AppUpdatePolicy policy)
{
    // Made before the wait: g++ 12 cannot build a braced list inside a
    // coroutine's co_await.
    std::vector<PreferenceStore::Setting> settings;
    settings.push_back({&prefkeys::updateLatestVersion, policy.newestVersion});
    settings.push_back({&prefkeys::updateMinSupportedVersion, policy.minimumVersion});
    settings.push_back({&prefkeys::updateForce, policy.mustUpdate});
    settings.push_back({&prefkeys::updateDownloadUrl, policy.downloadUrl});
    co_await store.writeSettings(std::move(settings));
}

// A setting that was not stored reads as empty or false, so a fresh store gives a policy for which
// requiredVersion returns nothing.
QCoro::Task<AppUpdatePolicy> load(PreferenceStore &store)
{
    AppUpdatePolicy policy;
    policy.newestVersion = (co_await store.readText(prefkeys::updateLatestVersion)).value_or(QString());
    policy.minimumVersion =
        (co_await store.readText(prefkeys::updateMinSupportedVersion)).value_or(QString());
    policy.mustUpdate = (co_await store.readFlag(prefkeys::updateForce)).value_or(false);
    policy.downloadUrl = (co_await store.readText(prefkeys::updateDownloadUrl)).value_or(QString());
    co_return policy;
}

// With newest 2.5.0 and minimum 2.0.0, a policy with mustUpdate set requires 2.5.0, and one
// without it requires 2.0.0. When mustUpdate is set but newest is blank, the minimum still
// applies.
std::optional<QString> requiredVersion(const AppUpdatePolicy &policy)
{
    if (!policy.hasAnyConstraint())
        return std::nullopt;
    const QString newest = policy.newestVersion.trimmed();
    if (policy.mustUpdate && !newest.isEmpty())
        return newest;
    const QString minimum = policy.minimumVersion.trimmed();
    if (!minimum.isEmpty())
        return minimum;
    return std::nullopt;
}

std::optional<QString> blockingVersion(const QString &running, const AppUpdatePolicy &policy)
{
    const std::optional<QString> required = requiredVersion(policy);
    // A comparison result of -1 blocks; with any other result, or with nothing required, the
    // running version may continue.
    if (required && VersionUtils::compareSemver(running, *required) == -1)
        return required;
    return std::nullopt;
}

// A download link that is not blank overrides the platform's own link. Otherwise macos falls back
// to the iOS link and windows to webHome, while ios and android have no fallback and may give an
// empty link.
QString updatePageLink(const QString &platformName, const QString &downloadLink, const QString &webHome)
{
    QString link;
    if (platformName == u"ios")
        link = AppGlobals::iosLink;
    else if (platformName == u"macos")
        link = AppGlobals::macosLink.isEmpty() ? AppGlobals::iosLink : AppGlobals::macosLink;
    else if (platformName == u"android")
        link = AppGlobals::androidLink;
    else if (platformName == u"windows")
        link = AppGlobals::windowsLink.isEmpty() ? webHome : AppGlobals::windowsLink;
    else
        link = webHome;
    if (!downloadLink.trimmed().isEmpty())
        link = downloadLink.trimmed();
    return link;
}

void openUpdatePage(UrlLauncher &launcher, const QString &link)
{
    // Strict mode makes a malformed link invalid instead of repairing it. A link without a scheme
    // can still be valid as a relative one, hence the separate test. In these cases nothing is
    // opened and the caller is not told.
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && launcher.canLaunch(url))
        launcher.launch(url);
}

} // namespace versionpolicy
