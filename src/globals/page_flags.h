#pragma once

#include "models/app_infos_model.h"
#include "platform/preference_keys.h"

#include <array>

// The seven policy-page switches: each global beside its stored key and the
// app-information member it comes from, in the order they are cached
// (privacy policy, terms of service, cookie, billing, acceptable use,
// disclaimer, refund).
namespace pageflags {

struct PageFlag {
    const PrefKey &key;
    bool &global;
    bool appinfos::AppInfosDataModel::*member;
};

std::array<PageFlag, 7> all();

} // namespace pageflags
