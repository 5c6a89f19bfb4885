// The update archive ("/updates/app-archive.json"): one malformed item spoils
// the whole archive, and the build chosen is the newest Windows one.
#include "fuzz_support.h"
#include "updater/update_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<UpdateArchive> archive = updatearchive::parse(fuzz::bytes(data, size));
    if (!archive)
        return 0;
    const std::optional<UpdateItem> chosen = updatearchive::chooseItem(archive->items);
    bool anyWindows = false;
    for (const UpdateItem &item : archive->items) {
        if (item.platform != u"windows")
            continue;
        anyWindows = true;
        FUZZ_CHECK(chosen && item.shortVersion <= chosen->shortVersion);
    }
    FUZZ_CHECK(chosen.has_value() == anyWindows);
    if (chosen)
        FUZZ_CHECK(chosen->platform == u"windows");
    return 0;
}
