#pragma once

#include <QString>

// Country flags under ":/assets/flags/". Some flags use SVG features that Qt's
// renderer drops (clip paths, markers); those ship a rendered PNG as well,
// which wins over the SVG.
namespace flagassets {

// The resource URL ("qrc:/assets/flags/de.svg") of the flag for a country
// code or key, compared case-insensitively; empty when there is none, so
// that callers can show the flag as text instead.
QString urlFor(const QString &countryCode);

} // namespace flagassets
