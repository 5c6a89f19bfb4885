/*
 * Turns a country code into the address of a flag image, with the flag text as the fallback.
 */
#include "servers/server_flag.h"

#include "utils/flag_assets.h"

namespace serverflag {

Flag flagWidget(const std::optional<QString> &code, const std::optional<QString> &flag)
{
    const Flag asText{{}, flag.value_or(QStringLiteral("🏳️"))};
    if (!code)
        return asText;
    // Upper case makes the two special codes match in any case; the lookup then gets lower case,
    // so "Deu" goes through "DEU" and "DE" to "de".
    const QString upper = code->toUpper();
    const QString name = (upper == u"BVI"   ? QStringLiteral("VG")
                          : upper == u"UAE" ? QStringLiteral("AE")
                                            : upper.left(2))
                             .toLower();
    // Two letters or nothing: a shorter code names no flag of ours.
    if (name.size() != 2)
        return asText;
    if (const QString url = flagassets::urlFor(name); !url.isEmpty())
        return {url, asText.text};
    return asText;
}

} // namespace serverflag
