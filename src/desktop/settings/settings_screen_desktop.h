#pragma once

#include "utils/screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <optional>

class DiagnosticsExporter;
class Protection;

// The settings screen: protection as the tunnel service keeps it. The kill
// switch is shown as always on; lockdown mode and allow LAN are switches
// that only ever show what the service last said. A press asks the service
// to change the setting and shows the row busy until it answers; the switch
// moves when the service says the setting changed, and a refusal leaves it
// where it was with an alert. Without a service to ask, both switches are
// disabled and the screen says why. Pushed from the sidebar; the title bar's
// back arrow pops it again.
//
// Start-up (settings_screen_startup.cpp): "Connect when the app starts", a
// preference AutoConnect reads at the next start, and "Start at login", the
// autostart entry (the switch shows whether its file is there). Diagnostics:
// "Export diagnostics" writes the archive where the user chose and says in
// one line whether it worked.
class SettingsScreenDesktop : public Screen {
    Q_OBJECT
    // The service has been heard from and can be asked.
    Q_PROPERTY(bool available READ isAvailable NOTIFY changed)
    // The first question to the service is still out: nothing to say yet.
    Q_PROPERTY(bool checking READ isChecking NOTIFY changed)
    Q_PROPERTY(bool lockdown READ lockdown NOTIFY changed)
    Q_PROPERTY(bool allowLan READ allowLan NOTIFY changed)
    Q_PROPERTY(bool lockdownBusy READ isLockdownBusy NOTIFY changed)
    Q_PROPERTY(bool allowLanBusy READ isAllowLanBusy NOTIFY changed)
    Q_PROPERTY(bool connectOnStart READ connectOnStart NOTIFY startupChanged)
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY startupChanged)
    Q_PROPERTY(bool startAtLoginAvailable READ startAtLoginAvailable CONSTANT)
    Q_PROPERTY(bool diagnosticsBusy READ diagnosticsBusy NOTIFY diagnosticsChanged)
    // What the last export came to: None, Saved or Failed.
    Q_PROPERTY(DiagnosticsOutcome diagnosticsOutcome READ diagnosticsOutcome NOTIFY diagnosticsChanged)

public:
    enum class DiagnosticsOutcome { None, Saved, Failed };
    Q_ENUM(DiagnosticsOutcome)

    explicit SettingsScreenDesktop(QObject *parent = nullptr);
    ~SettingsScreenDesktop() override;
    QString viewPath() const override { return QStringLiteral("desktop/settings/SettingsScreenDesktopView.qml"); }

    bool isAvailable() const;
    bool isChecking() const { return m_checking; }
    bool lockdown() const;
    bool allowLan() const;
    bool isLockdownBusy() const { return m_lockdownBusy; }
    bool isAllowLanBusy() const { return m_allowLanBusy; }

    // Asks the service to turn the setting on or off; ignored while the same
    // setting is being changed or the service cannot be asked.
    Q_INVOKABLE void setLockdown(bool on) { change(&m_lockdownBusy, on, std::nullopt); }
    Q_INVOKABLE void setAllowLan(bool on) { change(&m_allowLanBusy, std::nullopt, on); }
    Q_INVOKABLE void back();

    bool connectOnStart() const { return m_connectOnStart; }
    bool startAtLogin() const;
    bool startAtLoginAvailable() const;
    Q_INVOKABLE void setConnectOnStart(bool on);
    // Writes or removes the autostart entry; a failure leaves the switch
    // where it was and shows an alert.
    Q_INVOKABLE void setStartAtLogin(bool on);

    bool diagnosticsBusy() const;
    DiagnosticsOutcome diagnosticsOutcome() const { return m_diagnosticsOutcome; }
    // For the save dialog: the archive's suggested file name.
    Q_INVOKABLE QString suggestedDiagnosticsName() const;
    // Writes the archive to a local file address from the save dialog.
    Q_INVOKABLE void exportDiagnostics(const QUrl &location);

    QCoro::Task<> refresh();
    QCoro::Task<> change(bool *busy, std::optional<bool> lockdown, std::optional<bool> allowLan);

signals:
    void changed();
    void startupChanged();
    void diagnosticsChanged();

private:
    QCoro::Task<> readStartup();
    void onDiagnosticsFinished(bool ok, const QString &error);

    Protection *m_protection;
    bool m_opened = false;
    bool m_checking = false;
    bool m_lockdownBusy = false;
    bool m_allowLanBusy = false;
    bool m_connectOnStart = false;
    DiagnosticsExporter *m_diagnostics = nullptr;
    DiagnosticsOutcome m_diagnosticsOutcome = DiagnosticsOutcome::None;
};
