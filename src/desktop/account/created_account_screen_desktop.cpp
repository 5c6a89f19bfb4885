/*
 * Shows the account number and device name straight from AppGlobals, and leaves by replacing the
 * navigation stack or through mainscreen::show().
 */
#include "desktop/account/created_account_screen_desktop.h"

#include "desktop/home/home_screen_desktop.h"
#include "desktop/startup/main_screen.h"
#include "globals/app_globals.h"
#include "platform/clipboard.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/navigator.h"

QString CreatedAccountScreenDesktop::accountNumber() const
{
    return AppGlobals::accountNumber;
}
QString CreatedAccountScreenDesktop::deviceName() const
{
    return AppGlobals::thisDeviceName;
}

void CreatedAccountScreenDesktop::copyAccountNumber()
{
    if (Clipboard *clipboard = AppContext::get().clipboard)
        clipboard->setText(AppGlobals::accountNumber);
    AlertManager::showAlert(QStringLiteral("success"), translations::text("your_account_number_copied"));
}

void CreatedAccountScreenDesktop::continueToHome()
{
    // Once another screen has taken over, a late call must not throw that one off the stack.
    // back() keeps the same rule.
    if (isMounted())
        AppContext::get().navigator->replaceAll(new HomeScreenDesktop);
}

void CreatedAccountScreenDesktop::back()
{
    if (isMounted())
        mainscreen::show();
}
