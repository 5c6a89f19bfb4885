/*
 * Returns the shared in-memory variables to their starting values, without touching stored
 * preferences or telling any screen.
 */
#include "globals/app_globals.h"

void AppGlobals::reset()
{
    // A global added later must be listed here too, or its value carries over from one test to the
    // next.
    for (QString *text : {&androidLink, &iosLink, &windowsLink, &macosLink, &activeLang, &accountNumber,
                          &deviceToken, &thisDeviceName, &platformName, &selectedServerFlag,
                          &selectedServerLocation, &selectedServerCountryCode, &selectedServerCode,
                          &selectedServerToken, &previousServerToken})
        text->clear();
    showAccountNumber = false;
    for (bool *flag : {&privacyPolicyActive, &termsOfServiceActive, &cookiePolicyActive, &billingPolicyActive,
                       &acceptableUsePolicyActive, &disclaimerActive, &refundPolicyActive})
        *flag = false;
}
