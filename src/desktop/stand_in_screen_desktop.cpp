#include "desktop/stand_in_screen_desktop.h"

#include "utils/app_context.h"
#include "utils/main_screen.h"
#include "utils/navigator.h"

void StandInScreenDesktop::back()
{
    if (!isMounted())
        return;
    Navigator *navigator = AppContext::get().navigator;
    if (!navigator->back())
        mainscreen::show();
}
