/*
 * Runs the start-up sequence and decides which screen follows the splash: forced update, home or
 * welcome. It first fills AppGlobals from the preference store, then judges the running version
 * against up to three update policies: the cached one, the static file's and the one in the
 * app-infos answer. The first policy that blocks ends the sequence; otherwise the stored device
 * token is checked with the service. Fetched policies, switches and links are written back to the
 * store, where the next start finds them. As the steps are coroutines, the screen can disappear
 * during a wait, and the sequence checks for that after each one.
 */
#include "desktop/splash_screen_desktop.h"

#include "desktop/home_screen_desktop.h"
#include "desktop/version_policy.h"
#include "desktop/welcome_screen_desktop.h"
#include "globals/app_globals.h"
#include "globals/page_flags.h"
#include "models/account_details_model.h"
#include "platform/app_version.h"
#include "platform/preference_store.h"
#include "platform/url_launcher.h"
#include "utils/api/api_manager.h"
#include "utils/api/with_timeout.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/navigator.h"
#include "utils/time_limits.h"
#include "widgets/forced_update_screen.h"

#include <QLocale>
#include <QPointer>

namespace {

// Ties a download link's store key and its global to its field in the app-infos data, so that
// loading, saving and fetching can share one table. The references write straight through to
// AppGlobals.
struct Link {
    const PrefKey &key;
    QString &global;
    QString appinfos::AppInfosDataModel::*member;
};

std::array<Link, 4> links()
{
    using D = appinfos::AppInfosDataModel;
    return {{{prefkeys::androidLink, AppGlobals::androidLink, &D::androidLink},
             {prefkeys::iosLink, AppGlobals::iosLink, &D::iosLink},
             {prefkeys::windowsLink, AppGlobals::windowsLink, &D::windowsLink},
             {prefkeys::macosLink, AppGlobals::macosLink, &D::macosLink}}};
}

} // namespace

// Takes what precedes the first underscore: "tr_TR" gives "TR". The Windows form has no
// underscore, so "en-US" is kept whole and gives "EN-US".
QString SplashScreenDesktop::activeLangFor(const QString &systemLocaleName)
{
    return systemLocaleName.section(u'_', 0, 0).toUpper();
}

void SplashScreenDesktop::start()
{
    // exchange() returns the old value while setting the flag, so only the first call starts the
    // sequence.
    if (std::exchange(m_started, true))
        return;
    startRunner(); // runs on by itself; finished() tells when it is done
}

QCoro::Task<> SplashScreenDesktop::startRunner()
{
    // Every co_await below may outlive the screen; self turns null when it is destroyed, and no
    // member may be used after that.
    QPointer<SplashScreenDesktop> self(this);
    co_await getDeviceInfos();
    if (!self)
        co_return;
    co_await loadCachedAppInfos();
    if (!self)
        co_return;
    const AppUpdatePolicy cached = co_await loadCachedUpdatePolicy();
    if (!self)
        co_return;
    const QString running = co_await getCurrentVersion();
    if (!self)
        co_return;

    // The cached policy is judged before any network request, so a block that is already known
    // holds without a connection.
    bool blocked = co_await maybeBlockWithPolicy(running, cached);
    if (self && !blocked) {
        if (const std::optional<AppUpdatePolicy> fromFile = co_await fetchStaticVersionPolicy();
            self && fromFile) {
            // Saved before it is judged, so that the next start knows this policy even if it
            // blocks now.
            co_await saveCachedUpdatePolicy(*fromFile);
            if (self)
                blocked = co_await maybeBlockWithPolicy(running, *fromFile);
        }
    }
    if (self && !blocked) {
        // fetchAppInfos() stores the policy itself, so there is no save here. Without an answer
        // nothing is blocked, and the sequence goes on to the account check.
        const std::optional<AppInfosModel> infos = co_await fetchAppInfos();
        if (self && infos && infos->data)
            blocked = co_await maybeBlockWithPolicy(
                running, infos->data->resolveUpdatePolicy(AppGlobals::platformName));
    }
    if (self && !blocked)
        co_await checkActiveAccount();
    // Sent after a block as well: it marks the end of the sequence, not its success.
    if (self)
        emit finished();
}

