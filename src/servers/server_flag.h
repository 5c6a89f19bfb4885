#pragma once

#include <QString>
#include <optional>

namespace serverflag {

// What a country row shows as its flag: an image when the application
// carries one, else the text.
struct Flag {
    QString imageUrl; // empty: show text
    QString text;
};

// The flag of a country from its code and its flag text. "BVI" stands for
// vg and "UAE" for ae (any case); other codes are cut to their first two
// letters. Without a code, or without that flag among the application's
// flags, the flag text is shown, and "🏳️" when there is none.
Flag flagWidget(const std::optional<QString> &code, const std::optional<QString> &flag);

} // namespace serverflag
