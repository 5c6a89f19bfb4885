/*
 * Looks a key up in the app context's localization service and returns the key itself while no
 * service is set.
 */
#include "platform/translations.h"

#include "platform/localization.h"
#include "utils/app_context.h"

namespace translations {
QString text(const QString &key)
{
    const LocalizationService *localization = AppContext::get().localization;
    return localization ? localization->tr(key) : key;
}
} // namespace translations