namespace {
// The locale name in the operating system's own form: "en-US" on Windows,
// "tr_TR" elsewhere (QLocale::name() always uses the underscore form).
QString systemLocaleName()
{
#ifdef Q_OS_WIN
    return QLocale::system().name().replace(u'_', u'-');
#else
    return QLocale::system().name();
#endif
}
} // namespace

QCoro::Task<> SplashScreenDesktop::getDeviceInfos()
{
    AppGlobals::activeLang = activeLangFor(systemLocaleName());
    AppGlobals::platformName = QStringLiteral("windows");
    co_return;
}

// A value that was never stored leaves its global as it was.
QCoro::Task<> SplashScreenDesktop::loadCachedAppInfos()
{
    for (const pageflags::PageFlag &flag : pageflags::all())
        if (const std::optional<bool> stored = co_await AppContext::preferenceStore().readFlag(flag.key))
            flag.global = *stored;
    for (const Link &link : links())
        if (const std::optional<QString> stored = co_await AppContext::preferenceStore().readText(link.key))
            link.global = *stored;
}

QCoro::Task<> SplashScreenDesktop::saveCachedAppInfos()
{
    for (const pageflags::PageFlag &flag : pageflags::all())
        co_await AppContext::preferenceStore().writeFlag(flag.key, flag.global);
    for (const Link &link : links())
        co_await AppContext::preferenceStore().writeText(link.key, link.global);
}

// Falls back to "0.0.0" when there is no version source to ask.
QCoro::Task<QString> SplashScreenDesktop::getCurrentVersion()
{
    const AppVersionQuery *query = AppContext::get().appVersion;
    if (!query)
        co_return QStringLiteral("0.0.0");
    co_return appversion::runningVersion(*query);
}

// Returns a model only if it holds data, and checks the whole body before touching a global, so a
// malformed answer leaves the cached values in force. A request that fails or runs out of time
// returns empty without a console line; a malformed body is logged.
QCoro::Task<std::optional<AppInfosModel>> SplashScreenDesktop::fetchAppInfos()
{
    const std::optional<ApiResult> result =
        co_await withTimeout(ApiManager::get(QStringLiteral("app-infos")), timelimits::appInfos());
    if (!result || !*result)
        co_return std::nullopt;

    const auto fail = [](const QString &error) {
        console::line(QStringLiteral("Error fetching app info: ") + error);
        return std::optional<AppInfosModel>();
    };
    if (!(*result)->is_object())
        co_return fail(QStringLiteral("the body is not a JSON object"));
    Result<AppInfosModel> model = AppInfosModel::fromJson((*result)->get_object());
    if (!model)
        co_return fail(model.error());
    if (!model->data)
        co_return fail(QStringLiteral("the body has no \"data\""));

    // A reference into model, which therefore may be moved from only at the final return.
    const appinfos::AppInfosDataModel &data = *model->data;
    for (const Link &link : links())
        link.global = data.*link.member;
    for (const pageflags::PageFlag &flag : pageflags::all())
        flag.global = data.*flag.member;
    const AppUpdatePolicy policy = data.resolveUpdatePolicy(AppGlobals::platformName);
    co_await saveCachedAppInfos();
    co_await saveCachedUpdatePolicy(policy);
    co_return std::move(*model);
}

