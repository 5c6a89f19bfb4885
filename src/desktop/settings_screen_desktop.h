#pragma once

#include "utils/screen.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

class TunnelPlugin;

// The settings screen: protection as the tunnel service keeps it. The kill
// switch is shown as always on; lockdown mode and allow LAN are switches
// that only ever show what the service last said. A press asks the service
// to change the setting and shows the row busy until it answers; the switch
// moves when the service says the setting changed, and a refusal leaves it
// where it was with an alert. Without a service to ask, both switches are
// disabled and the screen says why. Pushed from the sidebar; the title bar's
// back arrow pops it again.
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

public:
    explicit SettingsScreenDesktop(QObject *parent = nullptr);
    QString viewPath() const override { return QStringLiteral("desktop/SettingsScreenDesktopView.qml"); }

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

    QCoro::Task<> refresh();
    QCoro::Task<> change(bool *busy, std::optional<bool> lockdown, std::optional<bool> allowLan);

signals:
    void changed();

private:
    QPointer<TunnelPlugin> m_tunnel;
    bool m_opened = false;
    bool m_checking = false;
    bool m_lockdownBusy = false;
    bool m_allowLanBusy = false;
};
