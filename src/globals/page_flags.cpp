/*
 * Builds the table that ties each policy page's global to its key and model member; the array is
 * new on each call, but writing through an entry's reference changes the shared global itself.
 */
#include "globals/page_flags.h"

#include "globals/app_globals.h"

namespace pageflags {

std::array<PageFlag, 7> all()
{
    using D = appinfos::AppInfosDataModel;
    // The three parts of a row must name the same page: the compiler accepts a mix-up.
    return {
        {{prefkeys::privacyPolicyActive, AppGlobals::privacyPolicyActive, &D::privacyPolicyIsActiveApp},
         {prefkeys::termsOfServiceActive, AppGlobals::termsOfServiceActive, &D::termsOfServiceIsActiveApp},
         {prefkeys::cookiePolicyActive, AppGlobals::cookiePolicyActive, &D::cookiePolicyIsActiveApp},
         {prefkeys::billingPolicyActive, AppGlobals::billingPolicyActive, &D::billingPolicyIsActiveApp},
         {prefkeys::acceptableUsePolicyActive, AppGlobals::acceptableUsePolicyActive,
          &D::acceptableUsePolicyIsActiveApp},
         {prefkeys::disclaimerActive, AppGlobals::disclaimerActive, &D::disclaimerIsActiveApp},
         {prefkeys::refundPolicyActive, AppGlobals::refundPolicyActive, &D::refundPolicyIsActiveApp}}};
}

} // namespace pageflags
