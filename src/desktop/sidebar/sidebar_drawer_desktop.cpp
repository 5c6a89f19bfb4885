/*
 * Supplies the sidebar's view with the app version, the account block and the menu rows, and acts
 * on what the user picks there. The account data and page switches live in AppGlobals, shared with
 * other screens; the object itself keeps only the version text and the log-out flag. Getters read
 * the globals afresh at each call, and changed() tells the view to read them again. On creation
 * three loads start, for the version, the stored page switches and the service's current ones, and
 * menu() builds its rows from whatever has arrived so far.
 */
#include "desktop/sidebar/sidebar_drawer_desktop.h"

#include "account/account.h"
#include "startup/app_infos_request.h"
#include "desktop/account/delete_account_screen_desktop.h"
#include "desktop/settings/language_screen_desktop.h"
#include "desktop/pages/page_viewer_screen_desktop.h"
#include "desktop/settings/settings_screen_desktop.h"
#include "desktop/split/split_tunneling_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "globals/app_globals.h"
#include "globals/page_flags.h"
#include "models/app_infos_model.h"
#include "platform/app_version.h"
#include "platform/clipboard.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"

#include <QPointer>
#include <array>

namespace {

// The policy pages in menu order, each shown while its switch is on.
struct PolicyPage {
    const char *id; // also its translation key
    const char *icon;
    // Bound to the AppGlobals switch itself, so a change there shows without rebuilding the row.
    bool &shown;
    const char *path;
};

// The one table behind both menu() and pageAddress(): a page added here gets its row and its
// address together, and the array size has to grow with it.
std::array<PolicyPage, 7> policyPages()
{
    return {{{"terms_of_use", "gavel", AppGlobals::termsOfServiceActive, "/pages-ww/terms-of-use"},
             {"privacy_policy", "shield-lock", AppGlobals::privacyPolicyActive, "/pages-ww/privacy-policy"},
             {"cookie_policy", "cookie", AppGlobals::cookiePolicyActive, "/pages-ww/cookie-policy"},
             {"billing_policy", "receipt-text", AppGlobals::billingPolicyActive, "/pages-ww/billing-policy"},
             {"acceptable_use_policy", "check-circle-outline", AppGlobals::acceptableUsePolicyActive,
              "/pages-ww/acceptable-use-policy"},
             {"disclaimer", "alert", AppGlobals::disclaimerActive, "/pages-ww/disclaimer"},
             {"refund_policy", "undo", AppGlobals::refundPolicyActive, "/pages-ww/refund-policy"}}};
}

// With translated set, label is a translation key; otherwise it is fixed text, as with "Split
// Tunneling".
QVariantMap menuRow(const char *id, const QString &label, bool translated, const char *icon)
{
    return {{QStringLiteral("id"), QString::fromLatin1(id)},
            {QStringLiteral("label"), label},
            {QStringLiteral("translated"), translated},
            {QStringLiteral("icon"), QString::fromLatin1(icon)}};
}

void push(Screen *screen)
{
    // Ownership passes to this function: without a navigator to take the screen, it is deleted
    // here so that it does not leak.
    if (Navigator *navigator = AppContext::get().navigator)
        navigator->push(screen);
    else
        delete screen;
}

} // namespace

// None of the tasks is awaited, so the constructor can return while loads are still running. Those
// that suspend hold a QPointer, because the panel may be gone when they resume.
SidebarDrawerDesktop::SidebarDrawerDesktop(QObject *parent) : QObject(parent)
{
    // Side by side, none waiting for another.
    loadAppVersion();
    loadCachedMenuFlags();
    refreshMenuFlags();
}

bool SidebarDrawerDesktop::signedIn() const
{
    // Both are needed: a token without a number hides the account block, while menu() still offers
    // account deletion.
    return !AppGlobals::accountNumber.isEmpty() && !AppGlobals::deviceToken.isEmpty();
}

bool SidebarDrawerDesktop::showAccountNumber() const
{
    return AppGlobals::showAccountNumber;
}

QString SidebarDrawerDesktop::accountNumberText() const
{
    // The mask is a fixed text, so it does not reveal even the length of the number.
    return AppGlobals::showAccountNumber ? AppGlobals::accountNumber : QString::fromLatin1(maskedNumber);
}

QString SidebarDrawerDesktop::deviceName() const
{
    return AppGlobals::thisDeviceName;
}

QVariantList SidebarDrawerDesktop::menu() const
{
    QVariantList rows;
    for (const PolicyPage &page : policyPages())
        if (page.shown)
            rows << menuRow(page.id, QString::fromLatin1(page.id), true, page.icon);
    rows << menuRow("language_settings", QStringLiteral("language_settings"), true, "earth");
    rows << menuRow("split_tunneling", QStringLiteral("Split Tunneling"), false, "call-split");
    rows << menuRow("settings", QStringLiteral("settings"), true, "cog");
    if (!AppGlobals::deviceToken.isEmpty())
        rows << menuRow("delete_account_page_title", QStringLiteral("delete_account_page_title"), true,
                        "delete-forever");
    return rows;
}

