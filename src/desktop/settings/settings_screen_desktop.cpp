/*
 * Shows and changes the tunnel service's protection settings through Protection, and passes on the
 * state of the diagnostics export. The first mount starts listening, asks for the current state
 * and reads the start-up preference. The switch values are read from Protection on each call, not
 * kept here; the screen itself holds only the checking and busy flags around its requests.
 */
#include "desktop/settings/settings_screen_desktop.h"

#include "connection/protection.h"
#include "desktop/startup/main_screen.h"
#include "diagnostics/diagnostics_exporter.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/navigator.h"

SettingsScreenDesktop::SettingsScreenDesktop(QObject *parent)
    : Screen(parent), m_protection(new Protection(this)),
      m_diagnostics(new DiagnosticsExporter(DiagnosticsExporter::fromContext(), this))
{
    connect(m_diagnostics, &DiagnosticsExporter::busyChanged, this, &SettingsScreenDesktop::diagnosticsChanged);
    connect(m_diagnostics, &DiagnosticsExporter::exportFinished, this,
            &SettingsScreenDesktop::onDiagnosticsFinished);
    connect(m_protection, &Protection::changed, this, &SettingsScreenDesktop::changed);
    // Mounting can happen again, for instance on return from another screen; m_opened keeps the
    // listening and the first questions to one time.
    connect(this, &Screen::mountedChanged, this, [this] {
        if (!isMounted() || m_opened)
            return;
        m_opened = true;
        // The reports keep the screen current from here on; the question
        // tells at once whether the service is there at all.
        m_protection->listen();
        refresh();
        readStartup();
    });
}

SettingsScreenDesktop::~SettingsScreenDesktop() = default;

bool SettingsScreenDesktop::isAvailable() const
{
    return m_protection->isAvailable();
}

bool SettingsScreenDesktop::lockdown() const
{
    return m_protection->lockdown();
}

bool SettingsScreenDesktop::allowLan() const
{
    return m_protection->allowLan();
}

void SettingsScreenDesktop::back()
{
    // Popped, not replaced: the screen underneath stays as it was.
    if (isMounted() && !AppContext::get().navigator->back())
        mainscreen::show();
}

QCoro::Task<> SettingsScreenDesktop::refresh()
{
    if (!m_protection->hasService())
        co_return;
    QPointer<SettingsScreenDesktop> self(this);
    // Checking is shown only while the service has not been heard from, so a refresh with a
    // reachable service leaves the switches as they are.
    m_checking = !isAvailable();
    emit changed();
    co_await m_protection->refresh();
    if (!stillShown(self))
        co_return;
    m_checking = false;
    emit changed();
}

// Each setting brings its own busy flag, so one can change while the other waits. An empty
// optional stands for the setting not being changed: setLockdown(true) passes true and nullopt.
QCoro::Task<> SettingsScreenDesktop::change(bool *busy, std::optional<bool> lockdown,
                                            std::optional<bool> allowLan)
{
    if (*busy || !isAvailable())
        co_return;
    QPointer<SettingsScreenDesktop> self(this);
    *busy = true;
    emit changed();
    co_await m_protection->change(lockdown, allowLan);
    // busy points into this screen, so it may be written only once the screen is known to exist.
    if (!stillShown(self))
        co_return;
    *busy = false;
    emit changed();
}
