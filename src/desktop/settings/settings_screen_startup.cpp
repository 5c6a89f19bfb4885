// The settings screen's start-up switches and its diagnostics export.

#include "desktop/settings/settings_screen_desktop.h"
#include "diagnostics/diagnostics_exporter.h"
#include "platform/login_autostart.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/console.h"

QCoro::Task<> SettingsScreenDesktop::readStartup()
{
    PreferenceStore *store = AppContext::get().preferences;
    if (!store)
        co_return;
    QPointer<SettingsScreenDesktop> self(this);
    // A preference that was never stored counts as off.
    const bool on = (co_await store->readFlag(prefkeys::connectOnStart)).value_or(false);
    // Existence is enough here: what follows only sets a field and emits a signal, so it need not
    // be the shown screen.
    if (!self)
        co_return;
    m_connectOnStart = on;
    emit startupChanged();
}

void SettingsScreenDesktop::setConnectOnStart(bool on)
{
    PreferenceStore *store = AppContext::get().preferences;
    // Setting the value already held neither writes the file nor signals.
    if (!store || on == m_connectOnStart)
        return;
    m_connectOnStart = on;
    emit startupChanged();
    store->writeFlag(prefkeys::connectOnStart, on); // the settings file takes it at once
}

// Asks the autostart entry each time instead of keeping a copy, so the switch follows the entry
// itself. Without autostart support it reads as off.
bool SettingsScreenDesktop::startAtLogin() const
{
    const LoginAutostart *autostart = AppContext::get().autostart;
    return autostart && autostart->isEnabled();
}

bool SettingsScreenDesktop::startAtLoginAvailable() const
{
    return AppContext::get().autostart != nullptr;
}

void SettingsScreenDesktop::setStartAtLogin(bool on)
{
    LoginAutostart *autostart = AppContext::get().autostart;
    if (!autostart || on == autostart->isEnabled())
        return;
    // setEnabled returns an error text on failure and nothing on success.
    if (const std::optional<QString> error = autostart->setEnabled(on)) {
        console::line(QStringLiteral("Start at login: ") + *error);
        AlertManager::showAlert(QStringLiteral("error"), translations::text("start_at_login_failed"));
    }
    // Stores what the entry now says, not what was asked for. If turning on fails and the entry is
    // still absent, false is written.
    if (PreferenceStore *store = AppContext::get().preferences)
        store->writeFlag(prefkeys::startAtLogin, autostart->isEnabled());
    // Emitted after a failure too, so that the view reads startAtLogin again and the switch
    // returns to the real state.
    emit startupChanged();
}

bool SettingsScreenDesktop::diagnosticsBusy() const
{
    return m_diagnostics->busy();
}

QString SettingsScreenDesktop::suggestedDiagnosticsName() const
{
    return m_diagnostics->suggestedFileName();
}

void SettingsScreenDesktop::exportDiagnostics(const QUrl &location)
{
    if (m_diagnostics->busy())
        return;
    // Clears the last result before the new export starts, so an old Saved or Failed is not shown
    // while it runs.
    m_diagnosticsOutcome = DiagnosticsOutcome::None;
    emit diagnosticsChanged();
    m_diagnostics->exportToUrl(location);
}

// The error text goes only to the console; the view gets just the outcome.
void SettingsScreenDesktop::onDiagnosticsFinished(bool ok, const QString &error)
{
    if (ok)
        console::line(QStringLiteral("Diagnostics written"));
    else
        console::line(QStringLiteral("Diagnostics not written: ") + error);
    m_diagnosticsOutcome = ok ? DiagnosticsOutcome::Saved : DiagnosticsOutcome::Failed;
    emit diagnosticsChanged();
}
