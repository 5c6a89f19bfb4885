/*
 * Looks up text slots by key in a small fixed table and writes ARGB values as hex colour strings.
 */
#include "constants/theme_constants.h"

namespace ThemeConstants {

TextSlot slotForKey(const QString &key)
{
    struct Entry {
        const char *key;
        TextSlot slot;
    };
    static constexpr Entry table[] = {
        {"h1", TextSlot::HeadlineLarge}, {"h2", TextSlot::HeadlineMedium}, {"h3", TextSlot::HeadlineSmall},
        {"h4", TextSlot::TitleLarge},    {"h5", TextSlot::TitleMedium},    {"h6", TextSlot::TitleSmall},
        {"sh1", TextSlot::DisplayLarge}, {"sh2", TextSlot::DisplayMedium}, {"sh3", TextSlot::DisplaySmall},
        {"p1", TextSlot::BodyLarge},     {"p2", TextSlot::BodyMedium},     {"p3", TextSlot::BodySmall},
    };
    for (const Entry &e : table)
        if (key == QLatin1String(e.key))
            return e.slot;
    return TextSlot::BodyLarge;
}

QString colorName(std::uint32_t argb)
{
    // The padding keeps a zero alpha visible: 0x00FFFFFF gives "ffffff", then "#00FFFFFF";
    // unpadded it would read as an opaque colour.
    return QLatin1Char('#') + QString::number(argb, 16).rightJustified(8, u'0').toUpper();
}

} // namespace ThemeConstants
