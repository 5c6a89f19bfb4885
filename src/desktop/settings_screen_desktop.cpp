/*
 * Shows and changes the protection settings by talking to the tunnel plug-in directly. The first
 * mount starts listening and asks for the current state; after that the plug-in's
 * protectionChanged signal makes the view read the values again. The switch values come from the
 * plug-in's last known protection state, while this screen keeps only the checking and busy flags.
 * Refused requests are logged, and a refused change also raises an alert.
 */
#include "desktop/settings_screen_desktop.h"

#include "desktop/main_screen.h"
#include "diagnostics/diagnostics_exporter.h"
#include "platform/translations.h"
#include "platform/tunnel_plugin.h"
#include "platform/tunnel_wire.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/navigator.h"

SettingsScreenDesktop::SettingsScreenDesktop(QObject *parent)
    : Screen(parent), m_tunnel(AppContext::get().tunnel),
      m_diagnostics(new DiagnosticsExporter(DiagnosticsExporter::fromContext(), this))
{
    connect(m_diagnostics, &DiagnosticsExporter::busyChanged, this, &SettingsScreenDesktop::diagnosticsChanged);
    connect(m_diagnostics, &DiagnosticsExporter::exportFinished, this,
            &SettingsScreenDesktop::onDiagnosticsFinished);
    // The plug-in may be absent. The screen then still opens, with the service unavailable and
    // both switches reading as off.
    if (m_tunnel)
        connect(m_tunnel, &TunnelPlugin::protectionChanged, this, &SettingsScreenDesktop::changed);
    connect(this, &Screen::mountedChanged, this, [this] {
        if (!isMounted() || m_opened)
            return;
        m_opened = true;
        // The reports keep the screen current from here on; the question
        // tells at once whether the service is there at all.
        if (m_tunnel)
            m_tunnel->listen();
        refresh();
        readStartup();
    });
}

SettingsScreenDesktop::~SettingsScreenDesktop() = default;

bool SettingsScreenDesktop::isAvailable() const
{
    return m_tunnel && m_tunnel->protectionReachable();
}

bool SettingsScreenDesktop::lockdown() const
{
    // False covers three cases: no plug-in, no state received yet, or lockdown off. Only together
    // with isAvailable does it say that the service has it off.
    return m_tunnel && m_tunnel->lastProtection() && m_tunnel->lastProtection()->lockdown;
}

bool SettingsScreenDesktop::allowLan() const
{
    return m_tunnel && m_tunnel->lastProtection() && m_tunnel->lastProtection()->allowLan;
}

void SettingsScreenDesktop::back()
{
    // Popped, not replaced: the screen underneath stays as it was.
    if (isMounted() && !AppContext::get().navigator->back())
        mainscreen::show();
}

QCoro::Task<> SettingsScreenDesktop::refresh()
{
    // Returns before m_checking is set, so without a plug-in the screen goes straight to
    // unavailable and does not wait for an answer.
    if (!m_tunnel)
        co_return;
    QPointer<SettingsScreenDesktop> self(this);
    m_checking = !isAvailable();
    emit changed();
    const TunnelAnswer answer = co_await m_tunnel->protection();
    // Logged before the check on the screen, as it uses only the local answer and holds even if
    // the user has left.
    if (!answer.ok())
        console::line(QStringLiteral("Protection error: ") + *answer.error);
    if (!stillShown(self))
        co_return;
    m_checking = false;
    emit changed();
}

QCoro::Task<> SettingsScreenDesktop::change(bool *busy, std::optional<bool> lockdown,
                                            std::optional<bool> allowLan)
{
    // A second press on the same setting is dropped while the first is out; the other setting has
    // its own flag and can still be changed.
    if (*busy || !isAvailable())
        co_return;
    QPointer<SettingsScreenDesktop> self(this);
    *busy = true;
    emit changed();
    // The answer is not shown here: the switch draws what the service says,
    // by its report or this answer, through the plug-in.
    const TunnelAnswer answer = co_await m_tunnel->setProtection(lockdown, allowLan);
    // The alert is not tied to this screen, so a refusal is reported even after the user has moved
    // on. The not-owner error gets its own text; other errors share the general one.
    if (!answer.ok()) {
        console::line(QStringLiteral("Protection error: ") + *answer.error);
        AlertManager::showAlert(QStringLiteral("error"),
                                translations::text(answer.error == QLatin1String(tunnelwire::notOwnerError)
                                                       ? "tunnel_owned_by_another_user"
                                                       : "protection_change_failed"));
    }
    // busy is a pointer to a member of this screen, so it must not be written if the screen was
    // destroyed during the wait.
    if (!stillShown(self))
        co_return;
    *busy = false;
    emit changed();
}