// An empty result means that id names no policy page, which open() relies on. The page's switch is
// not consulted.
QString SidebarDrawerDesktop::pageAddress(const QString &id)
{
    for (const PolicyPage &page : policyPages())
        if (id == QLatin1String(page.id))
            return AppConfig::get().webBaseUrl + QLatin1String(page.path);
    return {};
}

void SidebarDrawerDesktop::open(const QString &id)
{
    // A policy page's address always contains its path, so it is never empty. Other ids fall
    // through to the comparisons below, and an unknown one opens nothing.
    if (const QString address = pageAddress(id); !address.isEmpty())
        push(new PageViewerScreenDesktop(address));
    else if (id == u"language_settings")
        push(new LanguageScreenDesktop);
    else if (id == u"split_tunneling")
        push(new SplitTunnelingScreenDesktop);
    else if (id == u"settings")
        push(new SettingsScreenDesktop);
    else if (id == u"delete_account_page_title" && !AppGlobals::deviceToken.isEmpty())
        push(new DeleteAccountScreenDesktop);
}

// "1.2" is padded to "1.2.0"; "1..2.3.4" loses its empty piece and then the 4, giving "1.2.3".
QString SidebarDrawerDesktop::toSemver(const QString &version)
{
    QStringList pieces;
    for (const QString &piece : version.split(u'.'))
        if (const QString trimmed = piece.trimmed(); !trimmed.isEmpty())
            pieces << trimmed;
    while (pieces.size() < 3)
        pieces << QStringLiteral("0");
    return pieces.mid(0, 3).join(u'.');
}

void SidebarDrawerDesktop::toggleShowAccountNumber()
{
    AppGlobals::showAccountNumber = !AppGlobals::showAccountNumber;
    // Not waited for: the panel shows the change at once.
    AppContext::preferenceStore().writeFlag(prefkeys::showAccountNumber, AppGlobals::showAccountNumber);
    emit changed();
}

void SidebarDrawerDesktop::copyAccountNumber()
{
    // The real number is copied even while the panel shows the mask.
    if (Clipboard *clipboard = AppContext::get().clipboard)
        clipboard->setText(AppGlobals::accountNumber);
    AlertManager::showAlert(QStringLiteral("success"), translations::text("your_account_number_copied"));
}

QCoro::Task<> SidebarDrawerDesktop::loadAppVersion()
{
    const AppVersionQuery *query = AppContext::get().appVersion;
    // Without a version source or a recorded version, the label keeps its initial "1.0.0".
    if (const std::optional<QString> version = query ? query->version() : std::nullopt) {
        // The recorded version may carry the build ("1.0.0+12"); the label
        // shows the version alone.
        m_appVersion = toSemver(version->section(u'+', 0, 0));
        emit changed();
    }
    co_return;
}

QCoro::Task<> SidebarDrawerDesktop::loadCachedMenuFlags()
{
    // The loop touches only globals and can run on after the panel is destroyed; only the signal
    // needs the panel. A switch with no stored value keeps its current one.
    QPointer<SidebarDrawerDesktop> self(this);
    for (const pageflags::PageFlag &flag : pageflags::all())
        if (const std::optional<bool> stored = co_await AppContext::preferenceStore().readFlag(flag.key))
            flag.global = *stored;
    if (self)
        emit changed();
}

QCoro::Task<> SidebarDrawerDesktop::refreshMenuFlags()
{
    QPointer<SidebarDrawerDesktop> self(this);
    const std::optional<AppInfosModel> model = co_await appinforequest::fetch(std::nullopt);
    if (!model)
        co_return;
    // All globals change before the first store write is awaited, so menu() cannot see a
    // half-updated set.
    for (const pageflags::PageFlag &flag : pageflags::all())
        flag.global = (*model->data).*flag.member;
    for (const pageflags::PageFlag &flag : pageflags::all())
        if (!co_await AppContext::preferenceStore().writeFlag(flag.key, flag.global))
            co_return;
    if (self)
        emit changed();
}

QCoro::Task<> SidebarDrawerDesktop::doLogout()
{
    // A repeated click is dropped while a log-out runs. The flag is set before the first wait, so
    // a second call cannot slip in between.
    if (m_isLoggingOut)
        co_return;
    QPointer<SidebarDrawerDesktop> self(this);
    m_isLoggingOut = true;
    emit changed();
    if (!co_await account::logout()) {
        AlertManager::showAlert(QStringLiteral("error"), translations::text("logout_failed"));
    } else {
        const account::Forgotten forgotten = co_await account::forgetSignIn();
        // Log-out counts as done only when both the number and the token were removed; otherwise
        // the user stays on this screen with an error.
        const bool removed = forgotten.numberRemoved && forgotten.tokenRemoved;
        if (removed) {
            AlertManager::showAlert(QStringLiteral("success"), translations::text("logout_success"));
            if (Navigator *navigator = AppContext::get().navigator)
                navigator->replaceAll(new WelcomeScreenDesktop);
        } else {
            AlertManager::showAlert(QStringLiteral("error"), translations::text("logout_failed"));
        }
    }
    // replaceAll() may have destroyed the panel along with its screen, so members are touched only
    // if it still exists.
    if (self) {
        m_isLoggingOut = false;
        emit changed();
    }
}