QCoro::Task<> SplashScreenDesktop::checkActiveAccount()
{
    QPointer<SplashScreenDesktop> self(this);
    const std::optional<QString> token = co_await AppContext::preferenceStore().readText(prefkeys::deviceToken);
    if (const std::optional<bool> show = co_await AppContext::preferenceStore().readFlag(prefkeys::showAccountNumber))
        AppGlobals::showAccountNumber = *show;
    // Takes ownership of next: if the splash is no longer shown, the new screen is deleted instead
    // of replacing whatever the user sees now.
    const auto goTo = [&self](Screen *next) {
        if (stillShown(self))
            AppContext::get().navigator->replaceAll(next);
        else
            delete next;
    };
    if (!token) {
        goTo(new WelcomeScreenDesktop);
        co_return;
    }
    // Set before the request, so the token is already in place when account/me is asked for.
    AppGlobals::deviceToken = *token;

    const std::optional<ApiResult> result =
        co_await withTimeout(ApiManager::get(QStringLiteral("account/me")), timelimits::accountCheck());
    if (!result || !*result) {
        co_await AppContext::preferenceStore().remove(prefkeys::deviceToken);
        // The token is gone for good: later requests and the "signed in?"
        // checks of other screens must not keep using it.
        AppGlobals::deviceToken.clear();
        goTo(new WelcomeScreenDesktop);
        co_return;
    }

    // The first test that fails supplies the message. data is set only when both the account
    // number and the device name are present, which is what allows them to be dereferenced below.
    QString error;
    std::optional<accountdetails::AccountDetailsDataModel> data;
    if (!(*result)->is_object()) {
        error = QStringLiteral("the body is not a JSON object");
    } else if (Result<AccountDetailsModel> model = AccountDetailsModel::fromJson((*result)->get_object());
               !model) {
        error = model.error();
    } else if (!model->data) {
        error = QStringLiteral("the body has no \"data\"");
    } else if (!model->data->account || !model->data->account->accountNumber) {
        error = QStringLiteral("the account number is missing");
    } else if (!model->data->device || !model->data->device->name) {
        error = QStringLiteral("the device name is missing");
    } else {
        data = model->data;
    }

    if (data) {
        AppGlobals::accountNumber = *data->account->accountNumber;
        AppGlobals::thisDeviceName = *data->device->name;
        co_await AppContext::preferenceStore().writeText(prefkeys::deviceToken, AppGlobals::deviceToken);
        goTo(new HomeScreenDesktop);
        co_return;
    }
    console::line(QStringLiteral("Error fetching user info: ") + error);
    // An unusable answer clears the number as well as the token, in the store and in the globals,
    // so the welcome screen starts with no account.
    co_await AppContext::preferenceStore().remove(prefkeys::accountNumber);
    co_await AppContext::preferenceStore().remove(prefkeys::deviceToken);
    AppGlobals::deviceToken.clear();
    AppGlobals::accountNumber.clear();
    goTo(new WelcomeScreenDesktop);
}

// This and the next two hand on the versionpolicy task without being coroutines themselves; the
// caller awaits it directly.
QCoro::Task<std::optional<AppUpdatePolicy>> SplashScreenDesktop::fetchStaticVersionPolicy()
{
    return versionpolicy::fetchStatic(AppGlobals::platformName);
}

QCoro::Task<> SplashScreenDesktop::saveCachedUpdatePolicy(AppUpdatePolicy policy)
{
    return versionpolicy::save(AppContext::preferenceStore(), std::move(policy));
}

QCoro::Task<AppUpdatePolicy> SplashScreenDesktop::loadCachedUpdatePolicy()
{
    return versionpolicy::load(AppContext::preferenceStore());
}

// Returns true whenever the policy blocks, even if the splash is no longer mounted and no screen
// could be put up, so the caller still skips its remaining steps. Both arguments are taken by
// value and live in the coroutine's own frame.
QCoro::Task<bool> SplashScreenDesktop::maybeBlockWithPolicy(QString runningVersion, AppUpdatePolicy policy)
{
    const std::optional<QString> required = versionpolicy::blockingVersion(runningVersion, policy);
    if (!required)
        co_return false;
    if (isMounted()) {
        const QString link = policy.downloadUrl;
        // The forced-update screen outlives this one: its action holds nothing of it.
        AppContext::get().navigator->replaceAll(
            new ForcedUpdateScreen(runningVersion, *required, [link] { openUpdatePage(link); }));
    }
    co_return true;
}

// Does nothing without a launcher. The platform name and web base address go to updatePageLink()
// along with the policy's link to form the address that is opened.
QCoro::Task<> SplashScreenDesktop::openUpdatePage(QString downloadLink)
{
    if (UrlLauncher *launcher = AppContext::get().urlLauncher)
        versionpolicy::openUpdatePage(*launcher,
                                      versionpolicy::updatePageLink(AppGlobals::platformName, downloadLink,
                                                                    AppConfig::get().webBaseUrl));
    co_return;
}
