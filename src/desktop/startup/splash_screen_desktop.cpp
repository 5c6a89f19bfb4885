/*
 * Runs start-up as one coroutine: device values and cached settings go into the globals, then up
 * to three version policies are tried in turn, and last the stored sign-in picks the home or the
 * welcome screen. A policy is consulted only while the earlier ones have not blocked; a block ends
 * the sequence with the remaining steps skipped. The globals are the shared state that the steps
 * fill and the cache is saved from, so platformName must be set before a policy is resolved. The
 * screen can be destroyed during a wait, so the sequence tests a guarded pointer to it before
 * going on.
 */
#include "desktop/startup/splash_screen_desktop.h"

#include "account/account.h"
#include "startup/app_infos_request.h"
#include "desktop/home/home_screen_desktop.h"
#include "startup/version_policy.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "globals/app_globals.h"
#include "globals/page_flags.h"
#include "platform/app_version.h"
#include "platform/preference_store.h"
#include "platform/url_launcher.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/navigator.h"
#include "utils/start_trace.h"
#include "utils/time_limits.h"
#include "widgets/forced_update_screen.h"

#include <QLocale>
#include <QPointer>

namespace {

// Ties a link's preference key, its global and its field in the service's answer together, so
// loading, saving and fetching can each be one loop. Key and global are references: assigning
// through a Link changes the global itself.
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

QString SplashScreenDesktop::activeLangFor(const QString &systemLocaleName)
{
    // A name with no underscore is one single section and comes back whole.
    return systemLocaleName.section(u'_', 0, 0).toUpper();
}

void SplashScreenDesktop::start()
{
    // std::exchange sets the flag and hands back its old value, so a second call finds true and
    // leaves: the sequence runs at most once for a screen.
    if (std::exchange(m_started, true))
        return;
    startRunner(); // runs on by itself; finished() tells when it is done
}

QCoro::Task<> SplashScreenDesktop::startRunner()
{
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

    // The cached policy goes first, so a version already known to be too old is stopped before
    // either fetch is awaited.
    bool blocked = co_await maybeBlockWithPolicy(running, cached);
    if (self && !blocked) {
        const std::optional<AppUpdatePolicy> fromFile = co_await fetchStaticVersionPolicy();
        starttrace::step("version policy answered");
        if (self && fromFile) {
            // Saved before it is applied, so the next start can block on it from the cache.
            co_await saveCachedUpdatePolicy(*fromFile);
            if (self)
                blocked = co_await maybeBlockWithPolicy(running, *fromFile);
        }
    }
    if (self && !blocked) {
        const std::optional<AppInfosModel> infos = co_await fetchAppInfos();
        starttrace::step("application information answered");
        // fetchAppInfos() has already saved this policy, so here it is only applied.
        if (self && infos && infos->data)
            blocked = co_await maybeBlockWithPolicy(
                running, infos->data->resolveUpdatePolicy(AppGlobals::platformName));
    }
    if (self && !blocked)
        co_await checkActiveAccount();
    // Also reached after a block, so a listener learns of the end either way.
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

QCoro::Task<> SplashScreenDesktop::loadCachedAppInfos()
{
    for (const pageflags::PageFlag &flag : pageflags::all())
        if (const std::optional<bool> stored = co_await AppContext::preferenceStore().readFlag(flag.key))
            flag.global = *stored;
    // Where the store gives no value, the global keeps what it already held.
    for (const Link &link : links())
        if (const std::optional<QString> stored = co_await AppContext::preferenceStore().readText(link.key))
            link.global = *stored;
}

QCoro::Task<> SplashScreenDesktop::saveCachedAppInfos()
{
    // One rewrite of the settings file for all of them, on the way to the
    // first screen.
    std::vector<PreferenceStore::Setting> settings;
    for (const pageflags::PageFlag &flag : pageflags::all())
        settings.push_back({&flag.key, flag.global});
    // links() returns a temporary that dies with the loop, but link.key is a reference, so the
    // address taken is that of the key itself and stays valid in the list.
    for (const Link &link : links())
        settings.push_back({&link.key, link.global});
    co_await AppContext::preferenceStore().writeSettings(std::move(settings));
}

QCoro::Task<QString> SplashScreenDesktop::getCurrentVersion()
{
    const AppVersionQuery *query = AppContext::get().appVersion;
    // With no version query available, 0.0.0 is the version the policies are checked against.
    if (!query)
        co_return QStringLiteral("0.0.0");
    co_return appversion::runningVersion(*query);
}

QCoro::Task<std::optional<AppInfosModel>> SplashScreenDesktop::fetchAppInfos()
{
    std::optional<AppInfosModel> model =
        co_await appinforequest::fetch(timelimits::appInfos(), QStringLiteral("Error fetching app info: "));
    // A failed fetch leaves before a global or a cached value is touched, so what the cache
    // supplied stays in force.
    if (!model)
        co_return std::nullopt;

    const appinfos::AppInfosDataModel &data = *model->data;
    for (const Link &link : links())
        link.global = data.*link.member;
    for (const pageflags::PageFlag &flag : pageflags::all())
        flag.global = data.*flag.member;
    const AppUpdatePolicy policy = data.resolveUpdatePolicy(AppGlobals::platformName);
    // Must follow the two loops above: it saves from the globals, not from the model.
    co_await saveCachedAppInfos();
    co_await saveCachedUpdatePolicy(policy);
    co_return std::move(*model);
}

QCoro::Task<> SplashScreenDesktop::checkActiveAccount()
{
    QPointer<SplashScreenDesktop> self(this);
    const bool signedIn = co_await account::restoreSignIn();
    starttrace::step("account checked");
    Screen *next = signedIn ? static_cast<Screen *>(new HomeScreenDesktop) : new WelcomeScreenDesktop;
    // The navigator is given the new screen only if this one is still shown after the account
    // check. Otherwise nothing else owns it, and it has to be deleted here.
    if (stillShown(self)) {
        AppContext::get().navigator->replaceAll(next); // its view is made here
        starttrace::step("first screen made");
    } else {
        delete next;
    }
}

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

QCoro::Task<bool> SplashScreenDesktop::maybeBlockWithPolicy(QString runningVersion, AppUpdatePolicy policy)
{
    const std::optional<QString> required = versionpolicy::blockingVersion(runningVersion, policy);
    // No value lets start-up go on; a value is handed to the forced-update screen beside the
    // running version.
    if (!required)
        co_return false;
    if (isMounted()) {
        const QString link = policy.downloadUrl;
        // The forced-update screen outlives this one: its action holds nothing of it.
        AppContext::get().navigator->replaceAll(
            new ForcedUpdateScreen(runningVersion, *required, [link] { openUpdatePage(link); }));
    }
    // Reports the block even when this screen was no longer mounted and nothing was shown, so the
    // caller still skips the later steps.
    co_return true;
}

QCoro::Task<> SplashScreenDesktop::openUpdatePage(QString downloadLink)
{
    // Without a launcher the request does nothing.
    if (UrlLauncher *launcher = AppContext::get().urlLauncher)
        versionpolicy::openUpdatePage(*launcher,
                                      versionpolicy::updatePageLink(AppGlobals::platformName, downloadLink,
                                                                    AppConfig::get().webBaseUrl));
    co_return;
}
