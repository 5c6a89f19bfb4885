// Device-removal mode of the welcome screen: the rows of the refused
// account's devices and what their remove buttons do.

#include "desktop/account/welcome_screen_desktop.h"

#include "account/account.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"

#include <QPointer>
#include <algorithm>

QCoro::Task<> WelcomeScreenDesktop::removeDeviceRow(int key)
{
    const auto row =
        std::find_if(m_rows.begin(), m_rows.end(), [key](const DeviceRow &r) { return r.key == key; });
    if (row == m_rows.end() || !row->device.id)
        co_return;
    QPointer<WelcomeScreenDesktop> self(this);
    const int generation = m_listGeneration;
    co_await removeDevice(*row->device.id);
    // Whatever the outcome the row goes, unless a new refusal has replaced
    // the whole list meanwhile.
    if (!self || m_listGeneration != generation)
        co_return;
    const auto gone =
        std::find_if(m_rows.begin(), m_rows.end(), [key](const DeviceRow &r) { return r.key == key; });
    if (gone != m_rows.end()) {
        m_rows.erase(gone);
        emit changed();
    }
}

QCoro::Task<> WelcomeScreenDesktop::removeDevice(QString id)
{
    QPointer<WelcomeScreenDesktop> self(this);
    setLoginLoading(true);
    const bool removed = co_await account::removeDevice(id);
    if (!self)
        co_return;
    if (removed) {
        if (co_await doLogin())
            AlertManager::showAlert(QStringLiteral("success"), translations::text("device_removed_success"));
        else
            AlertManager::showAlert(QStringLiteral("error"),
                                    QStringLiteral("Cihaz silinirken bir hata oluştu."));
    } else {
        AlertManager::showAlert(QStringLiteral("error"), translations::text("device_remove_failed"));
    }
    if (self)
        setLoginLoading(false);
}
