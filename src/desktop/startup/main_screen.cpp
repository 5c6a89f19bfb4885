/*
 * Chooses between the home and welcome screens by the device token and makes the choice the
 * navigator's only screen.
 */
#include "desktop/startup/main_screen.h"

#include "desktop/home/home_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "globals/app_globals.h"
#include "utils/app_context.h"
#include "utils/navigator.h"

namespace mainscreen {

Screen *create()
{
    // An empty or one-character token counts as signed out.
    if (AppGlobals::deviceToken.size() >= 2)
        return new HomeScreenDesktop;
    return new WelcomeScreenDesktop;
}

void show()
{
    if (Navigator *navigator = AppContext::get().navigator)
        navigator->replaceAll(create());
}

} // namespace mainscreen
