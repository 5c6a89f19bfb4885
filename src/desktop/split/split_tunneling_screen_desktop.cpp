#include "desktop/split/split_tunneling_screen_desktop.h"

#include "desktop/startup/main_screen.h"
#include "split/open_in_tunnel.h"
#include "split/split_way.h"
#include "platform/localization.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/navigator.h"

#include <QCoroFuture>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

using installedapps::AppEntry;

namespace {

// Desktop entries are named in the interface language where they offer it.
QString entryLanguage()
{
    const LocalizationService *localization = AppContext::get().localization;
    return localization ? QString(localization->currentTag()).replace(u'-', u'_') : QString();
}
} // namespace

SplitTunnelingScreenDesktop::SplitTunnelingScreenDesktop(Folders folders, QObject *parent)
    : Screen(parent), m_folders(std::move(folders))
{
    // Both start once the screen is shown, side by side: whichever ends
    // first shows first.
    connect(this, &Screen::mountedChanged, this, [this] {
        if (!isMounted() || m_opened)
            return;
        m_opened = true;
        loadSettings();
        loadInstalledApps();
    });
    splitway::watch(this, [this] { emit changed(); });
}

bool SplitTunnelingScreenDesktop::movedWhenSeen() const
{
    return splitway::movedWhenSeen();
}

void SplitTunnelingScreenDesktop::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit changed();
}

bool SplitTunnelingScreenDesktop::matches(const QString &displayName, const QString &search)
{
    return search.trimmed().isEmpty() || displayName.toLower().contains(search.toLower());
}

std::vector<AppEntry> SplitTunnelingScreenDesktop::filteredApps() const
{
    std::vector<AppEntry> shown;
    for (const AppEntry &app : m_installedApps)
        if (matches(app.displayName, m_searchText))
            shown.push_back(app);
    return shown;
}

QVariantList SplitTunnelingScreenDesktop::appRows() const
{
    const QSet<QString> chosen(m_chosenPaths.begin(), m_chosenPaths.end());
    QVariantList rows;
    for (const AppEntry &app : filteredApps())
        rows << QVariantMap{{QStringLiteral("path"), app.path},
                            {QStringLiteral("name"), app.displayName},
                            {QStringLiteral("initial"), installedapps::initialOf(app.displayName)},
                            {QStringLiteral("chosen"), chosen.contains(app.path)}};
    return rows;
}

QStringList SplitTunnelingScreenDesktop::normalised(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        if (const QString trimmed = path.trimmed(); !trimmed.isEmpty() && !out.contains(trimmed))
            out << trimmed;
    return out;
}

QStringList SplitTunnelingScreenDesktop::toggled(QStringList paths, const QString &path)
{
    if (!paths.removeOne(path))
        paths << path;
    return paths;
}

void SplitTunnelingScreenDesktop::back()
{
    // Popped, not replaced: the home screen underneath stays as it was. A
    // screen that is alone on the stack has nothing to pop to.
    if (isMounted() && !AppContext::get().navigator->back())
        mainscreen::show();
}

QCoro::Task<> SplitTunnelingScreenDesktop::loadSettings()
{
    QPointer<SplitTunnelingScreenDesktop> self(this);
    PreferenceStore &prefs = AppContext::preferenceStore();
    const std::optional<bool> enabled = co_await prefs.readFlag(prefkeys::splitTunnelingEnabled);
    const std::optional<QStringList> apps = co_await prefs.readTextList(prefkeys::splitTunnelingApps);
    if (!stillShown(self))
        co_return;
    m_enabled = enabled.value_or(false);
    m_chosenPaths = apps.value_or(QStringList());
    emit changed();
}

QCoro::Task<> SplitTunnelingScreenDesktop::loadInstalledApps()
{
    QPointer<SplitTunnelingScreenDesktop> self(this);
    m_loading = true;
    emit changed();
    // A large application folder must not hold up the window: the file
    // system is read on a worker, the state changes back here.
    // The future is made outside the co_await: GCC 12 destroys the
    // temporaries of a co_await expression twice.
    QFuture<Result<std::vector<AppEntry>>> scan =
        QtConcurrent::run([folders = m_folders, language = entryLanguage()] {
            return installedapps::discover(folders.bundles, folders.desktopEntries, language);
        });
    const Result<std::vector<AppEntry>> result = co_await scan;
    if (!stillShown(self))
        co_return; // a failure of a closed screen is dropped with it
    if (result)
        m_installedApps = result.value();
    m_loading = false;
    emit changed();
    emit scanEnded();
    if (!result)
        console::line(QStringLiteral("Unhandled Exception: ") + result.error());
}

QCoro::Task<> SplitTunnelingScreenDesktop::storeEnabled(bool value)
{
    QPointer<SplitTunnelingScreenDesktop> self(this);
    const bool stored = co_await AppContext::preferenceStore().writeFlag(prefkeys::splitTunnelingEnabled, value);
    // A failed write leaves the switch where it was, without a word.
    if (!stored || !stillShown(self))
        co_return;
    m_enabled = value;
    emit changed();
    AlertManager::showAlert(QStringLiteral("help"), QStringLiteral("Değişiklikler için yeniden bağlanın."));
}

QCoro::Task<> SplitTunnelingScreenDesktop::saveApps(QStringList paths)
{
    QPointer<SplitTunnelingScreenDesktop> self(this);
    const QStringList apps = normalised(paths);
    const bool stored = co_await AppContext::preferenceStore().writeTextList(prefkeys::splitTunnelingApps, apps);
    if (!stored || !stillShown(self))
        co_return;
    m_chosenPaths = apps;
    emit changed();
    AlertManager::showAlert(QStringLiteral("success"), QStringLiteral("Split Tunneling kaydedildi."));
}

QCoro::Task<> SplitTunnelingScreenDesktop::openInTunnel(QString path)
{
    // Nothing of the screen is touched afterwards: it may be gone by then.
    const QString error = co_await openintunnel::open(path);
    if (error.isEmpty())
        co_return;
    console::line(QStringLiteral("Split tunneling: %1 could not be opened in the tunnel: %2").arg(path, error));
    AlertManager::showAlert(QStringLiteral("error"), translations::text("open_in_tunnel_failed"));
}
